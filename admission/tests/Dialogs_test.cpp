// The main dialog, the progress window and the messages, driven on an Xvfb
// display against a scratch /etc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <sys/utsname.h>
#include <thread>

#include "EtcSandbox.h"
#include "TestDisplay.h"
#include "admission/CAddUserDlg.h"
#include "admission/CDynmicProgress.h"
#include "admission/CGatelistDlg.h"
#include "admission/CTaskDialogEx.h"
#include "admission/WorkerCall.h"
#include "testing/gui/GuiDriver.h"

using namespace FX;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Joins the scratch /etc with the application object of the test display. m_sandbox is in place
// before SetUp fetches the application, so a dialog opened by a test reads the scratch accounts.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("Xvfb", "getent", "id", "grpck", "userdel");
        ASSERT_EQ(m_sandbox.Error(), "");
        m_app = TestDisplay::App();
        ASSERT_NE(m_app, nullptr) << TestDisplay::Error();
    }

    // The main dialog, created (which runs the first analysis) and shown.
    std::unique_ptr<CGatelistDlg> OpenMainDialog()
    {
        // Because create() already runs the analysis, a test that expects a message from it must
        // have its answerer ready before calling this.
        auto dialog = std::make_unique<CGatelistDlg>(m_app);
        dialog->create();
        dialog->show(PLACEMENT_SCREEN);
        PumpEvents(m_app, 50);
        return dialog;
    }

    // Calls the dialog's message handler directly with the command a button would send. The
    // handler has finished when this returns, so the lists and the group can be checked at once.
    static void Press(CGatelistDlg& dialog, FXSelector id) { dialog.handle(&dialog, FXSEL(SEL_COMMAND, id), nullptr); }

    static std::string BurnerLine()
    {
        const qlntest::ToolRun result = EtcSandbox::GetentGroup("Burner");
        return result.Ok() ? result.out : std::string();
    }

    // Answers the next message: keeps its texts, takes a screenshot when
    // named, presses OK.
    struct Message {
        std::string title;
        std::string instruction;
        std::string content;
    };
    // The handler keeps a reference to message, so message must outlive the returned object. Make
    // the answerer before the action that opens the message, since a modal window does not return
    // until it is answered.
    std::unique_ptr<ModalAnswerer> AnswerMessage(Message& message, const std::string& screenshot = "")
    {
        return std::make_unique<ModalAnswerer>(m_app, [&message, screenshot](FXWindow* window) {
            auto* dialog = dynamic_cast<CTaskDialogEx*>(window);
            // A window of another type is accepted as well, so the test does not hang on it;
            // message then stays empty and the checks of its texts fail.
            if (dialog != nullptr) {
                message = {dialog->getTitle().text(), dialog->GetMainInstruction(), dialog->GetContent()};
                if (!screenshot.empty())
                    SaveScreenshot(dialog, screenshot);
            }
            window->handle(window, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), nullptr);
        });
    }

    EtcSandbox m_sandbox;
    FXApp* m_app = nullptr;
};

// The dialog lists the computer name in capitals, while the directory returns it as uname gives
// it.
std::string UpperHostName()
{
    utsname system{};
    uname(&system);
    std::string name = system.nodename;
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

TEST_F(DialogTest, MainDialogGrantsAndRevokesTheRightToBurn)
{
    auto dialog = OpenMainDialog();
    EXPECT_THAT(ItemsOf(dialog->GetDomainList()), ElementsAre(UpperHostName()));
    EXPECT_THAT(ItemsOf(dialog->GetGroupList()),
                ElementsAre("All Users", "root", "daemon", "cdrom", "users", "nogroup", "alice", "bob", "carol"));
    // Entry 0 is "All Users", which is why the user list beside it shows all three people.
    EXPECT_EQ(dialog->GetGroupList()->getCurrentItem(), 0);
    EXPECT_THAT(ItemsOf(dialog->GetUserList()), ElementsAre("alice", "bob", "carol"));
    EXPECT_THAT(ItemsOf(dialog->GetBurnerList()), IsEmpty());

    // Nothing chosen: nothing happens.
    Press(*dialog, CGatelistDlg::ID_GRANT);
    // No user is selected yet, so the grant must not even create the group.
    EXPECT_EQ(BurnerLine(), "");

    // The first grant creates the group.
    ASSERT_TRUE(SelectItem(dialog->GetUserList(), "alice"));
    Press(*dialog, CGatelistDlg::ID_GRANT);
    ASSERT_TRUE(SelectItem(dialog->GetUserList(), "carol"));
    Press(*dialog, CGatelistDlg::ID_GRANT);
    EXPECT_THAT(ItemsOf(dialog->GetBurnerList()), ElementsAre("alice", "carol"));
    // Two grants, one group: the second grant adds to the group that the first one created.
    EXPECT_THAT(BurnerLine(), HasSubstr(":alice,carol\n"));
    EXPECT_THAT(EtcSandbox::Id("alice").out, HasSubstr("(Burner)"));
    EXPECT_TRUE(EtcSandbox::GroupCheck().Ok());
    // "Burner" shows only on the right.
    EXPECT_THAT(ItemsOf(dialog->GetGroupList()), Not(Contains("Burner")));
    ASSERT_TRUE(SelectItem(dialog->GetBurnerList(), "carol"));
    EXPECT_NE(SaveScreenshot(dialog.get(), "main_dialog"), "");

    Press(*dialog, CGatelistDlg::ID_REVOKE);
    EXPECT_THAT(ItemsOf(dialog->GetBurnerList()), ElementsAre("alice"));
    EXPECT_THAT(EtcSandbox::Id("carol").out, Not(HasSubstr("(Burner)")));
    // Revoking the last member deletes the group; then revoking does nothing.
    ASSERT_TRUE(SelectItem(dialog->GetBurnerList(), "alice"));
    Press(*dialog, CGatelistDlg::ID_REVOKE);
    EXPECT_EQ(BurnerLine(), "");
    // The dialog's own record of the group must follow the deletion, as the next grant has to
    // create the group again.
    EXPECT_FALSE(dialog->BurnerGroupExists());
    EXPECT_THAT(ItemsOf(dialog->GetBurnerList()), IsEmpty());
    Press(*dialog, CGatelistDlg::ID_REVOKE_ALL);
    EXPECT_TRUE(EtcSandbox::GroupCheck().Ok());

    // Revoke all deletes the group with its members.
    ASSERT_TRUE(SelectItem(dialog->GetUserList(), "bob"));
    Press(*dialog, CGatelistDlg::ID_GRANT);
    ASSERT_NE(BurnerLine(), "");
    Press(*dialog, CGatelistDlg::ID_REVOKE_ALL);
    EXPECT_EQ(BurnerLine(), "");
    EXPECT_THAT(ItemsOf(dialog->GetBurnerList()), IsEmpty());

    // Choosing a group lists its members; choosing a domain reloads the
    // groups of the local computer.
    dialog->GetGroupList()->setCurrentItem(3, TRUE);
    // Entries count from 0, so 3 is cdrom after "All Users", root and daemon. The TRUE makes the
    // list notify its target as a user's choice would, which refills the user list.
    EXPECT_THAT(ItemsOf(dialog->GetUserList()), ElementsAre("alice"));
    Press(*dialog, CGatelistDlg::ID_DOMAIN_LIST);
    EXPECT_EQ(dialog->GetGroupList()->getCurrentItem(), 0);
    // Nine entries are "All Users" and the eight groups of the sandbox's group file.
    EXPECT_EQ(dialog->GetGroupList()->getNumItems(), 9);
}

TEST_F(DialogTest, FailedGrantIsReportedAndLeavesNoEmptyGroup)
{
    auto dialog = OpenMainDialog();
    // Select carol before deleting her account: the list is not read again in between, so the
    // dialog still offers a user who no longer exists.
    ASSERT_TRUE(SelectItem(dialog->GetUserList(), "carol"));
    // The user goes away between listing and granting.
    ASSERT_TRUE(qlntest::RunToolOk({"userdel", "carol"}).Ok());

    Message message;
    auto answerer = AnswerMessage(message, "message_group_error");
    Press(*dialog, CGatelistDlg::ID_GRANT);
    EXPECT_TRUE(answerer->Answered());
    EXPECT_EQ(message.title, "Quillon - Message");
    EXPECT_EQ(message.instruction, "Group Error");
    EXPECT_THAT(message.content, HasSubstr("It was not possible to add the user carol to the group Burner."));
    EXPECT_THAT(message.content, HasSubstr("user 'carol' does not exist"));
    // Burner did not exist before this grant, so a failure to add its first member must not leave
    // the group behind.
    EXPECT_EQ(BurnerLine(), "");
    EXPECT_THAT(ItemsOf(dialog->GetBurnerList()), IsEmpty());
    EXPECT_TRUE(EtcSandbox::GroupCheck().Ok());
}

TEST_F(DialogTest, UnreadableGroupsAreReportedAtStart)
{
    // This removes the scratch copy only because SetUp has already insisted that the sandbox is
    // mounted. Without that check it would delete the machine's own group file.
    ASSERT_TRUE(std::filesystem::remove("/etc/group"));
    Message message;
    // The message appears during create(), inside OpenMainDialog, so the answerer has to be
    // waiting before that call.
    auto answerer = AnswerMessage(message);
    auto dialog = OpenMainDialog();
    EXPECT_TRUE(answerer->Answered());
    EXPECT_EQ(message.instruction, "Group Error");
    EXPECT_THAT(message.content, HasSubstr("It ws not possible to receive the user groups, please contact support\n"));
    EXPECT_THAT(message.content, HasSubstr("/etc/group"));
    EXPECT_THAT(ItemsOf(dialog->GetGroupList()), IsEmpty());
    EXPECT_THAT(ItemsOf(dialog->GetUserList()), IsEmpty());
    // The dialog stays usable: nothing to grant.
    Press(*dialog, CGatelistDlg::ID_GRANT);
}

TEST_F(DialogTest, CommandsAddToAndRemoveFromTheChosenGroup)
{
    auto dialog = OpenMainDialog();
    dialog->GetGroupList()->setCurrentItem(3, TRUE);  // cdrom
    ASSERT_THAT(ItemsOf(dialog->GetUserList()), ElementsAre("alice"));

    // Plays the user in the chooser: selects bob, then accepts. If some other window opens, it is
    // accepted without a selection, and the check for bob in the list fails.
    auto answerer = std::make_unique<ModalAnswerer>(m_app, [](FXWindow* window) {
        auto* chooser = dynamic_cast<CAddUserDlg*>(window);
        if (chooser != nullptr)
            SelectItem(chooser->GetUserList(), "bob");
        window->handle(window, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), nullptr);
    });
    Press(*dialog, CGatelistDlg::ID_ADD_TO_GROUP);
    EXPECT_TRUE(answerer->Answered());
    EXPECT_THAT(ItemsOf(dialog->GetUserList()), ElementsAre("alice", "bob"));
    // The new member is appended to the one already there, so alice,bob is the order in the file
    // too.
    EXPECT_THAT(EtcSandbox::GetentGroup("cdrom").out, HasSubstr(":alice,bob\n"));

    ASSERT_TRUE(SelectItem(dialog->GetUserList(), "alice"));
    Press(*dialog, CGatelistDlg::ID_REMOVE_FROM_GROUP);
    EXPECT_THAT(ItemsOf(dialog->GetUserList()), ElementsAre("bob"));
    EXPECT_TRUE(EtcSandbox::GroupCheck().Ok());
}

TEST_F(DialogTest, ProgressWindowStartsShowsAndCloses)
{
    FXMainWindow owner(m_app, "owner", nullptr, nullptr, DECOR_ALL, 0, 0, 400, 200);
    owner.create();
    CDynmicProgress progress;
    // Before StartProgress there is no window to take a text, so the call must return false
    // instead of failing harder.
    EXPECT_FALSE(progress.SetProgressText("too early"));
    EXPECT_EQ(progress.GetWindow(), nullptr);

    ASSERT_TRUE(progress.StartProgress(&owner, false));
    ASSERT_NE(progress.GetWindow(), nullptr);
    // Starting only creates the window; it stays hidden until ShowProgress, so a text can be set
    // before anything is seen.
    EXPECT_FALSE(progress.GetWindow()->shown());
    EXPECT_TRUE(progress.SetProgressText("Analyze System. Please wait..."));
    progress.ShowProgress();
    PumpEvents(m_app, 400);
    EXPECT_TRUE(progress.GetWindow()->shown());
    EXPECT_EQ(progress.GetText(), "Analyze System. Please wait...");
    EXPECT_EQ(progress.GetWindow()->getTitle(), "Quillon User Admission");
    EXPECT_NE(SaveScreenshot(progress.GetWindow(), "progress_window"), "");

    // Text from another thread arrives through the event loop.
    std::thread([&] { progress.SetProgressText("from a worker"); }).join();
    // The join ensures that the worker has handed over its text, but the window takes it only when
    // this thread handles events again.
    PumpEvents(m_app, 50);
    EXPECT_EQ(progress.GetText(), "from a worker");

    // Hiding keeps the window for later use, while closing gives it up: GetWindow is null
    // afterwards and texts are refused again.
    progress.HideProgress();
    EXPECT_FALSE(progress.GetWindow()->shown());
    progress.CloseProgress();
    EXPECT_EQ(progress.GetWindow(), nullptr);
    EXPECT_FALSE(progress.SetProgressText("too late"));
}

TEST_F(DialogTest, WorkerCallKeepsTheEventLoopRunning)
{
    // A timer fires while the work blocks its worker thread.
    struct Ticker : public FXObject {
        int ticks = 0;
        // Overriding handle itself replaces the toolkit's message map, so whatever message reaches
        // the object is counted.
        long handle(FXObject*, FXSelector, void*) override
        {
            ++ticks;
            return 1;
        }
    } ticker;
    // A timeout of the toolkit fires once unless it is added again, and this one is due long
    // before the work's 200 ms sleep ends.
    m_app->addTimeout(&ticker, 0, 20);
    std::thread::id worker;
    // The worker thread writes the captured id and this thread reads it after Run has joined the
    // worker, so no lock is needed.
    WorkerCall::Run(m_app, [&] {
        worker = std::this_thread::get_id();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    // A count of 0 would mean that the event loop stood still while the work slept.
    EXPECT_EQ(ticker.ticks, 1);
    EXPECT_NE(worker, std::this_thread::get_id());
    // An exception that left the thread function would end the program, so this also shows that it
    // is caught on the worker and thrown again here.
    EXPECT_THROW(WorkerCall::Run(m_app, [] { throw std::runtime_error("failed"); }), std::runtime_error);
}

}  // namespace
