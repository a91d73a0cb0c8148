// The fixture of the dialog tests: an emulated recorder ("D") for the
// session, dialogs shown on the test process's own Xvfb display, and the
// session ended after the test when the test left one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fx.h>
#include <memory>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "dialogs/toolkit/DialogToolkit.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/gui/XvfbServer.h"
#include "testing/support/OutsideTools.h"

namespace dialogtest {

struct DialogSessionTest : ::testing::Test {
    Testing::ScopedRecorderBackend backend;
    std::shared_ptr<Testing::EmulatedRecorder> drive = std::make_shared<Testing::EmulatedRecorder>();

    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("Xvfb");
        const Testing::XvfbServer& server = Testing::XvfbServer::Instance();
        ASSERT_FALSE(server.Name().empty()) << server.Error();
        setenv("DISPLAY", server.Name().c_str(), 1);
        backend->Add(drive);
    }
    void TearDown() override
    {
        if (NewSDK::GetQuillon() != nullptr) {
            EXPECT_EQ(0, DeInitialize());
        }
    }
    // Starts the session and makes the toolkit ready.
    void Start(int offerImageDevice = 1)
    {
        ASSERT_EQ(0, Initialize("dialog test", 0, offerImageDevice));
        ASSERT_TRUE(Dialogs::Ready());
    }
    FX::FXApp* App() { return Dialogs::UiApplication(); }
};

}  // namespace dialogtest
