// Test support for the readers of existing discs: an emulated recorder
// (strict about transfer lengths) reached through the command layer, holding
// a closed disc whose 2048-byte sectors come from an image in memory or in a
// file, with one track per session at the given starts. Sectors past the
// image do not read. Several rigs may live at once: each reaches its own
// recorder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/mmc/PhysicalDevice.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MinimalTransport.h"
#include "testing/support/ScratchDir.h"

namespace qlntest {

// A closed disc of the kind whose 2048-byte sectors come from image: one
// session per start (the first at 0), each one track up to the next start or
// the image's end. Sectors past the image, and those in unreadable, do not
// read.
inline std::unique_ptr<Testing::EmulatedMedium> MakeClosedMedium(std::vector<std::uint8_t> image,
                                                                 Testing::MediumKind kind,
                                                                 std::vector<std::int32_t> sessionStarts = {0},
                                                                 std::set<std::int32_t> unreadable = {})
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(image));
    bytes->resize((bytes->size() + 2047) / 2048 * 2048);
    const auto sectors = static_cast<std::int32_t>(bytes->size() / 2048);
    auto medium = std::make_unique<Testing::EmulatedMedium>(kind);
    medium->SetBacking([bytes, sectors, unreadable](std::int32_t lba, std::uint8_t* out) {
        if (lba < 0 || lba >= sectors || unreadable.count(lba) != 0)
            return false;
        std::copy_n(bytes->data() + std::size_t(lba) * 2048, 2048, out);
        return true;
    });
    std::vector<Testing::MediumTrack> tracks;
    std::vector<Testing::MediumSession> sessions;
    for (std::size_t i = 0; i < sessionStarts.size(); ++i) {
        Testing::MediumTrack track;
        track.number = static_cast<int>(i + 1);
        track.session = track.number;
        track.start = sessionStarts[i];
        const std::int32_t end = i + 1 < sessionStarts.size() ? sessionStarts[i + 1] : sectors;
        track.size = end - track.start;
        tracks.push_back(track);
        Testing::MediumSession session;
        session.number = track.number;
        session.leadOutStart = end;
        sessions.push_back(session);
    }
    medium->SetClosedLayout(tracks, sessions);
    return medium;
}

class ImageDiscRig {
public:
    explicit ImageDiscRig(Testing::DriveModel model = Testing::DriveModel())
        : recorder_(std::make_shared<Testing::EmulatedRecorder>(model)), driver_(new Testing::MinimalDriver())
    {
        recorder_->SetStrict(true);
        const KString node = backend_->Add(recorder_);
        EXPECT_TRUE(driver_->Scan());
        index_ = driver_->IndexOf(node);
        device_.reset(driver_->CreateDevice(index_));
        EXPECT_NE(device_, nullptr);
        driver_->Release();  // the device keeps the driver alive
    }
    ~ImageDiscRig()
    {
        device_.reset();
        EXPECT_TRUE(recorder_->GetStrictViolations().empty());
    }
    ImageDiscRig(const ImageDiscRig&) = delete;
    ImageDiscRig& operator=(const ImageDiscRig&) = delete;

    // A closed disc of the kind over the image: one session per start (the
    // first at 0), each one track up to the next start or the image's end.
    void Insert(std::vector<std::uint8_t> image, Testing::MediumKind kind = Testing::MediumKind::DvdRom,
                std::vector<std::int32_t> sessionStarts = {0})
    {
        recorder_->InsertMedium(MakeClosedMedium(std::move(image), kind, std::move(sessionStarts)));
    }

    void InsertFile(const std::string& path, Testing::MediumKind kind = Testing::MediumKind::DvdRom,
                    std::vector<std::int32_t> sessionStarts = {0})
    {
        std::vector<std::uint8_t> bytes = ReadFileBytes(path);
        ASSERT_FALSE(bytes.empty()) << path;
        Insert(std::move(bytes), kind, std::move(sessionStarts));
    }

    DrvLib::MMDevice& Device() { return *device_; }
    // Another device object of the recorder, owned by the caller.
    DrvLib::MMDevice* NewDevice() { return driver_->CreateDevice(index_); }
    Testing::EmulatedRecorder& Recorder() { return *recorder_; }

private:
    Testing::ScopedRecorderBackend backend_;
    std::shared_ptr<Testing::EmulatedRecorder> recorder_;
    Testing::MinimalDriver* driver_;
    int index_ = -1;
    std::unique_ptr<DrvLib::MMDevice> device_;
};

}  // namespace qlntest
