// The disc reading operations of the session: browsing the file systems of
// a disc's sessions (and the project's own tree) through the disc-browsing
// registry, the medium, session and track records, a track's indexes and
// ISRC, the CD database identifier and the disc's CD-Text. They run at once
// on the host's thread; none starts a job or changes the project, the
// settings or the recorders, so each may also run from a callback of an
// operation of the same thread (handles opened there are the host's own).
#include <cstring>
#include <string>
#include <vector>

#include "api/session/HostText.h"
#include "api/session/Quillon.h"
#include "devices/cd/CDTextProvider.h"
#include "devices/cd/CDTextReaderImpl.h"
#include "devices/media/DiscStructure.h"
#include "devices/media/FreedbDiscId.h"
#include "devices/media/MediaInfo.h"
#include "devices/media/SubchannelAnalysis.h"
#include "devices/recorder/MMDevice.h"
#include "foundation/ResultCode.h"

namespace NewSDK {

namespace {

// GetTrackISRC accepts a code of exactly this length and copies this many characters.
constexpr std::size_t kISRCLength = 12;

}  // namespace

// ---------------------------------------------------------------------------
// Browsing

int Quillon::OpenDiskSession(int device, int session, int* handle, int fileSystems)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        // A job may be reading the recorder: nothing is opened meanwhile.
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        // Session 0 stands for the project's own tree. The device and the file system mask are not
        // looked at then, and no recorder is opened; without a project the call is refused.
        if (session == 0)
            return project_ ? discSessions_.OpenProjectSession(project_.get(), handle) : Result::NotAllowed;
        // The recorder is only lent to the registry and closes when this call returns, so the
        // registry must not hold on to the pointer it is given.
        std::unique_ptr<DrvLib::MMDevice> recorder = OpenRecorder(device);
        if (!recorder)
            return Result::NotAllowed;
        return discSessions_.OpenSession(recorder.get(), session, DiscSessionRegistry::KindOfMask(fileSystems), handle);
    });
}

// Closing is not refused while a job runs: Release gets no recorder, and a host can give its
// handles back at any time. CloseDirectory and GetNumberOfFiles leave out the busy test as well.
int Quillon::CloseDiskSession(int handle)
{
    return Locked<Reentry::Allowed>([&] { return discSessions_.Release(handle); });
}

int Quillon::OpenDirectory(int sessionHandle, const KString& path, int* directoryHandle)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        return discSessions_.OpenDirectory(sessionHandle, path, directoryHandle);
    });
}

int Quillon::CloseDirectory(int directoryHandle)
{
    return Locked<Reentry::Allowed>([&] { return discSessions_.CloseDirectory(directoryHandle); });
}

int Quillon::GetNumberOfFiles(int directoryHandle, int* count)
{
    return Locked<Reentry::Allowed>([&] { return discSessions_.GetNumberOfFiles(directoryHandle, count); });
}

// The busy test stands before the registry is asked, because an entry may have to be read from the
// disc. When refused, the host's entry is left as it was.
int Quillon::ReadDirectory(int directoryHandle, int index, FileInfo* entry)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        return IsBusy() ? Result::NotAllowedWhileBurning : discSessions_.ReadDirectory(directoryHandle, index, entry);
    });
}

// The record and its length go straight to the registry, which alone decides how they are filled.
// A running job refuses the call before either is touched.
int Quillon::GetFileAllocationTable(int sessionHandle, const KString& path, std::uint8_t* record, int* length)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        return IsBusy() ? Result::NotAllowedWhileBurning
                        : discSessions_.GetFileAllocationTable(sessionHandle, path, record, length);
    });
}

// This and the two volume calls after it share one pattern: refuse while a job runs, otherwise let
// the registry fill the host's record for the session handle.
int Quillon::GetISOVolumeInformation(int sessionHandle, ISOVolumeInformation* record)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        return IsBusy() ? Result::NotAllowedWhileBurning : discSessions_.GetISOVolumeInformation(sessionHandle, record);
    });
}

int Quillon::GetUDFVolumeInformation(int sessionHandle, UDFVolumeInformation* record)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        return IsBusy() ? Result::NotAllowedWhileBurning : discSessions_.GetUDFVolumeInformation(sessionHandle, record);
    });
}

int Quillon::GetBootVolumeInformation(int sessionHandle, BootVolumeInformation* record)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        return IsBusy() ? Result::NotAllowedWhileBurning
                        : discSessions_.GetBootVolumeInformation(sessionHandle, record);
    });
}

// ---------------------------------------------------------------------------
// Medium, session and track records

int Quillon::OpenReadyChecked(int device, std::unique_ptr<DrvLib::MMDevice>* recorder, bool nameWhenNotReady)
{
    // OpenChecked has to succeed first, since the lines below use the opened recorder. On NoMedium
    // the device stays open in the caller's pointer and closes with it.
    if (const int code = OpenChecked(device, recorder))
        return code;
    if ((*recorder)->TestUnitReady(kReadyTimeoutMs))
        return 0;
    // Callers choose whether a missing medium also records the device name: the numbered session
    // and track calls do, GetMediumInformation and GetMediumFreedbId do not.
    if (nameWhenNotReady)
        SetErrorDeviceName(**recorder);
    return Result::NoMedium;
}

// The host's record is written only after the medium has been read successfully; on an error it
// keeps its former content.
int Quillon::GetMediumInformation(int device, MediumInformation* record)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenReadyChecked(device, &recorder, false))
            return code;
        DrvLib::MediaInfo info;
        if (const int code = DrvLib::GetMediaInfo(*recorder, &info))
            return code;
        // Clearing the whole record first leaves no old bytes behind the texts or in fields that
        // are not set below.
        std::memset(record, 0, sizeof *record);
        CopyTextCut(record->mediumTypeName, sizeof record->mediumTypeName, info.mediumType.GetName());
        record->discStatus = info.discStatus;
        // Sectors become bytes in floating point because 32 bits are too few: 2295104 sectors are
        // 4700372992 bytes. The conversion comes before the multiplication for that reason, and a
        // double still holds such values exactly.
        record->capacity = static_cast<double>(info.capacity) * 2048.0;
        record->nextWritableAddress = static_cast<double>(info.nextWritableSector) * 2048.0;
        record->freeSpace = static_cast<double>(info.freeSectors) * 2048.0;
        record->firstSession = info.firstSession;
        record->lastSession = info.lastSession;
        record->firstTrack = info.firstTrack;
        record->lastTrack = info.lastTrack;
        record->lastSessionState = info.lastSessionState;
        record->mediumType = static_cast<std::int16_t>(info.mediumType.GetCode());
        record->discKind = info.discKind;
        CopyTextCut(record->mcn, sizeof record->mcn, info.mcn);
        CopyTextCut(record->mediumIdentifier, sizeof record->mediumIdentifier, info.mediumIdentifier);
        record->ratedSpeed = info.ratedSpeed;
        return 0;
    });
}

// The shared frame of the calls that take a session or track number: it locks, opens a ready
// recorder, narrows the number and runs the body. The recorder belongs to this frame, so a body
// must not keep a reference to it.
template <typename Body>
int Quillon::OnNumbered(int device, int number, Body&& body)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenReadyChecked(device, &recorder, true))
            return code;
        // Tested before the cast, as 65537 would otherwise arrive as 1. Negative numbers within 16
        // bits are passed on to the body. A missing medium is reported before a bad number.
        if (number < INT16_MIN || number > INT16_MAX)
            return Result::BadParameter;
        return body(*recorder, static_cast<std::int16_t>(number));
    });
}

// Builds on OnNumbered and reads the track's information first, so a body runs only for a track
// whose information could be read.
template <typename Body>
int Quillon::OnTrack(int device, int track, Body&& body)
{
    return OnNumbered(device, track, [&](DrvLib::MMDevice& recorder, std::int16_t number) -> int {
        DrvLib::TrackInfo info;
        if (const int code = DrvLib::GetTrackInfo(recorder, number, &info, DrvLib::TrackInfoFlags::kAll))
            return code;
        return body(recorder, info);
    });
}

int Quillon::GetSessionInformation(int device, int session, SessionInformation* record)
{
    // The record is copied as raw bytes below. The assertion guards only the size, so a change to
    // the order or type of fields in one structure must be made in the other too.
    static_assert(sizeof(SessionInformation) == sizeof(DrvLib::SessionInfo), "one 17-byte record");
    return OnNumbered(device, session, [&](DrvLib::MMDevice& recorder, std::int16_t number) -> int {
        DrvLib::SessionInfo info;
        if (const int code = DrvLib::GetSessionInfo(recorder, number, &info))
            return code;
        std::memcpy(record, &info, sizeof info);
        return 0;
    });
}

int Quillon::GetTrackInformation(int device, int track, TrackInformation* record)
{
    return OnTrack(device, track, [&](DrvLib::MMDevice&, const DrvLib::TrackInfo& info) -> int {
        record->session = static_cast<std::int16_t>(info.sessionNumber);
        record->track = static_cast<std::int16_t>(info.trackNumber);
        record->startAddress = static_cast<std::int32_t>(info.startSector);
        record->size = static_cast<std::int32_t>(info.size);
        record->mode = info.mode;
        record->fileSystems = info.fileSystems;
        return 0;
    });
}

// Uses OnNumbered and not OnTrack because GetTrackFormat takes the bare number; no track
// information has to be read first.
int Quillon::GetTrackFormatEx(int device, int track, int* format)
{
    return OnNumbered(device, track, [&](DrvLib::MMDevice& recorder, std::int16_t number) {
        return DrvLib::GetTrackFormat(recorder, number, format);
    });
}

int Quillon::GetTrackIndexes(int device, int track, int* positions, int* count)
{
    return OnTrack(device, track, [&](DrvLib::MMDevice& recorder, const DrvLib::TrackInfo& info) -> int {
        // The host can call twice: without an array, or with a count of zero or less, it gets only
        // the number of indexes, and can then come back with an array of that size.
        if (positions == nullptr || *count <= 0)
            return DrvLib::GetTrackIndexCount(recorder, info, count);
        std::vector<std::int32_t> list;
        if (const int code = DrvLib::GetTrackIndexPositions(recorder, info, &list))
            return code;
        // *count holds the room in the array on entry and the number of positions on return. With
        // 3 indexes, a count of 5 becomes 3, while a count of 2 is refused with nothing copied and
        // the count unchanged.
        if (list.size() > static_cast<std::size_t>(*count))
            return Result::BadParameter;
        std::copy(list.begin(), list.end(), positions);
        *count = static_cast<int>(list.size());
        return 0;
    });
}

int Quillon::GetTrackISRC(int device, int track, char* isrc)
{
    return OnTrack(device, track, [&](DrvLib::MMDevice& recorder, const DrvLib::TrackInfo& info) -> int {
        KString code;
        const int result = DrvLib::ReadTrackISRC(recorder, info, &code);
        if (result != 0)
            return result;
        const std::string text = code.ToAnsi();
        // An empty or odd-sized code is refused here, which also keeps the fixed-length copy below
        // within the text.
        if (text.size() != kISRCLength)
            return Result::NotAllowed;
        // Exactly 12 characters are written and no terminating zero, so the host must not treat
        // the buffer as a C string unless it adds one.
        std::memcpy(isrc, text.data(), kISRCLength);
        return 0;
    });
}

int Quillon::GetMediumFreedbId(int device, char* id)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenReadyChecked(device, &recorder, false))
            return code;
        KString text;
        if (const int code = DrvLib::ComputeFreedbDiscId(*recorder, &text))
            return code;
        // The identifier has eight hexadecimal digits, and the ninth byte is for the terminating
        // zero. The host's buffer must hold at least 9 bytes.
        CopyTextCut(id, 9, text);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// CD-Text

int Quillon::ReadCDText(int device, int* handle)
{
    // The CD-Text calls do not take the session lock; the reader and its handles are guarded by
    // cdTextLock_ instead.
    return Translated([&]() -> int {
        // The disc is not read while a job may be using the recorder.
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        KScopedLock lock(cdTextLock_);
        *handle = cdTextReader_ ? cdTextReader_->Read(device) : -1;
        // A negative handle stands for no CD-Text, also when there is no reader at all. *handle
        // has been overwritten by then, so the host finds the negative value along with the error.
        return *handle < 0 ? Result::CDTextNotFound : 0;
    });
}

int Quillon::CloseCDTextHandle(int handle)
{
    return Translated([&]() -> int {
        // The lock covers both the test of the handle and its use, so another thread cannot close
        // the handle in between. GetCDTextTrackTagString depends on the same rule.
        KScopedLock lock(cdTextLock_);
        if (!cdTextReader_ || !cdTextReader_->IsOpen(handle))
            return Result::InvalidHandle;
        cdTextReader_->Close(handle);
        return 0;
    });
}

int Quillon::GetCDTextTrackTagString(int handle, int track, int type, KString* text)
{
    // Emptied before anything can fail, so that after a refused handle the host does not find the
    // text of an earlier call.
    text->Empty();
    return Translated([&]() -> int {
        KScopedLock lock(cdTextLock_);
        if (!cdTextReader_ || !cdTextReader_->IsOpen(handle))
            return Result::InvalidHandle;
        // An error of the provider is turned into NotAllowed here. Other exceptions are not caught
        // at this place and pass on to Translated.
        try {
            cdTextReader_->GetString(*text, handle, track, type);
        } catch (const CDTextUserInterface::CDTextProviderError&) {
            return Result::NotAllowed;
        }
        return 0;
    });
}

}  // namespace NewSDK
