/*
 * Lays out and writes the descriptors, path tables, directories and boot data of an ISO 9660
 * session. The constructor fills the descriptors from the parameters, names the nodes and sizes
 * one directory tree, or two with Joliet, so the counts can be read before any sector is assigned.
 * The location setters then patch addresses into the descriptor buffers held as members, and Write
 * copies these to the image, followed by the tables, directories and boot sectors. The sizes
 * measured in the constructor tie the steps together: setters and Write derive the same offsets
 * from them, so pointers and data agree only when the setters have run before Write.
 */
#include "filesystems/iso9660/ISOImageBuilder.h"

#include <cstring>

#include "filesystems/iso9660/ISONaming.h"
#include "filesystems/iso9660/RRAttribs.h"
#include "filesystems/tree/ISOJolAttribs.h"
#include "formats/iso9660/ISOLayout.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/KTime.h"
#include "foundation/NameFilters.h"

namespace FileSys::ISOLib {

namespace {

// ECMA-119 8.4 (8.5 for the supplementary descriptor) and El Torito 1.0.
namespace Layout = DrvLib::ISOLayout;

// Rounds up, so a partly used sector counts as a whole one: with 2048-byte sectors, 2048 bytes
// give 1, 2049 give 2, and 0 bytes give 0.
std::uint32_t SectorsOf(std::uint64_t bytes)
{
    return static_cast<std::uint32_t>((bytes + kImageSectorSize - 1) / kImageSectorSize);
}

// Copies the head alone and leaves the rest of the sector as it is, so callers pass buffers that
// start out zeroed.
void StartDescriptor(std::uint8_t* d, std::uint8_t type)
{
    const auto head = Layout::DescriptorHead(type);
    std::memcpy(d, head.data(), head.size());
}

// A descriptor text: upper-case, blank-padded d/a-characters for the primary,
// UTF-16BE cut to the field and zero-filled for Joliet.
void PutText(std::uint8_t* d, std::size_t offset, std::size_t width, const KString& text, bool joliet)
{
    if (joliet)
        WriteUtf16BEField(text, d + offset, static_cast<unsigned>(width));
    else
        WritePaddedAnsiField(text.ToUpper(), d + offset, static_cast<unsigned>(width));
}

// The text of a fixed field that need not end in a zero byte.
KString FieldText(const char* field, std::size_t size)
{
    return KString(field, static_cast<int>(strnlen(field, size)));
}

}  // namespace

ISOImageBuilder::ISOImageBuilder(Directory* root, const ISOImageParams& params)
    : params_(params), constructionTime_(KTime::Now().GetTime())
{
    // An offset byte of 0 means UTC, so it also switches local dates off; both trees and the Rock
    // Ridge entries get these same settings.
    dates_.local = params_.timeZoneOffset != 0;
    dates_.offset = params_.timeZoneOffset;
    checker_.reset(CreateISOLevelChecker(params_.iso.level, params_.iso.longNames));
    // The factory returns null for a level outside 1 to 4. Level 1, the strictest, takes over
    // then, and the wish for long names is kept.
    if (!checker_)
        checker_.reset(CreateISOLevelChecker(1, params_.iso.longNames));
    checker_->SetAllowLowerCase(params_.iso.allowLowerCase);

    // The descriptors are filled before the trees exist, so the path table size, the root extent
    // and the root length stay zero until the setters and Write store them.
    FillPrimary();
    if (params_.joliet)
        FillJoliet();
    if (params_.bootable != 0 && !params_.bootImagePath.IsEmpty()) {
        // A bootable disc without its boot image is not what was asked for.
        auto boot = std::make_unique<Boot>();
        if (!boot->file.OpenRegular(params_.bootImagePath)) {
            KLogger::Instance()->LogFormat(LogLevel::Normal,
                                           "Error: the boot image %s is no regular file that can be read",
                                           params_.bootImagePath.GetAnsi());
            throw KException(Result::FileNotOpened, "The boot image cannot be read: " + params_.bootImagePath);
        }
        // An empty boot image still takes one sector, so the catalog's load address points to a
        // sector that WriteBootImage does write.
        boot->imageSectors = std::max<std::uint32_t>(1, SectorsOf(boot->file.GetLength()));
        // From here on a non-null boot_ is the sole sign of a bootable disc. It is set only once
        // the file is open, and the file stays open until Write reads it.
        boot_ = std::move(boot);
        FillBootRecord();
    }

    // The root's working records and Rock Ridge entries; then every node.
    for (const AttributeKey* key : {&AttrKeys::ISOAttributes, &AttrKeys::JolietAttributes}) {
        if (key == &AttrKeys::JolietAttributes && !params_.joliet)
            break;
        ISOJolAttribs* attrs = root->GetAttributeAs<ISOJolAttribs>(*key);
        if (attrs == nullptr) {
            root->RemoveAttribute(*key);
            attrs = key == &AttrKeys::ISOAttributes ? static_cast<ISOJolAttribs*>(new ISOAttributes)
                                                    : static_cast<ISOJolAttribs*>(new JolietAttributes);
            root->SetAttribute(*key, attrs);
        }
        // These fields are reset even on a record that was already there, so values left from
        // earlier use of the tree do not leak in. The root has depth 0, which gives its children
        // depth 1 as the level checker counts, and it is directory number 1 in the path table.
        attrs->name = KString();
        attrs->sharesNodeName = false;
        attrs->depth = 0;
        attrs->number = 1;
    }
    // An existing Rock Ridge attribute is replaced, not reused, because its content depends on the
    // dates and the XA length of this build.
    if (params_.rockRidge) {
        root->RemoveAttribute(AttrKeys::RRAttribs);
        root->SetAttribute(AttrKeys::RRAttribs, CreateRRAttribs(root, KString(), dates_, params_.xaLength, true));
    }
    ISONamingSettings naming;
    // A borrowed pointer: checker_ keeps the ownership.
    naming.checker = checker_.get();
    // Level 4 keeps the case without the flag, since its checker ignores SetAllowLowerCase.
    naming.keepCase = params_.iso.allowLowerCase || params_.iso.level == 4;
    naming.addVersion = params_.iso.addVersion;
    naming.relaxedDepth = params_.iso.relaxedDepth;
    naming.joliet = params_.joliet != 0;
    naming.longJoliet = params_.iso.longJoliet;
    naming.rockRidge = params_.rockRidge != 0;
    naming.xaLength = params_.xaLength;
    naming.dates = dates_;
    // Naming has to come before the trees: identifier lengths decide the size of path tables and
    // directory records, which are measured just below.
    AssignNames(root, naming);

    ISODirectoryTree::Settings tree;
    tree.rockRidge = params_.rockRidge != 0;
    tree.xaLength = params_.xaLength;
    tree.dates = dates_;
    isoTree_ = std::make_unique<ISODirectoryTree>(root, tree);
    // The sizes are kept in members because the counts and setters need them, and because Write
    // may give the tree itself away.
    isoPathTableBytes_ = isoTree_->PathTableBytes();
    isoDirectorySectors_ = isoTree_->AllocateDirectories();
    if (params_.joliet) {
        // The settings are reused with the same dates and XA length, but Rock Ridge goes into the
        // ISO 9660 tree alone.
        tree.joliet = true;
        tree.rockRidge = false;
        jolietTree_ = std::make_unique<ISODirectoryTree>(root, tree);
        jolietPathTableBytes_ = jolietTree_->PathTableBytes();
        jolietDirectorySectors_ = jolietTree_->AllocateDirectories();
    }
}

ISOImageBuilder::~ISOImageBuilder() = default;

// Four with boot record and Joliet, three with one of them, two for a plain disc.
int ISOImageBuilder::GetDescriptorCount() const { return 4 - (boot_ ? 0 : 1) - (params_.joliet ? 0 : 1); }

int ISOImageBuilder::GetPathTableSectors() const
{
    // The factor 2 stands for the type-L and type-M copies. Each table is rounded up by itself
    // because each starts on its own sector: with 2048-byte sectors, an ISO table of 3000 bytes
    // and a Joliet table of 100 give 2 * (2 + 1) = 6.
    return static_cast<int>(2 *
                            (SectorsOf(isoPathTableBytes_) + (params_.joliet ? SectorsOf(jolietPathTableBytes_) : 0)));
}

int ISOImageBuilder::GetDirectorySectors() const
{
    // The 1 is the catalog sector. Without Joliet, jolietDirectorySectors_ is still its initial 0,
    // so the sum needs no test.
    const std::uint32_t bootSectors = boot_ ? 1 + boot_->imageSectors : 0;
    return static_cast<int>(isoDirectorySectors_ + jolietDirectorySectors_ + bootSectors);
}

void ISOImageBuilder::FillCommon(std::uint8_t* d, bool joliet)
{
    // Writes the fields both descriptor kinds share. Bytes not written here keep the zeros of the
    // member buffers, and several fields below rely on that.
    const ISOSessionInfo& s = params_.iso;
    PutText(d, Layout::kDescSystemId, Layout::kDescSystemIdSize, s.systemId, joliet);
    // The primary's label goes through MakeISOName and not through PutText's plain upper-casing;
    // Joliet takes the label as given.
    if (joliet)
        WriteUtf16BEField(params_.volumeLabel, d + Layout::kDescVolumeId, Layout::kDescVolumeIdSize);
    else
        WritePaddedAnsiField(MakeISOName(params_.volumeLabel, false), d + Layout::kDescVolumeId,
                             Layout::kDescVolumeIdSize);
    // The disc is the one volume of its set: set size 1, sequence number 1.
    StoreBoth16(d + Layout::kDescVolumeSetSize, 1);
    StoreBoth16(d + Layout::kDescVolumeSequence, 1);
    StoreBoth16(d + Layout::kDescBlockSize, kImageSectorSize);
    PutText(d, Layout::kDescVolumeSetId, Layout::kDescLongIdSize, s.volumeSetId, joliet);
    PutText(d, Layout::kDescPublisherId, Layout::kDescLongIdSize, s.publisherId, joliet);
    PutText(d, Layout::kDescPreparerId, Layout::kDescLongIdSize, s.dataPreparerId, joliet);
    PutText(d, Layout::kDescApplicationId, Layout::kDescLongIdSize, s.applicationId, joliet);
    // UCS-2 characters are two bytes: Joliet fills the 37 bytes up to 36.
    const std::size_t fileIdWidth = joliet ? Layout::kDescFileIdSize - 1 : Layout::kDescFileIdSize;
    // 36 bytes hold 18 characters, and the 37th byte stays zero.
    PutText(d, Layout::kDescCopyrightFileId, fileIdWidth, s.copyrightFileId, joliet);
    PutText(d, Layout::kDescAbstractFileId, fileIdWidth, s.abstractFileId, joliet);
    PutText(d, Layout::kDescBibliographicFileId, fileIdWidth, s.bibliographicFileId, joliet);
    std::uint8_t now[kDateRecordSize];
    MakeDateRecord(constructionTime_, now);
    WriteVolumeDate(d + Layout::kDescCreationDate, s.creation.set ? s.creation.date : now);
    WriteVolumeDate(d + Layout::kDescModificationDate, s.modification.set ? s.modification.date : now);
    // Without a setting these two get null, not the construction time, which as an expiration date
    // would mark the volume as outdated from the start.
    WriteVolumeDate(d + Layout::kDescExpirationDate, s.expiration.set ? s.expiration.date : nullptr);
    WriteVolumeDate(d + Layout::kDescEffectiveDate, s.effective.set ? s.effective.date : nullptr);
    d[Layout::kDescStructureVersion] = Layout::kFileStructureVersion;
    std::memcpy(d + Layout::kDescApplicationUse, params_.applicationUse, sizeof params_.applicationUse);
    // ECMA-119 9.1: the root directory record; extent and length come later.
    std::uint8_t* r = d + Layout::kDescRootRecord;
    r[Layout::kRecLength] = Layout::kRootRecordSize;
    if (!joliet)
        WriteRecordingDate(r + Layout::kRecDate, constructionTime_, dates_);
    r[Layout::kRecFlags] = Layout::kFlagDirectory;
    StoreBoth16(r + Layout::kRecVolumeSequence, 1);
    // The root's identifier is a single zero byte. It is already there in the zeroed buffer, so
    // storing the length is enough.
    r[Layout::kRecIdLength] = 1;
}

void ISOImageBuilder::FillPrimary()
{
    StartDescriptor(primary_, Layout::kPrimaryDescriptor);
    FillCommon(primary_, false);
}

void ISOImageBuilder::FillJoliet()
{
    StartDescriptor(jolietDescriptor_, Layout::kSupplementaryDescriptor);
    // Joliet: the escape sequence of UCS-2 level 1.
    std::memcpy(jolietDescriptor_ + Layout::kDescEscapeSequences, Layout::kJolietEscapes[0], Layout::kJolietEscapeSize);
    FillCommon(jolietDescriptor_, true);
}

void ISOImageBuilder::FillBootRecord()
{
    StartDescriptor(bootRecord_, Layout::kBootRecord);
    // The minus 1 leaves out the literal's terminating zero byte. The catalog pointer, the other
    // field of this descriptor, follows in SetDirectoryLocation.
    std::memcpy(bootRecord_ + Layout::kBootSystemId, Layout::kElToritoSystemId, sizeof Layout::kElToritoSystemId - 1);
}

void ISOImageBuilder::SetPathTableLocation(std::uint32_t lba)
{
    pathTableLocation_ = lba;
    const std::uint32_t c = SectorsOf(isoPathTableBytes_);
    StoreBoth32(primary_ + Layout::kDescPathTableSize, isoPathTableBytes_);
    // Type-L tables and their pointers are little-endian, type-M ones big-endian, hence the two
    // store functions. With lba 20 and one sector for each table, the pointers are 20 and 21, then
    // 22 and 23 for Joliet.
    StoreLE32(primary_ + Layout::kDescTypeLPathTable, lba);
    StoreBE32(primary_ + Layout::kDescTypeMPathTable, lba + c);
    if (params_.joliet) {
        const std::uint32_t j = SectorsOf(jolietPathTableBytes_);
        StoreBoth32(jolietDescriptor_ + Layout::kDescPathTableSize, jolietPathTableBytes_);
        StoreLE32(jolietDescriptor_ + Layout::kDescTypeLPathTable, lba + 2 * c);
        StoreBE32(jolietDescriptor_ + Layout::kDescTypeMPathTable, lba + 2 * c + j);
    }
}

void ISOImageBuilder::SetDirectoryLocation(std::uint32_t lba)
{
    directoryLocation_ = lba;
    // The root is the first directory of its area, so the start of the area is also the root's
    // extent.
    StoreBoth32(primary_ + Layout::kDescRootRecord + Layout::kRecExtent, lba);
    if (params_.joliet)
        StoreBoth32(jolietDescriptor_ + Layout::kDescRootRecord + Layout::kRecExtent, lba + isoDirectorySectors_);
    if (boot_) {
        // With lba 30, 5 ISO and 4 Joliet sectors, the Joliet root lies at 35, the catalog at 39
        // and the boot image from 40 on.
        boot_->catalog = lba + isoDirectorySectors_ + jolietDirectorySectors_;
        StoreLE32(bootRecord_ + Layout::kBootCatalogPointer, boot_->catalog);
    }
}

void ISOImageBuilder::SetVolumeSpaceSize(std::uint32_t base, std::uint32_t sectors)
{
    volumeSpaceBase_ = base;
    StoreBoth32(primary_ + Layout::kDescVolumeSpaceSize, sectors);
    if (params_.joliet)
        StoreBoth32(jolietDescriptor_ + Layout::kDescVolumeSpaceSize, sectors);
}

void ISOImageBuilder::MakeCatalog(std::uint8_t* c) const
{
    // Expects a zeroed sector, as unused fields are not written, and needs boot_->catalog, so
    // SetDirectoryLocation must have run.
    const BootInfoEx& o = params_.bootOptions;
    // El Torito 1.0 2.1: validation entry. The "leave as is" text and
    // indicator of the host record are no settings: an empty text, and a
    // bootable entry for a disc that was asked to be bootable.
    c[Layout::kCatHeaderId] = Layout::kValidationHeaderId;
    c[Layout::kCatPlatformId] = static_cast<std::uint8_t>(o.platformId);
    const KString id = FieldText(o.identifier, sizeof o.identifier);
    if (id != kNotDefinedText) {
        const std::string bytes = id.ToAnsi();
        // A longer identifier is cut to the field, so it cannot run into the checksum and key
        // behind it.
        std::memcpy(c + Layout::kCatIdString, bytes.data(), std::min(bytes.size(), Layout::kCatIdStringSize));
    }
    std::memcpy(c + Layout::kCatKey, Layout::kCatKeyBytes, sizeof Layout::kCatKeyBytes);
    // The 16-bit words of the validation entry must add up to zero modulo 65536. The checksum
    // field is still zero while summing, so the negated sum completes it: a sum of 0x1234 stores
    // 0xEDCC. Any change to the entry must come before this loop.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < Layout::kCatEntrySize; i += 2)
        sum = static_cast<std::uint16_t>(sum + LoadLE16(c + i));
    StoreLE16(c + Layout::kCatChecksum, static_cast<std::uint16_t>(-sum));
    // 2.2: initial/default entry.
    c[Layout::kCatBootIndicator] =
            (o.bootIndicator == 1 || o.bootIndicator == kNotDefinedFlag) ? Layout::kBootable : 0x00;
    c[Layout::kCatMediaType] = static_cast<std::uint8_t>(o.mediaType);
    StoreLE16(c + Layout::kCatLoadSegment, static_cast<std::uint16_t>(o.loadSegment));
    c[Layout::kCatSystemType] = 0;
    StoreLE16(c + Layout::kCatSectorCount, static_cast<std::uint16_t>(o.sectorCount));
    // The image starts right behind the catalog, the same sector WriteBootImage begins with.
    StoreLE32(c + Layout::kCatLoadRba, boot_->catalog + 1);
}

void ISOImageBuilder::WriteBootImage(FileSysImage& image) const
{
    KFile& file = boot_->file;
    if (file.Seek(0, 0) != 0)
        throw KException(Result::GeneralError, "Boot image could not be read: " + params_.bootImagePath);
    // The sector count was fixed in the constructor, so exactly that many are written even if the
    // file has changed length since. A short read ends the reading; later sectors go out as
    // MakeSector made them. With 2048-byte sectors, a file of 5000 bytes is read as 2048, 2048 and
    // 904.
    bool atEnd = false;
    for (std::uint32_t i = 0; i < boot_->imageSectors; ++i) {
        SectorPtr sector = MakeSector();
        if (!atEnd) {
            const int got = file.Read(sector->data(), static_cast<int>(kImageSectorSize));
            if (got < 0)
                throw KException(Result::GeneralError, "Boot image could not be read: " + params_.bootImagePath);
            atEnd = got < static_cast<int>(kImageSectorSize);
        }
        image.Write(boot_->catalog + 1 + i, std::move(sector), false);
    }
}

void ISOImageBuilder::Write(FileSysImage& image, bool directoriesOnRead)
{
    const std::uint32_t s = image.StartLba();
    // The root lengths must be stored before put copies the descriptors, and while the trees are
    // still held here.
    StoreBoth32(primary_ + Layout::kDescRootRecord + Layout::kRecDataLength,
                isoTree_->GetRootSectors() * kImageSectorSize);
    if (params_.joliet)
        StoreBoth32(jolietDescriptor_ + Layout::kDescRootRecord + Layout::kRecDataLength,
                    jolietTree_->GetRootSectors() * kImageSectorSize);

    // Copies the bytes into a new sector, as the image takes over the sector while the sources are
    // members or locals of this call.
    auto put = [&image](std::uint32_t lba, const std::uint8_t* bytes) {
        SectorPtr sector = MakeSector();
        std::memcpy(sector->data(), bytes, kImageSectorSize);
        image.Write(lba, std::move(sector), false);
    };
    // For a StartLba of 0 with both options, the primary is at 16, the boot record at 17, Joliet
    // at 18 and the terminator at 19. El Torito expects its boot record at sector 17, so it has to
    // come directly after the primary.
    std::uint32_t lba = s + Layout::kFirstDescriptor;
    put(lba++, primary_);
    if (boot_)
        put(lba++, bootRecord_);
    if (params_.joliet)
        put(lba++, jolietDescriptor_);
    std::uint8_t terminator[kImageSectorSize] = {};
    StartDescriptor(terminator, Layout::kSetTerminator);
    put(lba, terminator);

    // The same arithmetic as in the two location setters; a change in one place must be made in
    // the other, or the descriptors point to the wrong sectors.
    const std::uint32_t c = SectorsOf(isoPathTableBytes_);
    const std::uint32_t jolietDirectories = directoryLocation_ + isoDirectorySectors_;
    isoTree_->WritePathTables(image, pathTableLocation_, c, directoryLocation_);
    if (params_.joliet)
        jolietTree_->WritePathTables(image, pathTableLocation_ + 2 * c, SectorsOf(jolietPathTableBytes_),
                                     jolietDirectories);
    // Taken once, so both trees get the same write time.
    const std::int64_t writeTime = KTime::Now().GetTime();
    if (directoriesOnRead) {
        // The tree moves into the source and isoTree_ is null afterwards, so everything that needs
        // it, such as the root length and path tables, comes earlier, and a second Write is not
        // possible.
        image.AttachSource(directoryLocation_,
                           ISODirectoryTree::MakeDirectorySource(std::move(isoTree_), directoryLocation_, writeTime));
        if (params_.joliet)
            image.AttachSource(jolietDirectories, ISODirectoryTree::MakeDirectorySource(std::move(jolietTree_),
                                                                                        jolietDirectories, writeTime));
    } else {
        isoTree_->WriteDirectories(image, directoryLocation_, writeTime);
        if (params_.joliet)
            jolietTree_->WriteDirectories(image, jolietDirectories, writeTime);
    }
    if (boot_) {
        std::uint8_t catalog[kImageSectorSize] = {};
        MakeCatalog(catalog);
        put(boot_->catalog, catalog);
        WriteBootImage(image);
    }
}

}  // namespace FileSys::ISOLib
