/*
 * Lays out a Video CD or Super Video CD: it gives each file a sector address, writes the file
 * system for track one and fills the image with items in ascending sector order. Build first fixes
 * all addresses, then creates contents and items, because the file system and control files refer
 * to addresses. The steps share disc_, the node locations and the end positions that each stage
 * leaves for the next. SVCDBuilder extends the control-file steps by running the base version
 * first and then handling its two additional files.
 */
#include "projects/vcd/VCDBuilder.h"

#include <algorithm>
#include <cstring>

#include "devices/media/WriteParameters.h"
#include "engine/items/CachedAttr.h"
#include "events/sink/CallBacks.h"
#include "filesystems/iso9660/ISOImageBuilder.h"
#include "filesystems/tree/ISOSystemUseAttrib.h"
#include "formats/iso9660/ISOLayout.h"
#include "foundation/ByteOrder.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "projects/core/LayoutLog.h"
#include "projects/vcd/VCDAttributes.h"
#include "projects/vcd/VCDBurnItems.h"

namespace Projects {

namespace {

constexpr std::uint32_t kSectorSize = 2048;
constexpr std::uint32_t kFileSystemSectors = 150;
constexpr std::uint32_t kInfoSector = 150;
// The 32 sectors from 152 to 183 lie between the start of this file and kPsdSector, so the PSD
// address does not depend on any file size.
constexpr std::uint32_t kEntriesSector = 151;
constexpr std::uint32_t kLotSector = 152;
constexpr std::uint32_t kPsdSector = 184;
constexpr std::uint32_t kSystemArea = DrvLib::ISOLayout::kSystemAreaSectors;
constexpr std::uint32_t kSegmentAlignment = 75;
constexpr std::uint32_t kSegmentUnit = 150;
constexpr std::uint32_t kShortestFirstTrack = 300;
constexpr std::uint32_t kDiscAtOncePregap = 150;
// The pregap the recorder writes and the run-out of the track before.
constexpr std::uint32_t kTrackAtOncePregap = DrvLib::kTrackAtOnceAudioPause + DrvLib::kTrackAtOnceRunOut;
constexpr std::uint32_t kFrontMargin = 30;
constexpr std::uint32_t kRearMargin = 45;
constexpr std::uint32_t kMarginsInExtent = 60;  // of the 75 margin sectors, those the ISO 9660 extent covers
constexpr std::size_t kMostTracks = 98;         // with the file-system track, 99
constexpr std::uint8_t kMode2DataBlock = 13;

// CD-XA attributes of a directory record's system use field.
constexpr std::uint16_t kXADirectory = 0x8D55;
constexpr std::uint16_t kXAForm2File = 0x1555;
constexpr std::uint16_t kXAForm1File = 0x0D55;
constexpr std::uint8_t kSystemUseLength = 14;

// Rounds up to whole sectors: 2049 bytes take 2, and an empty file takes none.
std::uint32_t SectorsOf(std::uint64_t bytes)
{
    return static_cast<std::uint32_t>((bytes + kSectorSize - 1) / kSectorSize);
}

[[noreturn]] void Fail(int code, const char* why) { throw KException(code, KString(why)); }

bool IsAnalysedMpeg(const FileSys::FSObject* node)
{
    const VCDAttributes* attributes = FindVCDAttributes(node);
    return node->AsFile() != nullptr && attributes != nullptr && attributes->mpeg != 0;
}

// A missing directory counts as empty. Any entry that is not an analysed MPEG file ends the build,
// which is why the later loops over these directories use AsFile() without a null check.
std::vector<FileSys::File*> PlayItemsOf(FileSys::Directory* directory)
{
    std::vector<FileSys::File*> files;
    if (directory == nullptr)
        return files;
    for (FileSys::FSObject* child : *directory) {
        if (!IsAnalysedMpeg(child))
            Fail(Result::GeneralError, "A play-item directory holds an entry that is no analysed MPEG file");
        files.push_back(child->AsFile());
    }
    return files;
}

void SetSystemUse(FileSys::FSObject* node, std::uint16_t attributes, std::uint8_t fileNumber)
{
    // The first four bytes and the last five stay zero. The attributes are stored big-endian at
    // offset 4, followed by the XA signature and the file number.
    std::uint8_t record[kSystemUseLength] = {};
    StoreBE16(record + 4, attributes);
    record[6] = 'X';
    record[7] = 'A';
    record[8] = fileNumber;
    // A repeated build finds the record of the previous one here, so it is removed before the new
    // one is attached.
    node->RemoveAttribute(FileSys::AttrKeys::ISOSystemUseAttributes);
    node->SetAttribute(FileSys::AttrKeys::ISOSystemUseAttributes,
                       new FileSys::ISOLib::ISOSystemUseAttrib(record, kSystemUseLength));
}

}  // namespace

VCDBuilderBase::~VCDBuilderBase() = default;

// Returns 0 or the code of the KException that stopped the layout; other exceptions pass through.
// The order of the steps matters: each placing step starts where the one before ended, and the
// item steps rely on locations set earlier. Locations and attributes already set on the nodes are
// not undone on failure.
int VCDBuilderBase::Build(FileSys::Directory* root, FileSysImage* image, std::vector<TAOTrackInfo>* tracks,
                          const KString& volumeLabel, std::uint32_t* discSectors, bool trackAtOnce)
{
    root_ = root;
    image_ = image;
    tracks_ = tracks;
    volumeLabel_ = volumeLabel;
    trackAtOnce_ = trackAtOnce;
    image_->Reset();
    tracks_->clear();
    try {
        CheckStructure();
        DescribeDisc();
        controlEnd_ = PlaceControlFiles();
        std::uint32_t position = PlaceSegments(controlEnd_);
        position = PlaceOtherFiles(position);
        // Short contents are padded to the 300-sector minimum; AddTrackItems covers the difference
        // with a gap.
        trackOneLength_ = std::max(position, kShortestFirstTrack);
        BuildTrackList();
        BuildFileSystem();
        WriteControlFiles();
        AddSegmentItems();
        AddOtherFileItems();
        AddTrackItems();
        // Track one counts without its pregap, so the loop starts at 1. With 300 sectors in track
        // one and one MPEG track of 1000 data sectors, disc-at-once gives 300 + 150 + 1075 = 1525,
        // plus 150 for the pregap before sector 0, 1675 in all.
        std::uint32_t end = trackOneLength_;
        for (std::size_t t = 1; t < tracks_->size(); ++t)
            end += (*tracks_)[t].pregap + (*tracks_)[t].sectors;
        *discSectors = end + (trackAtOnce_ ? 0 : kDiscAtOncePregap);
    } catch (const KException& e) {
        ILogger* logger = sink_ != nullptr && sink_->GetLogger() != nullptr ? sink_->GetLogger() : KLogger::Instance();
        logger->Log(LogLevel::Normal, KString("Error: the Video CD layout failed: ") + FailureCause(e, sink_));
        // A partial layout must not reach the caller, so both outputs are emptied. discSectors is
        // assigned last in the try block and keeps its old value.
        image_->Reset();
        tracks_->clear();
        return e.GetCode();
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Structure

FileSys::File* VCDBuilderBase::ControlFile(const char* name)
{
    FileSys::File* file = controlDirectory_->FindFile(KString(name));
    if (file == nullptr)
        Fail(Result::GeneralError, "A control file is missing");
    // Remembered so that CollectOtherFiles does not place the file a second time.
    controlNodes_.push_back(file);
    return file;
}

void VCDBuilderBase::LocateControlFiles()
{
    const bool videoCD = IsVideoCD();
    // Nodes of an earlier build would otherwise stay in the list and be compared with files of the
    // present tree.
    controlNodes_.clear();
    controlDirectory_ = root_->FindDirectory(KString(ControlDirectoryName(videoCD)));
    trackDirectory_ = root_->FindDirectory(KString(TrackDirectoryName(videoCD)));
    if (controlDirectory_ == nullptr || trackDirectory_ == nullptr)
        Fail(Result::GeneralError, "The control or track directory is missing");
    info_ = ControlFile(videoCD ? "INFO.VCD" : "INFO.SVD");
    entries_ = ControlFile(videoCD ? "ENTRIES.VCD" : "ENTRIES.SVD");
    lot_ = ControlFile(videoCD ? "LOT.VCD" : "LOT.SVD");
    psd_ = ControlFile(videoCD ? "PSD.VCD" : "PSD.SVD");
}

void SVCDBuilder::LocateControlFiles()
{
    // Has to come first: it empties controlNodes_ and sets controlDirectory_, which ControlFile
    // searches.
    VCDBuilderBase::LocateControlFiles();
    tracksSvd_ = ControlFile("TRACKS.SVD");
    searchDat_ = ControlFile("SEARCH.DAT");
}

void VCDBuilderBase::CheckStructure()
{
    LocateControlFiles();
    segmentDirectory_ = root_->FindDirectory(KString(kSegmentDirectory));
    const std::size_t tracks = trackDirectory_->GetChildCount();
    if (tracks == 0)
        Fail(Result::NotAllowed, "The disc holds no MPEG track");
    if (tracks > kMostTracks)
        Fail(Result::GeneralError, "A disc holds at most 98 MPEG tracks");
}

void VCDBuilderBase::DescribeDisc()
{
    // Starts from a fresh description, since the loops below append to its lists.
    disc_ = VCDDiscInfo();
    disc_.videoCD = IsVideoCD();
    const std::vector<FileSys::File*> segments = PlayItemsOf(segmentDirectory_);
    const std::vector<FileSys::File*> tracks = PlayItemsOf(trackDirectory_);
    disc_.segmentCount = static_cast<std::uint32_t>(segments.size());
    // Segments are numbered by their position in the directory, so the first is 1000 and the third
    // 1002. They are listed ahead of the tracks.
    for (std::size_t k = 0; k < segments.size(); ++k)
        disc_.playItems.push_back({static_cast<std::int32_t>(1000 + k), FindVCDAttributes(segments[k])});
    for (std::size_t j = 0; j < tracks.size(); ++j) {
        const VCDAttributes* attributes = FindVCDAttributes(tracks[j]);
        disc_.playItems.push_back({static_cast<std::int32_t>(j), attributes});
        VCDTrackInfo track;
        track.pal = attributes->pal != 0;
        // Each field is limited on its own, without a carry into the next. The limit comes before
        // the cast because a 16-bit value would wrap in a byte: 300 minutes would become 44
        // instead of 99.
        track.playMinutes = static_cast<std::uint8_t>(std::min<std::uint16_t>(attributes->playMinutes, 99));
        track.playSeconds = static_cast<std::uint8_t>(std::min<std::uint16_t>(attributes->playSeconds, 59));
        track.playFrames = static_cast<std::uint8_t>(std::min<std::uint16_t>(attributes->playFrames, 74));
        track.entryPoints = attributes->entryPoints;
        disc_.tracks.push_back(track);
    }
    // disc_ holds no segment or track addresses yet. PlaceSegments and BuildTrackList add them
    // later, while PlaceControlFiles already asks this object for the PSD size.
    controlFiles_ = std::make_unique<VCDControlFiles>(disc_);
}

// ---------------------------------------------------------------------------
// Placement

std::uint32_t VCDBuilderBase::Place(FileSys::File* node, std::uint32_t first, std::uint32_t size)
{
    node->SetLocation(first);
    node->SetSize(size);
    // The first sector after the file: 2049 bytes placed at 184 give 186.
    return first + SectorsOf(size);
}

// Only the PSD varies in size and it comes last, so its end alone decides where the next files may
// begin.
std::uint32_t VCDBuilderBase::PlaceControlFiles()
{
    Place(info_, kInfoSector, VCDControlFiles::kInfoSize);
    Place(entries_, kEntriesSector, VCDControlFiles::kEntriesSize);
    Place(lot_, kLotSector, VCDControlFiles::kLotSize);
    return Place(psd_, kPsdSector, controlFiles_->PsdSize());
}

std::uint32_t SVCDBuilder::PlaceControlFiles()
{
    std::uint32_t position = VCDBuilderBase::PlaceControlFiles();
    position = Place(tracksSvd_, position, VCDControlFiles::TracksSvdSize(disc_.tracks.size()));
    // SEARCH.DAT is sized by the entry points of all tracks together, so DescribeDisc must have
    // filled disc_.tracks before.
    std::size_t points = 0;
    for (const VCDTrackInfo& track : disc_.tracks)
        points += track.entryPoints.size();
    return Place(searchDat_, position, VCDControlFiles::SearchDatSize(points));
}

std::uint32_t VCDBuilderBase::PlaceSegments(std::uint32_t position)
{
    firstSegment_ = 0;
    segmentUnits_ = 0;
    // Without segments the position is returned unaligned, and AddSegmentItems likewise adds no
    // gap.
    if (disc_.segmentCount == 0)
        return position;
    // Rounds up to a multiple of 75: 186 becomes 225, while 225 stays as it is.
    position = (position + kSegmentAlignment - 1) / kSegmentAlignment * kSegmentAlignment;
    firstSegment_ = position;
    for (FileSys::FSObject* child : *segmentDirectory_) {
        FileSys::File* item = child->AsFile();
        item->SetLocation(position);
        // Each item occupies whole units of 150 sectors: 151 data sectors take 2 units, so the
        // next item starts 300 sectors later.
        const auto units =
                static_cast<std::uint32_t>((Form2Sectors(item->GetSize()) + kSegmentUnit - 1) / kSegmentUnit);
        position += kSegmentUnit * units;
        segmentUnits_ += units;
    }
    disc_.firstSegment = firstSegment_;
    disc_.segmentUnits = segmentUnits_;
    return position;
}

// Walks the whole tree except the track and segment directories, whose files are placed
// separately. The control directory is entered too, so a further file in it is collected. The
// resulting order is used both for placing the files and for adding their items.
void VCDBuilderBase::CollectOtherFiles(FileSys::Directory* directory)
{
    for (FileSys::FSObject* child : *directory) {
        if (FileSys::File* file = child->AsFile()) {
            if (std::find(controlNodes_.begin(), controlNodes_.end(), file) == controlNodes_.end())
                otherFiles_.push_back(file);
        } else if (FileSys::Directory* sub = child->AsDirectory()) {
            if (sub != trackDirectory_ && sub != segmentDirectory_)
                CollectOtherFiles(sub);
        }
    }
}

std::uint32_t VCDBuilderBase::PlaceOtherFiles(std::uint32_t position)
{
    otherFiles_.clear();
    CollectOtherFiles(root_);
    for (FileSys::File* file : otherFiles_) {
        // An empty file takes no sectors and therefore shares its address with the file after it.
        file->SetLocation(position);
        position += SectorsOf(file->GetSize());
    }
    return position;
}

void VCDBuilderBase::BuildTrackList()
{
    TAOTrackInfo first(kMode2DataBlock);
    first.sectors = trackOneLength_;
    tracks_->push_back(first);
    const std::uint32_t pregap = trackAtOnce_ ? kTrackAtOncePregap : kDiscAtOncePregap;
    std::uint32_t position = trackOneLength_;
    std::size_t j = 0;
    for (FileSys::FSObject* child : *trackDirectory_) {
        FileSys::File* file = child->AsFile();
        // The location is the first sector after the pregap, where the front margin begins, not
        // the first video sector. With track one 300 sectors long, disc-at-once and 1000 data
        // sectors, this track starts at 450, has 1075 sectors, and the next one starts at 1675.
        position += pregap;
        file->SetLocation(position);
        const auto data = static_cast<std::uint32_t>(Form2Sectors(file->GetSize()));
        TAOTrackInfo track(kMode2DataBlock);
        track.sectors = data + kFrontMargin + kRearMargin;
        track.pregap = pregap;
        tracks_->push_back(track);
        // The index fits because DescribeDisc filled disc_.tracks by walking the same directory in
        // the same order.
        disc_.tracks[j++].start = position;
        position += track.sectors;
    }
}

// ---------------------------------------------------------------------------
// File system

void VCDBuilderBase::AttachSystemUse(FileSys::Directory* directory)
{
    SetSystemUse(directory, kXADirectory, 0);
    std::uint8_t fileNumber = 0;
    for (FileSys::FSObject* child : *directory) {
        if (FileSys::Directory* sub = child->AsDirectory()) {
            AttachSystemUse(sub);
            continue;
        }
        // Track files are numbered from 1 in directory order. AddTrackItems counts the same way,
        // so the number in the directory record equals the one in the sector sub-headers.
        if (directory == trackDirectory_)
            ++fileNumber;
        const VCDAttributes* attributes = FindVCDAttributes(child);
        SetSystemUse(child, attributes != nullptr && attributes->mpeg ? kXAForm2File : kXAForm1File,
                     directory == trackDirectory_ ? fileNumber : 0);
    }
}

// Runs after all placement, since the directory records need final locations. It changes the sizes
// of the play items for the time the builder works and puts them back on every way out.
void VCDBuilderBase::BuildFileSystem()
{
    AttachSystemUse(root_);

    FileSys::ISOLib::ISOImageParams params;
    params.volumeLabel = volumeLabel_;
    params.iso.systemId = KString("CD-RTOS CD-BRIDGE");
    params.iso.publisherId = KString("Quillon     ");
    params.iso.dataPreparerId = KString("Quillon    ");
    params.iso.applicationId = KString("Quillon    ");
    params.iso.level = 1;
    // ECMA-119 7.5.1: file identifiers end with a version number; vcdimager's
    // readers find the control files only under "PSD.VCD;1" and so on.
    params.iso.addVersion = true;
    params.joliet = 0;
    params.rockRidge = 0;
    params.timeZoneOffset = 0;
    params.xaLength = kSystemUseLength;
    params.bootable = 0;
    // The application use field starts at byte 883 of an ISO 9660 primary volume descriptor, so
    // offset 141 puts the signature at byte 1024. Eight characters are copied, without the
    // terminating zero.
    std::memcpy(params.applicationUse + 141, "CD-XA001", 8);

    // The ISO 9660 extents of the play items: a track file from its front
    // margin, a segment item its own sectors, in 2048-byte units.
    std::vector<std::pair<FileSys::File*, std::uint64_t>> mpegFiles;
    for (FileSys::Directory* directory : {trackDirectory_, segmentDirectory_}) {
        if (directory == nullptr)
            continue;
        for (FileSys::FSObject* child : *directory) {
            FileSys::File* file = child->AsFile();
            const std::uint64_t data = Form2Sectors(file->GetSize());
            // The sector count is kept here because the next line overwrites the size it was
            // computed from. A track of 1000 sectors gets (1000 + 60) * 2048 bytes, a segment of
            // 1000 gets 1000 * 2048.
            mpegFiles.emplace_back(file, data);
            file->SetSize((data + (directory == trackDirectory_ ? kMarginsInExtent : 0)) * kSectorSize);
        }
    }
    // The size is computed back from the sector count, so it is a whole number of kForm2DataSize
    // blocks.
    auto restoreSizes = [&] {
        for (const auto& [file, data] : mpegFiles)
            file->SetSize(data * kForm2DataSize);
    };
    try {
        image_->SetBegin(0);
        FileSys::ISOLib::ISOImageBuilder builder(root_, params);
        const auto descriptors = static_cast<std::uint32_t>(builder.GetDescriptorCount());
        const auto directories = static_cast<std::uint32_t>(builder.GetDirectorySectors());
        const auto pathTables = static_cast<std::uint32_t>(builder.GetPathTableSectors());
        // The directories follow the descriptors, and the path tables follow the directories. With
        // a system area of 16 sectors, 2 descriptors and 4 directory sectors, the directories
        // start at 18 and the path tables at 22.
        const std::uint32_t directoryStart = kSystemArea + descriptors;
        const std::uint32_t pathTableStart = directoryStart + directories;
        if (pathTableStart + pathTables >= kFileSystemSectors - 1)
            Fail(Result::GeneralError, "The file system does not fit in front of sector 149");
        builder.SetDirectoryLocation(directoryStart);
        builder.SetPathTableLocation(pathTableStart);
        // The volume covers track one only, although the track files have extents beyond it.
        builder.SetVolumeSpaceSize(0, trackOneLength_);
        builder.Write(*image_);
        image_->Write(kFileSystemSectors - 1, MakeSector(), false);
        // In disc-at-once mode the 150 sectors before sector 0 belong to the image. In
        // track-at-once mode the recorder writes the pregap.
        if (!trackAtOnce_)
            image_->AddItem(new GAPItem(false, -static_cast<std::int32_t>(kDiscAtOncePregap), 0));
        // Passes the last directory sector, the start of the path tables and the start of their
        // second half: 21, 22 and 24 for path tables of 4 sectors at 22.
        image_->AddItem(new VCDFSItem(trackAtOnce_, image_, pathTableStart - 1, pathTableStart,
                                      pathTableStart + pathTables / 2));
    } catch (...) {
        // The failure raised above for a file system that is too large comes through here as well.
        restoreSizes();
        throw;
    }
    // The item steps count sectors from these sizes again. A 1000-sector track left at 1060 * 2048
    // bytes would come out as about 934 sectors.
    restoreSizes();
}

// ---------------------------------------------------------------------------
// Control files and items

void VCDBuilderBase::WriteControlFile(FileSys::File* node, const std::vector<std::uint8_t>& content)
{
    // The content must fit the sectors reserved by Place, because the address of the next file is
    // already fixed.
    node->SetSize(content.size());
    node->RemoveAttribute(FileSys::CachedAttr::Key());
    node->SetAttribute(FileSys::CachedAttr::Key(), new FileSys::CachedAttr(content));
    image_->AddItem(new VCDFileItem(node, trackAtOnce_, sink_));
}

// Called after BuildTrackList, when the segment and track addresses in disc_ are known. The files
// go out in the order of their sectors.
void VCDBuilderBase::WriteControlFiles()
{
    WriteControlFile(info_, controlFiles_->Info());
    WriteControlFile(entries_, controlFiles_->Entries());
    WriteControlFile(lot_, controlFiles_->Lot());
    WriteControlFile(psd_, controlFiles_->Psd());
}

void SVCDBuilder::WriteControlFiles()
{
    VCDBuilderBase::WriteControlFiles();
    // The same order as in PlaceControlFiles, which keeps the items ascending.
    WriteControlFile(tracksSvd_, controlFiles_->TracksSvd());
    WriteControlFile(searchDat_, controlFiles_->SearchDat());
}

void VCDBuilderBase::AddSegmentItems()
{
    std::uint32_t position = controlEnd_;
    if (segmentDirectory_ == nullptr || disc_.segmentCount == 0) {
        segmentsEnd_ = position;
        return;
    }
    // Covers the sectors skipped by the alignment in PlaceSegments, for example 186 up to 225.
    image_->AddItem(
            new GAPItem(trackAtOnce_, static_cast<std::int32_t>(position), static_cast<std::int32_t>(firstSegment_)));
    for (FileSys::FSObject* child : *segmentDirectory_) {
        FileSys::File* item = child->AsFile();
        GetOrCreateVCDAttributes(item)->SetSubheader(1, 2, 0x62, 0x1F);
        const auto data = static_cast<std::uint32_t>(Form2Sectors(item->GetSize()));
        const std::uint32_t first = item->GetLocation();
        image_->AddItem(new VideoItem(item, trackAtOnce_, sink_, first, true));
        // The same rounding as in PlaceSegments, so each item's end meets the next item's
        // location. 200 data sectors at 225 end at 525, and the gap covers 425 up to 525.
        const std::uint32_t end = first + (data + kSegmentUnit - 1) / kSegmentUnit * kSegmentUnit;
        image_->AddItem(
                new GAPItem(trackAtOnce_, static_cast<std::int32_t>(first + data), static_cast<std::int32_t>(end)));
        position = end;
    }
    segmentsEnd_ = position;
}

void VCDBuilderBase::AddOtherFileItems()
{
    // Starting from the segments' end gives AddTrackItems a valid position even when there are no
    // other files.
    std::uint32_t position = segmentsEnd_;
    for (FileSys::File* file : otherFiles_) {
        image_->AddItem(new VCDFileItem(file, trackAtOnce_, sink_));
        position = file->GetLocation() + SectorsOf(file->GetSize());
    }
    otherFilesEnd_ = position;
}

void VCDBuilderBase::AddTrackItems()
{
    // Fills track one up to its length when the 300-sector minimum made it longer than its
    // contents; otherwise both bounds are equal.
    image_->AddItem(new GAPItem(trackAtOnce_, static_cast<std::int32_t>(otherFilesEnd_),
                                static_cast<std::int32_t>(trackOneLength_)));
    std::uint8_t fileNumber = 0;
    for (FileSys::FSObject* child : *trackDirectory_) {
        FileSys::File* file = child->AsFile();
        ++fileNumber;
        const std::uint32_t start = file->GetLocation();
        if (!trackAtOnce_)
            image_->AddItem(new PauseItem(start));
        const auto data = static_cast<std::uint32_t>(Form2Sectors(file->GetSize()));
        GetOrCreateVCDAttributes(file)->SetSubheader(fileNumber, 1, 0x60, 0x0F);
        // The three items together fill the length set in BuildTrackList. For a start of 450 and
        // 1000 data sectors, the front margin takes 450 to 479, the video 480 to 1479 and the rear
        // margin 1480 to 1524.
        image_->AddItem(new MarginItem(trackAtOnce_, fileNumber, start, kFrontMargin));
        image_->AddItem(new VideoItem(file, trackAtOnce_, sink_, start + kFrontMargin));
        image_->AddItem(new MarginItem(trackAtOnce_, fileNumber, start + kFrontMargin + data, kRearMargin, true));
    }
}

}  // namespace Projects
