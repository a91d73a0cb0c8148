// File entries (ECMA-167 4/14.9) below UDF 2.00 and extended file entries
// (4/14.17) from it: the entry of a file, directory, stream directory, named
// stream, virtual allocation table or metadata file. One serializer measures
// and writes the entry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filesystems/tree/FSObject.h"
#include "filesystems/udf/ExtentList.h"
#include "formats/udf/UDFLayout.h"
#include "foundation/KString.h"

namespace FileSys::UDFLib {

class FileEntryBuilder {
public:
    FileEntryBuilder(std::uint16_t revision, std::uint16_t defaultIcbFlags, const KString& implementationId);
    virtual ~FileEntryBuilder() = default;
    FileEntryBuilder(const FileEntryBuilder&) = delete;
    FileEntryBuilder& operator=(const FileEntryBuilder&) = delete;

    // Every field back to its default, the times to now, no extents.
    virtual void Reset();
    virtual void SetFileType(std::uint8_t type) { fileType_ = type; }
    virtual void AddICBFlags(std::uint16_t flags) { icbFlags_ |= flags; }
    virtual void SetLinkCount(std::uint16_t count) { linkCount_ = count; }
    virtual void SetUniqueId(std::uint64_t id) { uniqueId_ = id; }
    virtual void SetTimes(const FSTimes& times) { times_ = times; }
    // Extended file entries only: the stream directory's ICB and sizes.
    virtual void SetStreamDirectory(const FSObject*) {}
    // Serialises the entry with tag location tagLocation into buffer; answers
    // its size. KException Result::GeneralError (4) when it does not fit size
    // bytes.
    virtual std::uint32_t Write(std::uint32_t tagLocation, std::uint8_t* buffer, std::uint32_t size);
    // The extents an entry of size bytes holds as set up (its allocation
    // descriptors behind its head and extended attributes).
    std::uint32_t ExtentCapacity(std::uint32_t size) const;

    // The data the entry describes (not owned; null: none).
    void SetExtents(const ExtentList* extents) { extents_ = extents; }
    void SetShortAllocation(bool on) { shortAllocation_ = on; }
    void SetExtendedAttributes(bool on) { extendedAttributes_ = on; }
    // Data recorded inside the entry in place of extents (ECMA-167 4/14.6.8
    // allocation type 3; not owned; null: none). Without room for the
    // extended attributes beside them the entry is written without those.
    void SetEmbeddedData(const std::vector<std::uint8_t>* data) { embedded_ = data; }

protected:
    virtual std::uint32_t HeadSize() const { return sizeof(FileEntryHead); }
    virtual void PutHead(std::uint8_t* buffer, std::uint64_t informationLength, std::uint32_t eaLength,
                         std::uint32_t adLength) const;
    IcbTag MakeIcbTag() const;
    // The fields file entries and extended file entries share.
    template <class Head>
    void FillCommon(Head& head, std::uint64_t informationLength, std::uint32_t eaLength, std::uint32_t adLength) const;

    std::uint16_t revision_;
    std::uint16_t defaultIcbFlags_;
    KString implementationId_;
    const ExtentList* extents_ = nullptr;
    const std::vector<std::uint8_t>* embedded_ = nullptr;
    bool shortAllocation_ = true;
    bool extendedAttributes_ = true;
    std::uint8_t fileType_ = 0;
    std::uint16_t icbFlags_ = 0;
    std::uint16_t linkCount_ = 1;
    std::uint64_t uniqueId_ = 0;
    FSTimes times_;
    bool longAds_ = false;  // set while writing
};

class ExtendedFileEntryBuilder : public FileEntryBuilder {
public:
    using FileEntryBuilder::FileEntryBuilder;

    void Reset() override;
    // Object size grows by every stream's size, the stream directory ICB is
    // set and the link count grows by one; nothing for a node without build
    // attribute.
    void SetStreamDirectory(const FSObject* streamDirectory) override;

protected:
    std::uint32_t HeadSize() const override { return sizeof(ExtendedFileEntryHead); }
    void PutHead(std::uint8_t* buffer, std::uint64_t informationLength, std::uint32_t eaLength,
                 std::uint32_t adLength) const override;

private:
    std::uint64_t streamBytes_ = 0;
    LogicalAddress streamDirectory_;
    bool hasStreamDirectory_ = false;
};

// A FileEntryBuilder below revision 2.00, an ExtendedFileEntryBuilder from it.
std::unique_ptr<FileEntryBuilder> CreateFileEntryBuilder(std::uint16_t revision, std::uint16_t defaultIcbFlags,
                                                         const KString& implementationId);

}  // namespace FileSys::UDFLib
