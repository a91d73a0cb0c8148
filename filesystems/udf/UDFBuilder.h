// UDFBuilder: turns a file tree into a UDF file system of revision 1.02,
// 1.50, 2.00, 2.01, 2.50 or 2.60 with a physical or sparable partition and,
// where the revision and partition type call for one, a virtual (VAT) or
// metadata partition, inside a sector image; alone or as the UDF half of a
// bridge disc. File contents are not copied: the builder allocates their
// extents and sets each file's location; the caller adds the burn items.
//
// Calling order: CreateUDFBuilder (names and allocates every entry and
// directory); SetVRSLocation; PrepareFiles; (DataEnd and AddTail, to see
// where the session would end); AllocateFiles; set the image's end; Build.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filesystems/image/IImage.h"
#include "filesystems/tree/FSObject.h"
#include "filesystems/udf/ImageAllocator.h"
#include "filesystems/udf/PhysicalPartition.h"
#include "filesystems/udf/UDFDirectoryWriter.h"
#include "filesystems/udf/UDFEntrySectors.h"
#include "foundation/KString.h"

namespace FileSys::UDFLib {

class VirtualPartition;

struct UDFBuildOptions {
    // From the project's UDF options record.
    std::int32_t revision = 0x0102;
    std::int32_t partitionType = 0;  // UDFPartitionType
    bool writeStreams = false;
    char applicationName[23] = {};
    KString volumeLabel;
    bool sixteenBitNames = true;
    std::uint8_t partitionContentsFlags = 0;
    std::uint16_t defaultIcbFlags = 0;
    // Sectors kept free behind the first anchor (a bridge disc's ISO 9660
    // path tables and directories).
    std::uint32_t reservedSectors = 0;
    std::uint32_t accessType = 1;   // AccessType; 3 and 4 are refused
    std::uint8_t metadataFlag = 0;  // a metadata bitmap file
    // On a physical partition without a second partition or streams, the
    // file entries and directory contents are made when the image's sectors
    // are read (TakeEntrySource) in place of being written at Build; the
    // tree must then stay as it is while the image is used.
    bool entriesOnRead = false;
};

class IUDFBuilder {
public:
    virtual void SetVRSLocation(std::uint32_t sector) = 0;
    // Allocates the data of the listed files (files without a source keep
    // what an earlier session recorded) and sets their locations; answers
    // the LBA behind everything allocated. A listed file outside the tree
    // (no entry names it) takes its sectors all the same. KException
    // Result::FileTooBig (172), naming it, for a file whose entry cannot hold
    // its extents; Result::GeneralError (4) for files that pass the last
    // sector address (DataEnd tells it first).
    virtual std::uint64_t AllocateFiles(const std::vector<File*>& files) = 0;
    virtual void Build() = 0;
    // Appends the named streams that will be written.
    virtual void PrepareFiles(std::vector<File*>& files) = 0;
    virtual ~IUDFBuilder() = default;
};

class UDFBuilder : public IUDFBuilder {
public:
    UDFBuilder(Directory* root, IImage& image, const UDFBuildOptions& options);
    ~UDFBuilder() override;

    void SetVRSLocation(std::uint32_t sector) override { vrsLocation_ = sector; }
    std::uint64_t AllocateFiles(const std::vector<File*>& files) override;
    void Build() override;
    void PrepareFiles(std::vector<File*>& files) override;
    void NoOperation() {}
    std::uint64_t GetDataPartitionSize() const;
    // The LBA behind the listed files' data as AllocateFiles places them,
    // counted whole however far it lies.
    std::uint64_t DataEnd(const std::vector<File*>& files) const;
    // What Build lays out behind the files' data: the data partition's own
    // structures, then the closing anchor (none under a virtual partition).
    void AddTail(SessionTail& tail) const;
    // After Build: the source of the entries Build left to be made on read
    // (null when it wrote them), to be attached to the image.
    std::unique_ptr<UDFEntrySectors> TakeEntrySource() { return std::move(entrySource_); }

    std::uint32_t GetFileCount() const { return fileCount_; }
    std::uint32_t GetDirectoryCount() const { return directoryCount_; }
    const IPartition& GetMainPartition() const { return *main_; }
    const IPartition& GetDataPartition() const { return *data_; }
    const IPartition* GetSecondPartition() const { return second_.get(); }

private:
    void Prepare();
    void NameChildren(Directory* directory);
    void NameStreams(FSObject* owner, std::uint64_t ownerId);
    void AllocateDirectory(Directory* directory, bool streamDirectory);
    void AllocateStreams(FSObject* owner);
    std::uint32_t StartLba() const { return image_.StartLba(); }

    Directory* root_;
    IImage& image_;
    std::shared_ptr<StdImageAllocator> allocator_;
    UDFBuildOptions options_;
    std::uint16_t revision_;
    std::shared_ptr<PhysicalPartition> main_;
    std::unique_ptr<IPartition> second_;
    IPartition* data_ = nullptr;
    VirtualPartition* virtual_ = nullptr;
    std::uint16_t descriptorVersion_;
    std::int64_t creationTime_;
    FileEntrySettings settings_;
    KString implementationId_;
    std::shared_ptr<UDFDirectoryWriter> writer_;
    std::unique_ptr<UDFEntrySectors> entrySource_;
    std::uint64_t nextUniqueId_ = 53;
    std::uint32_t vrsLocation_ = 16;
    std::uint32_t mainVds_ = 0;
    std::uint32_t reserveVds_ = 0;
    std::uint32_t integrity_ = 0;
    LogicalAddress fileSet_;
    std::uint32_t fileSetBlocks_ = 1;
    std::uint32_t directoryCount_ = 1;
    std::uint32_t fileCount_ = 0;
};

// A prepared builder. KException Result::InvalidUdfVersion for a partition
// type outside 0-2 or an unknown revision, Result::InvalidUdfOption for a
// combination the revision does not allow or access type 3 or 4.
std::unique_ptr<UDFBuilder> CreateUDFBuilder(Directory* root, IImage& image, const UDFBuildOptions& options);

}  // namespace FileSys::UDFLib
