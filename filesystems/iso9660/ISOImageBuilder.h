// ISOImageBuilder: turns a file tree into the ISO 9660 part of a data
// session: volume descriptors (primary, El Torito boot record, Joliet
// supplementary, terminator), the path tables and directories of the ISO
// 9660 tree (with Rock Ridge entries) and of the Joliet tree, and the El
// Torito boot catalog with its boot image. File data are not written: they
// stay burn items whose first sectors the directories point to.
//
// Calling order: construct; read the three counts; SetPathTableLocation and
// SetDirectoryLocation; SetVolumeSpaceSize; Write once; delete.
#pragma once

#include <cstdint>
#include <memory>

#include "filesystems/image/FileSysImage.h"
#include "filesystems/iso9660/ISODates.h"
#include "filesystems/iso9660/ISODirectoryTree.h"
#include "filesystems/iso9660/ISOLevelChecker.h"
#include "filesystems/tree/BootInfoExDefaults.h"
#include "filesystems/tree/FSObject.h"
#include "filesystems/tree/ISOSessionInfo.h"
#include "foundation/KFile.h"
#include "foundation/KString.h"
#include "records/BootInfoEx.h"

namespace FileSys::ISOLib {

struct ISOImageParams {
    KString volumeLabel = KString("New");
    ISOSessionInfo iso;
    std::uint8_t joliet = 0;          // non-zero: Joliet tree and supplementary descriptor
    std::uint8_t rockRidge = 0;       // non-zero: Rock Ridge entries in the ISO 9660 tree
    std::uint8_t timeZoneOffset = 0;  // non-zero: local dates with this offset byte; 0: UTC
    std::uint8_t xaLength = 0;        // CD-XA system-use bytes in every record
    std::int32_t bootable = 0;        // non-zero with a boot image path: El Torito
    KString bootImagePath;
    BootInfoEx bootOptions = DefaultBootInfoEx();  // the boot-options record and one further byte
    std::uint8_t applicationUse[512] = {};
};

class ISOImageBuilder {
public:
    static constexpr std::uint32_t kSector = kImageSectorSize;

    // Names every node and sizes the trees. Throws KException
    // Result::NestingTooDeep (171) or Result::FileTooBig (172) from the naming
    // pass, Result::GeneralError (4) for more than 65,535 directories.
    ISOImageBuilder(Directory* root, const ISOImageParams& params);
    ~ISOImageBuilder();
    ISOImageBuilder(const ISOImageBuilder&) = delete;
    ISOImageBuilder& operator=(const ISOImageBuilder&) = delete;

    // Primary and terminator, plus boot record and Joliet descriptor.
    int GetDescriptorCount() const;
    // Both tables of the ISO tree and of the Joliet tree.
    int GetPathTableSectors() const;
    // Both directory areas, and the boot catalog with its image.
    int GetDirectorySectors() const;
    bool HasBootImage() const { return boot_ != nullptr; }

    // Type-L table of the ISO tree at lba, its type-M table after it, then
    // the two Joliet tables.
    void SetPathTableLocation(std::uint32_t lba);
    // ISO directories from lba, Joliet directories behind them, then the
    // boot catalog and the boot image.
    void SetDirectoryLocation(std::uint32_t lba);
    // The volume space size of both descriptors; base is not used.
    void SetVolumeSpaceSize(std::uint32_t base, std::uint32_t sectors);

    // Writes every sector from the image's StartLba + 16 on. Throws KException
    // Result::GeneralError (4) when a sector is already taken or the boot
    // image cannot be read. With directoriesOnRead the directory areas are
    // not stored but made from the tree when the image's sectors are read
    // (ISODirectoryTree::MakeDirectorySource): the tree must then stay as it
    // is, and alive, while the image holds them.
    void Write(FileSysImage& image, bool directoriesOnRead = false);

private:
    struct Boot {
        KFile file;
        std::uint32_t imageSectors = 0;  // at least one
        std::uint32_t catalog = 0;       // sector of the catalog
    };

    void FillPrimary();
    void FillJoliet();
    void FillCommon(std::uint8_t* d, bool joliet);
    void FillBootRecord();
    void MakeCatalog(std::uint8_t* sector) const;
    void WriteBootImage(FileSysImage& image) const;

    ISOImageParams params_;
    DateBase dates_;
    std::int64_t constructionTime_;
    std::unique_ptr<IISOLevelChecker> checker_;
    std::unique_ptr<ISODirectoryTree> isoTree_;
    std::unique_ptr<ISODirectoryTree> jolietTree_;
    std::unique_ptr<Boot> boot_;
    std::uint8_t primary_[kSector] = {};
    std::uint8_t jolietDescriptor_[kSector] = {};
    std::uint8_t bootRecord_[kSector] = {};
    std::uint32_t isoPathTableBytes_ = 0;
    std::uint32_t jolietPathTableBytes_ = 0;
    std::uint32_t isoDirectorySectors_ = 0;
    std::uint32_t jolietDirectorySectors_ = 0;
    std::uint32_t pathTableLocation_ = 0;
    std::uint32_t directoryLocation_ = 0;
    std::uint32_t volumeSpaceBase_ = 0;
};

}  // namespace FileSys::ISOLib
