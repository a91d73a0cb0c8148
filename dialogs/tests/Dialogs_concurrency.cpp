// The dialogs against calls from other host threads, on the test process's
// own Xvfb display: while a dialog is shown, DeInitialize, DeInitALL and
// every dialog function answer 27 at once, on any thread, and the dialog
// goes on working; once it has closed, a dialog opens on another thread and
// the session ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "DialogScript.h"
#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "dialogs/erase/DialogErase.h"
#include "dialogs/toolkit/DialogToolkit.h"
#include "foundation/ResultCode.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/gui/XvfbServer.h"
#include "testing/support/OutsideTools.h"

using namespace FX;
using dialogtest::Click;
using dialogtest::DialogScript;
using dialogtest::ModalAs;

namespace {

struct DialogThreadsTest : ::testing::Test {
    Testing::ScopedRecorderBackend backend;
    std::shared_ptr<Testing::EmulatedRecorder> drive = std::make_shared<Testing::EmulatedRecorder>();

    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("Xvfb");
        const Testing::XvfbServer& server = Testing::XvfbServer::Instance();
        ASSERT_FALSE(server.Name().empty()) << server.Error();
        setenv("DISPLAY", server.Name().c_str(), 1);
        backend->Add(drive);
        drive->InsertMedium(Testing::MediumKind::CdRw);
        ASSERT_EQ(0, Initialize("dialog threads", 0, 0));
        ASSERT_TRUE(Dialogs::Ready());
    }
    void TearDown() override
    {
        if (NewSDK::GetQuillon() != nullptr) {
            EXPECT_EQ(0, DeInitialize());
        }
    }
    FXApp* App() { return Dialogs::UiApplication(); }
};

// Runs call on a host thread of its own and answers its result.
int OnAnotherThread(const std::function<int()>& call)
{
    int result = -1;
    std::thread other([&] { result = call(); });
    other.join();
    return result;
}

// The erase dialog shown on this thread: the tear-downs asked from another
// thread are refused and the dialog still erases through the session.
TEST_F(DialogThreadsTest, TearDownWhileADialogIsShownAnswers27)
{
    int deInitialized = -1;
    int tornDown = -1;
    std::string done;
    DialogScript script(App(), {[&](FXWindow* modal) {
                                    auto* erase = ModalAs<Dialogs::DialogErase>(modal);
                                    if (erase == nullptr)
                                        return false;
                                    deInitialized = OnAnotherThread([] { return DeInitialize(); });
                                    tornDown = OnAnotherThread([] { return DeInitALL(); });
                                    Click(erase, Dialogs::DialogErase::ID_FAST);
                                    return true;
                                },
                                [&](FXWindow* modal) {
                                    auto* erase = ModalAs<Dialogs::DialogErase>(modal);
                                    if (erase == nullptr || erase->Busy())
                                        return false;
                                    done = erase->StatusLabel()->getText().text();
                                    Click(erase, FXDialogBox::ID_CANCEL);
                                    return true;
                                }});
    EXPECT_EQ(0, EraseDialog(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(Result::NotAllowedWhileBurning, deInitialized);
    EXPECT_EQ(Result::NotAllowedWhileBurning, tornDown);
    EXPECT_EQ("Process successfully completed.", done);
    // Closed: the session ends from any thread.
    EXPECT_EQ(0, OnAnotherThread([] { return DeInitialize(); }));
}

// One dialog at a time: every dialog function asked while one is shown
// answers 27 at once, from another thread and from the dialog's own; after
// it has closed, a dialog runs on another thread.
TEST_F(DialogThreadsTest, ASecondDialogAnswers27AtOnce)
{
    int handle = -1;
    const std::function<int()> dialogs[] = {
            [] { return BurnDialog(1, 1, 1, nullptr, nullptr); },
            [] { return EraseDialog(nullptr); },
            [] { return MultiDeviceDialog(); },
            [&] { return TagsFromNetworkDialog(-1, &handle); },
    };
    DialogScript script(App(), {[&](FXWindow* modal) {
                            auto* erase = ModalAs<Dialogs::DialogErase>(modal);
                            if (erase == nullptr)
                                return false;
                            for (const auto& dialog : dialogs) {
                                EXPECT_EQ(Result::NotAllowedWhileBurning, OnAnotherThread(dialog));
                                EXPECT_EQ(Result::NotAllowedWhileBurning, dialog());
                            }
                            Click(erase, FXDialogBox::ID_CANCEL);
                            return true;
                        }});
    EXPECT_EQ(0, EraseDialog(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(-1, handle);

    DialogScript again(App(), {[&](FXWindow* modal) {
                           auto* erase = ModalAs<Dialogs::DialogErase>(modal);
                           if (erase == nullptr)
                               return false;
                           Click(erase, FXDialogBox::ID_CANCEL);
                           return true;
                       }});
    EXPECT_EQ(0, OnAnotherThread([] { return EraseDialog(nullptr); }));
    EXPECT_TRUE(again.Finished());
}

}  // namespace
