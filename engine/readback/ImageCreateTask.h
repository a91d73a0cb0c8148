// ImageCreateTask: copies the disc in the read recorder into an image file
// and can then compare the image with the disc.
//
// The image holds every sector from LBA 0 to the last one READ CAPACITY
// names: 2048-byte user data, or (format 2) raw 2352-byte sectors with a cue
// sheet beside the image describing the first session's tracks. A raw image
// path ending in ".cue" names that cue sheet: the sectors go to the BIN
// beside it (".bin"). The cue sheet keeps what the disc tells of its tracks
// besides their starts: the catalogue number, each track's flags (copy
// permission, pre-emphasis, four channels) and ISRC, and each audio track's
// index points (its pregap as INDEX 00 where the image holds it, INDEX 02
// and up), from the Q sub-channel of a drive or the description of an image
// file; a drive that cannot tell the index points leaves the track's start
// alone, with a warning in the log. A producer
// thread reads the disc into an 8 MB ring while the job thread appends what
// arrives to the file, flushing after every block.
//
// Reading with error correction on (read options byte 0), a sector that
// stays unreadable arrives as zeros, is counted (the drive-buffer value of
// Process is errors / 100000) and is reported to the read-error log
// ("LBA\r\n", or "first - count\r\n" for a run). With error correction off a
// failed read ends the creation with the drive's error, and the job removes
// the image it began: never a short, shifted or zero-filled image.
//
// The comparison reads every sector again and writes "Wrong sector (LBA: n)"
// per differing sector and a closing line to the report, the image path
// followed by ".verificate.txt".
//
// The image, its cue sheet and the report are created new: a file of any of
// their names that is there already is never written over (12). Each is
// checked at its end (written out, synced, still at its path: a file
// renamed, moved away, replaced or removed, or whose folder was moved or
// removed, meanwhile fails the job and stays where it went), and a job
// that fails or is aborted removes what it created, and only that, while
// its path still names it. The image compared is opened
// only when it is a regular file, and the read-error log appended to only
// when it is one (never through a link), so that a named pipe or a device is
// never waited on. The read-error log is the host's: a failed job keeps it.
//
// Result codes: Result::NotReady (122) not ready within 30 s;
// Result::FileExists (12) a file of the image's, the cue sheet's or the
// report's name is there; Result::GeneralError (4) the image cannot be
// created, written (a full disk, a file whose folder was removed) or opened
// again, or the report cannot be created or written;
// Result::NotAllowed (1) the cue sheet cannot be written;
// Result::AbortedByUser (138) aborted; the sense-derived code of a failed
// medium query or (error correction off) a failed read. The
// recorder is named as the error device when it fails the task: not ready, a
// refused medium or track query, a failed read.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/readback/ReadbackTask.h"
#include "foundation/KString.h"
#include "records/JobRecords.h"

class CallBacks;
struct ParsedCueTrack;

namespace DrvLib {
class MMDevice;
struct TrackInfo;
}  // namespace DrvLib

namespace Projects {

// Bits of the flag byte of an image creation.
constexpr std::uint8_t kCreateImageBit = 0x01;
constexpr std::uint8_t kCompareImageBit = 0x02;
// ImageCreateRecord::ImageFormat of a raw image with a cue sheet.
constexpr std::uint16_t kRawImageFormat = 2;

class ImageCreateTask : public ReadbackTask {
public:
    ImageCreateTask(const ImageCreateRecord& record, CallBacks* sink, std::uint8_t flags);

    int Run(DrvLib::MMDevice* device) override;
    std::uint64_t GetSize() override { return 0; }
    void Abort() override { aborted_.store(true); }

    // Both throw KException with the result code.
    virtual void CreateImage();
    virtual void VerifyImage();
    // The cue sheet of a raw image: 0, or throws KException
    // Result::NotAllowed (1).
    virtual int WriteCueSheet();

private:
    // The flags, ISRC and index points of a CD track of the copy's cue sheet.
    void DescribeCDTrack(const DrvLib::TrackInfo& info, ParsedCueTrack& track);
    void PrepareDrive();
    std::uint32_t SectorCount();
    void CheckAbort() const;
    // Process with the bytes of done of total sectors of sectorSize (the
    // image's) in the current pass, counted on behind the passes before it
    // of a job of one or two passes (the copy and the comparison), the
    // read errors in the drive-buffer value.
    void Report(std::uint32_t done, std::uint32_t total, std::uint32_t sectorSize, std::uint32_t errors);

    CallBacks* sink_;
    ImageCreateRecord record_;
    DrvLib::MMDevice* device_ = nullptr;
    std::atomic<bool> aborted_{false};
    bool notCD_ = false;
    std::uint8_t flags_;
    int pass_ = 0;  // passes done: the copy, the comparison
};

// The files a job of the record and flags creates: the image and, for a raw
// image, its cue sheet (bit 0); the comparison report (bit 1). The image
// comes first; all lie in its folder.
std::vector<KString> ImageCreateOutputs(const ImageCreateRecord& record, std::uint8_t flags);

// The image formats the disc in device allows, as bits into *formats: 1 a
// 2048-byte image (one Mode 1 data track), 2 a raw image (a CD with a track).
// 0, or the error of the track query.
int QueryImageFormats(DrvLib::MMDevice* device, std::uint16_t* formats);

}  // namespace Projects

// A new task owned by the caller.
Projects::ITask* CreateImageCreateTask(const ImageCreateRecord& record, CallBacks* sink, std::uint8_t flags);
