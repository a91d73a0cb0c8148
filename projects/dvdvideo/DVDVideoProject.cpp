#include "projects/dvdvideo/DVDVideoProject.h"

#include <algorithm>
#include <cstring>

#include "engine/items/CachedAttr.h"
#include "filesystems/image/IImage.h"
#include "filesystems/tree/FSTimes.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/ByteOrder.h"
#include "foundation/ILogger.h"
#include "foundation/KFile.h"
#include "foundation/ResultCode.h"
#include "projects/dvdvideo/VideoTSNames.h"

namespace Projects {

namespace {

const KString kVideoTS("VIDEO_TS");
const KString kAudioTS("AUDIO_TS");
// Title sets of a disc (VTS_01 to VTS_99) and video object files of a title
// set (VTS_nn_0.VOB, the menu, to VTS_nn_9.VOB).
constexpr int kTitleSets = 99;
constexpr int kVideoObjects = 10;
// Sectors the pad option makes a menu's or title set's video objects reach
// in front of its backup IFO.
constexpr std::uint64_t kPaddedObjectSectors = 16;

KString TitleSetName(int set, int part, const char* extension)
{
    return KString::FromFormat("VTS_%02d_%d.%s", set, part, extension);
}

}  // namespace

DVDVideoProject::DVDVideoProject(CallBacks* context) : ISOUDFProject(context) {}

DVDVideoProject::~DVDVideoProject() = default;

FileSys::Directory* DVDVideoProject::VideoTS() const { return GetRoot()->FindDirectory(kVideoTS); }

FileSys::Directory* DVDVideoProject::AudioTS() const { return GetRoot()->FindDirectory(kAudioTS); }

bool DVDVideoProject::IsVideoFolder(const FileSys::FSObject* node) const
{
    return node != nullptr && (node == VideoTS() || node == AudioTS());
}

int DVDVideoProject::EnsureVideoFolders()
{
    for (const KString& name : {kVideoTS, kAudioTS})
        if (GetRoot()->FindDirectory(name) == nullptr)
            ISOUDFProject::DoCreateDirectory(GetRoot(), name);
    return VideoTS() != nullptr && AudioTS() != nullptr ? 0 : Result::GeneralError;
}

int DVDVideoProject::DoClearAll()
{
    ISOUDFProject::DoClearAll();
    return EnsureVideoFolders();
}

int DVDVideoProject::ResetOptions()
{
    if (const int result = ISOUDFProject::ResetOptions())
        return result;
    return EnsureVideoFolders();
}

int DVDVideoProject::ImportSession(const FileSys::Directory* root)
{
    if (const int result = ISOUDFProject::ImportSession(root))
        return result;
    return EnsureVideoFolders();
}

int DVDVideoProject::DoCreateDirectory(FileSys::Directory* directory, const KString& name)
{
    if (IsVideoFolder(directory))
        return Unchanged(Result::NotAllowed);
    return ISOUDFProject::DoCreateDirectory(directory, name);
}

int DVDVideoProject::DoRemoveDirectory(FileSys::Directory* directory, FileSys::Directory::iterator child)
{
    if (child != directory->end() && IsVideoFolder(*child))
        return Unchanged(Result::NotAllowed);
    return ISOUDFProject::DoRemoveDirectory(directory, child);
}

int DVDVideoProject::DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                               int placement)
{
    if (placement == 0 && directory == VideoTS() && !IsVideoTSName(name))
        return Unchanged(Result::NotAllowed);
    return ISOUDFProject::DoAddFile(directory, sourcePath, name, placement);
}

int DVDVideoProject::DoAddFilePart(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                                   int placement, std::int64_t offset, std::int64_t length)
{
    if (placement == 0 && directory == VideoTS() && !IsVideoTSName(name))
        return Unchanged(Result::NotAllowed);
    return ISOUDFProject::DoAddFilePart(directory, sourcePath, name, placement, offset, length);
}

int DVDVideoProject::MoveNode(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                              const KString& newName)
{
    if (child != from->end() && IsVideoFolder(*child))
        return Unchanged(Result::NotAllowed);
    if (to == VideoTS() && ((*child)->AsDirectory() != nullptr || !IsVideoTSName(newName)))
        return Unchanged(Result::NotAllowed);
    return ISOUDFProject::MoveNode(from, child, to, newName);
}

int DVDVideoProject::SetBootInfoEx(const BootInfoEx&) { return Result::NotAllowedForBurner; }

int DVDVideoProject::SetDVDVideoOptions(const DVDVideoOptions& record)
{
    return Edit([&] {
        if (record.PadVideoObjects != QLN_UNSET_BYTE)
            pad_ = record.PadVideoObjects;
        if (record.UpperCaseNames != QLN_UNSET_BYTE)
            upperCase_ = record.UpperCaseNames;
        return 0;
    });
}

int DVDVideoProject::GetDVDVideoOptions(DVDVideoOptions& record)
{
    record = DVDVideoOptions{};
    record.PadVideoObjects = pad_;
    record.UpperCaseNames = upperCase_;
    return 0;
}

FileSys::UDFLib::UDFBuildOptions DVDVideoProject::MakeBuildOptions() const
{
    // DVD-Video players read 8-bit names, the partition contents marked as
    // ECMA-167 "+NSR02"/"+NSR03" flag 2, and file entries with the ICB flags
    // of the format's files (contiguous, not relocatable; OSTA UDF 6.9).
    FileSys::UDFLib::UDFBuildOptions options = ISOUDFProject::MakeBuildOptions();
    options.sixteenBitNames = false;
    options.partitionContentsFlags = 2;
    options.defaultIcbFlags = 0x0230;
    return options;
}

FileSys::ISOLib::ISOImageParams DVDVideoProject::MakeISOParams() const
{
    FileSys::ISOLib::ISOImageParams params = ISOUDFProject::MakeISOParams();
    params.iso.addVersion = true;
    params.joliet = 0;
    params.rockRidge = 0;
    params.xaLength = 6;
    return params;
}

void DVDVideoProject::UpperCaseVideoTSNames()
{
    FileSys::Directory* video = VideoTS();
    std::vector<FileSys::FSObject*> children(video->begin(), video->end());
    for (FileSys::FSObject* child : children)
        child->SetName(child->GetName().ToUpper());
}

int DVDVideoProject::LayOutFor(DrvLib::MMDevice* recorder)
{
    padding_.clear();
    if (const int result = EnsureVideoFolders())
        return result;
    if (upperCase_ == 1)
        UpperCaseVideoTSNames();
    return ISOUDFProject::LayOutFor(recorder);
}

int DVDVideoProject::CheckLayout(std::uint32_t start)
{
    if (start == 0)
        return 0;
    GetLogger()->Log(LogLevel::Normal,
                     "Error: a DVD-Video disc is written from its first sector; the disc must be erased first.");
    return Result::SenseEraseDiscBeforeWriting;
}

DVDVideoProject::SetPlacement DVDVideoProject::ReadSetPlacement(const FileSys::File* ifo, bool manager) const
{
    // The information file's first sector (DVD-Video VMGI_MAT and
    // VTSI_MAT): its identifier, the last sector of the set at 0x0C and of
    // the information file at 0x1C, the first sector of the menu's video
    // objects at 0xC0 and of the titles' at 0xC4, all relative to the
    // information file's first sector and big-endian.
    SetPlacement placement;
    if (ifo == nullptr)
        return placement;
    std::uint8_t sector[kImageSectorSize] = {};
    // A source that is no regular file (a named pipe put in its place) is
    // not waited on: the set is then placed as any other files.
    KFile file;
    if (!file.OpenRegular(ifo->GetSourcePath()) || file.Read(sector, sizeof sector) != static_cast<int>(sizeof sector))
        return placement;
    if (std::memcmp(sector, manager ? "DVDVIDEO-VMG" : "DVDVIDEO-VTS", 12) != 0)
        return placement;
    const std::uint32_t lastOfSet = LoadBE32(sector + 0x0C);
    const std::uint32_t lastOfInfo = LoadBE32(sector + 0x1C);
    if (lastOfInfo > lastOfSet)
        return placement;
    placement.known = true;
    placement.menuObjects = LoadBE32(sector + 0xC0);
    placement.titleObjects = manager ? 0 : LoadBE32(sector + 0xC4);
    placement.backup = lastOfSet - lastOfInfo;
    placement.end = std::uint64_t{lastOfSet} + 1;
    return placement;
}

std::uint64_t DVDVideoProject::Append(FileList& files, const KString& name)
{
    FileSys::File* file = VideoTS()->FindFile(name);
    if (file == nullptr || file->HasNoSourcePath() || std::find(files.begin(), files.end(), file) != files.end())
        return 0;
    files.push_back(file);
    return ImageSectorsOf(file->GetSize());
}

void DVDVideoProject::AppendPadding(FileList& files, std::uint64_t sectors)
{
    const std::uint64_t bytes = sectors * kImageSectorSize;
    std::unique_ptr<FileSys::File> file(FileSys::NewFile(KString("DVD-Video padding"), FSTimes::Now(), 0, bytes));
    file->SetAttribute(FileSys::CachedAttr::Key(), new FileSys::CachedAttr(std::vector<std::uint8_t>(bytes, 0)));
    files.push_back(file.get());
    padding_.push_back(std::move(file));
}

void DVDVideoProject::AppendSet(FileList& files, const KString& ifoName, const std::vector<KString>& menuObjects,
                                const std::vector<KString>& titleObjects, const KString& backupName, bool manager)
{
    FileSys::Directory* video = VideoTS();
    const SetPlacement placement = ReadSetPlacement(video->FindFile(ifoName), manager);
    std::uint64_t at = 0;  // sectors from the information file's first one
    // Zero sectors up to where the information file places the next file;
    // nothing when it places it earlier (its offsets then cannot be kept).
    auto padTo = [&](std::uint64_t target) {
        if (!placement.known || target <= at)
            return;
        AppendPadding(files, target - at);
        at = target;
    };
    auto appendObjects = [&](const std::vector<KString>& names, std::uint64_t target) {
        std::uint64_t sectors = 0;
        for (const KString& name : names) {
            if (video->FindFile(name) == nullptr)
                continue;
            if (sectors == 0 && target != 0)
                padTo(target);
            const std::uint64_t n = Append(files, name);
            sectors += n;
            at += n;
        }
        return sectors;
    };
    at += Append(files, ifoName);
    std::uint64_t objects = appendObjects(menuObjects, placement.menuObjects);
    objects += appendObjects(titleObjects, placement.titleObjects);
    if (video->FindFile(backupName) == nullptr)
        return;
    if (placement.known)
        padTo(placement.backup);
    else if (pad_ == 1 && objects < kPaddedObjectSectors)
        AppendPadding(files, kPaddedObjectSectors - objects);
    at += Append(files, backupName);
    padTo(placement.end);
}

void DVDVideoProject::CollectFiles(FileList& files, FileSys::Directory* directory)
{
    FileSys::Directory* video = VideoTS();
    if (directory == video)
        return;
    if (directory->GetParent() == nullptr && video != nullptr) {
        // The video manager, then each title set: information file, menu
        // and title video objects, backup.
        AppendSet(files, KString("VIDEO_TS.IFO"), {KString("VIDEO_TS.VOB")}, {}, KString("VIDEO_TS.BUP"), true);
        for (int set = 1; set <= kTitleSets; ++set) {
            if (video->FindFile(TitleSetName(set, 0, "IFO")) == nullptr &&
                video->FindFile(TitleSetName(set, 1, "VOB")) == nullptr)
                continue;
            std::vector<KString> titles;
            for (int part = 1; part < kVideoObjects; ++part)
                titles.push_back(TitleSetName(set, part, "VOB"));
            AppendSet(files, TitleSetName(set, 0, "IFO"), {TitleSetName(set, 0, "VOB")}, titles,
                      TitleSetName(set, 0, "BUP"), false);
        }
        // Every other file of the folder too, so that no directory entry
        // names sectors that nothing writes.
        for (FileSys::FSObject* child : *video)
            if (FileSys::File* file = child->AsFile())
                Append(files, file->GetName());
    }
    ISOUDFProject::CollectFiles(files, directory);
}

}  // namespace Projects

std::unique_ptr<Projects::IProject> CreateDVDVideoProject(CallBacks* context)
{
    return std::make_unique<Projects::DVDVideoProject>(context);
}
