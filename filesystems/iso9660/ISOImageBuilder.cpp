#include "filesystems/iso9660/ISOImageBuilder.h"

#include <cstring>

#include "filesystems/iso9660/ISONaming.h"
#include "filesystems/iso9660/RRAttribs.h"
#include "filesystems/tree/ISOJolAttribs.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/KTime.h"
#include "foundation/NameFilters.h"

namespace FileSys::ISOLib {

namespace {

constexpr std::uint32_t kSector = kImageSectorSize;

// ECMA-119 8.4 offsets of the primary (and supplementary) volume descriptor.
constexpr int kSystemId = 8;
constexpr int kVolumeId = 40;
constexpr int kVolumeSpaceSize = 80;
constexpr int kEscapeSequences = 88;
constexpr int kVolumeSetSize = 120;
constexpr int kVolumeSequence = 124;
constexpr int kBlockSize = 128;
constexpr int kPathTableSize = 132;
constexpr int kTypeLPathTable = 140;
constexpr int kTypeMPathTable = 148;
constexpr int kRootRecord = 156;
constexpr int kVolumeSetId = 190;
constexpr int kPublisherId = 318;
constexpr int kPreparerId = 446;
constexpr int kApplicationId = 574;
constexpr int kCopyrightFileId = 702;
constexpr int kAbstractFileId = 739;
constexpr int kBibliographicFileId = 776;
constexpr int kCreationDate = 813;
constexpr int kModificationDate = 830;
constexpr int kExpirationDate = 847;
constexpr int kEffectiveDate = 864;
constexpr int kStructureVersion = 881;
constexpr int kApplicationUse = 883;
// El Torito 1.0 2.0: boot record volume descriptor.
constexpr int kBootSystemId = 7;
constexpr int kCatalogPointer = 71;

void PutBoth16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
}

void PutBoth32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    for (int i = 0; i < 4; ++i) at[4 + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

void PutLE32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutBE32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

void PutLE16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint32_t SectorsOf(std::uint64_t bytes) { return static_cast<std::uint32_t>((bytes + kSector - 1) / kSector); }

void StartDescriptor(std::uint8_t* d, std::uint8_t type) {
    d[0] = type;
    std::memcpy(d + 1, "CD001", 5);
    d[6] = 1;
}

// A descriptor text: upper-case, blank-padded d/a-characters for the primary,
// UTF-16BE cut to the field and zero-filled for Joliet.
void PutText(std::uint8_t* d, int offset, int width, const KString& text, bool joliet) {
    if (joliet)
        WriteUtf16BEField(text, d + offset, static_cast<unsigned>(width));
    else
        WritePaddedAnsiField(text.ToUpper(), d + offset, static_cast<unsigned>(width));
}

// The text of a fixed field that need not end in a zero byte.
KString FieldText(const char* field, std::size_t size) { return KString(field, static_cast<int>(strnlen(field, size))); }

}  // namespace

ISOImageBuilder::ISOImageBuilder(Directory* root, const ISOImageParams& params)
    : params_(params), constructionTime_(KTime::Now().GetTime()), root_(root) {
    dates_.local = params_.timeZoneOffset != 0;
    dates_.offset = params_.timeZoneOffset;
    checker_.reset(CreateISOLevelChecker(params_.iso.level, params_.iso.longNames));
    if (!checker_) checker_.reset(CreateISOLevelChecker(1, params_.iso.longNames));
    checker_->SetAllowLowerCase(params_.iso.allowLowerCase);

    FillPrimary();
    if (params_.joliet) FillJoliet();
    if (params_.bootable != 0 && !params_.bootImagePath.IsEmpty()) {
        auto boot = std::make_unique<Boot>();
        if (boot->file.Open(params_.bootImagePath, "rb")) {
            boot->imageSectors = std::max<std::uint32_t>(1, SectorsOf(boot->file.GetLength()));
            boot_ = std::move(boot);
            FillBootRecord();
        } else {
            KLogger::Instance()->LogFormat(1, "Boot image %s could not be opened; the disc is not bootable",
                                           params_.bootImagePath.GetAnsi());
        }
    }

    // The root's working records and Rock Ridge entries; then every node.
    for (const AttributeKey* key : {&AttrKeys::ISOAttributes, &AttrKeys::JolietAttributes}) {
        if (key == &AttrKeys::JolietAttributes && !params_.joliet) break;
        ISOJolAttribs* attrs = root->GetAttributeAs<ISOJolAttribs>(*key);
        if (attrs == nullptr) {
            root->RemoveAttribute(*key);
            attrs = key == &AttrKeys::ISOAttributes ? static_cast<ISOJolAttribs*>(new ISOAttributes)
                                                     : static_cast<ISOJolAttribs*>(new JolietAttributes);
            root->SetAttribute(*key, attrs);
        }
        attrs->name = KString();
        attrs->depth = 0;
        attrs->number = 1;
    }
    if (params_.rockRidge) {
        root->RemoveAttribute(AttrKeys::RRAttribs);
        root->SetAttribute(AttrKeys::RRAttribs, CreateRRAttribs(root, KString(), dates_, params_.xaLength));
    }
    ISONamingSettings naming;
    naming.checker = checker_.get();
    naming.keepCase = params_.iso.allowLowerCase || params_.iso.level == 4;
    naming.addVersion = params_.iso.addVersion;
    naming.relaxedDepth = params_.iso.relaxedDepth;
    naming.joliet = params_.joliet != 0;
    naming.longJoliet = params_.iso.longJoliet;
    naming.rockRidge = params_.rockRidge != 0;
    naming.xaLength = params_.xaLength;
    naming.dates = dates_;
    AssignNames(root, naming);

    ISODirectoryTree::Settings tree;
    tree.rockRidge = params_.rockRidge != 0;
    tree.xaLength = params_.xaLength;
    tree.dates = dates_;
    isoTree_ = std::make_unique<ISODirectoryTree>(root, tree);
    isoPathTableBytes_ = isoTree_->PathTableBytes();
    isoDirectorySectors_ = isoTree_->AllocateDirectories();
    if (params_.joliet) {
        tree.joliet = true;
        tree.rockRidge = false;
        jolietTree_ = std::make_unique<ISODirectoryTree>(root, tree);
        jolietPathTableBytes_ = jolietTree_->PathTableBytes();
        jolietDirectorySectors_ = jolietTree_->AllocateDirectories();
    }
}

ISOImageBuilder::~ISOImageBuilder() = default;

int ISOImageBuilder::GetDescriptorCount() const { return 4 - (boot_ ? 0 : 1) - (params_.joliet ? 0 : 1); }

int ISOImageBuilder::GetPathTableSectors() const {
    return static_cast<int>(2 * (SectorsOf(isoPathTableBytes_) + (params_.joliet ? SectorsOf(jolietPathTableBytes_) : 0)));
}

int ISOImageBuilder::GetDirectorySectors() const {
    const std::uint32_t bootSectors = boot_ ? 1 + boot_->imageSectors : 0;
    return static_cast<int>(isoDirectorySectors_ + jolietDirectorySectors_ + bootSectors);
}

void ISOImageBuilder::FillCommon(std::uint8_t* d, bool joliet) {
    const ISOSessionInfo& s = params_.iso;
    PutText(d, kSystemId, 32, s.systemId, joliet);
    if (joliet)
        WriteUtf16BEField(params_.volumeLabel, d + kVolumeId, 32);
    else
        WritePaddedAnsiField(MakeISOName(params_.volumeLabel, false), d + kVolumeId, 32);
    PutBoth16(d + kVolumeSetSize, 1);
    PutBoth16(d + kVolumeSequence, 1);
    PutBoth16(d + kBlockSize, kSector);
    PutText(d, kVolumeSetId, 128, s.volumeSetId, joliet);
    PutText(d, kPublisherId, 128, s.publisherId, joliet);
    PutText(d, kPreparerId, 128, s.dataPreparerId, joliet);
    PutText(d, kApplicationId, 128, s.applicationId, joliet);
    const int fileIdWidth = joliet ? 36 : 37;
    PutText(d, kCopyrightFileId, fileIdWidth, s.copyrightFileId, joliet);
    PutText(d, kAbstractFileId, fileIdWidth, s.abstractFileId, joliet);
    PutText(d, kBibliographicFileId, fileIdWidth, s.bibliographicFileId, joliet);
    std::uint8_t now[kDateRecordSize];
    MakeDateRecord(constructionTime_, now);
    WriteVolumeDate(d + kCreationDate, s.creation.set ? s.creation.date : now);
    WriteVolumeDate(d + kModificationDate, s.modification.set ? s.modification.date : now);
    WriteVolumeDate(d + kExpirationDate, s.expiration.set ? s.expiration.date : nullptr);
    WriteVolumeDate(d + kEffectiveDate, s.effective.set ? s.effective.date : nullptr);
    d[kStructureVersion] = 1;
    std::memcpy(d + kApplicationUse, params_.applicationUse, sizeof params_.applicationUse);
    // ECMA-119 9.1: the root directory record; extent and length come later.
    std::uint8_t* r = d + kRootRecord;
    r[0] = 34;
    if (!joliet) WriteRecordingDate(r + 18, constructionTime_, dates_);
    r[25] = 0x02;
    PutBoth16(r + 28, 1);
    r[32] = 1;
}

void ISOImageBuilder::FillPrimary() {
    StartDescriptor(primary_, 1);
    FillCommon(primary_, false);
}

void ISOImageBuilder::FillJoliet() {
    StartDescriptor(jolietDescriptor_, 2);
    // Joliet: UCS-2 level 3 escape sequence.
    std::memcpy(jolietDescriptor_ + kEscapeSequences, "%/@", 3);
    FillCommon(jolietDescriptor_, true);
}

void ISOImageBuilder::FillBootRecord() {
    StartDescriptor(bootRecord_, 0);
    std::memcpy(bootRecord_ + kBootSystemId, "EL TORITO SPECIFICATION", 23);
}

void ISOImageBuilder::SetPathTableLocation(std::uint32_t lba) {
    pathTableLocation_ = lba;
    const std::uint32_t c = SectorsOf(isoPathTableBytes_);
    PutBoth32(primary_ + kPathTableSize, isoPathTableBytes_);
    PutLE32(primary_ + kTypeLPathTable, lba);
    PutBE32(primary_ + kTypeMPathTable, lba + c);
    if (params_.joliet) {
        const std::uint32_t j = SectorsOf(jolietPathTableBytes_);
        PutBoth32(jolietDescriptor_ + kPathTableSize, jolietPathTableBytes_);
        PutLE32(jolietDescriptor_ + kTypeLPathTable, lba + 2 * c);
        PutBE32(jolietDescriptor_ + kTypeMPathTable, lba + 2 * c + j);
    }
}

void ISOImageBuilder::SetDirectoryLocation(std::uint32_t lba) {
    directoryLocation_ = lba;
    PutBoth32(primary_ + kRootRecord + 2, lba);
    if (params_.joliet) PutBoth32(jolietDescriptor_ + kRootRecord + 2, lba + isoDirectorySectors_);
    if (boot_) {
        boot_->catalog = lba + isoDirectorySectors_ + jolietDirectorySectors_;
        PutLE32(bootRecord_ + kCatalogPointer, boot_->catalog);
    }
}

void ISOImageBuilder::SetVolumeSpaceSize(std::uint32_t base, std::uint32_t sectors) {
    volumeSpaceBase_ = base;
    PutBoth32(primary_ + kVolumeSpaceSize, sectors);
    if (params_.joliet) PutBoth32(jolietDescriptor_ + kVolumeSpaceSize, sectors);
}

void ISOImageBuilder::MakeCatalog(std::uint8_t* c) const {
    const BootInfoEx& o = params_.bootOptions;
    // El Torito 1.0 2.1: validation entry. The "leave as is" text and
    // indicator of the host record are no settings: an empty text, and a
    // bootable entry for a disc that was asked to be bootable.
    c[0] = 1;
    c[1] = static_cast<std::uint8_t>(o.platformId);
    const KString id = FieldText(o.identifier, sizeof o.identifier);
    if (id != kNotDefinedText) {
        const std::string bytes = id.ToAnsi();
        std::memcpy(c + 4, bytes.data(), std::min<std::size_t>(bytes.size(), 24));
    }
    c[30] = 0x55;
    c[31] = 0xAA;
    std::uint16_t sum = 0;
    for (int i = 0; i < 32; i += 2) sum = static_cast<std::uint16_t>(sum + (c[i] | (c[i + 1] << 8)));
    PutLE16(c + 28, static_cast<std::uint16_t>(-sum));
    // 2.2: initial/default entry.
    c[32] = (o.bootIndicator == 1 || o.bootIndicator == kNotDefinedFlag) ? 0x88 : 0x00;
    c[33] = static_cast<std::uint8_t>(o.mediaType);
    PutLE16(c + 34, static_cast<std::uint16_t>(o.loadSegment));
    c[36] = 0;
    PutLE16(c + 38, static_cast<std::uint16_t>(o.sectorCount));
    PutLE32(c + 40, boot_->catalog + 1);
}

void ISOImageBuilder::WriteBootImage(FileSysImage& image) const {
    KFile& file = boot_->file;
    if (file.Seek(0, 0) != 0) throw KException(4, "Boot image could not be read");
    bool atEnd = false;
    for (std::uint32_t i = 0; i < boot_->imageSectors; ++i) {
        SectorPtr sector = MakeSector();
        if (!atEnd) {
            const int got = file.Read(sector->data(), static_cast<int>(kSector));
            if (got < 0) throw KException(4, "Boot image could not be read");
            atEnd = got < static_cast<int>(kSector);
        }
        image.Write(boot_->catalog + 1 + i, std::move(sector), false);
    }
}

void ISOImageBuilder::Write(FileSysImage& image) {
    const std::uint32_t s = image.StartLba();
    PutBoth32(primary_ + kRootRecord + 10, isoTree_->GetRootSectors() * kSector);
    if (params_.joliet) PutBoth32(jolietDescriptor_ + kRootRecord + 10, jolietTree_->GetRootSectors() * kSector);

    auto put = [&image](std::uint32_t lba, const std::uint8_t* bytes) {
        SectorPtr sector = MakeSector();
        std::memcpy(sector->data(), bytes, kSector);
        image.Write(lba, std::move(sector), false);
    };
    std::uint32_t lba = s + 16;
    put(lba++, primary_);
    if (boot_) put(lba++, bootRecord_);
    if (params_.joliet) put(lba++, jolietDescriptor_);
    std::uint8_t terminator[kSector] = {};
    StartDescriptor(terminator, 255);
    put(lba, terminator);

    const std::uint32_t c = SectorsOf(isoPathTableBytes_);
    isoTree_->WritePathTables(image, pathTableLocation_, c, directoryLocation_);
    if (params_.joliet)
        jolietTree_->WritePathTables(image, pathTableLocation_ + 2 * c, SectorsOf(jolietPathTableBytes_),
                                     directoryLocation_ + isoDirectorySectors_);
    const std::int64_t writeTime = KTime::Now().GetTime();
    isoTree_->WriteDirectories(image, directoryLocation_, writeTime);
    if (params_.joliet) jolietTree_->WriteDirectories(image, directoryLocation_ + isoDirectorySectors_, writeTime);
    if (boot_) {
        std::uint8_t catalog[kSector] = {};
        MakeCatalog(catalog);
        put(boot_->catalog, catalog);
        WriteBootImage(image);
    }
}

}  // namespace FileSys::ISOLib
