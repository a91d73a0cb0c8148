/*
 * Builds a CD with one ISO 9660 data track followed by audio tracks, from a tree with one fixed
 * folder for each kind. Edits are routed by folder: the audio folder uses the track helpers, the
 * data folder the DataProject handling, and the root refuses them. LayOutFor fills the image and
 * the sector counts from which sizes and write tasks are made, so it has to succeed first. Disc at
 * once the pauses are among the written sectors; track at once the recorder adds them.
 */
#include "projects/mixed/MixedModeProject.h"

#include <algorithm>

#include "devices/cd/MSF.h"
#include "devices/recorder/MMDevice.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/items/BorrowedItem.h"
#include "engine/jobs/TaskList.h"
#include "engine/verify/DataVerifier.h"
#include "engine/write/CDTrackList.h"
#include "engine/write/DAOTaskFactory.h"
#include "engine/write/MultiTAOTask.h"
#include "filesystems/iso9660/ISOImageBuilder.h"
#include "filesystems/tree/FileTree.h"
#include "formats/iso9660/ISOLayout.h"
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

namespace {

constexpr std::uint32_t kDataTrackPregap = 150;
constexpr std::uint8_t kDataBlockMode1 = 8;  // page 05h data block type: 2048-byte Mode 1

// SetAudioFileProperty spells the audio folder's path as a literal, so a change of this name has
// to be made there too.
const KString kAudioName("audio");
const KString kDataName("data");

}  // namespace

MixedModeProject::MixedModeProject(CallBacks* context, PlayerLibrary& library) : DataProject(context), library_(library)
{
}

MixedModeProject::~MixedModeProject() = default;

// The borrowed items go before the image items they point to, and both go before the base class
// clears the project. The two folders are made again whatever the base class returns, so the
// folder pointers are valid afterwards.
int MixedModeProject::DoClearAll()
{
    taoItems_.Clear();
    GetImage().Reset();
    audioFolder_ = dataFolder_ = nullptr;
    const int result = DataProject::DoClearAll();
    FileSys::Directory* audio = FileSys::NewDirectory(FSTimes::Now(), FileSys::kAttrDirectory);
    FileSys::Directory* data = FileSys::NewDirectory(FSTimes::Now(), FileSys::kAttrDirectory);
    GetRoot()->AddChild(kAudioName, audio);
    GetRoot()->AddChild(kDataName, data);
    audioFolder_ = audio;
    dataFolder_ = data;
    return result;
}

// The data folder is left out because its contents may change; the folder itself is protected as a
// child of the root.
bool MixedModeProject::IsFixedFolder(const FileSys::Directory* directory) const
{
    return directory == GetRoot() || directory == audioFolder_;
}

int MixedModeProject::DoCreateDirectory(FileSys::Directory* directory, const KString& name)
{
    return IsFixedFolder(directory) ? Unchanged(Result::NotAllowed) : DataProject::DoCreateDirectory(directory, name);
}

// For an audio track, name and placement are not used: AddAudioTrack gets only the source path and
// the track limit.
int MixedModeProject::DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                                int placement)
{
    if (directory == GetRoot())
        return Unchanged(Result::NotAllowed);
    if (directory != audioFolder_)
        return DataProject::DoAddFile(directory, sourcePath, name, placement);
    return AddAudioTrack(*audioFolder_, sourcePath, kMaxAudioTracks, GetSDKContext(), library_);
}

int MixedModeProject::DoAddDirectoryTree(FileSys::Directory* directory, const KString& sourceFolder,
                                         const KString& fileMask, std::uint32_t attributes, bool recursive,
                                         int placement)
{
    if (IsFixedFolder(directory))
        return Unchanged(Result::NotAllowed);
    return DataProject::DoAddDirectoryTree(directory, sourceFolder, fileMask, attributes, recursive, placement);
}

int MixedModeProject::DeleteNode(FileSys::Directory* directory, FileSys::Directory::iterator child)
{
    if (directory == GetRoot())
        return Unchanged(Result::NotAllowed);
    if (directory != audioFolder_)
        return DataProject::DeleteNode(directory, child);
    taoItems_.Clear();  // its items read the tracks
    // The detached node is deleted before the renumbering, so only the tracks that stay take part
    // in it.
    delete directory->RemoveChild(child);
    RenumberAudioTracks(*audioFolder_);
    return 0;
}

// An audio track can move only within the audio folder. A move between audio and data is refused
// in both directions.
int MixedModeProject::MoveNode(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                               const KString& newName)
{
    if (from == GetRoot() || to == GetRoot())
        return Unchanged(Result::NotAllowed);
    if (from == audioFolder_ || to == audioFolder_) {
        if (from != to)
            return Unchanged(Result::NotAllowed);
        return MoveAudioTrack(*audioFolder_, *child, newName);
    }
    return DataProject::MoveNode(from, child, to, newName);
}

int MixedModeProject::ImportSession(const FileSys::Directory*)
{
    GetLogger()->Log(LogLevel::Normal, "Error: a mixed-mode project does not continue an earlier session.");
    return Result::IncompatibleImportedSession;
}

// Disc at once and finalizing are set over the default record. The code returned is the one from
// ClearAll.
int MixedModeProject::ResetOptions()
{
    DataProject::ResetOptions();
    ProjectOptions record;
    ResetOptionsRecord(record);
    record.WriteMethod = QLN_WRITE_DAO;
    record.Finalize = 1;
    SetOptions(record);
    return ClearAll();
}

std::uint64_t MixedModeProject::GetSize()
{
    if (!IsPrepared())
        return 0;
    // Track at once, the recorder writes the pauses in front of the audio
    // tracks.
    return ReadOptions().WriteMethod == QLN_WRITE_TAO ? TrackBytes() + RecorderPauseBytes(TAOTracks()) : TrackBytes();
}

// Uses the counts of the last layout. audioSectors_ includes the pauses for disc at once but not
// for track at once, where GetSize adds them. 1000 data sectors make 2,048,000 bytes.
std::uint64_t MixedModeProject::TrackBytes() const
{
    return std::uint64_t{audioSectors_} * kAudioSectorSize + std::uint64_t{dataSectors_} * 2048;
}

int MixedModeProject::SetISOInfoEx(const ISOInfoEx& record)
{
    return Edit([&] { return SupportISOInfoExImpl::SetISOInfoEx(record); });
}

// Returns the track's length including its blank tail. With 2 descriptors, 4 path table sectors
// and 3 directory sectors behind the 16 system-area sectors, the path tables start at 18, the
// directories at 22 and the files at 25.
std::uint64_t MixedModeProject::LayoutDataTrack(const ProjectOptions& options)
{
    FileSysImage& image = GetImage();
    image.SetBegin(0);
    FileSys::ISOLib::ISOImageParams params;
    params.volumeLabel = TextOfField(options.VolumeLabel, sizeof options.VolumeLabel);
    params.iso = isoInfo_;
    params.joliet = options.Joliet != 0 ? 1 : 0;
    params.rockRidge = options.RockRidge != 0 ? 1 : 0;
    FileSys::ISOLib::ISOImageBuilder builder(dataFolder_, params);
    const auto descriptors = static_cast<std::uint32_t>(builder.GetDescriptorCount());
    const auto pathTables = static_cast<std::uint32_t>(builder.GetPathTableSectors());
    const auto directories = static_cast<std::uint32_t>(builder.GetDirectorySectors());
    const std::uint32_t head = DrvLib::ISOLayout::kSystemAreaSectors + descriptors + pathTables + directories;
    const std::uint64_t sectors = std::uint64_t{head} + CountFileSectors(dataFolder_);
    // A track that is too long is reported by its length alone. No file has a sector yet and
    // dataSectors_ keeps its old value.
    if (sectors > FileSysImage::kLastSessionEnd)
        return sectors;
    dataSectors_ = static_cast<std::uint32_t>(sectors);
    builder.SetPathTableLocation(DrvLib::ISOLayout::kSystemAreaSectors + descriptors);
    builder.SetDirectoryLocation(DrvLib::ISOLayout::kSystemAreaSectors + descriptors + pathTables);
    // Set before the tail is added, so the volume size in the descriptors does not count the blank
    // sectors.
    builder.SetVolumeSpaceSize(0, dataSectors_);
    image.SetEnd(dataSectors_);

    FileList files;
    CollectFiles(files, dataFolder_);
    SortFiles(files);  // CollectFiles orders only a tree from the root
    AssignFileLBAs(files, head);
    image.ReserveHead(head);

    // A track 10 sectors short of kShortestTrackFrames gets 10 blank sectors. With the padding
    // option the larger of this and kPaddedDataTail is used, not their sum.
    std::uint32_t pad = dataSectors_ < kShortestTrackFrames ? kShortestTrackFrames - dataSectors_ : 0;
    if (options.PadDataTracks == 1)
        pad = std::max(pad, kPaddedDataTail);
    AddImageItems(image, files, pad);
    builder.Write(image);
    dataSectors_ += pad;
    return dataSectors_;
}

// Stops at the first failing check and returns its code. audioSectors_ is stored only once
// everything fits, but LayoutDataTrack sets dataSectors_ earlier because the fit checks read it.
int MixedModeProject::LayOutFor(DrvLib::MMDevice* recorder)
{
    taoItems_.Clear();
    GetImage().Reset();
    const std::vector<FileSys::File*> tracks = AudioTracksOf(*audioFolder_);
    if (tracks.empty()) {
        GetLogger()->Log(LogLevel::Normal, "Error: a mixed-mode disc needs an audio track.");
        return Result::NotAllowed;
    }
    const ProjectOptions options = ReadOptions();
    if (const int code = CheckDiscTakesAudio(*recorder, options, GetLogger()))
        return code;
    const bool discAtOnce = options.WriteMethod != QLN_WRITE_TAO;
    if (const int code = CheckAudioCDText(*audioFolder_, 2, discAtOnce, cdTextUnicode_, *GetLogger()))
        return code;
    std::uint64_t audio = 0;
    for (FileSys::File* track : tracks) {
        // Two tracks of 1000 sectors with pauses of 150 count as 2300 sectors disc at once, but as
        // 2000 track at once, where TAOTracks passes the pauses on separately.
        if (discAtOnce)
            audio += GetAudioAttribs(*track).PauseSectors();
        audio += AudioTrackSectors(*track);
    }
    try {
        // A data track past the last sector address: the disc takes it and
        // the audio at least.
        if (const std::uint64_t data = LayoutDataTrack(options); data > FileSysImage::kLastSessionEnd)
            return CheckCDFits(*recorder, static_cast<std::int64_t>(data + audio), GetLogger());
    } catch (const KException& e) {
        GetLogger()->Log(LogLevel::Normal, "Error: the ISO 9660 layout failed: " + FailureCause(e, GetSDKContext()));
        return e.GetCode();
    }
    // Disc at once the data track's pregap lies before LBA 0 and the pauses
    // are the tracks'; track at once the recorder's pauses stand between the
    // tracks, and on a medium each track's run-out follows it.
    const int code = discAtOnce ? CheckCDFits(*recorder, static_cast<std::int64_t>(audio + dataSectors_), GetLogger())
                                : CheckTrackAtOnceFits(*recorder, TAOTracks(), GetLogger());
    if (code != 0)
        return code;
    audioSectors_ = static_cast<std::uint32_t>(audio);
    return 0;
}

// The data track comes first, and the order has to match the one in which CreateTAOTasks appends
// the items. dataSectors_ already includes the blank tail.
std::vector<TAOTrackInfo> MixedModeProject::TAOTracks()
{
    std::vector<TAOTrackInfo> infos;
    TAOTrackInfo data(kDataBlockMode1);
    data.sectors = dataSectors_;
    data.pregap = kDataTrackPregap;
    infos.push_back(data);
    for (FileSys::File* track : AudioTracksOf(*audioFolder_))
        infos.push_back(MakeAudioTAOTrack(*track, GetAudioAttribs(*track).PauseSectors()));
    return infos;
}

// The cacher gets a pointer to taoItems_, so the list is a member and has to stay as it is while
// the task reads from it. The image goes on owning the borrowed items.
int MixedModeProject::CreateTAOTasks(DrvLib::MMDevice*, TaskList** list, const WriteParams& params)
{
    taoItems_.Clear();
    for (const auto& item : GetImage().GetItems())
        taoItems_.Append(new BorrowedItem(item.get()));
    for (FileSys::File* track : AudioTracksOf(*audioFolder_))
        taoItems_.Append(new AudioTrackItem(track, GetSDKContext(), library_));
    const ProjectOptions options = ReadOptions();
    // The cacher delivers the tracks; the recorder makes the pauses.
    ICacher* cacher = CreateDataProjectCacher(static_cast<std::uint32_t>(options.CacheSize), TrackBytes(), &taoItems_,
                                              GetSDKContext());
    (*list)->AddTask(
            CreateMultiTAOTask(cacher, params, GetSDKContext(), GetAudioAttribs(*audioFolder_).code, TAOTracks()));
    return 0;
}

// The data track goes in first, and its items already include the blank tail, so only the pregap
// is set here. Each audio track takes its own pause with it.
int MixedModeProject::CreateDAOTasks(DrvLib::MMDevice*, TaskList** list, const WriteParams& params)
{
    CDTrackList tracks;
    const AudioAttribs& disc = GetAudioAttribs(*audioFolder_);
    tracks.mcn = disc.code;
    tracks.discText = disc.cdText;
    tracks.doubleByteText = cdTextUnicode_;
    CDTrack data;
    data.form = CDTrackForm::Mode1;
    data.pregap = kDataTrackPregap;
    for (const auto& item : GetImage().GetItems())
        data.items.emplace_back(new BorrowedItem(item.get()));
    tracks.tracks.push_back(std::move(data));
    for (FileSys::File* track : AudioTracksOf(*audioFolder_)) {
        tracks.tracks.push_back(
                MakeAudioCDTrack(*track, GetAudioAttribs(*track).PauseSectors(), GetSDKContext(), library_));
    }
    const ProjectOptions options = ReadOptions();
    // When making the task throws a KException, nothing has been added to the list, and the caller
    // gets the exception's code.
    try {
        (*list)->AddTask(CreateDAOTaskForTracks(tracks, static_cast<std::uint32_t>(options.CacheSize), params,
                                                GetSDKContext(), options.WriteMethod));
    } catch (const KException& e) {
        GetLogger()->Log(LogLevel::Normal,
                         "Error: the mixed-mode disc cannot be written: " + FailureCause(e, GetSDKContext()));
        return e.GetCode();
    }
    return 0;
}

// Only the data folder is passed on, so the audio tracks are not compared. Joliet names are chosen
// when that tree is written, else ISO names; the Rock Ridge option plays no part.
IVerifier* MixedModeProject::CreateVerifier()
{
    const int names = ReadOptions().Joliet != 0 ? kVerifyJolietNames : kVerifyISONames;
    return CreateDataVerifier(dataFolder_, names, GetSDKContext(), false, KString());
}

// The pause is checked before the name is looked up, and the target is found before the edit
// begins, so an unknown name starts no edit. When the target is the audio folder itself, the
// properties are the disc's, which the task makers read from that folder.
int MixedModeProject::SetAudioFileProperty(const AudioFileProperty& property)
{
    if (property.Pause <= 0) {
        GetLogger()->Log(LogLevel::Error, KString("The pause in front of an audio track of a mixed-mode disc must be "
                                                  "above 0 (the disc's and every track's): no properties are set."));
        return Result::GeneralError;
    }
    const KString name(property.FileName);
    FileSys::FSObject* target = FindAudioPropertyTarget(*audioFolder_, name, name == "\\audio", *GetLogger());
    if (target == nullptr)
        return Result::InvalidDestinationPath;
    // A refused property changes nothing.
    return Edit([&] {
        const int result = SetAudioProperties(*target, target == audioFolder_, property, *GetLogger());
        return result == 0 ? 0 : Unchanged(result);
    });
}

}  // namespace Projects

std::unique_ptr<Projects::IProject> CreateMixedModeProject(CallBacks* context)
{
    return std::make_unique<Projects::MixedModeProject>(context, Projects::PlayerLibrary::Instance());
}
