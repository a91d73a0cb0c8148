/*
 * Cuts a received reply to its declared length at construction and reads descriptors only within
 * that cut; the builder appends descriptors behind a header whose length field Bytes fills in.
 */
#include "formats/mmc/TocReply.h"

#include "foundation/ByteOrder.h"

namespace DrvLib {

// The length does not count its own two bytes: a declared 18 keeps 20, the header and two
// descriptors.
TocReply::TocReply(const ReplyView& received) : toc_(received.Sub(0, size_t{2} + received.Get16(kDataLength))) {}

std::vector<TocDescriptor> TocReply::Descriptors() const
{
    std::vector<TocDescriptor> descriptors;
    // A descriptor cut short at the end is dropped.
    for (size_t at = kHeaderSize; toc_.Has(at, kDescriptorSize); at += kDescriptorSize) {
        TocDescriptor d;
        d.control = toc_.Get8(at + kAdrControl) & 0x0F;
        d.track = toc_.Get8(at + kTrack);
        d.address = toc_.Get32(at + kAddress);
        descriptors.push_back(d);
    }
    return descriptors;
}

TocBuilder::TocBuilder(uint8_t first, uint8_t last) : bytes_(TocReply::kHeaderSize, 0)
{
    bytes_[TocReply::kFirst] = first;
    bytes_[TocReply::kLast] = last;
}

void TocBuilder::Add(uint8_t adrControl, uint8_t track, uint32_t address)
{
    const size_t at = bytes_.size();
    bytes_.resize(at + TocReply::kDescriptorSize, 0);
    bytes_[at + TocReply::kAdrControl] = adrControl;
    bytes_[at + TocReply::kTrack] = track;
    StoreBE32(&bytes_[at + TocReply::kAddress], address);
}

const std::vector<uint8_t>& TocBuilder::Bytes()
{
    // Set anew on each call, so Add may follow Bytes.
    StoreBE16(&bytes_[TocReply::kDataLength], static_cast<uint16_t>(bytes_.size() - 2));
    return bytes_;
}

}  // namespace DrvLib
