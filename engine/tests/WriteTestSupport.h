// Test support of the write, post-burn and erase tasks: the emulated
// recorder behind the minimal transport, a device that keeps the write
// parameters pages it sends, tasks whose waits cost no time, a burn item over
// an image file and the command sequence of a job.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "filesystems/image/IBurnItem.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MediumImage.h"
#include "testing/MinimalTransport.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace writetest {

// A task whose waits cost no time: sleeps advance a clock of its own.
template <class Task>
class NoWait : public Task {
public:
    using Task::Task;

protected:
    void SleepMs(int ms) override { clock_ += ms; }
    std::int64_t NowMs() override { return clock_; }

private:
    std::int64_t clock_ = 0;
};

// The minimal transport's device that also keeps every write parameters page
// (mode page 05h) it is asked to send.
class PageRecordingDevice : public Testing::MinimalDevice {
public:
    using MinimalDevice::MinimalDevice;

    bool SetWriteParams(const std::uint8_t* page) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pages_.emplace_back(page, page + DrvLib::kWriteParamsPageSize);
        }
        return MinimalDevice::SetWriteParams(page);
    }
    std::vector<std::vector<std::uint8_t>> Pages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return pages_;
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> pages_;
};

// One emulated recorder with a blank medium, reached through the minimal
// transport.
struct EmulatedRig {
    Testing::ScopedRecorderBackend backend;
    std::shared_ptr<Testing::EmulatedRecorder> recorder;
    Testing::MinimalDriver* driver;
    KString node;
    std::unique_ptr<PageRecordingDevice> device;

    explicit EmulatedRig(Testing::MediumKind kind, std::uint32_t capacity = 0,
                         Testing::DriveModel model = Testing::QuickDrive())
        : recorder(std::make_shared<Testing::EmulatedRecorder>(model)), driver(new Testing::MinimalDriver())
    {
        recorder->InsertMedium(kind, capacity);
        node = backend->Add(recorder);
        EXPECT_TRUE(driver->Scan());
        device.reset(NewDevice<PageRecordingDevice>());
        driver->Release();  // the device keeps the driver alive
    }
    ~EmulatedRig() { device.reset(); }

    // Another device object of the recorder (while device still holds the driver).
    template <class Device>
    Device* NewDevice()
    {
        return new Device(driver, driver->GetDeviceDescriptor(driver->IndexOf(node)), backend->Open(node), nullptr);
    }
    // Hands the device over (to a job that owns it).
    PageRecordingDevice* Release() { return device.release(); }
    Testing::EmulatedMedium& Medium() { return *recorder->GetMedium(); }
};

// The commands of a job that change the medium or its settings, in order,
// successful ones only: PAGE (MODE SELECT), RESERVE, FORMAT, BLANK, OPC,
// WRITE / WRITE12 (a run of writes counts once), SYNC, CLOSEn (close
// function n).
inline std::vector<std::string> WriteSequence(const std::vector<Testing::LoggedCommand>& log)
{
    std::vector<std::string> tokens;
    for (const Testing::LoggedCommand& c : log) {
        if (c.cdb.empty() || !c.outcome.Succeeded())
            continue;
        std::string token;
        switch (c.cdb[0]) {
        case 0x55:
            token = "PAGE";
            break;
        case 0x53:
            token = "RESERVE";
            break;
        case 0x04:
            token = "FORMAT";
            break;
        case 0xA1:
            token = "BLANK";
            break;
        case 0x54:
            token = "OPC";
            break;
        case 0x2A:
            token = "WRITE";
            break;
        case 0xAA:
            token = "WRITE12";
            break;
        case 0x35:
            token = "SYNC";
            break;
        case 0x5B:
            token = "CLOSE" + std::to_string(c.cdb[2] & 0x07);
            break;
        default:
            continue;
        }
        if ((token == "WRITE" || token == "WRITE12") && !tokens.empty() && tokens.back() == token)
            continue;
        tokens.push_back(token);
    }
    return tokens;
}

inline std::string Join(const std::vector<std::string>& tokens)
{
    std::string text;
    for (const std::string& t : tokens)
        text += (text.empty() ? "" : " ") + t;
    return text;
}

// A burn item over an image file of 2048-byte sectors.
class ImageFileItem : public IBurnItem {
public:
    explicit ImageFileItem(std::string path) : path_(std::move(path))
    {
        struct stat st {};
        if (::stat(path_.c_str(), &st) == 0)
            size_ = static_cast<std::uint64_t>(st.st_size);
    }
    IReader* CreateReader(std::int32_t) override { return new Reader(path_); }
    std::uint32_t GetSectorCount() override { return static_cast<std::uint32_t>((size_ + 2047) / 2048); }
    KString GetName() override { return KString("image"); }
    std::uint64_t GetSize() const { return (size_ + 2047) / 2048 * 2048; }

private:
    class Reader : public IReader {
    public:
        explicit Reader(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
        ~Reader() override
        {
            if (file_ != nullptr)
                std::fclose(file_);
        }
        std::int32_t Read(void* buffer, std::uint32_t n) override
        {
            if (file_ == nullptr)
                return -1;
            return static_cast<std::int32_t>(std::fread(buffer, 1, n, file_));
        }
        std::uint32_t GetSectorSize() override { return 2048; }

    private:
        std::FILE* file_;
    };

    std::string path_;
    std::uint64_t size_ = 0;
};

}  // namespace writetest
