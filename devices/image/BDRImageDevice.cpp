#include "devices/image/BDRImageDevice.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "devices/image/BDRNames.h"
#include "devices/image/ImageFiles.h"
#include "devices/recorder/SenseCode.h"
#include "formats/mmc/TocReply.h"
#include "foundation/FileLock.h"
#include "foundation/FileSizeSignalBlock.h"
#include "foundation/HeldDescriptor.h"
#include "foundation/ILogger.h"
#include "foundation/KFile.h"
#include "foundation/KFileReplacement.h"
#include "foundation/ResultCode.h"
#include "foundation/SystemHelpers.h"

namespace DrvLib {

namespace {

constexpr uint8_t kAscNotFormatted = 0x30;
constexpr uint8_t kAscqNotFormatted = 0x10;
constexpr uint8_t kAscFormatCorrupted = 0x31;     // with 00h: MEDIUM FORMAT CORRUPTED
constexpr uint8_t kAscNoSpareLocation = 0x32;     // NO DEFECT SPARE LOCATION AVAILABLE
constexpr uint8_t kAscNoMoreReservations = 0x72;  // with 05h: NO MORE TRACK RESERVATIONS ALLOWED
constexpr uint8_t kAscqNoMoreReservations = 0x05;
// The library's own pair (FFh, vendor specific): the image is no longer the
// file at its path.
constexpr uint8_t kAscImageLeftItsPath = 0xFF;
constexpr uint8_t kAscqImageLeftItsPath = 0x03;
constexpr uint32_t kClusterBytes = BDRDiscState::kClusterBytes;
constexpr uint32_t kLastLba = (BDRImageDevice::kTrackClusters * BDRImageDevice::kClusterSectors) - 1;
// The one track the format makes, over the whole medium, nothing recorded.
constexpr BDRDiscState::Area kFormattedTrack{0, BDRImageDevice::kTrackClusters, BDRImageDevice::kNone, 0};

// The part of the image's name that its side file's name does not share.
std::string ExtensionOf(const KString& imagePath) { return BDRDiscState::ExtensionOf(imagePath.ToUtf8()); }

// Whether anything is at the path (in the open folder, when one is given,
// by its last component).
bool IsThere(const KString& path, int folder)
{
    const std::string local = path.ToAnsi();
    struct stat info;
    return fstatat(folder < 0 ? AT_FDCWD : folder,
                   folder < 0 ? local.c_str() : local.c_str() + BDRJournal::FolderOf(local).size(), &info,
                   AT_SYMLINK_NOFOLLOW) == 0;
}

// The regular file at name in the open folder, held from before a file is
// renamed over that name (none when nothing or no regular file is there):
// its link count falls where that rename replaced it.
class HeldEarlier {
public:
    HeldEarlier(int folder, const std::string& name)
        : file_([&] { return openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); })
    {
        struct stat info;
        if (file_.IsOpen() && fstat(file_.Get(), &info) == 0 && S_ISREG(info.st_mode))
            links_ = info.st_nlink;
        else
            file_.Close();
    }
    bool Replaced() const
    {
        struct stat info;
        return file_.IsOpen() && fstat(file_.Get(), &info) == 0 && info.st_nlink < links_;
    }

private:
    HeldDescriptor file_;
    nlink_t links_ = 0;
};

// Holds the file open at descriptor (just created) locked while the session
// runs, so that no other job takes it for one a stopped session left
// (BDRStoppedJobs); never waiting on another job's test of it. Where the
// file system has no locks, it is not.
void LockForTheSession(int descriptor) { FileLock::Hold(descriptor); }

}  // namespace

KString BDRImageDevice::JournalPath() const
{
    return KString((BDRJournal::FolderOf(GetImagePath().ToAnsi()) + journalName_).c_str());
}

void BDRImageDevice::RemoveStoppedJobsFiles(const BDRStoppedJobs& stopped)
{
    // Each while it is the file looked at.
    const std::string folder = BDRJournal::FolderOf(GetImagePath().ToAnsi());
    for (const BDRStoppedJobs::File& file : stopped.files) {
        const KString path((folder + file.name).c_str());
        if (KFile::RemoveIfSame(path, file.identity, ImageFolder()) == 1)
            LogLine(LogLevel::Notice, "A file a stopped job left beside the image was removed: " + path);
    }
}

BDRImageDevice::BDRImageDevice(const KString& imagePath, CallBacks* sink)
    : ImageDeviceBase(imagePath, false, sink), sidePath_(BDRNames::SidePathOf(imagePath))
{
    if (!sidePath_.IsEmpty())
        LoadSideFile();
}

BDRImageDevice::~BDRImageDevice()
{
    if (GetOpenMode() != 0)
        CloseImage();
}

MediumType BDRImageDevice::GetMediumType() { return MediumType(MediumType::kBDR); }

int BDRImageDevice::ResultOf(Side side)
{
    switch (side) {
    case Side::Own:
        return 0;
    case Side::Unreadable:
        return Result::FileNotOpened;
    case Side::Contradictory:
        return Result::InvalidFileFormat;
    case Side::OtherImage:
        break;
    }
    return Result::FileExists;
}

BDRImageDevice::Side BDRImageDevice::ReadSideFile(const KString& imagePath, int folder, int image, BDRDiscState& state,
                                                  KString* fault, KString* found)
{
    // Under its own name; under the earlier one beside an image that is
    // there where that is the image's, or where nothing is at its own.
    const KString own = BDRNames::SidePathOf(imagePath);
    const KString earlier = BDRNames::EarlierSidePathOf(imagePath);
    KString ownFault;
    Side side = ReadSideFileAt(own, imagePath, folder, image, state, &ownFault);
    KString path = own;
    if (side != Side::Own && !earlier.IsEmpty() && IsThere(earlier, folder) &&
        (image >= 0 || IsThere(imagePath, folder))) {
        BDRDiscState taken;
        KString earlierFault;
        const Side atEarlier = ReadSideFileAt(earlier, imagePath, folder, image, taken, &earlierFault);
        if (atEarlier == Side::Own || !IsThere(own, folder)) {
            side = atEarlier;
            state = taken;
            ownFault = earlierFault;
            path = earlier;
        }
    }
    if (fault != nullptr)
        *fault = ownFault;
    if (found != nullptr)
        *found = path;
    return side;
}

BDRImageDevice::Side BDRImageDevice::ReadSideFileAt(const KString& path, const KString& imagePath, int folder,
                                                    int image, BDRDiscState& state, KString* fault)
{
    state.Clear();
    KFile file;
    file.HoldFromForks();
    errno = 0;
    std::vector<uint8_t> bytes;
    const bool opened = file.OpenRegular(path, folder);
    int n = 0;
    uint8_t chunk[4096];
    while (opened && bytes.size() <= kMaxSideFileBytes && (n = file.Read(chunk, sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    if (!opened || n < 0) {
        if (fault != nullptr)
            *fault = "The BD-R side file " + path + " cannot be read (" +
                     (errno != 0 ? KString(ErrorText(errno).c_str()) : KString("not a regular file")) + ")";
        return Side::Unreadable;
    }
    if (const char* why = state.Parse(bytes.data(), bytes.size())) {
        if (fault != nullptr)
            *fault = "The BD-R side file " + path + " contradicts itself (" + why + ")";
        return Side::Contradictory;
    }
    // It is the side file of the image only when the image agrees with it.
    KFile byPath;
    byPath.HoldFromForks();
    if (image < 0 && byPath.OpenRegular(imagePath, folder))
        image = fileno(byPath.GetHandle());
    const char* why = image < 0 ? "the image is not there" : state.DisagreementWith(image, ExtensionOf(imagePath));
    // Data where the state records none are a later state's, unless a job
    // stopped before its end may have written them.
    if (why == nullptr && state.WrittenPast(image, BDRStoppedJobs::Find(imagePath, folder, image, state).bound))
        why = "the image holds a later state than the one it records";
    if (why == nullptr)
        return Side::Own;
    state.Clear();
    if (fault != nullptr)
        *fault = "The BD-R side file " + path + " records another image than " + imagePath +
                 ", or another state of it (" + why + ")";
    return Side::OtherImage;
}

BDRImageDevice::Side BDRImageDevice::LoadSideFile()
{
    if (job_.phase == Phase::Unrecorded)
        job_.phase = Phase::Free;
    recorded_.Clear();
    roomFrom_ = 0;
    sideFault_ = KString();
    // A side file that cannot be taken leaves the medium unformatted, which
    // an image that was there is not formatted as (RefusesImage).
    int image = -1;
    if (GetOpenMode() != 0 && std::fflush(ImageFile().GetHandle()) == 0)
        image = fileno(ImageFile().GetHandle());
    side_ = ReadSideFile(GetImagePath(), ImageFolder(), image, state_, &sideFault_, &sideFound_);
    if (side_ != Side::Own) {
        Fail("LoadSideFile", kAscNotFormatted, kAscqNotFormatted);
        return side_;
    }
    recorded_ = state_;
    // A medium formatted by a session that recorded nothing (stopped before
    // its first sector) is the blank disc it is: the next session formats
    // it again (what that session wrote is freed as unrecorded).
    if (!state_.RecordsSession())
        state_.Clear();
    return side_;
}

bool BDRImageDevice::SaveSideFile()
{
    if (sidePath_.IsEmpty()) {
        NoteRecorded();
        return true;
    }
    // Written whole under a temporary name and renamed over the path in the
    // image's folder: a link put at the path is replaced, never written
    // through. The job's replacement has its room already; any other is
    // made now. One that fails stays until the job ends.
    const auto fail = [this](int error) {
        NoteWriteError(error);
        return FailWriting("SaveSideFile", "side file", sidePath_);
    };
    // It carries the tag of the image in the state it records, read as the
    // image is now.
    if (state_.IsFormatted()) {
        std::FILE* image = ImageFile().GetHandle();
        errno = 0;
        if (image == nullptr || std::fflush(image) != 0 || !state_.TagWith(fileno(image), ExtensionOf(GetImagePath())))
            return fail(errno);
    }
    const std::vector<uint8_t> out = state_.Bytes();
    // A job's session has its journal and the room of its side file; the
    // recorder used on its own makes its replacement now.
    const bool secured = job_.phase == Phase::Writing || job_.phase == Phase::Letting;
    if (!secured && !BeginReplacement())
        return fail(sideReplacement_.GetError());
    errno = 0;
    if (sideReplacement_.Write(out.data(), static_cast<int>(out.size())) != out.size())
        return fail(errno);
    // The journal names the state before the side file records it: from the
    // rename on, the session wrote nothing that side file does not record.
    if (secured) {
        journalRecord_.commits = state_.Identity();
        if (const int error = KeepJournal(true, false))
            return fail(error);
    }
    // Put in place only while the image is the file at its path: a side
    // file beside a path the image left (the pair renamed or moved, another
    // file put there) would record it for no image.
    const KFileReplacement::Check atItsPath = StillAtItsPath();
    // One found under its earlier name goes to its own name first, where
    // no file is there; else the session's goes under the earlier name.
    if (SideFileUnderEarlierName() && atItsPath() == 0)
        RenameEarlierSideFile();
    const KFileIdentity identity = sideReplacement_.GetIdentity();
    const HeldEarlier earlier(ImageFolder(), NameInFolder(sideFound_));
    const auto left = [this] { return job_.ending == Ending::LeftUnrecorded; };
    if (left() || sideReplacement_.Commit(atItsPath, NameInFolder(sideFound_)) != 0)
        return left() ? LeftItsPath("SaveSideFile") : fail(sideReplacement_.GetError());
    sideIdentity_ = identity;
    if (!RecordsWhereImageWent(sideFound_, earlier.Replaced(), "SaveSideFile"))
        return false;
    // A formatted medium is kept whatever else was written; a new image
    // whose side file records nothing is no disc yet.
    if (state_.IsFormatted())
        NoteImageDescribed();
    NoteRecorded();
    return true;
}

std::string BDRImageDevice::NameInFolder(const KString& path)
{
    const std::string local = path.ToAnsi();
    return local.substr(BDRJournal::FolderOf(local).size());
}

KFileReplacement::Check BDRImageDevice::StillAtItsPath()
{
    return [this] {
        if (ImageIsAtItsPath())
            return 0;
        job_.ending = Ending::LeftUnrecorded;
        return ENOENT;
    };
}

bool BDRImageDevice::RecordsWhereImageWent(const KString& path, bool replacedEarlier, const char* operation)
{
    if (ImageIsAtItsPath())
        return true;
    // Where the side file before it was moved away with the image, or none
    // was there, the pair left before the rename: the one put there is
    // beside no image, and goes back under its temporary name, where the
    // journal still tells what the session wrote. Where the rename replaced
    // it, the image left after, and the one put there is the only record of
    // what the image holds.
    if (!replacedEarlier && sideReplacement_.TakeBack(ImageFolder(), NameInFolder(path)) == 0)
        return LeftItsPath(operation);
    WarnLeftItsPath();
    return true;
}

void BDRImageDevice::WarnLeftItsPath()
{
    if (job_.ending == Ending::LeftRecorded)
        return;
    job_.ending = Ending::LeftRecorded;
    const bool beside = KFileIdentity::OfPath(sideFound_, ImageFolder()) == sideIdentity_;
    LogLine(LogLevel::Warning, "The BD-R image left its path (renamed, moved or replaced) as its session was "
                               "recorded: the session is recorded, and its side file " +
                                       KString(beside ? "is beside that path: " : "went with the image: ") +
                                       GetImagePath());
}

int BDRImageDevice::RefuseUntakenImage(int error)
{
    // Nothing, or another file, is at the path of the image the job was
    // made to continue.
    if (WritesNewImage() || (error != ENOENT && error != EEXIST))
        return ImageDeviceBase::RefuseUntakenImage(error);
    LeftItsPath("TakeImage");
    return LastSenseResult(*this);
}

bool BDRImageDevice::LeftItsPath(const char* operation)
{
    job_.ending = Ending::LeftUnrecorded;
    LogError("The BD-R image is no longer at its path (renamed, moved or replaced during the session): the "
             "session is not recorded, and no side file is put beside that path: " +
             GetImagePath());
    return Fail(operation, kAscImageLeftItsPath, kAscqImageLeftItsPath);
}

KString BDRImageDevice::GetWriteFailureCause()
{
    switch (job_.ending) {
    case Ending::LeftUnrecorded:
        return KString("the image is no longer at its path");
    case Ending::JournalNamesHeld:
        return KString::FromFormat("each of the image's %d journal names is held by a file that stays beside it",
                                   BDRJournal::kSlots);
    case Ending::Open:
    case Ending::LeftRecorded:
        break;
    }
    return ImageDeviceBase::GetWriteFailureCause();
}

void BDRImageDevice::RenameEarlierSideFile()
{
    const int folder = ImageFolder();
    if (folder < 0 || renameat2(folder, NameInFolder(sideFound_).c_str(), folder, NameInFolder(sidePath_).c_str(),
                                RENAME_NOREPLACE) != 0)
        return;
    LogLine(LogLevel::Notice, "The side file under the name an earlier format gave it (" + sideFound_ +
                                      ") was renamed to its own name: " + sidePath_);
    sideFound_ = sidePath_;
}

void BDRImageDevice::NoteRecorded()
{
    recorded_ = state_;
    // The job's next session secures its journal and room before it
    // changes anything (CommitSession).
    job_.phase = IsHeld() ? Phase::Recorded : Phase::Free;
}

bool BDRImageDevice::MayChange(const char* operation)
{
    return (job_.phase != Phase::Unsecured && job_.phase != Phase::Recorded) ||
           FailWriting(operation, "side file", sidePath_);
}

void BDRImageDevice::MarkChanged()
{
    if (job_.phase == Phase::Free)
        job_.phase = Phase::Unrecorded;
    else if (job_.phase == Phase::Secured)
        job_.phase = Phase::Writing;
}

bool BDRImageDevice::SyncSideFileFolder()
{
    // The rename on the medium before anything that it makes safe: a power
    // loss leaves this side file or the one before, and the copies into the
    // image wait for it.
    const int unsynced = SyncFolder();
    if (unsynced != 0)
        LogLine(LogLevel::Warning, "The side file is in place, but its folder could not be synced (" +
                                           KString(ErrorText(unsynced).c_str()) +
                                           "): a power loss may still undo it: " + sidePath_);
    return unsynced == 0;
}

bool BDRImageDevice::BeginReplacement()
{
    if (sideReplacement_.Begin(sidePath_, false, ImageFolder(),
                               BDRJournal::SideNameOf(journalName_.empty() ? BDRNames::JournalNameOf(GetImagePath())
                                                                           : journalName_)) !=
        KFileReplacement::Begun::Ok)
        return false;
    LockForTheSession(fileno(sideReplacement_.GetHandle()));
    return true;
}

int BDRImageDevice::BeginSideFile()
{
    if (BeginReplacement())
        return 0;
    NoteWriteError(sideReplacement_.GetError());
    LogError("The side file cannot be created beside the image: " + sidePath_ + " (" + GetWriteFailureCause() + ")");
    NoteUncreatedFile(sidePath_);
    return Result::CouldNotCreateFile;
}

int BDRImageDevice::Secure()
{
    if (sidePath_.IsEmpty()) {
        job_.phase = Phase::Secured;
        return 0;
    }
    // A session recorded during the job keeps the journal, which is begun
    // anew on the state it recorded.
    const bool kept = job_.phase == Phase::Recorded;
    job_.phase = Phase::Unsecured;
    // The session has written nothing beyond the side file in place yet:
    // the journal names that side file's state, its bound empty, before the
    // session writes, and before the temporary side file is there (whose
    // presence beside a journal that names the state it commits tells
    // that the session did not put it in place).
    std::FILE* image = ImageFile().GetHandle();
    int error = image == nullptr ? EBADF : std::fflush(image) != 0 ? errno : 0;
    if (error == 0) {
        // The image's name as the file system names it.
        journalRecord_ = BDRJournal{recorded_.Seal(fileno(image)), 0, NameInFolder(GetImagePath())};
        bound_.Clear(journalRecord_.began);
        error = kept ? KeepJournal(true, true) : CreateJournal();
        if (error != 0 && !kept) {
            RemoveJournal();
            NoteWriteError(error);
            LogError("The journal of the session cannot be created beside the image: " + JournalPath() + " (" +
                     GetWriteFailureCause() + ")");
            NoteUncreatedFile(JournalPath());
            return Result::CouldNotCreateFile;
        }
    }
    if (error == 0) {
        if (const int code = BeginSideFile()) {
            RemoveJournal();
            return code;
        }
        error = sideReplacement_.Reserve(kMaxSideFileBytes);
    }
    if (error != 0) {
        sideReplacement_.Discard();
        RemoveJournal();
        NoteWriteError(error);
        FailWriting("Secure", "side file", sidePath_);
        return LastSenseResult(*this);
    }
    // Their names on the medium before the first write the bound takes: a
    // power loss leaves them for the next job. Where that cannot be, a
    // power loss may leave what the session wrote in clusters that stay
    // unrecorded.
    (void)SyncFolder();
    job_.phase = Phase::Secured;
    return 0;
}

int BDRImageDevice::CreateJournal()
{
    // Each of the image's journal names held by another image's stopped
    // session: none is made.
    if (journalName_.empty())
        return EEXIST;
    // Made whole under its draft's name, locked for the session from its
    // first instant, then put at its name without replacing: no job meets
    // it by its name before its record is there.
    KFileReplacement draft;
    if (draft.Begin(JournalPath(), false, ImageFolder(), BDRJournal::DraftNameOf(journalName_)) !=
        KFileReplacement::Begun::Ok)
        return draft.GetError();
    journal_ = HeldDescriptor([&] { return fcntl(fileno(draft.GetHandle()), F_DUPFD_CLOEXEC, 0); });
    if (!journal_.IsOpen())
        return errno;
    LockForTheSession(journal_.Get());
    journalIdentity_ = KFileIdentity::Of(journal_.Get());
    // The room of its record and of its bound taken before the session
    // writes; where allocating is not supported, written.
    const FileSizeSignalBlock noSignal;  // EFBIG past a file size limit, not SIGXFSZ
    for (const auto& [at, bytes] : {std::pair<uint64_t, uint64_t>{0, BDRJournal::kRoom},
                                    std::pair<uint64_t, uint64_t>{BDRWriteBound::kOffset, BDRWriteBound::kRoom}}) {
        int error = posix_fallocate(journal_.Get(), static_cast<off_t>(at), static_cast<off_t>(bytes));
        if (KFile::IsFallocateUnsupported(error))
            error = KFile::WriteZeros(journal_.Get(), at, bytes);
        if (error != 0)
            return error;
    }
    if (const int error = KeepJournal(true, true))
        return error;
    return draft.CommitWhereNoneIs();
}

int BDRImageDevice::KeepJournal(bool record, bool bound)
{
    const int descriptor = journal_.Get();
    if (descriptor < 0)
        return EBADF;
    const FileSizeSignalBlock noSignal;  // EFBIG past a file size limit, not SIGXFSZ
    // The bound before the record: a record that names the state the
    // session began on stands beside the bound kept for it.
    const std::vector<uint8_t> bytes = bound_.Bytes();
    if (const int error = bound ? KFile::WriteFully(descriptor, bytes.data(), bytes.size(), BDRWriteBound::kOffset) : 0)
        return error;
    const std::vector<uint8_t> kept = journalRecord_.Bytes();
    if (const int error = record ? KFile::WriteFully(descriptor, kept.data(), kept.size(), 0) : 0)
        return error;
    return fdatasync(descriptor) == 0 ? 0 : errno;
}

void BDRImageDevice::RemoveJournal()
{
    if (!journal_.IsOpen())
        return;
    journal_.Close();
    (void)KFile::RemoveIfSame(JournalPath(), journalIdentity_, ImageFolder());
}

bool BDRImageDevice::BoundWrite(uint32_t cluster)
{
    // Without a job, nothing is bound: no other job writes the image.
    if ((job_.phase != Phase::Secured && job_.phase != Phase::Writing) || bound_.Covers(cluster))
        return true;
    const auto [first, end] = recorded_.UnrecordedAround(cluster);
    bound_.Widen(first, cluster, end);
    // On the medium before the cluster: a power loss that keeps the
    // cluster keeps the bound that takes it.
    const int error = KeepJournal(false, true);
    if (error == 0)
        return true;
    NoteWriteError(error);
    return FailWriting("WriteSectors (the bound of the session's writes)", "side file", sidePath_);
}

bool BDRImageDevice::OpenImage(int mode)
{
    if (GetOpenMode() == 2)
        return true;
    if (!ImageDeviceBase::OpenImage(mode))
        return false;
    // A job taking the image loads the side file once it holds the lock
    // (CleanUpStoppedJobs).
    if (!sidePath_.IsEmpty() && job_.phase != Phase::Taking)
        LoadSideFile();
    // The length the sessions the side file describes gave the image.
    if (GetOpenMode() == 2)
        recordedLength_ = ImageFile().GetLength();
    ClearSense();
    return true;
}

void BDRImageDevice::CloseImage()
{
    if (GetOpenMode() == 2 && HoldsUnrecorded())
        CommitSession();
    ImageDeviceBase::CloseImage();
}

int BDRImageDevice::TakeImage()
{
    job_.ending = Ending::Open;
    job_.phase = Phase::Taking;
    const int opened = ImageDeviceBase::TakeImage();
    job_.phase = Phase::Free;
    if (opened != 0)
        return opened;
    int code = CreatedImage() ? RecordBlankMedium() : CleanUpStoppedJobs();
    if (code == 0) {
        job_.phase = Phase::Unsecured;
        code = Secure();
    }
    // The job does not begin: a new image made for it goes again.
    if (code != 0)
        DiscardWriting();
    return code;
}

int BDRImageDevice::RecordBlankMedium()
{
    // Before anything else is written for the new image: a job stopped from
    // here on leaves image and side file, a blank BD-R the next job
    // continues (removing what this one left beside it).
    if (sidePath_.IsEmpty())
        return 0;
    // A journal or temporary side file at its name is a stopped job's: for
    // an image of this name since removed, it goes; for an image renamed
    // from this name, it stays, and this one's session keeps its journal
    // under another of its names.
    const BDRStoppedJobs stopped =
            BDRStoppedJobs::Find(GetImagePath(), ImageFolder(), fileno(ImageFile().GetHandle()), state_);
    if (stopped.journalName.empty())
        return RefuseForHeldJournalNames(stopped);
    RemoveStoppedJobsFiles(stopped);
    journalName_ = stopped.journalName;
    if (const int code = BeginSideFile())
        return code;
    state_.Clear();
    const std::vector<uint8_t> blank = state_.Bytes();
    errno = 0;
    int error = sideReplacement_.Write(blank.data(), static_cast<int>(blank.size())) == blank.size()
                        ? 0
                        : (errno != 0 ? errno : EIO);
    const KFileIdentity identity = sideReplacement_.GetIdentity();
    if (error == 0)
        error = sideReplacement_.CommitWhereNoneIs(StillAtItsPath());
    if (error == 0) {
        sideIdentity_ = identity;
        sideFound_ = sidePath_;
    }
    const bool recorded = error == 0 && RecordsWhereImageWent(sidePath_, false, "RecordBlankMedium");
    sideReplacement_.Discard();
    if (error == 0 && !recorded)
        return LastSenseResult(*this);
    if (job_.ending == Ending::LeftUnrecorded) {
        LeftItsPath("RecordBlankMedium");
        return LastSenseResult(*this);
    }
    // A side file there is another image's, whose name the new one shares
    // (put there meanwhile by another job that made that image): it is not
    // replaced.
    if (error == EEXIST) {
        LogError("The BD-R side file " + sidePath_ + " is there already, for another image than the new " +
                 GetImagePath() + ": it is not written over");
        return Result::FileExists;
    }
    if (error != 0) {
        NoteWriteError(error);
        FailWriting("RecordBlankMedium", "side file", sidePath_);
        return LastSenseResult(*this);
    }
    recorded_ = state_;
    SyncSideFileFolder();
    return 0;
}

int BDRImageDevice::CleanUpStoppedJobs()
{
    // Under the image's lock: the side file as it is now (another job may
    // have recorded a session since the recorder was made), and no other
    // job that writes this image. One that cannot be taken leaves the image
    // as it is: formatting it would write over its sessions, and a later
    // state the image holds would be undone by the copies and the freeing.
    if (LoadSideFile() != Side::Own) {
        // The pair renamed, moved or replaced since the job was made.
        if (!ImageIsAtItsPath()) {
            LeftItsPath("CleanUpStoppedJobs");
            return LastSenseResult(*this);
        }
        LogError(sideFault_ + "; its image is not written: " + GetImagePath());
        return ResultOf(side_);
    }
    const BDRStoppedJobs stopped =
            BDRStoppedJobs::Find(GetImagePath(), ImageFolder(), fileno(ImageFile().GetHandle()), recorded_);
    if (stopped.journalName.empty())
        return RefuseForHeldJournalNames(stopped);
    // The copies overwrite what the side file before this one holds: they
    // are made once the side file that records them is on the medium (its
    // job may have been stopped before it synced the folder).
    std::vector<uint32_t> replaced;
    for (const Replacement& r : recorded_.replacements)
        replaced.push_back(r.overwritten);
    const int synced = replaced.empty() ? 0 : SyncFolder();
    if (const int error = synced != 0 ? synced : CopyToOwnAddresses(replaced)) {
        NoteWriteError(error);
        if (synced != 0)
            FailWriting("CleanUpStoppedJobs (sync of the folder)", "folder of the side file", sidePath_);
        else
            FailWriting("CleanUpStoppedJobs (copies of the recorded session)", "image file", GetImagePath());
        return LastSenseResult(*this);
    }
    // The journals and temporary side files go once what they bound is freed
    // and the mark is back on the medium: until then they tell what is there
    // from a later state. The copies are on the medium before the session
    // writes (what it wrote tells nothing of them).
    if (const int error = FreeUnrecorded(nullptr, &stopped.bound)) {
        NoteWriteError(error);
        FailWriting("CleanUpStoppedJobs (what a stopped session wrote)", "image file", GetImagePath());
        return LastSenseResult(*this);
    }
    WriteMark(recorded_);
    if ((!stopped.files.empty() || !replaced.empty()) && !SyncImage("CleanUpStoppedJobs"))
        return LastSenseResult(*this);
    RemoveStoppedJobsFiles(stopped);
    journalName_ = stopped.journalName;
    recordedLength_ = ImageFile().GetLength();
    ClearSense();
    return 0;
}

int BDRImageDevice::RefuseForHeldJournalNames(const BDRStoppedJobs& stopped)
{
    // The session keeps no journal, so it writes nothing; the files that
    // hold the names stay for the images they are kept for.
    KString held;
    for (const BDRStoppedJobs::Holder& h : stopped.holders)
        held += KString(held.IsEmpty() ? "" : ", ") + h.file.c_str() +
                (h.image.empty() ? KString() : " (kept for " + KString(h.image.c_str()) + ")");
    job_.ending = Ending::JournalNamesHeld;
    LogError("The journal of the session cannot be created beside the image: " + GetWriteFailureCause() + ": " + held +
             ": " + GetImagePath());
    NoteUncreatedFile(BDRNames::JournalPathOf(GetImagePath()));
    return Result::CouldNotCreateFile;
}

int BDRImageDevice::CopyToOwnAddresses(const std::vector<uint32_t>& clusters)
{
    const FileSizeSignalBlock noSignal;  // EFBIG past a file size limit, not SIGXFSZ
    std::FILE* stream = ImageFile().GetHandle();
    if (stream == nullptr)
        return EBADF;
    if (std::fflush(stream) != 0)
        return errno;
    const int fd = fileno(stream);
    std::vector<uint8_t> newest(kClusterBytes), own(kClusterBytes);
    for (const uint32_t cluster : clusters) {
        const uint32_t from = state_.Resolve(cluster);
        if (from == cluster)
            continue;
        if (const int error = KFile::ReadFully(fd, newest.data(), kClusterBytes, uint64_t{from} * kClusterBytes))
            return error;
        // Made already (by this job, or by the job that recorded the
        // session before it stopped): nothing to write.
        if (KFile::ReadFully(fd, own.data(), kClusterBytes, uint64_t{cluster} * kClusterBytes) == 0 && own == newest)
            continue;
        if (const int error = KFile::WriteFully(fd, newest.data(), kClusterBytes, uint64_t{cluster} * kClusterBytes))
            return error;
    }
    return 0;
}

int BDRImageDevice::FreeUnrecorded(const BDRDiscState* reached, const BDRWriteBound* bound)
{
    const FileSizeSignalBlock noSignal;  // EFBIG past a file size limit, not SIGXFSZ
    std::FILE* stream = ImageFile().GetHandle();
    if (stream == nullptr)
        return EBADF;
    if (std::fflush(stream) != 0)
        return errno;
    uint64_t length = ImageFile().GetLength();
    // What a stopped job wrote past the end of what the recorded sessions
    // wrote is cut off with the image's tail: no session holds it.
    const uint64_t recordedEnd = recorded_.RecordedEnd();
    if (reached == nullptr && length > recordedEnd) {
        if (ftruncate(fileno(stream), static_cast<off_t>(recordedEnd)) != 0)
            return errno;
        length = recordedEnd;
    }
    const uint64_t clustersThere = (length + kClusterBytes - 1) / kClusterBytes;
    for (const auto& [first, areaEnd] : recorded_.UnrecordedClusters()) {
        const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(areaEnd, clustersThere));
        // The clusters to free, and how far they were written: a write that
        // failed may have filled part of the cluster after the last one the
        // session wrote; a stopped job wrote within its bound.
        std::vector<BDRWriteBound::Range> pieces;
        if (reached != nullptr)
            pieces.push_back({first, std::min(end, reached->NextWritableFrom(first) + 1)});
        else {
            for (const BDRWriteBound::Range& r : bound->Ranges())
                pieces.push_back({std::max(first, r.first), std::min(end, r.end)});
        }
        for (const BDRWriteBound::Range& piece : pieces) {
            if (piece.first >= piece.end)
                continue;
            const uint32_t freedEnd = reached != nullptr ? end : piece.end;
            if (const int error = FreeClusters(piece.first, freedEnd, piece.end, reached == nullptr)) {
                LogLine(LogLevel::Warning,
                        KString::FromFormat("The clusters %u to %u of a session that was not recorded "
                                            "could not be freed (",
                                            piece.first, freedEnd - 1) +
                                ErrorText(error).c_str() + "): " + GetImagePath());
                return error;
            }
        }
    }
    return 0;
}

int BDRImageDevice::FreeClusters(uint32_t first, uint32_t end, uint32_t written, bool scan)
{
    const int fd = fileno(ImageFile().GetHandle());
    const int refused = KFile::PunchHole(fd, uint64_t{first} * kClusterBytes, uint64_t{end - first} * kClusterBytes);
    if (!KFile::IsFallocateUnsupported(refused))
        return refused;
    if (!scan)
        return KFile::WriteZeros(fd, uint64_t{first} * kClusterBytes, uint64_t{written - first} * kClusterBytes);
    // Where a stopped job wrote is not known: every cluster it could have
    // written that the file holds (its holes passed over) is read, and
    // zeroed where it holds anything.
    struct stat info;
    if (fstat(fd, &info) != 0)
        return errno;
    std::vector<uint8_t> cluster;
    return BDRDiscState::ForEachDataCluster(
            fd, uint64_t{first} * kClusterBytes,
            std::min<uint64_t>(uint64_t{end} * kClusterBytes, static_cast<uint64_t>(info.st_size)),
            [&](uint64_t at, std::size_t size) {
                cluster.resize(size);
                int error = KFile::ReadFully(fd, cluster.data(), size, at);
                if (error == 0 && !BDRDiscState::IsZero(cluster))
                    error = KFile::WriteZeros(fd, at, size);
                return error;
            });
}

void BDRImageDevice::WriteMark(const BDRDiscState& state)
{
    const uint32_t mark = state.MarkCluster();
    std::FILE* stream = ImageFile().GetHandle();
    if (mark == kNone || sidePath_.IsEmpty() || stream == nullptr)
        return;
    const FileSizeSignalBlock noSignal;  // EFBIG past a file size limit, not SIGXFSZ
    const std::vector<uint8_t> sector = state.MarkSector();
    int error = std::fflush(stream) == 0 ? 0 : errno;
    if (error == 0 && state.HoldsMark(fileno(stream), ImageFile().GetLength()))
        return;
    if (error == 0)
        error = KFile::WriteFully(fileno(stream), sector.data(), sector.size(), uint64_t{mark} * kClusterBytes);
    if (error == 0)
        return;
    // Nothing of it is left, which would read as a later state's.
    (void)FreeClusters(mark, mark + 1, mark + 1, false);
    LogLine(LogLevel::Warning, "The BD-R image's mark could not be written (" + KString(ErrorText(error).c_str()) +
                                       "): until a session writes it, each job reads every cluster the image holds "
                                       "data in that its side file leaves unrecorded: " +
                                       GetImagePath());
}

bool BDRImageDevice::CommitSession()
{
    if (!HoldsUnrecorded())
        return true;
    // The clusters the side file is to describe are on the medium before it
    // is put in place; those replaced since the one in place are copied to
    // their own addresses after it.
    std::vector<uint32_t> replaced;
    for (const Replacement& r : state_.replacements) {
        if (recorded_.Resolve(r.overwritten) != r.replacement)
            replaced.push_back(r.overwritten);
    }
    if (!SyncImage("CommitSession") || !SaveSideFile())
        return false;
    const bool synced = SyncSideFileFolder();
    if (GetOpenMode() != 2)
        return true;
    recordedLength_ = ImageFile().GetLength();
    // Not before the side file that records the replacements is on the
    // medium: the next job makes them, and writes the mark. The side file
    // in place records every replacement: the copies are made again by the
    // next job that takes the image when one fails here.
    const int error = synced ? CopyToOwnAddresses(replaced) : 0;
    if (error != 0)
        LogLine(LogLevel::Warning, "The session is recorded, but its replaced clusters could not all be copied to "
                                   "their own addresses (" +
                                           KString(ErrorText(error).c_str()) +
                                           "): the image reads as the session through its side file, and the next "
                                           "session copies them: " +
                                           GetImagePath());
    if (synced) {
        WriteMark(state_);
        recordedLength_ = ImageFile().GetLength();
    }
    // The journal goes last, with the copies and the mark on the medium; the
    // job's next session begins on the state recorded.
    if (IsHeld())
        return Secure() == 0;
    if (synced && error == 0 && SyncImage("CommitSession"))
        RemoveJournal();
    return true;
}

int BDRImageDevice::CompleteWriting()
{
    // The session recorded, then the image completed: out of the stream's
    // buffer, synced, still named, closed. The job lets go of the image: no
    // journal nor room is secured for a later side file.
    const bool unrecorded = HoldsUnrecorded();
    const bool recording = unrecorded && !CreatedImage();
    job_.phase = !unrecorded ? Phase::Free : IsHeld() ? Phase::Letting : Phase::Unrecorded;
    if (GetOpenMode() == 2 && !CommitSession())
        return LastSenseResult(*this);
    sideReplacement_.Discard();
    // Nothing written, nothing bound; what is left of the journal of a
    // session recorded (its copies not made) stays for the next job.
    if (!unrecorded)
        RemoveJournal();
    journal_.Close();
    const bool named = GetOpenMode() != 2 || KFile::HasName(fileno(ImageFile().GetHandle()));
    const bool created = CreatedImage();
    // Once the session is recorded, what fails after it is told as a
    // warning, not as an error.
    const int code = EndWriting(recording ? Told::ByTheRecorder : Told::AsError);
    // The new image that holds nothing was not kept: nor is its side file.
    const bool kept = !created || CreatedImage();
    if (!kept)
        RemoveCreatedFile(sidePath_, sideIdentity_, "side file");
    // A session recorded whose image is no longer at its path as it ends
    // (renamed, moved, or replaced by a copy as sync and backup tools
    // write) is told.
    if (unrecorded && kept && !ImageIsAtItsPath())
        WarnLeftItsPath();
    if (code == 0 || !recording)
        return code;
    // Its clusters were synced before its side file was put in place: the
    // session is recorded, whatever failed after it (an image that lost its
    // name was warned of above).
    if (named)
        LogLine(LogLevel::Warning, "The session is recorded, but the image could not be completed after it (" +
                                           GetWriteFailureCause() + "): " + GetImagePath());
    ClearSense();
    return 0;
}

void BDRImageDevice::DiscardWriting()
{
    // A session that failed is not recorded: the side file in place keeps
    // the sessions before it, which its clusters do not touch; what it
    // wrote is freed, and a continued image is cut back to the length they
    // gave it. So too in an image this recorder created that is no longer
    // at its path, which is not removed.
    bool freed = true;
    if (HoldsUnrecorded() && (!CreatedImage() || !ImageIsAtItsPath()) && GetOpenMode() == 2) {
        const FileSizeSignalBlock noSignal;  // EFBIG past a file size limit, not SIGXFSZ
        std::FILE* stream = ImageFile().GetHandle();
        const bool cut =
                std::fflush(stream) == 0 && (ImageFile().GetLength() <= recordedLength_ ||
                                             ftruncate(fileno(stream), static_cast<off_t>(recordedLength_)) == 0);
        // What cannot be freed stays within the bound its journal keeps,
        // which is left for the next job to free it; the mark of the
        // sessions before, which it wrote over, is put back. Both are on the
        // medium before the records that bound them go (where zeros are
        // written, a power loss may otherwise keep the removals and lose
        // the zeros).
        freed = cut && FreeUnrecorded(&state_) == 0;
        if (freed)
            WriteMark(recorded_);
        freed = freed && SyncImage("DiscardWriting");
        LogError("The session that failed is not recorded: " + GetImagePath() + " holds the sessions before it.");
    }
    // Once it is freed, the temporary side file, then the journal; what
    // could not be freed leaves both for the next job (a journal that names
    // the state it commits bounds what the session wrote only while the
    // temporary side file is there). So does a continued image replaced at
    // its path by another file (a copy of it, as sync and backup tools
    // write, renamed over it), which may hold what the session wrote before
    // it was copied.
    if (HoldsUnrecorded() && !CreatedImage() && GetOpenMode() == 2 &&
        !KFile::HasName(fileno(ImageFile().GetHandle())) && IsThere(GetImagePath(), ImageFolder()))
        freed = false;
    job_.phase = Phase::Free;
    if (freed) {
        sideReplacement_.Discard();
        RemoveJournal();
    }
    sideReplacement_.Leave();
    journal_.Close();
    ImageDeviceBase::DiscardWriting();
}

void BDRImageDevice::DiscardSideFiles()
{
    // Only the side file this recorder put in place: one that another
    // image's job put at the name first stays, unmentioned.
    if (CreatedImage() && !sidePath_.IsEmpty() && sideIdentity_.known)
        RemoveCreatedFile(sidePath_, sideIdentity_, "side file");
    sideIdentity_ = KFileIdentity();
}

bool BDRImageDevice::ReadCapacity(uint32_t* lastLba, uint32_t* blockLength)
{
    if (lastLba != nullptr)
        *lastLba = kLastLba;
    if (blockLength != nullptr)
        *blockLength = kSectorSize;
    ClearSense();
    return true;
}

bool BDRImageDevice::ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t, bool, uint8_t)
{
    if (buffer == nullptr || buffer->data == nullptr || buffer->length < 12 || format > 1)
        return Fail("ReadTOC", kAscInvalidField, 0);
    // Track 1 (or session 1) from sector 0; format 0 with its lead-out
    // descriptor left zero. The bytes are not counted as transferred.
    TocBuilder toc(1, 1);
    toc.Add(0, 1, 0);
    if (format == 0)
        toc.Add(0, 0, 0);
    const std::vector<uint8_t>& bytes = toc.Bytes();
    std::memcpy(buffer->data, bytes.data(), std::min<size_t>(bytes.size(), buffer->length));
    ClearSense();
    return true;
}

const std::vector<BDRImageDevice::Area>& BDRImageDevice::ShownTracks() const
{
    static const std::vector<Area> blank{kFormattedTrack};
    return state_.tracks.empty() && !RefusesImage() ? blank : state_.tracks;
}

bool BDRImageDevice::ReadDiscInformation(uint8_t* info)
{
    if (info == nullptr)
        return Fail("ReadDiscInformation", kAscInvalidField, 0);
    DiscInformation disc;
    disc.SetLength(DiscInformation::kSize);
    const std::vector<Area>& tracks = ShownTracks();
    if (!tracks.empty()) {
        // A blank BD-R's session is empty, and so is the disc (00h).
        if (!state_.tracks.empty())
            disc.SetStatus(false, DiscInformation::kSessionComplete, DiscInformation::kDiscIncomplete);
        disc.SetFirstTrackOnDisc(1);
        disc.SetSessions(1);
        disc.SetFirstTrack(1);
        disc.SetLastTrack(static_cast<uint16_t>(tracks.size()));
    }
    disc.SetFlags(0x03);  // background format complete
    std::memcpy(info, disc.raw, kDiscInformationSize);
    ClearSense();
    return true;
}

bool BDRImageDevice::ReadTrackInformation(uint32_t number, uint8_t* info, uint8_t)
{
    const std::vector<Area>& tracks = ShownTracks();
    if (info == nullptr || number == 0 || number > tracks.size())
        return Fail("ReadTrackInformation", kAscInvalidField, 0);
    const Area& t = tracks[number - 1];
    const uint32_t end = (t.startCluster + t.clusters) * kClusterSectors;
    TrackInformation track;
    track.SetLength(TrackInformation::kSize);
    track.SetTrackNumber(static_cast<uint16_t>(number));
    track.SetSessionNumber(1);
    track.SetTrackMode(0x04);
    track.SetDataMode(0x01);
    track.SetValid(t.HasRoom(), t.lastRecorded != kNone);
    track.SetStart(t.startCluster * kClusterSectors);
    track.SetNextWritable(t.HasRoom() ? t.nextWritable * kClusterSectors : kNone);
    track.SetFreeBlocks(t.HasRoom() ? end - t.nextWritable * kClusterSectors : 0);
    track.SetPacketSize(kClusterSectors);
    track.SetSize(t.clusters * kClusterSectors);
    track.SetLastRecorded(t.lastRecorded);
    std::memcpy(info, track.raw, kTrackInformationSize);
    ClearSense();
    return true;
}

bool BDRImageDevice::FormatUnit(const uint8_t*)
{
    if (RefusesImage())
        return Fail("FormatUnit (the side file cannot be taken)", kAscFormatCorrupted, 0);
    if (GetOpenMode() != 2 && !ImageDeviceBase::OpenImage(2))
        return Fail("FormatUnit", kAscMediumNotPresent, 0);
    if (!state_.tracks.empty())
        return Fail("FormatUnit", kAscNotFormatted, kAscqNotFormatted);
    if (!MayChange("FormatUnit (no journal or room for the side file)"))
        return false;
    state_.tracks.assign(1, kFormattedTrack);
    roomFrom_ = 0;
    state_.spare = Area{kSpareStart, kSpareClusters, kNone, kSpareStart};
    state_.replacements.clear();
    MarkChanged();
    if (!CommitSession())
        return false;
    ClearSense();
    return true;
}

bool BDRImageDevice::ReserveTrack(uint32_t address, bool byAddress)
{
    if (!byAddress || address % kClusterSectors != 0)
        return Fail("ReserveTrack", kAscInvalidField, 0);
    if (state_.tracks.empty())
        return Fail("ReserveTrack", kAscNotFormatted, kAscqNotFormatted);
    if (state_.tracks.size() >= kMaxTracks)
        return Fail("ReserveTrack (no track number left)", kAscNoMoreReservations, kAscqNoMoreReservations);
    const uint32_t cluster = address / kClusterSectors;
    const int index = state_.FindTrack(cluster);
    if (index < 0 || !state_.tracks[index].HasRoom() || state_.tracks[index].nextWritable >= cluster)
        return Fail("ReserveTrack", kAscInvalidField, 0);
    if (!MayChange("ReserveTrack (no journal or room for the side file)"))
        return false;
    Area& old = state_.tracks[index];
    const Area split{cluster, old.startCluster + old.clusters - cluster, kNone, cluster};
    old.clusters -= split.clusters;
    state_.tracks.insert(state_.tracks.begin() + index + 1, split);
    roomFrom_ = std::min<std::size_t>(roomFrom_, std::size_t(index));
    MarkChanged();
    if (!CommitSession())
        return false;
    ClearSense();
    return true;
}

BDRImageDevice::Area* BDRImageDevice::FirstTrackWithRoom()
{
    // Tracks only fill up, except that a reservation splits one with room
    // (and moves roomFrom_ back to it): the tracks before roomFrom_ stay full.
    while (roomFrom_ < state_.tracks.size() && !state_.tracks[roomFrom_].HasRoom())
        ++roomFrom_;
    return roomFrom_ < state_.tracks.size() ? &state_.tracks[roomFrom_] : nullptr;
}

bool BDRImageDevice::Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    if (buffer == nullptr || buffer->data == nullptr || buffer->length < uint64_t{count} * kSectorSize)
        return Fail("Read10", kAscInvalidField, 0);
    if (state_.tracks.empty())
        return Fail("Read10", kAscNotFormatted, kAscqNotFormatted);
    // By value: the first read opens the image, which loads the state anew.
    const uint32_t end = state_.tracks.back().startCluster + state_.tracks.back().clusters;
    // Each cluster is read through its replacement.
    for (uint32_t done = 0; done < count;) {
        const uint32_t at = lba + done;
        const uint32_t cluster = at / kClusterSectors;
        if (cluster >= end)
            return Fail("Read10", kAscLbaOutOfRange, 0);
        const uint32_t n = std::min<uint32_t>(count - done, kClusterSectors - at % kClusterSectors);
        CommandBuffer piece(buffer->data + uint64_t{done} * kSectorSize, n * kSectorSize);
        if (!ImageDeviceBase::Read10(state_.Resolve(cluster) * kClusterSectors + at % kClusterSectors,
                                     static_cast<uint16_t>(n), &piece))
            return false;
        done += n;
    }
    buffer->transferred = count * kSectorSize;
    return true;
}

void BDRImageDevice::Advance(Area& area)
{
    ++area.nextWritable;
    if (area.nextWritable >= area.startCluster + area.clusters)
        area.nextWritable = kNone;
}

bool BDRImageDevice::WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    if (lba < 0)
        return Fail("WriteSectors", kAscLbaOutOfRange, 0);
    // No sector is written before the journal that bounds it and the room
    // of the side file that is to describe it are secured.
    if (!MayChange("WriteSectors (no journal or room for the side file)"))
        return false;
    for (uint32_t done = 0; done < count;) {
        const uint32_t at = static_cast<uint32_t>(lba) + done;
        const uint32_t n = std::min<uint32_t>(count - done, kClusterSectors - at % kClusterSectors);
        if (!WriteInCluster(at, n, data.data + uint64_t{done} * kSectorSize))
            return false;
        done += n;
    }
    ClearSense();
    return true;
}

bool BDRImageDevice::WriteInCluster(uint32_t lba, uint32_t count, const uint8_t* data)
{
    const uint32_t cluster = lba / kClusterSectors;
    const int index = state_.FindTrack(cluster);
    if (index < 0)
        return Fail("WriteSectors", kAscLbaOutOfRange, 0);
    Area& track = state_.tracks[index];
    CommandBuffer own(const_cast<uint8_t*>(data), count * kSectorSize);
    if (track.HasRoom() && cluster == track.nextWritable) {
        // Sectors of the cluster before the first written hold nothing (not
        // the mark that may lie there).
        std::vector<uint8_t> zeros(std::size_t{lba % kClusterSectors} * kSectorSize);
        const CommandBuffer before(zeros.data(), zeros.size());
        if (!BoundWrite(cluster) ||
            (!zeros.empty() && !WriteAt(cluster * kClusterSectors, lba % kClusterSectors, before)) ||
            !WriteAt(lba, count, own))
            return false;
        track.lastRecorded = lba + count - 1;
        Advance(track);
        MarkChanged();
        return true;
    }
    if (track.HasRoom() && cluster > track.nextWritable)
        return Fail("WriteSectors", kAscLbaOutOfRange, 0);

    // Pseudo-overwrite: the cluster's new contents go to the next writable
    // cluster of the first track that has one, else of the spare area.
    Area* area = FirstTrackWithRoom();
    if (area == nullptr && state_.spare.HasRoom())
        area = &state_.spare;
    if (area == nullptr)
        return Fail("WriteSectors (no replacement cluster left)", kAscNoSpareLocation, 0);
    std::unique_ptr<uint8_t[]> contents(new uint8_t[kClusterBytes]());
    CommandBuffer whole(contents.get(), kClusterBytes);
    if (!ImageDeviceBase::Read10(state_.Resolve(cluster) * kClusterSectors, kClusterSectors, &whole))
        std::memset(contents.get() + whole.transferred, 0, kClusterBytes - whole.transferred);
    std::memcpy(contents.get() + (lba % kClusterSectors) * kSectorSize, data, count * kSectorSize);
    const uint32_t target = area->nextWritable;
    if (!BoundWrite(target) || !WriteAt(target * kClusterSectors, kClusterSectors, whole))
        return false;
    MarkChanged();
    if (area != &state_.spare)
        area->lastRecorded = target * kClusterSectors + kClusterSectors - 1;
    Advance(*area);
    const auto it = std::lower_bound(state_.replacements.begin(), state_.replacements.end(), cluster,
                                     [](const Replacement& r, uint32_t c) { return r.overwritten < c; });
    if (it != state_.replacements.end() && it->overwritten == cluster)
        it->replacement = target;
    else
        state_.replacements.insert(it, Replacement{cluster, target});
    // The newest data goes to its own address too, once the side file that
    // records the replacement is in place (CommitSession): until then the
    // address keeps what the sessions before hold there.
    return true;
}

}  // namespace DrvLib
