/*
 * Keeps the track list of an audio CD and turns it into a write task. Adding, removing or editing
 * a track clears prepared_; Prepare then checks medium, CD-Text and capacity, and stores the
 * sector total together with the write method it was worked out for. CreateTaskList relies on that
 * state and branches: track at once, the tracks go through image_ and one cacher, while disc at
 * once each entry of the track list carries its own item. PregapOf supplies the pauses to both
 * paths and to the capacity check.
 */
#include "projects/audio/AudioProject.h"

#include "devices/recorder/MMDevice.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/jobs/TaskList.h"
#include "engine/write/DAOTaskFactory.h"
#include "engine/write/MultiTAOTask.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "projects/audio/AudioAttribs.h"
#include "projects/audio/AudioItems.h"
#include "projects/audio/AudioTracks.h"
#include "projects/audio/PlayerLibrary.h"
#include "projects/core/CDFits.h"
#include "projects/core/LayoutLog.h"
#include "projects/options/ProjectOptionsRecord.h"

namespace Projects {

AudioProject::AudioProject(CallBacks* context, PlayerLibrary& library) : IProject(context), library_(library) {}

AudioProject::~AudioProject() = default;

int AudioProject::DoClearAll()
{
    prepared_ = false;
    // The items of image_ point at track nodes, so they are dropped before the base class does its
    // own clearing.
    image_.Reset();
    return IProject::DoClearAll();
}

int AudioProject::DoAddFile(FileSys::Directory*, const KString& sourcePath, const KString&, int)
{
    prepared_ = false;
    return AddAudioTrack(*GetRoot(), sourcePath, kMaxTracks, GetSDKContext(), library_);
}

int AudioProject::DoRemoveFile(FileSys::Directory* directory, FileSys::Directory::iterator child)
{
    if (directory != GetRoot() || child == directory->end())
        return Result::InvalidFileName;
    prepared_ = false;
    image_.Reset();  // its items read the tracks
    // RemoveChild hands back the detached node, which is then deleted here. Renumbering closes the
    // gap: when 02 of three tracks goes, 03 becomes 02.
    delete directory->RemoveChild(child);
    RenumberAudioTracks(*directory);
    return 0;
}

int AudioProject::ResetOptions()
{
    // DoClearAll leaves initialised_ set, so clearing the project does not allow a second reset.
    if (initialised_)
        return Result::NotAllowed;
    initialised_ = true;
    prepared_ = false;
    SetOptions(AudioOptionDefaults());
    return 0;
}

std::uint32_t AudioProject::PregapOf(std::size_t index, FileSys::File& track) const
{
    // The first track's own pause setting is passed over in favour of the fixed 150 sectors, two
    // seconds at 75 sectors a second.
    return index == 0 ? kFirstTrackPregap : GetAudioAttribs(track).PauseSectors();
}

int AudioProject::Prepare(DrvLib::MMDevice* recorder)
{
    const std::vector<FileSys::File*> tracks = AudioTracksOf(*GetRoot());
    if (tracks.empty()) {
        GetLogger()->Log(LogLevel::Error, KString("The audio disc has no track."));
        return Result::NotAllowed;
    }
    if (!recorder->GetMediumType().IsCD())
        return RefuseMedium(recorder->GetMediumType());
    const ProjectOptions options = ReadOptions();
    if (const int code = CheckDiscTakesAudio(*recorder, options, GetLogger()))
        return code;
    const bool discAtOnce = options.WriteMethod != QLN_WRITE_TAO;
    // The 1 puts the disc's own text in element 0 and the first track's in element 1.
    if (const int code = CheckAudioCDText(*GetRoot(), 1, discAtOnce, cdTextUnicode_, *GetLogger()))
        return code;
    std::uint64_t sectors = 0;
    // With tracks of 300 and 1000 sectors and a pause of 150 before the second, disc at once gives
    // 150 + 300 + 150 + 1000 = 1600, of which 1450 are checked against the disc; track at once
    // gives 1300. The subtraction below cannot go under zero, since an empty list was refused
    // above and disc at once the first pregap is in the sum.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (discAtOnce)
            sectors += PregapOf(i, *tracks[i]);
        sectors += AudioTrackSectors(*tracks[i]);
    }
    // Disc at once the lead-out follows the pauses and tracks, the first
    // pause before LBA 0; track at once the recorder's pauses stand between
    // the tracks, and on a medium each track's run-out follows it.
    const int code =
            discAtOnce ? CheckCDFits(*recorder, static_cast<std::int64_t>(sectors - kFirstTrackPregap), GetLogger())
                       : CheckTrackAtOnceFits(*recorder, TAOTracks(), GetLogger());
    if (code != 0)
        return code;
    // These members are set only after the checks have passed, so the total and the write method
    // describe the same accepted layout.
    totalSectors_ = static_cast<std::uint32_t>(sectors);
    preparedWriteMethod_ = options.WriteMethod;
    prepared_ = true;
    return 0;
}

int AudioProject::CreateTaskList(DrvLib::MMDevice* recorder, TaskList** list)
{
    const ProjectOptions options = ReadOptions();
    // The total depends on the write method, so changing the method calls for a new Prepare even
    // when no track changed.
    if (!prepared_ || options.WriteMethod != preparedWriteMethod_) {
        GetLogger()->Log(LogLevel::Normal, "Error: project is not prepared.");
        return Result::NotAllowed;
    }
    // The caller's pointer must be null or point to a list made with new, since it is deleted
    // before being replaced. When building the task fails, *list still points to the new,
    // unfinished list.
    delete *list;
    *list = new TaskList(JobFlagsOf(options), GetSDKContext());
    const WriteParams params = MakeWriteParams(recorder, 0);
    // A KException from building the task ends here: it is logged, and its code becomes the
    // result.
    try {
        return options.WriteMethod == QLN_WRITE_TAO ? CreateTAOTask(**list, params, options)
                                                    : CreateDAOTask(**list, params, options);
    } catch (const KException& e) {
        GetLogger()->Log(LogLevel::Normal,
                         "Error: the audio disc cannot be written: " + FailureCause(e, GetSDKContext()));
        return e.GetCode();
    }
}

std::uint64_t AudioProject::GetSize()
{
    // The sector count is widened first, as a 32-bit product would overflow above 1826091 sectors.
    // Disc at once the total already holds the pauses, so they are added for track at once only.
    // Before the first successful Prepare the result is 0.
    const std::uint64_t bytes = std::uint64_t{totalSectors_} * DrvLib::CdSector::kBytes;
    return prepared_ && preparedWriteMethod_ == QLN_WRITE_TAO ? bytes + RecorderPauseBytes(TAOTracks()) : bytes;
}

std::vector<TAOTrackInfo> AudioProject::TAOTracks()
{
    std::vector<TAOTrackInfo> infos;
    const std::vector<FileSys::File*> tracks = AudioTracksOf(*GetRoot());
    for (std::size_t i = 0; i < tracks.size(); ++i)
        infos.push_back(MakeAudioTAOTrack(*tracks[i], PregapOf(i, *tracks[i])));
    return infos;
}

int AudioProject::CreateTAOTask(TaskList& list, const WriteParams& params, const ProjectOptions& options)
{
    image_.Reset();
    // image_ is a member, so the items whose address goes to the cacher outlive this call. They
    // are added in the same order as the entries of TAOTracks. totalSectors_ holds no pauses for
    // this write method, so the cacher's byte count covers the tracks alone.
    for (FileSys::File* track : AudioTracksOf(*GetRoot()))
        image_.AddItem(new AudioTrackItem(track, GetSDKContext(), library_));
    const KString catalogue = GetAudioAttribs(*GetRoot()).code;
    // The cacher delivers the tracks; the recorder makes the pauses.
    ICacher* cacher = CreateDataProjectCacher(static_cast<std::uint32_t>(options.CacheSize),
                                              std::uint64_t{totalSectors_} * DrvLib::CdSector::kBytes,
                                              &image_.GetItems(), GetSDKContext());
    list.AddTask(CreateMultiTAOTask(cacher, params, GetSDKContext(), catalogue, TAOTracks()));
    return 0;
}

int AudioProject::CreateDAOTask(TaskList& list, const WriteParams& params, const ProjectOptions& options)
{
    CDTrackList tracks;
    const AudioAttribs& disc = GetAudioAttribs(*GetRoot());
    tracks.mcn = disc.code;
    tracks.discText = disc.cdText;
    tracks.doubleByteText = cdTextUnicode_;
    const std::vector<FileSys::File*> files = AudioTracksOf(*GetRoot());
    // Each track brings its own decoding item here, so image_ is not filled on this path.
    for (std::size_t i = 0; i < files.size(); ++i)
        tracks.tracks.push_back(MakeAudioCDTrack(*files[i], PregapOf(i, *files[i]), GetSDKContext(), library_));
    list.AddTask(CreateDAOTaskForTracks(tracks, static_cast<std::uint32_t>(options.CacheSize), params, GetSDKContext(),
                                        options.WriteMethod));
    return 0;
}

int AudioProject::SetAudioFileProperty(const AudioFileProperty& property)
{
    if (property.Pause < 0) {
        GetLogger()->Log(LogLevel::Error, KString("The pause in front of an audio track cannot be negative."));
        return Result::GeneralError;
    }
    const KString name(property.FileName);
    FileSys::Directory* root = GetRoot();
    FileSys::FSObject* target = FindAudioPropertyTarget(*root, name, name.IsEmpty() || name == "\\", *GetLogger());
    if (target == nullptr)
        return Result::InvalidDestinationPath;
    // What the layout reads: an edit, unless refused.
    return Edit([&] {
        // SetAudioProperties stores nothing when it refuses, so a refused record can leave
        // prepared_ as it was. An accepted one clears it, because pauses and texts are part of
        // what Prepare checked.
        const int result = SetAudioProperties(*target, target == root, property, *GetLogger());
        if (result != 0)
            return Unchanged(result);
        prepared_ = false;
        return 0;
    });
}

}  // namespace Projects

std::unique_ptr<Projects::IProject> CreateAudioProject(CallBacks* context)
{
    return std::make_unique<Projects::AudioProject>(context, Projects::PlayerLibrary::Instance());
}
