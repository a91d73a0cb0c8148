/*
 * Burns a cue sheet to a CD in one disc-at-once write. SetCueFile parses the sheet and keeps it
 * only if CheckCueSheet accepts it; Prepare then lays it out to learn its size and whether it
 * fits, and CreateTaskList lays it out again to get unused readers for the write. Both go through
 * Build, which fills cueSheet_ and image_ file by file while a Layout carries the disc position
 * and track number along. The calls must come in that order: prepared_ guards the last one, and a
 * new cue file or an options reset clears it.
 */
#include "projects/cue/CUEProject.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "devices/cd/MSF.h"
#include "devices/media/DiscStructure.h"
#include "devices/recorder/MMDevice.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/jobs/TaskList.h"
#include "engine/write/DAOTaskFactory.h"
#include "events/sink/CallBacks.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/NumberHelpers.h"
#include "foundation/ResultCode.h"
#include "projects/audio/AudioFileTiming.h"
#include "projects/audio/PlayerLibrary.h"
#include "projects/core/CDFits.h"
#include "projects/core/LayoutLog.h"
#include "projects/cue/CUEReaders.h"
#include "projects/options/ProjectOptionsRecord.h"

namespace Projects {

namespace {

constexpr std::int32_t kFirstTrackPregap = 150;  // two seconds before track 1 (Red Book)
constexpr std::uint8_t kMaxTrack = 99;
// The last absolute time a CD can address, 99:59:74 (Red Book).
constexpr std::int32_t kLastDiscFrame = 100 * kFramesPerMinute - 1;

[[noreturn]] void Corrupt(const char* why) { throw KException(Result::CorruptCueFile, KString(why)); }

[[noreturn]] void TooLong(const char* why) { throw KException(Result::TooMuchDataForMode, KString(why)); }

// Files of these types are decoded to PCM and measured by play time; the others are read as raw
// sectors and measured by file size.
bool IsAudioFile(std::int32_t type)
{
    return type == CueFileType::kWave || type == CueFileType::kMp3 || type == CueFileType::kAiff;
}

// The row of a track's type; the parser makes no other types.
const DrvLib::CueTrackTypeRow& TypeOf(std::int32_t type) { return *DrvLib::FindCueTrackType(type); }

bool IsAudioMode(std::int32_t mode) { return TypeOf(mode).IsAudio(); }

// Makes the control nibble of a track's cue entries: 0x4 marks data, 0x2 permits copying, 0x8 and
// 0x1 stand for four channels and pre-emphasis. The last two have that meaning for audio only, so
// a data track leaves them out. An audio track with dcp gives 0x2, a plain data track 0x4.
std::uint8_t Control(const ParsedCueTrack& track)
{
    std::uint8_t control = track.dcp ? 0x2 : 0x0;
    if (!IsAudioMode(track.type))
        return static_cast<std::uint8_t>(control | 0x4);
    return static_cast<std::uint8_t>(control | (track.fourChannel ? 0x8 : 0) | (track.preEmphasis ? 0x1 : 0));
}

}  // namespace

// The running state of one Build, carried from each FILE to the next. Every Build needs a fresh
// one, as the defaults are the start of the disc.
struct CUEProject::Layout {
    std::int32_t position = 0;  // absolute time in frames, at most kLastDiscFrame
    std::uint64_t totalSectors = 0;
    std::uint64_t totalBytes = 0;
    // Number of the next track to lay out; it runs on across FILEs.
    std::uint8_t track = 1;
    // Type and control of the last track laid out, which the lead-out takes over.
    std::int32_t lastMode = CueTrackType::kAudio;
    std::uint8_t lastControl = 0;

    // Moves the position on by frames (each below a CD's length); a disc
    // that runs past the last time a CD can address is refused.
    void Advance(std::int32_t frames)
    {
        // The position is also where the next entry or the lead-out goes, so it must itself be
        // addressable: 449,999 frames (99:59:74) passes, 450,000 is refused.
        position += frames;
        if (position > kLastDiscFrame)
            TooLong("The cue sheet describes more than a CD can hold");
    }
};

// Accepts only sheets that the layout can handle. Build and BuildFile rely on it: they take the
// first file, track and index position without checking that there is one.
bool CheckCueSheet(const ParsedCueSheet& sheet)
{
    if (sheet.files.empty())
        return false;
    for (const ParsedCueFile& file : sheet.files) {
        if (file.tracks.empty() || file.type == CueFileType::kMotorola)
            return false;
        for (const ParsedCueTrack& track : file.tracks) {
            // A FILE is read with a single sector size, that of its first track, so its tracks
            // must share one type.
            if (track.type != file.tracks.front().type)
                return false;
            // Index 0 is only the gap before a track; without a further index the track would have
            // no content.
            if (track.indexes.empty() || (track.indexes.size() == 1 && track.indexes.count(0) == 1))
                return false;
            if (!IsAudioMode(track.type) && track.dcp)
                return false;
            if (track.fourChannel || track.preEmphasis)
                return false;
            // Decoded audio is always CD-DA (CD+G sectors come from a BINARY file).
            if (IsAudioFile(file.type) && track.type != CueTrackType::kAudio)
                return false;
        }
    }
    return true;
}

CUEProject::CUEProject(CallBacks* context, PlayerLibrary& library) : IProject(context), library_(library) {}

CUEProject::~CUEProject() = default;

int CUEProject::DoClearAll()
{
    prepared_ = false;
    image_.Reset();
    return IProject::DoClearAll();
}

// The added file is the cue sheet itself and replaces an earlier one; the folder, name and flags
// have no effect here.
int CUEProject::DoAddFile(FileSys::Directory*, const KString& sourcePath, const KString&, int)
{
    return SetCueFile(sourcePath);
}

int CUEProject::SetCueFile(const KString& path)
{
    // The old sheet goes before the new one is read, so after a failure Prepare finds no sheet and
    // refuses, rather than burning the previous one.
    prepared_ = false;
    image_.Reset();
    parsedSheet_.reset();
    std::unique_ptr<ParsedCueSheet> sheet;
    try {
        sheet = ParseCueSheetFile(path);
    } catch (const KException& e) {
        KString line = "Error: the cue file cannot be read: " + path;
        if (CallBacks* sink = GetSDKContext())
            line += ": " + sink->ResultText(e.GetCode(), e.GetArgument());
        GetLogger()->Log(LogLevel::Normal, line);
        return e.GetCode();
    }
    if (!CheckCueSheet(*sheet)) {
        GetLogger()->Log(LogLevel::Normal, "Error: the cue file cannot be burned: " + path);
        return Result::CorruptCueFile;
    }
    parsedSheet_ = std::move(sheet);
    return 0;
}

// Lists the files whose play time BuildFile will need. It is empty without an accepted sheet, and
// a path used by two FILEs appears twice.
std::vector<KString> CUEProject::GetLayoutAudioFiles() const
{
    std::vector<KString> paths;
    if (parsedSheet_) {
        for (const ParsedCueFile& file : parsedSheet_->files) {
            if (IsAudioFile(file.type))
                paths.push_back(file.path);
        }
    }
    return paths;
}

int CUEProject::ResetOptions()
{
    // The defaults are set once; a later call is refused and leaves the options as they are.
    if (initialised_)
        return Result::NotAllowed;
    initialised_ = true;
    prepared_ = false;
    SetOptions(AudioOptionDefaults());
    return 0;
}

// Lays out one FILE: gathers its index positions, checks them, then walks the tracks, adding cue
// entries and reader runs in step so that the sheet and the data agree. A run's length is the
// distance between neighbouring positions: indexes at 0 and 150 in a file of 1000 sectors give
// runs of 150 and 850.
void CUEProject::BuildFile(const ParsedCueFile& file, Layout& layout)
{
    // The index positions of every track, then the file's length, in frames.
    std::vector<std::int32_t> positions;
    for (const ParsedCueTrack& track : file.tracks) {
        for (const auto& [number, time] : track.indexes)
            positions.push_back(CueTimeFrames(time));
    }
    const std::uint32_t sectorSize =
            IsAudioFile(file.type) ? TypeOf(CueTrackType::kAudio).sectorSize : file.tracks.front().GetSectorSize();
    std::uint64_t pcmBytes = 0;
    std::int64_t length = 0;
    if (IsAudioFile(file.type)) {
        // Timed before the session took its lock where it could be.
        const AudioFileTiming* offered = TimedAudioFiles::Find(file.path);
        const AudioFileTiming timing = offered != nullptr ? *offered : MeasureAudioFile(file.path, library_);
        if (timing.code == Result::PlayerNotFound)
            throw KException(Result::PlayerNotFound, KString("QlnPlayer not found"));
        if (timing.code != 0)
            throw KException(Result::InvalidFileFormat, "The audio file cannot be decoded: " + file.path);
        // Whole samples of the exact play time, in sectors rounded up.
        pcmBytes = timing.pcm;
        length = SizeToBlocks(timing.pcm, 0, sectorSize);
    } else {
        struct stat info {};
        if (stat(file.path.GetAnsi(), &info) != 0)
            throw KException(Result::BinFileNotFound, "The bin file could not be found: " + file.path);
        // Whole sectors in 64 bits: a file's length never wraps into a short one.
        length = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.st_size) + sectorSize - 1) / sectorSize);
    }
    // The list spans all tracks of the FILE, so this also refuses a track that begins before the
    // last index of the one ahead of it. Equal positions are refused too, which keeps every run
    // from the file longer than zero.
    for (std::size_t i = 1; i < positions.size(); ++i) {
        if (positions[i] <= positions[i - 1])
            Corrupt("Index positions must rise within a FILE");
    }
    // As the positions rise, testing the first and the last covers them all. An empty file has
    // length 0 and fails here.
    if (positions.front() < 0 || length <= positions.back())
        Corrupt("An index lies at or past the end of its FILE");
    // Must precede the cast below, which would cut a longer length down to 32 bits.
    if (length > kLastDiscFrame)
        TooLong("A FILE of the cue sheet is longer than a CD");
    // Closes the list, so that the last index also has a following position to measure its run
    // against.
    positions.push_back(static_cast<std::int32_t>(length));

    std::unique_ptr<CUEReaderBase> reader;
    if (IsAudioFile(file.type))
        reader = std::make_unique<CUEAudioReader>(file.path, pcmBytes, GetSDKContext(), library_);
    else
        reader = std::make_unique<CUEBinaryReader>(file.path, sectorSize);
    // Sectors ahead of the first index belong to no track: a first index at 00:02:00 skips 150 of
    // them.
    reader->SetSkippedSectors(static_cast<std::uint32_t>(positions.front()));

    // Slot in positions of the index being laid out. It must move on once for each index, index 0
    // included, or later runs get wrong lengths.
    std::size_t k = 0;
    for (const ParsedCueTrack& track : file.tracks) {
        if (layout.track > kMaxTrack)
            Corrupt("A CD holds at most 99 tracks");
        const std::uint8_t control = Control(track);
        const std::uint8_t form = TypeOf(track.type).DataFormCode();
        const std::uint8_t subchannel = TypeOf(track.type).SubchannelFormCode();
        // Stamps the entry with the current position, so it has to be called before Advance moves
        // past the part it opens.
        auto entry = [&](std::uint8_t index) {
            CueSheetEntry e(control, layout.track, index, form, subchannel);
            MSF time;
            e.SetMSF(MakeMSF(time, layout.position, 0));
            e.SetSCMS(track.scms);
            cueSheet_.Add(e);
        };
        cueSheet_.AddISRC(control, layout.track, track.isrc);

        // Gap sectors that come from no file. A PREGAP of 00:02:00 gives 150 frames, but 300 on
        // track 1, where the disc's own two seconds are added.
        const std::int32_t generated = (layout.track == 1 ? kFirstTrackPregap : 0) + CueTimeFrames(track.pregap);
        reader->AddRun(true, static_cast<std::uint32_t>(generated));
        std::int32_t indexZero = 0;
        if (track.indexes.count(0) != 0) {
            indexZero = positions[k + 1] - positions[k];
            reader->AddRun(false, static_cast<std::uint32_t>(indexZero));
            ++k;
        }
        // The generated gap and the one in the file share a single index 0 entry. A track with
        // neither starts directly at its next index, as an entry of no length would share its
        // time.
        if (generated + indexZero != 0) {
            entry(0);
            layout.Advance(generated + indexZero);
        }
        // Counts from the first index after 0; the gap does not help a track reach the shortest
        // length.
        std::int32_t trackLength = 0;
        std::uint32_t lastIndex = 0;
        for (const auto& [number, time] : track.indexes) {
            if (number == 0)
                continue;
            entry(static_cast<std::uint8_t>(number));
            const std::int32_t d = positions[k + 1] - positions[k];
            layout.Advance(d);
            trackLength += d;
            reader->AddRun(false, static_cast<std::uint32_t>(d));
            lastIndex = number;
            ++k;
        }
        const std::int32_t postgap = CueTimeFrames(track.postgap);
        // The postgap and the filler for a short track are generated together under one extra
        // index. The postgap does not count towards the minimum: a track 10 frames short with a
        // postgap of 75 gets 85.
        if (postgap != 0 || trackLength < kShortestTrackFrames) {
            if (lastIndex >= 99)
                Corrupt("No index number is left for the postgap");
            entry(static_cast<std::uint8_t>(lastIndex + 1));
            const std::int32_t pad = postgap + std::max(0, kShortestTrackFrames - trackLength);
            layout.Advance(pad);
            reader->AddRun(true, static_cast<std::uint32_t>(pad));
        }
        layout.lastMode = track.type;
        layout.lastControl = control;
        ++layout.track;
    }
    const std::uint64_t sectors = reader->GetSectorCount();
    // Summed per FILE, because sector sizes can differ between them.
    layout.totalSectors += sectors;
    layout.totalBytes += sectors * reader->GetSectorSize();
    image_.AddItem(new CUEFileItem(std::move(reader)));
}

// Clears the image and cue sheet first, so it can be run repeatedly. When it throws, both are left
// partly filled and the callers give up the layout.
void CUEProject::Build(Layout& layout)
{
    image_.Reset();
    cueSheet_.Clear();
    cueSheet_.AddMCN(parsedSheet_->catalog);
    // The lead-in takes the first track's control nibble.
    const ParsedCueTrack& first = parsedSheet_->files.front().tracks.front();
    cueSheet_.Add(CueSheetEntry(Control(first), CueSheetEntry::kLeadInTrack, 0, DrvLib::DataForm::kAudioGenerated, 0));
    for (const ParsedCueFile& file : parsedSheet_->files)
        BuildFile(file, layout);
    // Goes at the final position, the first frame after the last track, and takes its form and
    // control from that track.
    CueSheetEntry leadOut(layout.lastControl, CueSheetEntry::kLeadOutTrack, 1,
                          CueSheetEntry::GeneratedDataForm(TypeOf(layout.lastMode).DataFormCode()), 0);
    MSF time;
    leadOut.SetMSF(MakeMSF(time, layout.position, 0));
    cueSheet_.Add(leadOut);
}

int CUEProject::Prepare(DrvLib::MMDevice* recorder)
{
    if (!parsedSheet_) {
        GetLogger()->Log(LogLevel::Error, KString("The project has no cue sheet."));
        return Result::NotAllowed;
    }
    if (!recorder->GetMediumType().IsCD())
        return RefuseMedium(recorder->GetMediumType());
    const ProjectOptions options = ReadOptions();
    // The layout starts at absolute time 0 and so needs an empty disc; one with sessions is
    // accepted only if it is to be erased.
    if (DrvLib::GetSessionCount(*recorder) != 0 && options.AutoErase != 1) {
        GetLogger()->Log(LogLevel::Normal, "Error: Erase disc before writing.");
        return Result::SenseEraseDiscBeforeWriting;
    }
    Layout layout;
    try {
        Build(layout);
    } catch (const KException& e) {
        GetLogger()->Log(LogLevel::Normal,
                         "Error: the cue sheet cannot be laid out: " + FailureCause(e, GetSDKContext()));
        prepared_ = false;
        return e.GetCode();
    }
    // Kept for CreateTaskList, which compares its own layout with this size.
    sizeBytes_ = layout.totalBytes;
    totalSectors_ = static_cast<std::uint32_t>(layout.totalSectors);
    if (const int code = CheckCDFits(*recorder, CueSheetExtent(cueSheet_), GetLogger()))
        return code;
    prepared_ = true;
    return 0;
}

int CUEProject::CreateTaskList(DrvLib::MMDevice* recorder, TaskList** list)
{
    const ProjectOptions options = ReadOptions();
    if (!prepared_ || options.WriteMethod == QLN_WRITE_TAO) {
        GetLogger()->Log(LogLevel::Normal, "Error: project is not prepared for a disc-at-once write.");
        return Result::NotAllowed;
    }
    // Replaces the caller's list, so *list must be null or a list made with new. Failures after
    // this point leave the new list there for the caller.
    delete *list;
    *list = new TaskList(JobFlagsOf(options), GetSDKContext());
    try {
        // Fresh readers for this write: an earlier write used up the last ones.
        Layout layout;
        Build(layout);
        // The fit was checked for the earlier size, so a different total stops the write and calls
        // for a new Prepare.
        if (layout.totalBytes != sizeBytes_) {
            GetLogger()->Log(LogLevel::Normal,
                             "Error: the files of the cue sheet changed since the project was prepared.");
            prepared_ = false;
            return Result::NotAllowed;
        }
        ICacher* cacher = CreateDataProjectCacher(static_cast<std::uint32_t>(options.CacheSize), sizeBytes_,
                                                  &image_.GetItems(), GetSDKContext());
        (*list)->AddTask(
                CreateDAOTask(cueSheet_, cacher, MakeWriteParams(recorder, 0), GetSDKContext(), options.WriteMethod));
    } catch (const KException& e) {
        GetLogger()->Log(LogLevel::Normal,
                         "Error: the cue sheet cannot be written: " + FailureCause(e, GetSDKContext()));
        return e.GetCode();
    }
    return 0;
}

}  // namespace Projects

std::unique_ptr<Projects::IProject> CreateCUEProject(CallBacks* context)
{
    return std::make_unique<Projects::CUEProject>(context, Projects::PlayerLibrary::Instance());
}
