// DiscCopyProject: copies the disc in a source recorder to the burn
// recorder. The project reads the source's sessions and tracks and chooses
// how to write them by the source medium: a CD session at once with one cue
// sheet per session, or raw disc-at-once with 96 bytes of sub-channel for the
// whole disc; a DVD or Blu-ray disc track at once, one write task per
// session, each session at the address it has on the source. Every source
// track becomes a burn item that reads the source while the copy is written.
//
// The session makes it as a temporary project beside the current one; the
// project factory does not offer it. Project type -1, option mask 0x62
// (write method, verify and eject after the burn); it owns the source
// recorder and the item lists the write tasks read.
//
// Result codes (Prepare, CreateTaskList):
// Result::SenseEraseDiscBeforeWriting (456) a target that is not blank and
// will not be erased first; Result::NotAllowed (1) a target of the wrong kind
// or a source that is neither CD, DVD nor Blu-ray; Result::WrongMedium (22) a
// DVD or Blu-ray target the source's sessions cannot go to;
// Result::TooMuchDataForMode (145) a target with less room than the source
// holds; Result::MediumNotSupportedByProject (182) no write task for the
// target; Result::GeneralError (4) a track mode or read format out of range;
// the source's layout and capacity errors.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filesystems/image/BurnItemList.h"
#include "projects/core/IProject.h"
#include "records/JobRecords.h"

namespace Projects {

// How a source track is written: the cue sheet's control nibble and main
// data form, and the bytes of a sector as the source reader delivers them.
struct TrackModeInfo {
    std::uint8_t control = 0;
    std::uint8_t dataForm = 0;
    std::uint32_t sectorSize = 0;
};

// Read formats of CopyDiskParams::ReadFormat.
constexpr std::uint8_t kCopyUserData = 0;  // 2048-byte user data
constexpr std::uint8_t kCopyRaw = 1;       // 2352-byte raw sectors
constexpr std::uint8_t kCopyRawSub = 2;    // 2448-byte raw sectors with raw P-W
// CopyDiskParams::CDCopyMethod of raw disc-at-once with sub-channel.
constexpr std::uint8_t kCopyRawDiscAtOnce = 2;

// Track mode 0 audio, 1 Mode 1, 2 Mode 2; a mode or read format above 2 throws
// KException Result::GeneralError (4).
TrackModeInfo GetTrackModeInfo(int mode, int readFormat);

class DiscCopyProject : public IProject {
public:
    static constexpr int kOptionMask = 0x62;

    // Owns the source recorder.
    DiscCopyProject(std::unique_ptr<DrvLib::MMDevice> source, const CopyDiskParams& params, CallBacks* context);
    ~DiscCopyProject() override;

    // Result::GeneralError (4) without a source recorder; else 0 (nothing to
    // reset).
    int ResetOptions() override;
    int GetProjectType() const override { return QLN_PROJECT_NONE; }
    int GetOptionMask() const override { return kOptionMask; }
    // CD, DVD and Blu-ray media.
    int IsMediumSupported(MediumType medium) override;
    std::uint64_t GetSize() override { return 0; }
    // 0 when the target is blank (a CD without sessions, else a next writable
    // address of 0) or will be erased first (automatic erasing of a rewritable
    // medium); Result::SenseEraseDiscBeforeWriting (456) otherwise; the
    // address query's code.
    int Prepare(DrvLib::MMDevice* recorder) override;
    // Reads the source's layout and builds the write tasks of the copy.
    int CreateTaskList(DrvLib::MMDevice* recorder, TaskList** list) override;

private:
    bool WillEraseFirst(DrvLib::MMDevice& recorder);

    // One list per written session (one for a raw copy); they outlive the
    // tasks that read them.
    std::vector<std::unique_ptr<BurnItemList>> itemLists_;
    CopyDiskParams params_;
    std::unique_ptr<DrvLib::MMDevice> source_;
};

}  // namespace Projects
