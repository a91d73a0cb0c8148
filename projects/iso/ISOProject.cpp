/*
 * Lays the tree out as an ISO 9660 session and builds its write tasks. A plain or merely encrypted
 * session is one image, structures first and files behind them, written in one go. Compressed
 * files have no known size until they are written, so compressionImage_ is written first;
 * RelocateStructures then builds the structures in the main image from the sizes on disc, for a
 * second write. LayOutFor must run before the task builders, which use the images, sessionStart_
 * and sessionSize_ it leaves behind.
 */
#include "projects/iso/ISOProject.h"

#include <algorithm>
#include <cstring>

#include "devices/cd/CueSheet.h"
#include "devices/cd/MSF.h"
#include "devices/media/DiscStructure.h"
#include "devices/media/MediumCapacity.h"
#include "devices/recorder/MMDevice.h"
#include "engine/items/PregapItem.h"
#include "engine/items/SizeOnDiscAttr.h"
#include "engine/jobs/TaskList.h"
#include "engine/postburn/PostBurnTasks.h"
#include "engine/postburn/Rewrite32Task.h"
#include "engine/verify/DataVerifier.h"
#include "engine/write/DAOTaskFactory.h"
#include "events/sink/CallBacks.h"
#include "filesystems/tree/BootInfoExDefaults.h"
#include "formats/iso9660/ISOLayout.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "projects/core/LayoutLog.h"
#include "projects/iso/CompressEncryptItem.h"
#include "projects/iso/CompressEncryptMarker.h"
#include "projects/iso/Prepare2ndSessionTask.h"
#include "projects/options/ProjectOptionsRecord.h"

namespace Projects {

namespace {

// Sectors in front of the files of a compressed session on a medium where
// the structures go to a later write: the tag and a reserved run.
constexpr std::uint32_t kCompressedHead = 32;
// The sectors a session on an overwritable medium copies to the disc's start.
constexpr std::uint32_t kRewrittenHead = Rewrite32Task::kSectors;
// Frames of 03:02:02: the lead-out and lead-in a CD keeps free behind the
// data write of a compressed session for the structures' session.
constexpr std::uint32_t kCDSessionReserve = 13652;
// Sectors LastSectorLimit keeps free, besides the structures, on a DVD that cannot be rewritten.
constexpr std::uint32_t kDVDReserve = 64;

// Selects the in-place form of a compressed burn. LayoutCompressed and CreateCompressedTAOTasks
// both ask it and must agree, or the structures would be written to a place the layout has not
// kept for them.
bool IsRewritableDVD(MediumType medium) { return medium.IsDVD() && medium.IsRewritable(); }

// The sectors of a session from start: KException::TooMuchData, with what
// passes it, when its end passes the last sector address.
std::uint32_t CheckedSectors(std::uint64_t sectors, std::uint32_t start = 0)
{
    // The sum is formed in 64 bits, so a huge session is caught here before the cast could cut it.
    if (start + sectors > FileSysImage::kLastSessionEnd)
        throw KException::TooMuchData(start + sectors - FileSysImage::kLastSessionEnd);
    return static_cast<std::uint32_t>(sectors);
}

// One past the last sector of file data below directory (files with a source).
std::uint64_t FileDataEnd(const FileSys::Directory* directory)
{
    std::uint64_t end = 0;
    for (const FileSys::FSObject* child : *directory) {
        if (const FileSys::File* file = child->AsFile()) {
            // Even an empty file counts as one sector: at sector 100 it gives an end of 101. A
            // tree without such files gives 0, which the caller's maximum absorbs.
            if (!file->HasNoSourcePath())
                end = std::max(end, file->GetLocation() + std::max<std::uint64_t>(1, ImageSectorsOf(file->GetSize())));
        } else if (const FileSys::Directory* sub = child->AsDirectory()) {
            end = std::max(end, FileDataEnd(sub));
        }
    }
    return end;
}

}  // namespace

ISOProject::ISOProject(CallBacks* context) : DataProject(context) {}

ISOProject::~ISOProject() = default;

int ISOProject::ResetOptions()
{
    // The defaults go in once; a later call changes nothing, so it cannot overwrite what the user
    // has set since.
    if (defaultsApplied_)
        return Result::NotAllowed;
    DataProject::ResetOptions();
    BootInfoEx boot = DefaultBootInfoEx();
    // Cleared first, so that the bytes behind the eleven copied characters are zero.
    std::memset(boot.identifier, 0, sizeof boot.identifier);
    std::memcpy(boot.identifier, "Quillon Ltd", 11);
    boot.bootIndicator = 1;
    // Segment 0x07C0 is address 0x7C00 (0x07C0 * 16), where a PC BIOS traditionally loads a boot
    // sector.
    boot.loadSegment = 0x07C0;
    boot.platformId = 0;
    boot.mediaType = 0;
    boot.sectorCount = 1;
    bootInfo_ = boot;
    isoInfo_.dataPreparerId = KString("Quillon    ");
    isoInfo_.publisherId = KString("Quillon     ");
    defaultsApplied_ = true;
    return 0;
}

int ISOProject::IsMediumSupported(MediumType medium)
{
    return medium.IsCD() || medium.IsDVD() || medium.IsBD() ? 1 : 0;
}

// Widened before the multiplication, as the byte count of a session of 4 GiB or more does not fit
// 32 bits.
std::uint64_t ISOProject::GetSize() { return IsPrepared() ? std::uint64_t{sessionSize_} * kImageSectorSize : 0; }

MediumType ISOProject::GetImageMediumType()
{
    // A compressed session written to an image file is laid out as for a DVD+RW, which takes the
    // in-place form with the structures in front of the files.
    return MediumType(compress_ ? MediumType::kDVDPlusRW : MediumType::kCDRW);
}

int ISOProject::SetISOInfoEx(const ISOInfoEx& record)
{
    return Edit([&] { return SupportISOInfoExImpl::SetISOInfoEx(record); });
}

int ISOProject::SetBootInfoEx(const BootInfoEx& record)
{
    return Edit([&] { return SupportBootInfoExImpl::SetBootInfoEx(record); });
}

// Compression and encryption are set independently; an unset byte leaves its group as it was. The
// level counts only together with Compress and is clamped to 0 to 9, so 12 becomes 9. A null
// password is stored as an empty one, which LayOutFor refuses while encryption is on.
int ISOProject::SetCompressEncrypt(const CompressEncrypt& record)
{
    return Edit([&] {
        if (record.Compress != QLN_UNSET_BYTE) {
            compress_ = record.Compress != 0;
            const std::int32_t level = record.CompressionLevel;  // a packed field
            level_ = std::clamp<std::int32_t>(level, 0, 9);
        }
        if (record.Encrypt != QLN_UNSET_BYTE) {
            encrypt_ = record.Encrypt != 0;
            password_ = record.Password != nullptr ? KString(record.Password) : KString();
        }
        return 0;
    });
}

int ISOProject::GetCompressEncrypt(CompressEncrypt& record)
{
    record.Compress = compress_ ? 1 : 0;
    record.CompressionLevel = level_;
    record.Encrypt = encrypt_ ? 1 : 0;
    // The password is not handed out. A caller that passes this record back to SetCompressEncrypt
    // must fill it in again, or the stored password becomes empty.
    record.Password = nullptr;
    return 0;
}

IBurnItem* ISOProject::CreateFileItem(FileSys::File* file)
{
    // An empty file has nothing to encrypt and takes the ordinary item, but with compression on
    // every file gets the special one. That item keeps a pointer to password_, so the project must
    // outlive it.
    if (!compress_ && (!encrypt_ || file->GetSize() == 0))
        return DataProject::CreateFileItem(file);
    return new CompressEncryptItem(file, compress_, level_, encrypt_, &password_, GetSDKContext());
}

IVerifier* ISOProject::CreateVerifier()
{
    // The files are reported under their Joliet names when the disc has them.
    const int names = ReadOptions().Joliet != 0 ? kVerifyJolietNames : kVerifyISONames;
    return CreateDataVerifier(GetRoot(), names, GetSDKContext(), compress_, encrypt_ ? password_ : KString());
}

// ---------------------------------------------------------------------------
// Layout

FileSys::ISOLib::ISOImageParams ISOProject::MakeImageParams() const
{
    const ProjectOptions options = ReadOptions();
    FileSys::ISOLib::ISOImageParams params;
    params.volumeLabel = TextOfField(options.VolumeLabel, sizeof options.VolumeLabel);
    params.iso = isoInfo_;
    params.joliet = options.Joliet != 0 ? 1 : 0;
    params.rockRidge = options.RockRidge != 0 ? 1 : 0;
    params.bootable = options.Bootable != 0 ? 1 : 0;
    params.bootImagePath = TextOfField(options.BootImage, sizeof options.BootImage);
    params.bootOptions = bootInfo_;
    return params;
}

// Places system area, descriptors, path tables and directories in this order from start, then the
// files when withFiles is set, and returns the sectors of the head. As a side effect sessionSize_
// becomes head plus file sectors, without any tail; a caller that only measures has to restore it.
// Throws TooMuchData when the session passes room.
std::uint32_t ISOProject::LayoutISO(FileSysImage& image, std::uint32_t start, bool withFiles, std::uint32_t minimumHead,
                                    std::uint32_t room)
{
    image.SetBegin(start);
    FileSys::ISOLib::ISOImageBuilder builder(GetRoot(), MakeImageParams());
    const auto descriptors = static_cast<std::uint32_t>(builder.GetDescriptorCount());
    const auto pathTables = static_cast<std::uint32_t>(builder.GetPathTableSectors());
    const auto directories = static_cast<std::uint32_t>(builder.GetDirectorySectors());
    // With 16 + 3 + 4 + 5 = 28 sectors of structures and a minimumHead of 32, the files start 32
    // sectors behind start.
    const std::uint32_t structures =
            std::max(minimumHead, DrvLib::ISOLayout::kSystemAreaSectors + descriptors + pathTables + directories);

    const std::uint64_t sectors = std::uint64_t{structures} + CountFileSectors(GetRoot());
    // The tail LayoutPlain reserves later is counted here already, so a session that fits only
    // without its padding is refused.
    const std::uint64_t session = sectors + (withFiles ? PlainTail(sectors) : 0);
    // The inner minimum keeps the unsigned subtraction from wrapping when start lies past the last
    // session end; room is then 0. The limit also keeps the 32-bit casts and sums below in range.
    room = std::min(room, FileSysImage::kLastSessionEnd - std::min(start, FileSysImage::kLastSessionEnd));
    if (session > room)
        throw KException::TooMuchData(session - room);
    sessionSize_ = static_cast<std::uint32_t>(sectors);
    const std::uint32_t end = start + sessionSize_;
    builder.SetPathTableLocation(start + DrvLib::ISOLayout::kSystemAreaSectors + descriptors);
    builder.SetDirectoryLocation(start + DrvLib::ISOLayout::kSystemAreaSectors + descriptors + pathTables);
    builder.SetVolumeSpaceSize(start, end);
    image.SetEnd(end);
    image.ReserveHead(structures);

    if (withFiles) {
        FileList files;
        CollectFiles(files, GetRoot());
        AssignFileLBAs(files, start + structures);
        AddImageItems(image, files, 0);
    }
    // The directories of a plain layout are made from the tree when the burn
    // reads them: nothing changes the tree between the layout and the burn
    // (an edit makes the project unprepared, and a burn refuses edits), and
    // the image goes before the tree. The other layouts change the nodes'
    // sizes and addresses after writing, so they store the directories.
    builder.Write(image, withFiles && !encrypt_);
    return structures;
}

int ISOProject::LayOutFor(DrvLib::MMDevice* recorder)
{
    try {
        // Refused now rather than by the first file's reader during the burn.
        if (encrypt_)
            CompressEncryptItem::CheckPassword(password_);
        // The tag belongs into the image that is written first: compressionImage_ when
        // compressing, otherwise the main one. Both are emptied beforehand, because writing the
        // tag where a sector already exists throws.
        GetImage().Reset();
        compressionImage_.Reset();
        if (compress_)
            WriteCompressEncryptMarker(compressionImage_, encrypt_, true);
        else if (encrypt_)
            WriteCompressEncryptMarker(GetImage(), true, false);

        SetDataWriteParameters(recorder);
        std::uint32_t start = 0;
        if (const int result = GetSessionStart(recorder, &start))
            return result;
        // Kept for CreateCompressedTAOTasks, which sends the structures back to this address when
        // they are rewritten in place.
        sessionStart_ = start;

        if (compress_) {
            LayoutCompressed(recorder, start);
            return 0;
        }
        return LayoutPlain(recorder, start);
    } catch (const KException& e) {
        return LayoutFailed("ISO 9660", e, *recorder);
    }
}

int ISOProject::LayoutPlain(DrvLib::MMDevice* recorder, std::uint32_t start)
{
    FileSysImage& image = GetImage();
    // A later session on an overwritable medium copies its first sectors over
    // the disc's first ones (Rewrite32Task): no file data may lie there.
    const std::uint32_t minimumHead = recorder->GetMediumType().IsOverwritable() ? kRewrittenHead : 0;
    LayoutISO(image, start, true, minimumHead, SessionRoom(*recorder, start));
    // sessionSize_ is still the count without a tail, the same number LayoutISO checked against
    // the room, so the same tail comes out. It is added only afterwards, so that GetSize covers
    // the padding too.
    const std::uint32_t tail = PlainTail(sessionSize_);
    if (tail != 0)
        image.ReserveTail(tail);
    sessionSize_ += image.TailSectorCount();
    return 0;
}

// A write method other than 0 fills a short session up to kShortestTrackFrames: one that is 40
// sectors short gets 40. With the pad option the larger of the two tails counts, not their sum.
std::uint32_t ISOProject::PlainTail(std::uint64_t sectors) const
{
    const ProjectOptions options = ReadOptions();
    std::uint32_t pad = 0;
    if (options.WriteMethod != 0 && sectors < kShortestTrackFrames)
        pad = kShortestTrackFrames - static_cast<std::uint32_t>(sectors);
    return options.PadDataTracks == 1 ? std::max(pad, kPaddedDataTail) : pad;
}

// Lays out the data write of a compressed session. The files get addresses by their sizes before
// compression, as the sizes on disc are not known yet.
void ISOProject::LayoutCompressed(DrvLib::MMDevice* recorder, std::uint32_t start)
{
    FileList files;
    CollectFiles(files, GetRoot());
    std::uint32_t head = kCompressedHead;
    if (IsRewritableDVD(recorder->GetMediumType())) {
        // The structures stand in front of the files and are rewritten in
        // place once the sizes on disc are known; the files start on a
        // 32-sector boundary behind them.
        head = LayoutISO(compressionImage_, start, false);
        // Rounded up to a multiple of 32: 45 gives 76 / 32 * 32 = 64, while 64 stays 64.
        head = (head + 31) / 32 * 32;
        // LayoutISO has set an end for its own head size. It is taken back before the rounded head
        // is reserved; the real end follows below.
        compressionImage_.SetEnd(FileSysImage::kNotLaidOut);
        compressionImage_.ReserveHead(head);
    } else {
        compressionImage_.SetBegin(start);
        compressionImage_.ReserveHead(head);
    }
    sessionSize_ = CheckedSectors(std::uint64_t{head} + CountFileSectors(GetRoot()), start);
    AssignFileLBAs(files, start + head);
    compressionImage_.SetEnd(start + sessionSize_);
    AddImageItems(compressionImage_, files, 0);
    // The data write starts at the session's first sector.
    GetImage().SetBegin(start);
}

// Swaps each file's size with the one in its SizeOnDiscAttr, so the calls must come in pairs. For
// a file of 10000 bytes stored as 4000, the first call (restore false) leaves 4000 in the node and
// 10000 in the attribute; the second puts 10000 back and removes the attribute. Returns the
// sectors of the sizes the nodes hold afterwards.
std::uint64_t ISOProject::MeasureSizesOnDisc(FileSys::Directory* directory, bool restore)
{
    std::uint64_t sectors = 0;
    for (FileSys::FSObject* child : *directory) {
        if (FileSys::Directory* sub = child->AsDirectory()) {
            sectors += MeasureSizesOnDisc(sub, restore);
            continue;
        }
        FileSys::File* file = child->AsFile();
        if (file == nullptr || file->HasNoSourcePath())
            continue;
        const std::uint64_t kept = file->GetSize();
        auto* onDisc = file->GetAttributeAs<SizeOnDiscAttr>(FileSys::AttrKeys::SizeOnDiscAttr);
        // No reader has left a size for this file. It gets the attribute now, so that the swap
        // back finds one, and address 0.
        if (onDisc == nullptr) {
            onDisc = GetOrCreateSizeOnDiscAttr(file);
            file->SetLocation(0);
        }
        file->SetSize(onDisc->GetSize());
        sectors += ImageSectorsOf(onDisc->GetSize());
        onDisc->SetSize(kept);
        if (restore)
            file->RemoveAttribute(FileSys::AttrKeys::SizeOnDiscAttr);
    }
    return sectors;
}

// Builds the structures anew in the main image once the data are on the disc. While it works the
// nodes carry their sizes on disc, which the directory records need. A KException is turned into a
// result code inside, so the second MeasureSizesOnDisc call still runs and the tree gets its
// source sizes back.
int ISOProject::RelocateStructures(std::uint32_t start)
{
    FileSysImage& image = GetImage();
    FileSys::Directory* root = GetRoot();
    MeasureSizesOnDisc(root, false);
    int result = 0;
    try {
        // The head is never made shorter than the one reserved in the data write: with 64 sectors
        // reserved and 45 needed, all 64 are written again.
        const std::uint32_t reserved = compressionImage_.HeadSectorCount();
        image.Reset();
        // The reset has removed the tag, and this image has a first sector of its own that needs
        // it.
        WriteCompressEncryptMarker(image, encrypt_, compress_);
        image.SetBegin(start);

        FileSys::ISOLib::ISOImageBuilder builder(root, MakeImageParams());
        const auto descriptors = static_cast<std::uint32_t>(builder.GetDescriptorCount());
        const auto pathTables = static_cast<std::uint32_t>(builder.GetPathTableSectors());
        const auto directories = static_cast<std::uint32_t>(builder.GetDirectorySectors());
        const std::uint32_t structures =
                std::max(reserved, DrvLib::ISOLayout::kSystemAreaSectors + descriptors + pathTables + directories);
        builder.SetPathTableLocation(start + DrvLib::ISOLayout::kSystemAreaSectors + descriptors);
        builder.SetDirectoryLocation(start + DrvLib::ISOLayout::kSystemAreaSectors + descriptors + pathTables);
        // The volume covers the structures and every file, wherever the file
        // data lie relative to them.
        const std::uint32_t volumeEnd = CheckedSectors(std::max(std::uint64_t{start} + structures, FileDataEnd(root)));
        builder.SetVolumeSpaceSize(start, volumeEnd);
        image.ReserveHead(structures);
        builder.Write(image);
        image.SetEnd(start + structures);
        // The empty list leaves the files out: their data have already been written.
        AddImageItems(image, FileList(), 0);
    } catch (const KException& e) {
        GetLogger()->Log(LogLevel::Normal,
                         "Error: the ISO 9660 structures cannot be relocated: " + FailureCause(e, GetSDKContext()));
        result = e.GetCode();
    }
    MeasureSizesOnDisc(root, true);
    return result;
}

// The bound for the data write that leaves room for the structures behind it. On a CD of 300000
// sectors with 200 sectors of structures it is 300000 - 200 - 13652 = 286148. The arithmetic is
// signed and 64 bits wide, so a disc that is too small gives a negative number, which the clamp
// turns into 0.
std::uint32_t ISOProject::LastSectorLimit(DrvLib::MMDevice* recorder, std::uint32_t structureSectors)
{
    const std::int64_t capacity = DrvLib::GetMediumCapacity(*recorder);
    const MediumType medium = recorder->GetMediumType();
    std::int64_t limit;
    if (medium.IsCD())
        limit = capacity - structureSectors - kCDSessionReserve;
    else if (medium.IsDVD() && !medium.IsRewritable())
        limit = capacity - structureSectors - kDVDReserve;
    else
        limit = capacity < 0xFFFFFFFFll ? capacity + 1 : capacity;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(limit, 0, 0xFFFFFFFFll));
}

// ---------------------------------------------------------------------------
// Task builders

int ISOProject::AddWriteTask(DrvLib::MMDevice* recorder, TaskList* list, FileSysImage& image, const WriteParams& params,
                             bool rewrite32)
{
    PostBurnTasks* postBurn = nullptr;
    // Wanted only for the write that carries the structures. The data write of a compressed
    // session passes false, as its structures are not final yet.
    if (rewrite32) {
        postBurn = new PostBurnTasks();
        postBurn->Add(CreateRewrite32Task(&image));
    }
    return DataProject::AddWriteTask(recorder, list, image, params, postBurn);
}

int ISOProject::CreateTAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params)
{
    return compress_ ? CreateCompressedTAOTasks(recorder, *list, params) : CreatePlainTAOTasks(recorder, *list, params);
}

int ISOProject::CreatePlainTAOTasks(DrvLib::MMDevice* recorder, TaskList* list, const WriteParams& params)
{
    return AddWriteTask(recorder, list, GetImage(), params, true);
}

int ISOProject::CreateCompressedTAOTasks(DrvLib::MMDevice* recorder, TaskList* list, const WriteParams& params)
{
    const bool inPlace = IsRewritableDVD(recorder->GetMediumType());

    // The structures' size with the sizes before compression bounds the data.
    std::uint32_t structures = 0;
    {
        const std::uint32_t sessionSize = sessionSize_;
        // A scratch image takes the trial layout, so the images LayOutFor prepared stay untouched.
        // Without files LayoutISO assigns no file addresses; only sessionSize_ changes, and it is
        // put back on both ways out.
        FileSysImage scratch;
        try {
            structures = LayoutISO(scratch, 0, false);
        } catch (const KException& e) {
            sessionSize_ = sessionSize;
            return e.GetCode();
        }
        sessionSize_ = sessionSize;
    }

    WriteParams data = params;
    // The structures still have to follow, so this write must not finalize the disc. The second
    // write starts from the caller's params and finalizes if they say so.
    data.finalize = false;
    data.closeAndRestore = false;
    data.lbaLimit = LastSectorLimit(recorder, structures);
    int result = AddWriteTask(recorder, list, compressionImage_, data, false);
    if (result != 0)
        return result;

    // In place, the structures go back where they were laid out; otherwise
    // behind the data, where the recorder can write next.
    const std::int32_t start = inPlace ? static_cast<std::int32_t>(sessionStart_) : WriteParams::kNextWritableAddress;
    // Has to stand between the two writes: the sizes on disc exist only after the first, and until
    // then the main image has no structures, just a begin address.
    list->AddTask(new Prepare2ndSessionTask(this, start, GetLogger()));

    WriteParams structuresParams = params;
    structuresParams.startAddress = start;
    return AddWriteTask(recorder, list, GetImage(), structuresParams, true);
}

// Describes the session as one Mode 1 track numbered track. A single PregapItem of sessionSize
// sectors fills it in place of the real items.
void ISOProject::BuildSessionCueSheet(CueSheet& sheet, std::uint32_t start, std::uint32_t sessionSize,
                                      std::uint8_t track)
{
    CDTrackList tracks;
    tracks.start = static_cast<std::int32_t>(start);
    tracks.firstTrack = track;
    tracks.tracks.emplace_back();
    tracks.tracks.back().form = CDTrackForm::Mode1;
    tracks.tracks.back().items.emplace_back(new PregapItem(sessionSize, 2048));
    BuildDiscAtOnceCueSheet(tracks, sheet);
}

int ISOProject::CreateDAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params)
{
    // Disc at once announces the track lengths in the cue sheet before writing, which a compressed
    // session cannot do.
    if (compress_ || !recorder->GetMediumType().IsCD())
        return Result::NotAllowed;
    return AddDiscAtOnceTask(recorder, *list, params);
}

}  // namespace Projects

std::unique_ptr<Projects::IProject> CreateISOProject(CallBacks* context)
{
    return std::make_unique<Projects::ISOProject>(context);
}
