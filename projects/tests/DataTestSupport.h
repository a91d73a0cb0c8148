// Test support of the data projects: files with patterns, the checking
// scripts, an emulated recorder reached through the command layer, and a
// burn that runs a task list's tasks in order.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devices/recorder/MMDevice.h"
#include "engine/jobs/TaskList.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MinimalTransport.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace datatest {

namespace fs = std::filesystem;

using qlntest::WriteFile;

inline std::string ScriptPath(const char* name) { return std::string(QLN_SOURCE_DIR) + "/projects/tests/" + name; }

// One emulated recorder, reached through the command layer. One rig at a
// time: the command layer finds the recorders of every installed backend.
struct Rig {
    Testing::ScopedRecorderBackend backend;
    std::shared_ptr<Testing::EmulatedRecorder> recorder;
    std::unique_ptr<DrvLib::MMDevice> device;

    explicit Rig(Testing::MediumKind kind, std::uint32_t capacity = 0)
        : recorder(std::make_shared<Testing::EmulatedRecorder>())
    {
        recorder->InsertMedium(kind, capacity);
        backend->Add(recorder);
        auto* driver = new Testing::MinimalDriver();
        EXPECT_TRUE(driver->Scan());
        device.reset(driver->CreateDevice(0));
        driver->Release();  // the device keeps the driver alive
        EXPECT_NE(device, nullptr);
        if (device != nullptr)
            device->WaitForReady(10000, 100);
    }
    ~Rig() { device.reset(); }

    Testing::EmulatedMedium& Medium() { return *recorder->GetMedium(); }
};

// Runs the tasks of list in order against device: 0, or the first failure.
inline int RunTasks(TaskList& list, DrvLib::MMDevice* device)
{
    for (auto& task : list.GetTasks()) {
        const int result = task->Run(device);
        if (result != 0)
            return result;
    }
    return 0;
}

}  // namespace datatest
