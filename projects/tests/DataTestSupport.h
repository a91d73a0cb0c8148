// Test support of the data projects: scratch folders with files, outside
// tools run through the shell, an emulated recorder reached through the
// command layer, and a burn that runs a task list's tasks in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

namespace datatest {

namespace fs = std::filesystem;

// A scratch folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "qln-data-XXXXXX").string();
        path_ = fs::path(mkdtemp(pattern.data()));
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Bytes that differ from file to file and from block to block.
inline std::string Pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 2654435761u * (seed + 1);
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command; its exit status, standard output and error in *output.
inline int Run(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    const int status = pclose(pipe);
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
