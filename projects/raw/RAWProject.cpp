/*
 * Turns a host's entry-by-entry description of a disc into the burn items and the write task that
 * record it. SetRAWStructure checks the entries and completes them with lead-in, pregap and
 * lead-out; Prepare then picks a layout by medium and write method, fills image_ with items and
 * totals their bytes; CreateTaskList builds the matching task from that state. The calls are
 * needed in that order, and a newly accepted structure, a clear or an options reset drops
 * prepared_, so Prepare must run again. The flags singleTrack_ and rawPartsKept_, set in Prepare,
 * decide which of three kinds of task is made.
 */
#include "projects/raw/RAWProject.h"

#include <sys/stat.h>

#include "devices/cd/CueSheet.h"
#include "devices/cd/MSF.h"
#include "devices/cd/RawCueEntry.h"
#include "devices/recorder/MMDevice.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/items/FileItem.h"
#include "engine/items/PregapItem.h"
#include "engine/jobs/TaskList.h"
#include "engine/write/DAOTaskFactory.h"
#include "engine/write/MultiTAOTask.h"
#include "engine/write/SectorLayout.h"
#include "engine/write/WriteTaskFactory.h"
#include "events/sink/CallBacks.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "projects/core/CDFits.h"
#include "projects/core/LayoutLog.h"
#include "projects/options/ProjectOptionsRecord.h"
#include "projects/raw/RAWItems.h"

namespace Projects {

namespace {

constexpr std::int32_t kLeadIn = 0;
constexpr std::int32_t kLeadOut = 0xAA;
constexpr std::uint32_t kSubHeader = kRawPartSubHeader;
constexpr std::uint32_t kUserData = kRawPartUserData;
constexpr std::uint32_t kEdcEcc = kRawPartEdcEcc;
// The parts outside the host's sector data that a cue-sheet write sends:
// the Mode 1 sub-header (none), the CD-ROM XA sub-header and EDC/ECC.
constexpr std::uint32_t kMode1Extra = kSubHeader;
constexpr std::uint32_t kMode2Extra = kSubHeader | kEdcEcc;

bool IsLeadInOrOut(const RAWTrackEntry& e) { return e.Track == kLeadIn || e.Track == kLeadOut; }

// What is left of the host's parts once those to be rebuilt are taken out. With user data and
// EDC/ECC supplied and EDC/ECC to be rebuilt, just the user data is kept.
std::uint32_t Kept(const RAWTrackEntry& e)
{
    return static_cast<std::uint32_t>(e.HostParts) & ~static_cast<std::uint32_t>(e.RegeneratedParts);
}

// The MMC cue sheet's main data form of a sector type's host data: audio,
// Mode 1 user data, CD-ROM XA (sub-header, user data, EDC/ECC; the form is
// the sub-header's) and Mode 2 formless.
std::uint8_t DataForm(std::int32_t type)
{
    switch (type) {
    case SectorLayout::kMode1:
        return DrvLib::DataForm::kMode1;
    case SectorLayout::kMode2:
        return DrvLib::DataForm::kMode2;
    case SectorLayout::kForm1:
    case SectorLayout::kForm2:
        return DrvLib::DataForm::kXA;
    default:
        return DrvLib::DataForm::kAudio;
    }
}

std::uint8_t Control(std::int32_t type) { return type == SectorLayout::kAudio ? 0x0 : 0x4; }

// The parts a sector of the entry takes on its way to the write task.
std::uint32_t OutputParts(const RAWTrackEntry& e, bool rawPartsKept)
{
    // A raw write keeps room for everything the host supplies, rebuilt parts included, because the
    // raw task is told through regenerateMask which of them to compose anew. A cue-sheet write
    // takes user data plus the extras only, so a sync and header supplied but marked as rebuilt
    // drop out here.
    const std::uint32_t base = rawPartsKept ? static_cast<std::uint32_t>(e.HostParts) : kUserData;
    return base | (e.SectorType == SectorLayout::kMode1 ? kMode1Extra : kMode2Extra);
}

// Builds one cue line for both the plain cue sheet and the raw task's session, so the two place an
// index in the same way. The track fits the byte cast because SetRAWStructure admits only 0 to 99
// and 170.
CueSheetEntry Position(std::uint8_t control, std::int32_t track, std::int32_t index, std::uint8_t form,
                       std::int32_t start)
{
    CueSheetEntry entry(control, static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(index), form, 0);
    MSF time;
    entry.SetMSF(MakeMSF(time, start, kMSFOffset));
    return entry;
}

// Tells whether e may come directly after the entry in before. From track 1 index 1 the next may
// be track 1 index 2, track 2 index 0 or 1, or the lead-out; track 1 index 3 is refused. The
// lead-out is accepted after any entry, so the caller has to check that nothing comes after a
// lead-out.
bool Follows(const RAWTrackEntry& before, const RAWTrackEntry& e)
{
    if (e.Track == kLeadOut)
        return true;
    if (e.Track == before.Track && before.Track != kLeadIn && before.Track != kLeadOut)
        return e.Index == before.Index + 1;
    return e.Track == before.Track + 1 && (e.Index == 0 || e.Index == 1);
}

}  // namespace

std::uint32_t AllowedRAWParts(std::int32_t sectorType)
{
    switch (sectorType) {
    case SectorLayout::kAudio:
        return kUserData;
    case SectorLayout::kMode1:
    case SectorLayout::kMode2:
        return kRawPartSyncHeader | kUserData | kEdcEcc;
    case SectorLayout::kForm1:
    case SectorLayout::kForm2:
        return kRawPartSyncHeader | kSubHeader | kUserData | kEdcEcc;
    default:
        return 0;
    }
}

RAWProject::RAWProject(CallBacks* context) : IProject(context) {}

RAWProject::~RAWProject() = default;

int RAWProject::DoClearAll()
{
    // The items and the file pointer are dropped before the base class clears, since the tree owns
    // the node dataFile_ points to. entries_ is left alone, so a structure set before a file is
    // added still applies afterwards.
    prepared_ = false;
    image_.Reset();
    dataFile_ = nullptr;
    return IProject::DoClearAll();
}

int RAWProject::DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name, int)
{
    ClearAll();
    struct stat info {};
    if (stat(sourcePath.GetAnsi(), &info) != 0 || !S_ISREG(info.st_mode))
        return Result::InvalidSourcePath;
    FileSys::File* node = FileSys::NewFile(sourcePath, FSTimes::Now(), 0, static_cast<std::uint64_t>(info.st_size));
    FileSys::Directory* target = directory != nullptr ? directory : GetRoot();
    if (!target->AddChild(name, node))
        return Result::FileExists;
    dataFile_ = node;
    return 0;
}

int RAWProject::ResetOptions()
{
    prepared_ = false;
    ProjectOptions record;
    ResetOptionsRecord(record);
    record.TestBurn = 0;
    record.AutoErase = 0;
    record.WriteMethod = QLN_WRITE_DAO;
    record.CacheSize = 8 * 1024 * 1024;
    SetOptions(record);
    return 0;
}

int RAWProject::IsMediumSupported(MediumType medium)
{
    return medium.IsCD() || medium.IsDVD() || medium.IsBD() ? 1 : 0;
}

std::uint64_t RAWProject::GetSize() { return prepared_ ? totalBytes_ : 0; }

int RAWProject::SetRAWStructure(const RAWTrackEntry* entries, int count)
{
    if (entries == nullptr || count <= 0)
        return Result::BadParameter;
    for (int i = 0; i < count; ++i) {
        const RAWTrackEntry& e = entries[i];
        const std::uint32_t allowed = AllowedRAWParts(e.SectorType);
        const auto host = static_cast<std::uint32_t>(e.HostParts);
        const auto rebuilt = static_cast<std::uint32_t>(e.RegeneratedParts);
        // A type unknown to AllowedRAWParts yields 0 and is refused even with no parts supplied.
        // Then the host's parts must be a subset of the allowed ones and the rebuilt parts a
        // subset of the host's: audio with EDC/ECC fails the first test, a rebuilt sub-header that
        // is not supplied fails the second.
        if (allowed == 0 || (host & ~allowed) != 0 || (rebuilt & ~host) != 0)
            return Result::BadParameter;
        if (e.Track < 0 || (e.Track > 99 && e.Track != kLeadOut) || e.Index < 0 || e.Index > 99 || e.Length < 0)
            return Result::BadParameter;
        if (e.Index == 1 && e.Length < kShortestTrackFrames && !IsLeadInOrOut(e))
            return Result::BadParameter;
    }
    const RAWTrackEntry& first = entries[0];
    if (!((first.Track == kLeadIn && first.Index == 0) || (first.Track == 1 && (first.Index == 0 || first.Index == 1))))
        return Result::BadParameter;
    for (int i = 1; i < count; ++i) {
        const RAWTrackEntry& before = entries[i - 1];
        const RAWTrackEntry& e = entries[i];
        if (!Follows(before, e) || before.Track == kLeadOut)
            return Result::BadParameter;
        // Each entry begins where the one before it ends (the lead-in has no
        // place among the program's addresses).
        if (before.Track != kLeadIn && e.Start != before.Start + before.Length)
            return Result::BadParameter;
    }

    // What the layout reads: an edit.
    return Edit([&] {
        // The checks are over by now, so a refused structure leaves the previous entries and
        // prepared_ untouched.
        prepared_ = false;
        entries_.assign(entries, entries + count);
        // A structure of just track 1, index 1, start 0, length 1000 grows to four entries here:
        // lead-in, pregap from -150 with length 150, the data, and a lead-out at 1000. Later code
        // counts on the lead-in being first and the lead-out last.
        if (entries_.front().Track != kLeadIn)
            entries_.insert(entries_.begin(),
                            RAWTrackEntry{kLeadIn, 0, entries_.front().SectorType, 0, 0, 0, 0, 0, 0, {}});
        if (entries_.back().Track != kLeadOut) {
            const RAWTrackEntry& last = entries_.back();
            entries_.push_back(
                    RAWTrackEntry{kLeadOut, 0, last.SectorType, 0, 0, last.Start + last.Length, 0, 0, 0, {}});
        }
        if (entries_.size() > 1 && entries_[1].Index != 0 && entries_[1].Track != kLeadOut) {
            const RAWTrackEntry& next = entries_[1];
            entries_.insert(entries_.begin() + 1,
                            RAWTrackEntry{1, 0, next.SectorType, 0, 0, -150, next.Start + 150, 0, 0, {}});
        }
        return 0;
    });
}

bool RAWProject::DataFileHoldsEntries() const
{
    if (dataFile_ == nullptr)
        return true;
    for (const RAWTrackEntry& e : entries_) {
        if (e.HostParts == 0 || e.Length == 0)
            continue;
        // Both halves go through unsigned types, so a low half with its top bit set is not
        // sign-extended over the high half: high 1 and low 0x80000000 make 6442450944.
        const std::int64_t offset = static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.FileOffsetHigh)) << 32) |
                static_cast<std::uint32_t>(e.FileOffsetLow));
        const std::uint64_t bytes = std::uint64_t{static_cast<std::uint32_t>(e.Length)} *
                                    RAWSectorSize(e, static_cast<std::uint32_t>(e.HostParts));
        // An offset with its top bit set is refused as negative. The sum cannot wrap 64 bits: the
        // offset is below 2^63, and so is bytes, a non-negative 32-bit length times a 32-bit size.
        if (offset < 0 || static_cast<std::uint64_t>(offset) + bytes > dataFile_->GetSize())
            return false;
    }
    return true;
}

IBurnItem* RAWProject::SourceItem(const RAWTrackEntry& e, std::uint32_t sectorSize)
{
    const std::uint64_t bytes = std::uint64_t{static_cast<std::uint32_t>(e.Length)} * sectorSize;
    // The callback is addressed by Start, the file by the entry's own byte offset, so the entries'
    // data need not lie in disc order within the file.
    if (dataFile_ == nullptr)
        return new CallbackItem(GetSDKContext(), e.Start, static_cast<std::uint32_t>(e.Length), sectorSize);
    const std::uint64_t offset = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.FileOffsetHigh)) << 32) |
                                 static_cast<std::uint32_t>(e.FileOffsetLow);
    return CreateFileItemRange(dataFile_, GetSDKContext(), offset, bytes);
}

bool RAWProject::AddSingleTrackItem()
{
    // Lead-in, pregap, the data of one Mode 1 track, lead-out.
    if (entries_.size() != 4 || Kept(entries_[0]) != 0 || Kept(entries_[1]) != 0 || Kept(entries_[3]) != 0)
        return false;
    const RAWTrackEntry& data = entries_[2];
    // The host may still supply full 2352-byte sectors if sync, header and EDC/ECC are marked as
    // rebuilt: conversion drops those parts and leaves 2048 bytes of each sector, so 1000 sectors
    // count as 2048000 bytes.
    if (data.SectorType != SectorLayout::kMode1 || Kept(data) != kUserData)
        return false;
    const std::uint32_t input = RAWSectorSize(data, static_cast<std::uint32_t>(data.HostParts));
    image_.AddItem(new RAWItem(SourceItem(data, input), data, kUserData));
    totalBytes_ = std::uint64_t{static_cast<std::uint32_t>(data.Length)} * 2048;
    return true;
}

bool RAWProject::AddCDItems()
{
    rawPartsKept_ = false;
    // This pass comes first because the choice holds for the whole disc: a single entry that keeps
    // sync, header or EDC/ECC sends all entries down the raw path, and the output size of each
    // item below depends on it.
    for (const RAWTrackEntry& e : entries_)
        rawPartsKept_ = rawPartsKept_ || (Kept(e) & ~(kSubHeader | kUserData)) != 0;
    totalBytes_ = 0;
    for (const RAWTrackEntry& e : entries_) {
        // In a cue-sheet write the lead-in and lead-out get no items, even when the host supplies
        // data for them; only the raw path takes such data.
        if (IsLeadInOrOut(e) && !rawPartsKept_)
            continue;
        const std::uint32_t output = OutputParts(e, rawPartsKept_);
        const std::uint32_t outputSize = RAWSectorSize(e, output);
        const auto length = static_cast<std::uint32_t>(e.Length);
        if (e.HostParts == 0) {
            // The raw task makes the sectors of an entry without host data;
            // a cue-sheet write takes zero sectors of the entry's size.
            if (!rawPartsKept_ && length != 0) {
                image_.AddItem(CreatePregapItem(length, outputSize));
                totalBytes_ += std::uint64_t{length} * outputSize;
            }
            continue;
        }
        if (length == 0)
            continue;
        const std::uint32_t input = RAWSectorSize(e, static_cast<std::uint32_t>(e.HostParts));
        image_.AddItem(new RAWItem(SourceItem(e, input), e, output));
        totalBytes_ += std::uint64_t{length} * outputSize;
    }
    return true;
}

int RAWProject::Prepare(DrvLib::MMDevice* recorder)
{
    // Starting unprepared and empty means that an early return below cannot leave an older layout
    // ready to burn.
    prepared_ = false;
    image_.Reset();
    if (entries_.empty()) {
        GetLogger()->Log(LogLevel::Normal, "Error: the RAW project has no structure.");
        return Result::NotAllowed;
    }
    CallBacks* sink = GetSDKContext();
    if (dataFile_ == nullptr && (sink == nullptr || sink->GetRAWDataEventCallback(nullptr) == nullptr)) {
        GetLogger()->Log(LogLevel::Normal, "Error: the RAW project has neither a data file nor a RAWData callback.");
        return Result::NotAllowed;
    }
    if (!DataFileHoldsEntries()) {
        GetLogger()->Log(LogLevel::Normal, "Error: the data file is shorter than the RAW structure.");
        return Result::NotAllowed;
    }
    const MediumType medium = recorder->GetMediumType();
    const ProjectOptions options = ReadOptions();
    singleTrack_ = !medium.IsCD() || options.WriteMethod == QLN_WRITE_TAO;
    const bool fits = singleTrack_ ? AddSingleTrackItem() : AddCDItems();
    if (!fits) {
        image_.Reset();
        GetLogger()->Log(LogLevel::Normal,
                         "Error: the RAW structure is not one data track, as this medium or write method needs.");
        return Result::NotAllowed;
    }
    // A CD ends where the lead-out entry begins; track at once its one
    // track is all, and on a medium its run-out follows it.
    if (medium.IsCD()) {
        TAOTrackInfo track(TAOTrackInfo::kMode1);
        track.sectors = static_cast<std::uint32_t>(entries_[2].Length);
        const int code = singleTrack_ ? CheckTrackAtOnceFits(*recorder, {track}, GetLogger())
                                      : CheckCDFits(*recorder, entries_.back().Start, GetLogger());
        if (code != 0) {
            image_.Reset();
            return code;
        }
    }
    prepared_ = true;
    return 0;
}

void RAWProject::BuildCueSheet(CueSheet& sheet) const
{
    const std::int32_t firstType = entries_[1].SectorType;
    sheet.Clear();
    sheet.Add(CueSheetEntry(Control(firstType), CueSheetEntry::kLeadInTrack, 0, DrvLib::DataForm::kAudioGenerated, 0));
    for (std::size_t i = 1; i + 1 < entries_.size(); ++i) {
        const RAWTrackEntry& e = entries_[i];
        sheet.Add(Position(Control(e.SectorType), e.Track, e.Index, DataForm(e.SectorType), e.Start));
    }
    // The entry before the lead-out is the last of the program, and its type gives the lead-out
    // its control and data form. The lead-out line carries index 1 whatever index its entry holds.
    const RAWTrackEntry& last = entries_[entries_.size() - 2];
    sheet.Add(Position(Control(last.SectorType), kLeadOut, 1,
                       CueSheetEntry::GeneratedDataForm(DataForm(last.SectorType)), entries_.back().Start));
}

int RAWProject::CreateTaskList(DrvLib::MMDevice* recorder, TaskList** list)
{
    if (!prepared_) {
        GetLogger()->Log(LogLevel::Normal, "Error: project is not prepared.");
        return Result::NotAllowed;
    }
    const ProjectOptions options = ReadOptions();
    // The caller's pointer must be null or own a list, since what it holds is deleted before the
    // new list goes in. If no task can be made for the medium, the new list stays with the caller,
    // empty.
    delete *list;
    *list = new TaskList(JobFlagsOf(options), GetSDKContext());
    const WriteParams params = MakeWriteParams(recorder, 0);
    ICacher* cacher = CreateDataProjectCacher(static_cast<std::uint32_t>(options.CacheSize), totalBytes_,
                                              &image_.GetItems(), GetSDKContext());
    try {
        if (singleTrack_) {
            ITask* task =
                    CreateWriteTask(recorder->GetMediumType().GetCode(), cacher, params, GetSDKContext(), nullptr);
            if (task == nullptr) {
                delete cacher;
                GetLogger()->Log(LogLevel::Normal, "Error: Medium is not supported by current project");
                return Result::MediumNotSupportedByProject;
            }
            (*list)->AddTask(task);
        } else if (rawPartsKept_) {
            // The entries themselves, with the parts each one's data holds
            // and the parts the task composes anew.
            RAWDAOTask::Session session;
            const std::int32_t firstType = entries_[1].SectorType;
            const RAWTrackEntry& leadIn = entries_.front();
            session.emplace_back(Control(firstType), CueSheetEntry::kLeadInTrack, 0,
                                 leadIn.HostParts != 0 ? DataForm(firstType) : DrvLib::DataForm::kAudioGenerated, 0, 0,
                                 0);
            for (std::size_t i = 1; i + 1 < entries_.size(); ++i) {
                const RAWTrackEntry& e = entries_[i];
                RawCueEntry raw(Position(Control(e.SectorType), e.Track, e.Index, DataForm(e.SectorType), e.Start));
                if (e.HostParts != 0) {
                    raw.sourceFlags = OutputParts(e, true);
                    // The mask names the parts present in the item's sectors that are not the
                    // host's to decide. A Form 1 entry with sync and header, user data and EDC/ECC
                    // supplied and EDC/ECC rebuilt has these plus the sub-header in sourceFlags,
                    // and the sub-header and EDC/ECC in the mask.
                    raw.regenerateMask = raw.sourceFlags & ~Kept(e);
                }
                session.push_back(raw);
            }
            const RAWTrackEntry& last = entries_[entries_.size() - 2];
            session.emplace_back(Position(Control(last.SectorType), kLeadOut, 1,
                                          entries_.back().HostParts != 0 ? DataForm(last.SectorType)
                                                                         : DrvLib::DataForm::kAudioGenerated,
                                          entries_.back().Start));
            (*list)->AddTask(CreateRAWDAOTask({session}, cacher, params, GetSDKContext()));
        } else {
            CueSheet sheet;
            BuildCueSheet(sheet);
            (*list)->AddTask(CreateDAOTask(sheet, cacher, params, GetSDKContext(), options.WriteMethod));
        }
    } catch (const KException& e) {
        // A KException from task building becomes the return value, so callers must check the
        // result and not just *list, which is already set.
        GetLogger()->Log(LogLevel::Normal, "Error: the RAW write cannot be made: " + FailureCause(e, GetSDKContext()));
        return e.GetCode();
    }
    return 0;
}

}  // namespace Projects

std::unique_ptr<Projects::IProject> CreateRAWProject(CallBacks* context)
{
    return std::make_unique<Projects::RAWProject>(context);
}
