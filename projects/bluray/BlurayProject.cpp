/*
 * Keeps the file tree of a Blu-ray project and lays it out for burning as UDF 2.50 or 2.60. The
 * editing overrides wrap those of DataProject and keep working_ (counts and next unique id) and
 * the nodes' dirty marks in step with the tree. LayOutFor checks the revision against the medium,
 * then picks LayOut250, which fills the base image, or LayOut260, which fills image2_ and stores
 * the track layouts. CreateTAOTasks turns that stored result into tasks, so a successful layout
 * has to come first. imported_ is the state of the session being continued, null when there is
 * none.
 */
#include "projects/bluray/BlurayProject.h"

#include <algorithm>
#include <cstring>

#include "devices/image/ImageDeviceBase.h"
#include "devices/media/DiscReplies.h"
#include "devices/media/MediumCapacity.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "engine/items/FileItem.h"
#include "engine/jobs/TaskList.h"
#include "engine/postburn/PostBurnTasks.h"
#include "engine/postburn/Rewrite32Task.h"
#include "engine/postburn/WriteAVDPs.h"
#include "filesystems/image/IImage.h"
#include "filesystems/tree/PartialFileAttr.h"
#include "filesystems/udf/ExtentList.h"
#include "filesystems/udf/UDFBuilder2.h"
#include "filesystems/udf/UDFOptions.h"
#include "filesystems/udf/UDFSessionLayout.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/LocalPath.h"
#include "foundation/ResultCode.h"
#include "projects/bluray/BDRPOWImageAllocator.h"
#include "projects/options/ProjectOptionsRecord.h"
#include "projects/udf/UDFOptionsRecord.h"

namespace Projects {

using FileSys::UDFLib::UDFSessionInfo;

namespace {

// The partition map kind that ImportSession turns into PartitionType 0; other kinds are copied as
// they are.
constexpr std::uint16_t kMetadataKind = 3;

UDFSessionInfo* SessionInfoOf(const FileSys::Directory* root)
{
    return root->GetAttributeAs<UDFSessionInfo>(FileSys::AttrKeys::UDFSessionInfo);
}

// Where a file stands in the Blu-ray playback order (BD-ROM Part 3: the
// BDMV folder's files, then clip information and streams, then the rest,
// the backup copies last).
int BlurayRank(const FileSys::File* file)
{
    const KString folder = file->GetParent()->GetFullPath();
    if (folder == KString("\\BDMV"))
        return 0;
    // Only files directly in these two folders count. A file in a subfolder of STREAM gets rank 2.
    if (folder == KString("\\BDMV\\CLIPINF") || folder == KString("\\BDMV\\STREAM"))
        return 1;
    // The prefix is 12 units long, so the unit behind it must be a separator or the end. Without
    // that test a folder such as \BDMV\BACKUP2 would be ranked with the backup copies.
    if (folder.Left(12) == KString("\\BDMV\\BACKUP") && (folder.GetLength() == 12 || folder.UnitAt(12) == u'\\'))
        return 3;
    return 2;
}

// Rank decides first. Within rank 1 the bare name is compared without the folder, so clip
// information and streams interleave: 00001.clpi, 00001.m2ts, 00002.clpi. Backup files compare by
// full path, which keeps each folder together. Two files of rank 2 are equal here, and their order
// is left to the stable sort in SortFiles.
bool BlurayBefore(const FileSys::File* a, const FileSys::File* b)
{
    const int ra = BlurayRank(a);
    const int rb = BlurayRank(b);
    if (ra != rb)
        return ra < rb;
    if (ra == 0 || ra == 1)
        return a->GetName().View() < b->GetName().View();
    if (ra == 3)
        return a->GetFullPath().View() < b->GetFullPath().View();
    return false;
}

}  // namespace

BlurayProject::BlurayProject(CallBacks* context)
    : DataProject(context), image2_(kBDClusterSectors), udfOptions_(DefaultUDFOptions())
{
    ClearAll();
}

BlurayProject::~BlurayProject() = default;

int BlurayProject::DoClearAll()
{
    const int result = DataProject::DoClearAll();
    // imported_ borrows an attribute of the tree's root and does not own it. Null makes the next
    // 2.60 layout start without a previous session.
    imported_ = nullptr;
    working_ = std::make_unique<UDFSessionInfo>();
    working_->revision = 0x0260;
    working_->partitionMapKind = 0;
    working_->fileCount = 0;
    // The root itself is counted, so an empty tree has one directory.
    working_->directoryCount = 1;
    // The root takes unique id 0 and new nodes count up from 16, as UDF keeps the ids between for
    // other uses.
    working_->nextUniqueId = 16;
    FileSys::UDFLib::GetOrCreateAllocAttributes(GetRoot())->uniqueId = 0;
    return result;
}

int BlurayProject::ResetOptions()
{
    DataProject::ResetOptions();
    ClearAll();
    udfOptions_.Revision = 0x0250;
    udfOptions_.PartitionType = 0;
    udfOptions_.WriteStreams = 0;
    return 0;
}

// The conditional operator binds last: the result is 1 for BD media, or for DVD media when
// AllowDVDMedia is set, and 0 otherwise.
int BlurayProject::IsMediumSupported(MediumType medium)
{
    return medium.IsBD() || (udfOptions_.AllowDVDMedia != 0 && medium.IsDVD()) ? 1 : 0;
}

MediumType BlurayProject::GetImageMediumType()
{
    return MediumType(udfOptions_.Revision == 0x0260 ? MediumType::kBDR : MediumType::kBDRE);
}

// Works on a merged copy and stores it only inside Edit, so a refused record leaves the current
// options as they were.
int BlurayProject::SetUDFOptions(const UDFOptionsEx& record)
{
    UDFOptionsEx merged = MergeUDFOptions(udfOptions_, record);
    if (const int code = ValidateUDFRecord(merged))
        return code;
    if ((merged.Revision != 0x0250 && merged.Revision != 0x0260) || merged.PartitionType == 2)
        return Result::NotAllowed;
    // The revision of an imported session wins over the one asked for; the request is adjusted,
    // not refused.
    if (imported_ != nullptr)
        merged.Revision = imported_->revision;
    // LayOut260 accepts partition type 0 only. This runs before the DVD rule below, so a record
    // with revision 2.60, partition type 1 and AllowDVDMedia set ends as 2.50 with partition type
    // 0.
    if (merged.Revision == 0x0260)
        merged.PartitionType = 0;
    if (merged.AllowDVDMedia != 0)
        merged.Revision = 0x0250;
    return Edit([&] {
        udfOptions_ = merged;
        return 0;
    });
}

int BlurayProject::GetUDFOptions(UDFOptionsEx& record)
{
    FillUDFOptions(udfOptions_, record);
    return 0;
}

int BlurayProject::ImportSession(const FileSys::Directory* root)
{
    if (root == nullptr)
        return Result::BadParameter;
    const UDFSessionInfo* info = SessionInfoOf(root);
    // A root without session info counts as revision 0 and is refused below. The check comes
    // before the base import, so a session of the wrong revision does not touch the project.
    const std::uint16_t revision = info != nullptr ? info->revision : 0;
    if (revision != 0x0250 && revision != 0x0260) {
        const KString text = FileSys::UDFLib::FormatUDFRevision(revision);
        GetLogger()->Log(LogLevel::Normal, "UDF 2.50 or UDF 2.60 required, but UDF " + text + " found.");
        return Result::IncompatibleImportedSession;
    }
    if (const int result = DataProject::ImportSession(root))
        return result;
    // Read from the project's own root, not from the root passed in, so that the pointer does not
    // depend on the caller's tree.
    imported_ = SessionInfoOf(GetRoot());
    // A copy, because edits change the counts and the next unique id while imported_ has to keep
    // the values of the earlier session. LayOut260 hands both to the builder, as previous and
    // next.
    working_ = std::make_unique<UDFSessionInfo>(*imported_);
    ProjectOptions options;
    std::memset(&options, 0, sizeof options);
    ResetOptionsRecord(options);
    // Cut to one byte less than the field, so that the zeroed field keeps its terminating zero.
    const std::string label = imported_->volumeId.ToUtf8().substr(0, sizeof options.VolumeLabel - 1);
    std::memset(options.VolumeLabel, 0, sizeof options.VolumeLabel);
    std::memcpy(options.VolumeLabel, label.data(), label.size());
    SetOptions(options);
    udfOptions_.Revision = imported_->revision;
    udfOptions_.PartitionType = imported_->partitionMapKind == kMetadataKind ? 0 : imported_->partitionMapKind;
    return 0;
}

// ---------------------------------------------------------------------------
// Tree edits

// UDF names are case-sensitive: only the exact name is taken.
bool BlurayProject::HoldsName(FileSys::Directory* directory, const KString& name)
{
    return directory->FindExact(name) != nullptr;
}

// Marks both the node's entry and its data. For a directory the data are its list of identifiers,
// so this is the call for a folder whose children change; code that alters only the entry sets
// entryDirty alone.
void BlurayProject::MarkChanged(FileSys::FSObject* node)
{
    FileSys::UDFLib::AllocAttributes* alloc = FileSys::UDFLib::GetOrCreateAllocAttributes(node);
    alloc->entryDirty = 1;
    alloc->dataDirty = 1;
}

// Must follow a successful add: the base methods return only a result code, so the new node is
// looked up by name. It takes the next unique id, and the directory is marked because it gained an
// identifier.
void BlurayProject::LinkNew(FileSys::Directory* directory, const KString& name)
{
    if (FileSys::FSObject* made = directory->FindExact(name))
        FileSys::UDFLib::GetOrCreateAllocAttributes(made)->SetNew(working_->nextUniqueId++);
    MarkChanged(directory);
}

int BlurayProject::DoCreateDirectory(FileSys::Directory* directory, const KString& name)
{
    // A folder that already exists is a success without an edit: no id is used and no count
    // changes.
    if (FileSys::FSObject* existing = directory->FindExact(name); existing != nullptr && existing->AsDirectory())
        return Unchanged(0);
    // A file of that name stays: the new folder is refused.
    if (HoldsName(directory, name))
        return Unchanged(Result::FileExists);
    if (const int result = DataProject::DoCreateDirectory(directory, name))
        return result;
    LinkNew(directory, name);
    ++working_->directoryCount;
    return 0;
}

// The steps shared by DoAddFile and DoAddFilePart; add makes the matching base class call in the
// folder found here. Unique id and file count are touched only after add has returned 0, so a
// failed add leaves both unchanged.
template <typename Add>
int BlurayProject::AddNewFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                              int placement, Add&& add)
{
    // The folder the placement mode puts the file in is found (or made)
    // first, so that the name rule and the change marks hold in it. Folders
    // made there are edits of their own: a refusal below changes nothing
    // else.
    directory = Place(directory, GetLocalDirectoryPart(sourcePath), placement);
    if (directory == nullptr)
        return Unchanged(Result::InvalidDestinationPath);
    if (HoldsName(directory, name))
        return Unchanged(Result::FileExists);
    if (const int result = add(directory))
        return result;
    LinkNew(directory, name);
    ++working_->fileCount;
    return 0;
}

int BlurayProject::DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                             int placement)
{
    // The base call gets placement 0 because Place has already resolved the target folder.
    return AddNewFile(directory, sourcePath, name, placement,
                      [&](FileSys::Directory* target) { return DataProject::DoAddFile(target, sourcePath, name, 0); });
}

int BlurayProject::DoAddFilePart(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                                 int placement, std::int64_t offset, std::int64_t length)
{
    return AddNewFile(directory, sourcePath, name, placement, [&](FileSys::Directory* target) {
        return DataProject::DoAddFilePart(target, sourcePath, name, 0, offset, length);
    });
}

int BlurayProject::DeleteNode(FileSys::Directory* directory, FileSys::Directory::iterator child)
{
    // The node's type has to be read before the base call removes the child. An end iterator names
    // no child and leaves the counts alone.
    if (child != directory->end()) {
        if ((*child)->AsDirectory() != nullptr)
            --working_->directoryCount;
        else
            --working_->fileCount;
    }
    MarkChanged(directory);
    return DataProject::DeleteNode(directory, child);
}

int BlurayProject::MoveNode(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                            const KString& newName)
{
    // The node is remembered before the move, since child may no longer be usable afterwards.
    FileSys::FSObject* node = child != from->end() ? *child : nullptr;
    const int result = DataProject::MoveNode(from, child, to, newName);
    if (result == 0) {
        MarkChanged(from);
        MarkChanged(to);
        if (node != nullptr) {
            FileSys::UDFLib::AllocAttributes* alloc = FileSys::UDFLib::GetOrCreateAllocAttributes(node);
            // Only the entry is marked for a moved file, as its contents stay the same.
            alloc->entryDirty = 1;
            // A directory names its parent in its own ".." identifier.
            if (from != to && node->AsDirectory() != nullptr)
                alloc->dataDirty = 1;
        }
    }
    return result;
}

int BlurayProject::DoSetFileAttributes(FileSys::FSObject* node, std::uint32_t attributes)
{
    const int result = DataProject::DoSetFileAttributes(node, attributes);
    // The hidden bit is recorded in the identifier that names the node, and
    // a directory's in its own ".." identifier as well.
    MarkChanged(node);
    // The parent holds the identifier that carries the hidden bit. A node without a parent needs
    // only its own marks.
    if (FileSys::Directory* parent = node->GetParent())
        MarkChanged(parent);
    return result;
}

int BlurayProject::DoSetFileTimes(FileSys::FSObject* node, const FSTimes& times)
{
    const int result = DataProject::DoSetFileTimes(node, times);
    FileSys::UDFLib::GetOrCreateAllocAttributes(node)->entryDirty = 1;  // the times are in the node's entry
    return result;
}

void BlurayProject::SortFiles(FileList& files)
{
    // The sort has to be stable because BlurayBefore treats all files of rank 2 as equal; they
    // keep the order in which they were collected. The base class then receives the list already
    // in playback order.
    std::stable_sort(files.begin(), files.end(), BlurayBefore);
    DataProject::SortFiles(files);
}

// ---------------------------------------------------------------------------
// Layout

int BlurayProject::LayOutFor(DrvLib::MMDevice* recorder)
{
    const MediumType medium = recorder->GetMediumType();
    SetDataWriteParameters(recorder);
    const std::uint32_t revision = udfOptions_.Revision;
    bool used = false;  // a write-once disc that holds sessions
    // Rewritable media take revision 2.50 with partition type 0 only, whether blank or not, so the
    // disc information is not read for them.
    if (medium.IsRewritable()) {
        if (revision != 0x0250 || udfOptions_.PartitionType != 0) {
            GetLogger()->Log(LogLevel::Warning, "Only UDF 2.50 physical partition should be recorded on BD-RE");
            return Result::InvalidUdfVersion;
        }
    } else {
        DrvLib::DiscInformation disc;
        if (!DrvLib::ReadDiscInfo(*recorder, &disc))
            return DrvLib::LastSenseResult(*recorder);
        // Status 0 is an empty disc, which may take either revision. Once a disc is in use, its
        // recording mode fixes the revision: 2.60 with pseudo-overwrite current, 2.50 without.
        used = disc.DiscStatus() != 0;
        if (used) {
            if (recorder->IsPOWFeatureCurrent()) {
                if (revision != 0x0260 || udfOptions_.PartitionType != 0) {
                    GetLogger()->Log(LogLevel::Warning,
                                     "Only UDF 2.60 physical partition should be recorded in SRM+POW mode.");
                    return Result::InvalidUdfVersion;
                }
            } else if (revision != 0x0250) {
                GetLogger()->Log(LogLevel::Warning, "UDF 2.50 should be recorded in SRM-POW mode");
                return Result::InvalidUdfVersion;
            }
        }
    }
    int result = 0;
    try {
        // Layout errors arrive as exceptions from deep in the builders; they are turned into a
        // result code here, so callers see only codes.
        result = revision == 0x0260 ? LayOut260(recorder) : LayOut250(recorder);
    } catch (const KException& e) {
        return LayoutFailed("Blu-ray", e, *recorder);
    }
    // The warning waits for a successful layout and is limited to a used write-once disc whose
    // earlier session was not imported.
    if (result == 0 && revision == 0x0260 && used && imported_ == nullptr)
        WarnEarlierFilesLeftOut(*recorder);
    return result;
}

void BlurayProject::WarnEarlierFilesLeftOut(DrvLib::MMDevice& recorder)
{
    // An image device is named by its file path in the message, a real recorder by its device
    // name.
    const auto* image = dynamic_cast<DrvLib::ImageDeviceBase*>(&recorder);
    const KString disc =
            image != nullptr ? "the BD-R image \"" + image->GetImagePath() + "\"" : "the BD-R in " + recorder.GetName();
    GetLogger()->Log(LogLevel::Warning,
                     disc + " holds files of earlier sessions, which the project does not continue: they stay on "
                            "the medium, taking its room, but the new session's tree does not name them "
                            "(CreateProject with session 0 continues them).");
}

int BlurayProject::LayOut250(DrvLib::MMDevice* recorder)
{
    if (recorder->GetMediumType().GetCode() == MediumType::kBDRE && udfOptions_.PartitionType == 1)
        return Result::IncompatibleImportedSession;
    std::uint32_t start = 0;
    if (const int result = GetSessionStart(recorder, &start))
        return result;
    if (udfOptions_.Revision != 0x0250)
        return Result::GeneralError;

    // A copy of the tree with the BDMV (or BDAV) folder first.
    layoutTree_.reset(GetRoot()->Clone());
    // The comparison only lifts a BDMV or BDAV folder above the rest and calls other pairs equal.
    // A plain file of that name is not lifted. Sorting the clone leaves the project's own tree in
    // its order.
    layoutTree_->Sort([](const FileSys::FSObject* a, const FileSys::FSObject* b) {
        auto first = [](const FileSys::FSObject* n) {
            return n->AsDirectory() != nullptr && (n->GetName() == KString("BDMV") || n->GetName() == KString("BDAV"));
        };
        return first(a) && !first(b);
    });
    FileList files;
    CollectFiles(files, layoutTree_.get());
    FileSysImage& image = GetImage();
    // The files are placed from start on, and the last argument is the sector where the room for
    // this session ends.
    FileSys::UDFLib::PlaceUDFSession(layoutTree_.get(), MakeUDFBuildOptions(udfOptions_, VolumeLabelOf(ReadOptions())),
                                     start, image, files, 0, start + SessionRoom(*recorder, start));
    AddImageItems(image, files, 0);
    // Widened before multiplying: with 2048-byte sectors a 32-bit product would wrap at 2,097,152
    // sectors, which is 4 GiB.
    sessionBytes_ = std::uint64_t{image.SectorCount()} * kImageSectorSize;
    return 0;
}

int BlurayProject::LayOut260(DrvLib::MMDevice* recorder)
{
    // Removes what an earlier layout left, so that a repeated call starts from an empty image.
    image2_.Clear();
    std::vector<BDRTrackExtent> tracks;
    if (const int result = ReadBDRTrackLayout(recorder, tracks))
        return result;
    // The medium ends where its last track ends.
    std::int64_t end = 0;
    for (const BDRTrackExtent& t : tracks)
        end = std::max<std::int64_t>(end, std::int64_t{t.start} + t.size);
    // The end is computed in 64 bits and capped, so that the cast to a 32-bit sector count cannot
    // wrap.
    image2_.SetSectorCount(static_cast<std::uint32_t>(std::min<std::int64_t>(end, 0xFFFFFFFFll)));
    if (udfOptions_.Revision != 0x0260 || udfOptions_.PartitionType != 0)
        return Result::GeneralError;

    auto allocator = std::make_unique<BDRPOWImageAllocator>(tracks);
    // The builder takes over the allocator below, so this plain pointer is kept to query it. It
    // may be used only while the allocator lives, which is why the catch block tests builder
    // before touching it.
    BDRPOWImageAllocator* layout = allocator.get();
    FileSys::UDFLib::UDFBuild2Options options;
    options.volumeLabel = VolumeLabelOf(ReadOptions());
    options.writeStreams = udfOptions_.WriteStreams != 0;
    std::memcpy(options.applicationName, udfOptions_.ApplicationName, sizeof options.applicationName);
    options.previous = imported_;
    options.next = working_.get();
    CallBacks* sink = GetSDKContext();
    // The sectors of the files' data laid out so far, of those to lay out.
    std::uint64_t laidOut = 0;
    // Captures laidOut by reference, so it must not be called after this method returns. For a
    // partial file the part's own offset is added: a part starting at byte 1000, asked for offset
    // 2048, is read from byte 3048 of the source.
    options.makeItem = [sink, &laidOut](FileSys::File& file, std::uint64_t offset, std::uint64_t length) {
        laidOut += FileSys::UDFLib::BlocksOf(length);
        std::uint64_t base = 0;
        if (auto* part = file.GetAttributeAs<FileSys::PartialFileAttr>(FileSys::AttrKeys::PartialFileAttr))
            base = part->GetOffset();
        return CreateFileItemRange(&file, sink, base + offset, length);
    };
    // Lets the builder fetch a sector already on the disc, one 2048-byte sector per call.
    options.readRecorded = [recorder](std::uint32_t lba, std::uint8_t* sector) {
        DrvLib::CommandBuffer buffer(sector, 2048);
        return recorder->Read10(lba, 1, &buffer);
    };
    CollectFiles(options.files, GetRoot());
    // All blocks of file data, counted before building. If the build runs out of addresses, data
    // minus laidOut is still to come: with 1000 blocks in all and 400 laid out, 600 are added to
    // what the exception reports. The min there keeps the unsigned difference from wrapping.
    std::uint64_t data = 0;
    for (const FileSys::File* file : options.files)
        data += FileSys::UDFLib::BlocksOf(file->GetSize());
    std::unique_ptr<FileSys::UDFLib::IUDFBuilder2> builder;
    try {
        builder = FileSys::UDFLib::CreateUDFBuilder2(GetRoot(), image2_, std::move(allocator), options);
        builder->Build();
    } catch (const KException& e) {
        // Past the last sector address: what the layout took before, and the
        // data of the files it did not lay out.
        if (e.GetCode() == Result::TooMuchDataForMode && e.GetSectorsOver() != 0)
            return TooMuchData(e.GetSectorsOver() + (data - std::min(data, laidOut)),
                               DrvLib::GetFreeSectors(*recorder));
        // Data behind the medium's end and a file too large for its entry:
        // the data do not fit, as far as the layout counted them.
        if (builder != nullptr && layout->GetShortfall() != 0)
            return TooMuchData(layout->GetNeeded(), DrvLib::GetFreeSectors(*recorder));
        // Other errors go on to LayOutFor, which turns them into a result code.
        throw;
    }
    const std::vector<BDRTrackExtent> wanted = layout->GetLayout();
    // A build can finish and still not fit, as the allocator places the surplus behind the
    // medium's end. That is refused here, before layout_, laidOutOver_ and sessionBytes_ are
    // replaced.
    if (layout->GetShortfall() != 0)
        return TooMuchData(layout->GetNeeded(), DrvLib::GetFreeSectors(*recorder));
    // Both states are kept for CreateTAOTasks: the tracks the disc should have and those it had
    // when read. wanted is a copy, so it stays valid when the builder goes.
    layout_ = wanted;
    laidOutOver_ = tracks;
    builder.reset();
    // What the pseudo-overwrite job writes: the appended clusters and the
    // changed sectors.
    sessionBytes_ = PlanPOWWrites(SplitToLayout(tracks, wanted), wanted, image2_).Bytes();
    return 0;
}

// ---------------------------------------------------------------------------
// Task builders

int BlurayProject::CreateTAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params)
{
    // Follows the revision in the options, which has to be the one the last layout used: 2.60
    // reads image2_ and the stored track layouts, 2.50 the base image.
    if (udfOptions_.Revision == 0x0260) {
        const ProjectOptions options = ReadOptions();
        (*list)->AddTask(CreatePOWJob(params, laidOutOver_, layout_, &image2_,
                                      static_cast<std::uint32_t>(options.CacheSize), GetSDKContext()));
        return 0;
    }
    FileSysImage& image = GetImage();
    // The two follow-up tasks work on the same image as the write task and are handed over
    // together with it.
    auto* postBurn = new PostBurnTasks();
    postBurn->Add(CreateRewrite32Task(&image));
    postBurn->Add(CreateWriteAVDPs(&image));
    return AddWriteTask(recorder, *list, image, params, postBurn);
}

// Disc-at-once is not offered for these projects; the task list is left untouched.
int BlurayProject::CreateDAOTasks(DrvLib::MMDevice*, TaskList**, const WriteParams&) { return Result::NotImplemented; }

}  // namespace Projects

// The caller owns the returned project. The callbacks are passed as a plain pointer, and LayOut260
// and CreateTAOTasks hand the SDK context on to file items and jobs.
std::unique_ptr<Projects::IProject> CreateBlurayProject(CallBacks* context)
{
    return std::make_unique<Projects::BlurayProject>(context);
}
