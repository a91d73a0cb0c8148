// Test support: an emulated recorder reached through one of the real
// transports (pass-through, ASPI variant 1 or 2) or the minimal test
// transport, with strict transfer-length checking on.
#pragma once

#include "devices/mmc/PhysicalDevice.h"
#include "devices/transport/ASPIDriver.h"
#include "devices/transport/SPTIDriver.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MinimalTransport.h"
#include "testing/devices/RecordingDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qlntest {

// Minimal is the transport the others are compared with, and the tests' own lists of real
// transports leave it out.
enum class Transport { Minimal, PassThrough, AspiVariant1, AspiVariant2 };

inline const char* TransportName(Transport t)
{
    switch (t) {
    case Transport::Minimal:
        return "minimal";
    case Transport::PassThrough:
        return "pass-through";
    case Transport::AspiVariant1:
        return "ASPI 1";
    case Transport::AspiVariant2:
        return "ASPI 2";
    }
    return "?";
}

// Gives back a raw pointer with one reference that belongs to the caller, who returns it with
// Release() and does not delete it. A value outside the enum gives null.
inline DrvLib::Driver* MakeDriver(Transport t, ILogger* log)
{
    switch (t) {
    case Transport::Minimal:
        return new Testing::MinimalDriver(log);
    case Transport::PassThrough:
        return DrvLib::SPTIDriver::Create(nullptr, log);
    case Transport::AspiVariant1:
        return DrvLib::ASPIDriver::CreateVariant1(nullptr, log);
    case Transport::AspiVariant2:
        return DrvLib::ASPIDriver::CreateVariant2(nullptr, log);
    }
    return nullptr;
}

// The member order matters: members die in reverse, so the device goes before the logger, the
// recorder and the backend it works with. The driver pointer is not owning once the constructor
// has released it, and it must not be used after the device is reset.
struct TransportRig {
    Testing::ScopedRecorderBackend backend;
    std::shared_ptr<Testing::EmulatedRecorder> recorder;
    CapturingLogger log;
    DrvLib::Driver* driver = nullptr;
    std::unique_ptr<DrvLib::PhysicalDevice> device;

    explicit TransportRig(Transport transport, Testing::DriveModel model = Testing::DriveModel())
        : recorder(std::make_shared<Testing::EmulatedRecorder>(model))
    {
        // Set before the scan, so that the transfer lengths of the scan's own commands are checked
        // as well.
        recorder->SetStrict(true);
        backend->Add(recorder);
        driver = MakeDriver(transport, &log);
        if (driver == nullptr) {
            // The device stays null on this path, so a test has to check it before use.
            ADD_FAILURE() << "no driver for " << TransportName(transport);
            return;
        }
        EXPECT_TRUE(driver->Scan());
        EXPECT_EQ(1, driver->GetDeviceCount());
        device.reset(static_cast<DrvLib::PhysicalDevice*>(driver->CreateDevice(0)));
        EXPECT_NE(nullptr, device);
        EXPECT_EQ(1, driver->Release());  // the device keeps the driver alive
        // Drops what the scan sent; the log then holds just the test's commands and can be
        // compared between transports.
        recorder->ClearLog();
    }
    ~TransportRig()
    {
        // The device goes first, so that a command sent while it closes is still covered by the
        // check below.
        device.reset();
        EXPECT_TRUE(recorder->GetStrictViolations().empty());
    }
};

}  // namespace qlntest
