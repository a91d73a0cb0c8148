/*
 * Builds the on-disc entry that describes one file or directory. A caller resets the builder, sets
 * its fields and calls Write, which measures the entry, lays out extended attributes and then
 * descriptors or embedded data, and has PutHead fill the head in front of them. HeadSize and
 * PutHead are the points where the extended entry differs; FillCommon serves both kinds. Extents
 * and embedded data are borrowed pointers and must stay valid until Write returns.
 */
#include "filesystems/udf/FileEntryBuilder.h"

#include <algorithm>
#include <cstring>

#include "filesystems/udf/UDFBuildAttribs.h"
#include "filesystems/udf/UDFPrimitives.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

namespace {

// Read and execute for owner, group and others (ECMA-167 4/14.9.5).
constexpr std::uint32_t kPermissions = 0x14A5;

}  // namespace

FileEntryBuilder::FileEntryBuilder(std::uint16_t revision, std::uint16_t defaultIcbFlags,
                                   const KString& implementationId)
    : revision_(revision), defaultIcbFlags_(defaultIcbFlags), implementationId_(implementationId)
{
    // During construction this call reaches the base Reset even for an ExtendedFileEntryBuilder;
    // the fields of the derived class start from their own initializers.
    Reset();
}

void FileEntryBuilder::Reset()
{
    extents_ = nullptr;
    embedded_ = nullptr;
    shortAllocation_ = true;
    extendedAttributes_ = true;
    fileType_ = 0;
    icbFlags_ = defaultIcbFlags_;
    linkCount_ = 1;
    uniqueId_ = 0;
    // One clock reading serves all three times, so they are equal in a new entry.
    const std::int64_t now = KTime::Now().GetTime();
    times_ = FSTimes(now, now, now);
}

// Relies on longAds_, which Write sets before it calls PutHead; at any other time the tag would
// show the descriptor kind of the previous entry.
IcbTag FileEntryBuilder::MakeIcbTag() const
{
    IcbTag icb{};
    icb.strategyType = kStrategy4;
    icb.maximumEntries = 1;
    icb.fileType = fileType_;
    const unsigned allocation = embedded_ != nullptr ? kAdEmbedded : longAds_ ? kAdLong : kAdShort;
    // The allocation bits are cleared first, so neither the default flags nor AddICBFlags can
    // contradict the layout Write has chosen.
    icb.flags = static_cast<std::uint16_t>((icbFlags_ & ~unsigned{kIcbAllocationMask}) | allocation);
    return icb;
}

// Takes the descriptor kind from shortAllocation_, so it can be asked before Write. With a 176
// byte head, no extended attributes and 8 byte short descriptors, 2048 bytes hold (2048 - 176) / 8
// = 234 extents. Embedded data are not considered.
std::uint32_t FileEntryBuilder::ExtentCapacity(std::uint32_t size) const
{
    const std::uint32_t used = HeadSize() + (extendedAttributes_ ? kExtendedAttributesSize : 0);
    const std::uint32_t adSize = shortAllocation_ ? sizeof(ShortAd) : sizeof(LongAd);
    return size > used ? (size - used) / adSize : 0;
}

std::uint32_t FileEntryBuilder::Write(std::uint32_t tagLocation, std::uint8_t* buffer, std::uint32_t size)
{
    // Embedded data win over extents: when both are set, no descriptor is written.
    const std::size_t count = embedded_ == nullptr && extents_ != nullptr ? extents_->Extents().size() : 0;
    longAds_ = !shortAllocation_;
    std::uint32_t eaLength = extendedAttributes_ ? kExtendedAttributesSize : 0;
    std::uint32_t adLength = static_cast<std::uint32_t>(count * (longAds_ ? sizeof(LongAd) : sizeof(ShortAd)));
    if (embedded_ != nullptr) {
        // For embedded data this length counts the data bytes themselves. The clamp keeps a huge
        // vector from wrapping to a small length; the clamped value then fails the size check
        // below.
        adLength = static_cast<std::uint32_t>(std::min<std::size_t>(embedded_->size(), UINT32_MAX));
        if (HeadSize() + eaLength + std::uint64_t{adLength} > size)
            eaLength = 0;
    }
    // Summed in 64 bits, so the comparison with size cannot be fooled by a wrap.
    const std::uint64_t total = HeadSize() + eaLength + std::uint64_t{adLength};
    if (total > size)
        throw KException(Result::GeneralError, embedded_ != nullptr
                                                       ? KString("Embedded data do not fit the file entry")
                                                       : KString("Allocation descriptors do not fit the file entry"));
    // Only the entry's own bytes are cleared; what lies behind them in the buffer stays as the
    // caller left it.
    std::memset(buffer, 0, total);
    std::uint32_t at = HeadSize();
    if (eaLength != 0)
        at += WriteExtendedAttributes(buffer + at, size - at, tagLocation, revision_);
    if (embedded_ != nullptr && adLength != 0) {
        std::memcpy(buffer + at, embedded_->data(), adLength);
        at += adLength;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Extent& e = extents_->Extents()[i];
        // An empty extent gets position 0.
        const std::uint32_t position = e.length == 0 ? 0 : e.location;
        // A long descriptor names its partition; a short one has no field for it, so its position
        // is read relative to the partition that holds the entry.
        if (longAds_) {
            LongAd ad{};
            ad.length = e.length;
            ad.location.block = position;
            ad.location.partition = extents_->GetPartition();
            at = PutRecord(buffer, at, ad);
        } else {
            ShortAd ad{};
            ad.length = e.length;
            ad.position = position;
            at = PutRecord(buffer, at, ad);
        }
    }
    const std::uint64_t informationLength = embedded_ != nullptr  ? adLength
                                            : extents_ != nullptr ? extents_->GetTotalSize()
                                                                  : 0;
    // The head goes in before Finish, because the descriptor tag carries a CRC over the content
    // that follows it.
    PutHead(buffer, informationLength, eaLength, adLength);
    // Holds if the extended attributes and descriptors took just the bytes measured above; a
    // change to either size must be made in the measure too.
    if (at != total)
        throw KException(Result::GeneralError, "File entry size differs from its measure");
    // The tag identifier follows from the head size, so an override of HeadSize also decides which
    // kind of entry is announced.
    UDFDescriptorTag::Finish(buffer, static_cast<std::uint32_t>(total),
                             HeadSize() == sizeof(FileEntryHead) ? kTagFileEntry : kTagExtendedFileEntry,
                             DescriptorVersion(revision_), tagLocation);
    return static_cast<std::uint32_t>(total);
}

// A template because the two head layouts share field names but not offsets. The tag and the
// fields only an extended entry has are left to the callers.
template <class Head>
void FileEntryBuilder::FillCommon(Head& h, std::uint64_t informationLength, std::uint32_t eaLength,
                                  std::uint32_t adLength) const
{
    h.icbTag = MakeIcbTag();
    h.uid = 0xFFFFFFFFu;
    h.gid = 0xFFFFFFFFu;
    h.permissions = kPermissions;
    h.linkCount = linkCount_;
    h.informationLength = informationLength;
    // Embedded data occupy no blocks of their own; otherwise 5000 bytes count as 3 blocks.
    h.logicalBlocksRecorded = embedded_ != nullptr ? 0 : BlocksOf(informationLength);
    h.accessTime = UDFTimestamp::FromTime(times_.access);
    h.modificationTime = UDFTimestamp::FromTime(times_.modification);
    h.attributeTime = UDFTimestamp::FromTime(times_.modification);
    h.checkpoint = 1;
    h.implementationIdentifier = MakeRegid(implementationId_);
    h.uniqueId = uniqueId_;
    h.extendedAttributesLength = eaLength;
    h.allocationDescriptorsLength = adLength;
}

void FileEntryBuilder::PutHead(std::uint8_t* buffer, std::uint64_t informationLength, std::uint32_t eaLength,
                               std::uint32_t adLength) const
{
    FileEntryHead h{};
    FillCommon(h, informationLength, eaLength, adLength);
    PutRecord(buffer, 0, h);
}

// Without this the streams of one entry would be counted in the next one built with the same
// object.
void ExtendedFileEntryBuilder::Reset()
{
    FileEntryBuilder::Reset();
    streamBytes_ = 0;
    streamDirectory_ = {};
    hasStreamDirectory_ = false;
}

// Call it after SetLinkCount, which would overwrite the added link, and once the stream
// directory's ICB address is known, since the address is copied here. A second call without Reset
// counts streams and link again.
void ExtendedFileEntryBuilder::SetStreamDirectory(const FSObject* streamDirectory)
{
    const UDFBuildAttribs* attribs = streamDirectory != nullptr ? GetBuildAttribs(streamDirectory) : nullptr;
    if (attribs == nullptr)
        return;
    if (const Directory* directory = streamDirectory->AsDirectory())
        for (const FSObject* stream : *directory)
            streamBytes_ += stream->GetSize();
    streamDirectory_ = attribs->icb;
    hasStreamDirectory_ = true;
    ++linkCount_;
}

void ExtendedFileEntryBuilder::PutHead(std::uint8_t* buffer, std::uint64_t informationLength, std::uint32_t eaLength,
                                       std::uint32_t adLength) const
{
    ExtendedFileEntryHead h{};
    FillCommon(h, informationLength, eaLength, adLength);
    // 1000 bytes of data with streams of 200 and 300 bytes give an object size of 1500, while the
    // information length stays 1000.
    h.objectSize = informationLength + streamBytes_;
    h.creationTime = UDFTimestamp::FromTime(times_.creation);
    // Without a stream directory the ICB stays all zero, and its length of 0 says that there is
    // none.
    if (hasStreamDirectory_) {
        h.streamDirectoryIcb.length = kBlockSize;
        h.streamDirectoryIcb.location.block = streamDirectory_.block;
        h.streamDirectoryIcb.location.partition = streamDirectory_.partition;
    }
    PutRecord(buffer, 0, h);
}

std::unique_ptr<FileEntryBuilder> CreateFileEntryBuilder(std::uint16_t revision, std::uint16_t defaultIcbFlags,
                                                         const KString& implementationId)
{
    // Revision 0x0150 gets a plain file entry, 0x0200 and above an extended one.
    if (revision < 0x0200)
        return std::make_unique<FileEntryBuilder>(revision, defaultIcbFlags, implementationId);
    return std::make_unique<ExtendedFileEntryBuilder>(revision, defaultIcbFlags, implementationId);
}

}  // namespace FileSys::UDFLib
