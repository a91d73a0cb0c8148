/*
 * Turns raw device replies into fixed text fields and names, and combines write-mode flags.
 * SetIdentity fills the three INQUIRY fields that ToText and DisplayName later print, so each
 * field must be zero-terminated whatever the length of the reply.
 */
#include "devices/recorder/DeviceRecords.h"

#include "formats/mmc/InquiryData.h"

#include <algorithm>
#include <cstring>

namespace DrvLib {

namespace {

// Copies INQUIRY bytes [from, from + count) into a zero-terminated field;
// bytes past the reply stay zero.
void CopyInquiryField(char* field, const uint8_t* inquiry, size_t length, size_t from, size_t count)
{
    // The field must hold count + 1 bytes, the last for the terminator.
    std::memset(field, 0, count + 1);
    if (inquiry == nullptr || length <= from)
        return;
    // A 20-byte reply gives a 16-byte field starting at 16 only min(16, 20 - 16) = 4 bytes.
    std::memcpy(field, inquiry + from, std::min(count, length - from));
}

}  // namespace

void DeviceInfo::SetIdentity(const uint8_t* inquiry, size_t length)
{
    CopyInquiryField(vendor, inquiry, length, InquiryData::kVendor, InquiryData::kVendorSize);
    CopyInquiryField(product, inquiry, length, InquiryData::kProduct, InquiryData::kProductSize);
    CopyInquiryField(revision, inquiry, length, InquiryData::kRevision, InquiryData::kRevisionSize);
}

KString DeviceInfo::ToText() const
{
    return path + KString::FromFormat(" [%d:%d:%d] %s %s %s", adapter, target, lun, vendor, product, revision);
}

KString DeviceInfo::DisplayName() const
{
    KString name = path + KString::FromFormat(" %s %s", vendor, product);
    name.Trim();
    return name;
}

void CopyToField(char* field, size_t fieldSize, const char* text)
{
    if (fieldSize == 0)
        return;
    // A null text counts as empty. "ABCDEF" in a field of 5 is cut to "ABCD" plus the zero; bytes
    // after the terminator keep their old values.
    const size_t n = text == nullptr ? 0 : std::min(std::strlen(text), fieldSize - 1);
    if (n != 0)
        std::memcpy(field, text, n);
    field[n] = 0;
}

void DeviceFeatureSet::ClearAll() { std::fill(std::begin(flags), std::end(flags), 0); }

void DeviceFeatureSet::SetAll() { std::fill(std::begin(flags), std::end(flags), 1); }

void DeviceFeatureSet::Intersect(const DeviceFeatureSet& other)
{
    // Any non-zero flag counts as set, and the result is brought to exactly 0 or 1.
    for (int i = 0; i < kCount; ++i)
        flags[i] = (flags[i] != 0 && other.flags[i] != 0) ? 1 : 0;
}

}  // namespace DrvLib
