/*
 * Maintains the numbered audio tracks in a folder and describes them for the write tasks.
 * AddAudioTrack times a file, creates its node and records the PCM length that AudioReader later
 * checks. Removing or moving a track goes through NameInOrder, which gives the names out again
 * without gaps, and AddAudioTrack counts on that when it picks the next number. The property
 * functions find a node and fill its AudioAttribs, from which MakeAudioCDTrack and
 * MakeAudioTAOTrack later read.
 */
#include "projects/audio/AudioTracks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "devices/cd/CDTextBuilder.h"
#include "devices/media/DiscStructure.h"
#include "events/sink/CallBacks.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/ILogger.h"
#include "foundation/NumberHelpers.h"
#include "foundation/ResultCode.h"
#include "projects/audio/AudioAttribs.h"
#include "projects/audio/AudioItems.h"
#include "projects/audio/PlayerLibrary.h"

namespace Projects {

namespace {

constexpr std::int32_t kDefaultPauseSeconds = 2;

// Two digits are a minimum width: 7 gives "07" and 12 gives "12". Up to 99 the names therefore
// sort as text in the order of their numbers.
KString TrackName(std::size_t number) { return KString::FromFormat("%02zu", number); }

// Detaches every track and adds them again under the numbers of their order.
void NameInOrder(FileSys::Directory& folder, const std::vector<FileSys::File*>& order)
{
    // All tracks leave the folder before the first comes back. Renamed one at a time, a track
    // could meet a name still in use: swapping two tracks would add the second as "01" while the
    // first still had it. Between the two loops order holds the pointers to the detached nodes.
    for (FileSys::File* track : order) {
        const auto it = std::find(folder.begin(), folder.end(), static_cast<FileSys::FSObject*>(track));
        if (it != folder.end())
            folder.RemoveChild(it);
    }
    for (std::size_t i = 0; i < order.size(); ++i)
        folder.AddChild(TrackName(i + 1), order[i]);
}

KString Text(const char* text) { return KString(text); }

}  // namespace

std::vector<FileSys::File*> AudioTracksOf(const FileSys::Directory& folder)
{
    // The result is a separate list of pointers that the folder still owns, so callers can detach
    // and add children while walking it. Children that are not files are skipped.
    std::vector<FileSys::File*> tracks;
    for (auto it = folder.begin(); it != folder.end(); ++it) {
        if (FileSys::File* file = (*it)->AsFile())
            tracks.push_back(file);
    }
    return tracks;
}

std::uint32_t AudioTrackSectors(const FileSys::File& track)
{
    return SizeToBlocks(track.GetSize(), 0, kAudioSectorSize);
}

int AddAudioTrack(FileSys::Directory& folder, const KString& path, std::size_t maxTracks, CallBacks* sink,
                  PlayerLibrary& library)
{
    if (AudioTracksOf(folder).size() >= maxTracks)
        return Result::TooMuchDataForMode;
    if (!library.IsAvailable())
        return Result::PlayerNotFound;
    library.StopFilePlayback();
    const AudioFileTiming* offered = TimedAudioFiles::Find(path);
    // The timing is copied, whether it was offered or is worked out now. A code other than 0 ends
    // the call before any node exists.
    const AudioFileTiming timing = offered != nullptr ? *offered : TimeAudioFile(path, library);
    ILogger* log = sink != nullptr ? sink->GetLogger() : nullptr;
    if (timing.code != 0) {
        if (timing.code == Result::InvalidFileFormat)
            LogUndecodableAudioFile(log, path, timing.time.refusal);
        return timing.code;
    }
    LogAudioFileDamage(log, path, timing.time);
    const std::uint64_t pcm = timing.pcm;
    // One second of audio is 44100 * 4 = 176400 bytes, or 75 sectors, and is raised to the minimum
    // of 300 sectors, 705600 bytes. decodedBytes keeps the 176400, so the reader can tell the
    // file's real end from the 529200 bytes of silence behind it.
    const std::uint64_t size = std::max(timing.padded, kShortestTrackBytes);

    FileSys::File* node = FileSys::NewFile(path, FSTimes::Now(), 0, size);
    AudioAttribs& attribs = GetAudioAttribs(*node);
    attribs.pause = kDefaultPauseSeconds;
    attribs.pauseInFrames = false;
    attribs.decodedBytes = pcm;
    // Count plus one is a free name only while the tracks run from "01" without a gap, which is
    // why a removal must be followed by RenumberAudioTracks.
    const KString name = TrackName(AudioTracksOf(folder).size() + 1);
    if (!folder.AddChild(name, node))
        return Result::FileExists;

    struct stat info {};
    // info starts zeroed, so the event gets defined values for time and mode even when the file
    // cannot be examined.
    stat(path.GetAnsi(), &info);
    if (sink != nullptr)
        sink->OnAddFile(path, name, KString(), KString(), info.st_mtime, info.st_mode, static_cast<std::int64_t>(size));
    return 0;
}

void RenumberAudioTracks(FileSys::Directory& folder) { NameInOrder(folder, AudioTracksOf(folder)); }

int MoveAudioTrack(FileSys::Directory& folder, FileSys::FSObject* track, const KString& newName)
{
    std::vector<FileSys::File*> order = AudioTracksOf(folder);
    const auto from = std::find(order.begin(), order.end(), track);
    if (from == order.end())
        return Result::NotAllowed;
    // Moving a track to its own number succeeds without touching the folder.
    if (track->GetName().CompareNoCase(newName.GetAnsi()) == 0)
        return 0;
    const auto target = folder.Find(newName);
    if (target == folder.end() || (*target)->AsFile() == nullptr)
        return Result::NotAllowed;
    const auto to = std::find(order.begin(), order.end(), (*target)->AsFile());
    // The position is kept as an index and the track as a plain pointer, because erase invalidates
    // the iterators. Taken before the erase, the index is right in both directions: moving A of A
    // B C D to "03" gives index 2, then B C D, then B C A D; moving D to "02" gives index 1 and A
    // D B C.
    const std::ptrdiff_t position = to - order.begin();
    FileSys::File* moved = *from;
    order.erase(from);
    order.insert(order.begin() + position, moved);
    NameInOrder(folder, order);
    return 0;
}

int CheckAudioCDText(FileSys::Directory& folder, std::size_t firstTrack, bool discAtOnce, bool doubleByte, ILogger& log)
{
    // firstTrack must be at least 1, since element 0 takes the disc's text. With 2, element 1
    // stays empty and the first audio track lands in element 2.
    std::vector<CDTextTrackInfo> texts(firstTrack);
    texts[0] = GetAudioAttribs(folder).cdText;
    for (FileSys::File* track : AudioTracksOf(folder))
        texts.push_back(GetAudioAttribs(*track).cdText);
    if (discAtOnce)
        return CheckCDTextCharacters(texts, doubleByte, log);
    // However many texts are set, track at once logs one warning and still returns 0, so the write
    // goes ahead.
    if (std::any_of(texts.begin(), texts.end(), [](const CDTextTrackInfo& text) { return !text.IsEmpty(); }))
        log.Log(LogLevel::Warning, KString("The CD-Text of the disc is left out: it is written disc at once only "
                                           "(WriteMethod DAO or DAO96), and this disc is written track at once"));
    return 0;
}

int CheckDiscTakesAudio(DrvLib::MMDevice& recorder, const ProjectOptions& options, ILogger* log)
{
    // A disc without sessions passes whatever the options say. On refusal log is used without a
    // null check, so callers must supply one.
    if (DrvLib::GetSessionCount(recorder) == 0 || options.AutoErase == 1)
        return 0;
    log->Log(LogLevel::Normal, "Error: Erase disc before writing.");
    return Result::SenseEraseDiscBeforeWriting;
}

int SetAudioProperties(FileSys::FSObject& target, bool isDisc, const AudioFileProperty& property, ILogger& log)
{
    const KString owner = isDisc ? KString("the disc") : "the track \"" + target.GetName() + "\"";
    const KString code = Text(property.ISRC);
    if (const int result = CheckAudioCode(code, isDisc)) {
        log.Log(LogLevel::Error, KString(isDisc ? "The UPC/EAN \"" : "The ISRC \"") + code + "\" of " + owner +
                                         " is not valid: its properties are not set.");
        return result;
    }
    // The limit is the track's length in sectors, for instance 705600 / 2352 = 300, padding
    // included.
    const std::uint32_t limit = isDisc ? 0 : static_cast<std::uint32_t>(target.GetSize() / kAudioSectorSize);
    if (const int result = CheckAudioIndexes(property.Indexes, property.IndexCount, limit)) {
        if (isDisc)
            log.Log(LogLevel::Error, KString("The disc has no index points: its properties are not set."));
        else if (result == Result::TooManyAudioIndexes)
            log.LogFormat(LogLevel::Error, "%d index points for %s, which takes 0 to 98: its properties are not set.",
                          static_cast<int>(property.IndexCount), owner.GetAnsi());
        else
            log.LogFormat(LogLevel::Error,
                          "The index points of %s must each lie behind the one before it, within the track's "
                          "%u sectors: its properties are not set.",
                          owner.GetAnsi(), limit);
        return result;
    }
    // Nothing is stored until both the code and the index list have passed, so a refused record
    // leaves the old properties whole. From here on the record replaces everything: a record
    // without index points removes the earlier ones.
    AudioAttribs& attribs = GetAudioAttribs(target);
    attribs.cdText.title = Text(property.Title);
    attribs.cdText.performer = Text(property.Performer);
    attribs.cdText.songwriter = Text(property.Songwriter);
    attribs.cdText.composer = Text(property.Composer);
    attribs.cdText.arranger = Text(property.Arranger);
    attribs.cdText.message = Text(property.Message);
    attribs.code = code;
    attribs.pause = property.Pause;
    attribs.pauseInFrames = property.PauseInSectors != 0;
    attribs.indexes.clear();
    if (property.Indexes != nullptr && property.IndexCount > 0)
        attribs.indexes.assign(property.Indexes, property.Indexes + property.IndexCount);
    return 0;
}

FileSys::FSObject* FindAudioPropertyTarget(FileSys::Directory& folder, const KString& name, bool namesDisc,
                                           ILogger& log)
{
    // A track of that name comes before the disc, even when namesDisc is set. An empty name skips
    // the search and can only mean the disc.
    if (!name.IsEmpty()) {
        const auto found = folder.Find(name);
        if (found != folder.end())
            return *found;
    }
    if (namesDisc)
        return &folder;
    log.Log(LogLevel::Error, "No audio track and not the disc: \"" + name + "\"; no properties are set.");
    return nullptr;
}

CDTrack MakeAudioCDTrack(FileSys::File& track, std::uint32_t pregap, CallBacks* sink, PlayerLibrary& library)
{
    const AudioAttribs& attribs = GetAudioAttribs(track);
    CDTrack cd;
    cd.form = CDTrackForm::Audio;
    cd.copyPermitted = true;
    cd.pregap = pregap;
    // The offsets were checked by CheckAudioIndexes when SetAudioProperties stored them, before
    // this change to unsigned.
    for (const std::int32_t offset : attribs.indexes)
        cd.indexes.push_back(static_cast<std::uint32_t>(offset));
    cd.isrc = attribs.code;
    cd.text = attribs.cdText;
    // The item keeps a plain pointer to the track node, so the node must outlive the description
    // and its readers.
    cd.items.emplace_back(new AudioTrackItem(&track, sink, library));
    return cd;
}

TAOTrackInfo MakeAudioTAOTrack(FileSys::File& track, std::uint32_t pregap)
{
    // Only length, pause and ISRC are passed on; the audio itself reaches the track-at-once task
    // through the project's cacher.
    TAOTrackInfo info(TAOTrackInfo::kAudio);
    info.sectors = AudioTrackSectors(track);
    info.pregap = pregap;
    info.isrc = GetAudioAttribs(track).code;
    return info;
}

}  // namespace Projects
