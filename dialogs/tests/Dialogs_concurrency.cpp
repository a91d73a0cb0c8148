// The dialogs against calls from other host threads, on the test process's own
// Xvfb display: while a dialog is shown, DeInitialize, DeInitALL and every
// dialog function answer Result::NotAllowedWhileBurning (27) at once, on any
// thread, and the dialog goes on working; once it has closed, a dialog opens
// on another thread and the session ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "DialogScript.h"
#include "DialogSessionTest.h"
#include "api/include/QlnSDK.h"
#include "dialogs/erase/DialogErase.h"
#include "foundation/ResultCode.h"

using namespace FX;
using dialogtest::Click;
using dialogtest::DialogScript;
using dialogtest::ModalAs;

namespace {

struct DialogThreadsTest : dialogtest::DialogSessionTest {
    void SetUp() override
    {
        DialogSessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        drive->InsertMedium(Testing::MediumKind::CdRw);
        Start(0);
    }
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

// One dialog at a time: every dialog function asked while one is shown answers
// Result::NotAllowedWhileBurning (27) at once, from another thread and from
// the dialog's own; after it has closed, a dialog runs on another thread.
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
