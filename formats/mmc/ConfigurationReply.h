// The reply of GET CONFIGURATION (MMC-6 6.6.2): an 8-byte feature header,
// then feature descriptors (5.2.2), read through views bounded by the bytes
// that came back, the data length and each descriptor's additional length.
#pragma once

#include "formats/mmc/ReplyView.h"

#include <cstddef>
#include <cstdint>

namespace DrvLib {

class ConfigurationReply {
public:
    // Feature header.
    static constexpr size_t kDataLength = 0;      // 0-3: the bytes after this field
    static constexpr size_t kCurrentProfile = 6;  // 6-7
    static constexpr size_t kHeaderSize = 8;
    // Feature descriptor.
    static constexpr size_t kFeatureCode = 0;       // 0-1
    static constexpr size_t kFeatureFlags = 2;      // version 5-2, persistent 1, current 0
    static constexpr size_t kAdditionalLength = 3;  // the bytes after byte 3
    static constexpr size_t kFeatureData = 4;
    // Profile descriptors, the data of feature 0000h (5.3.1): profile 0-1,
    // byte 2 bit 0 current.
    static constexpr size_t kProfileDescriptorSize = 4;

    explicit ConfigurationReply(const ReplyView& received) : received_(received) {}

    uint32_t DataLength() const { return received_.Get32(kDataLength); }
    bool HasCurrentProfile() const { return received_.Has(kCurrentProfile, 2); }
    uint16_t CurrentProfile() const { return received_.Get16(kCurrentProfile); }
    // A descriptor follows the header: its code came back.
    bool HasFeature() const { return DataLength() > 4 && received_.Has(kHeaderSize, 2); }
    uint16_t FeatureCode() const { return received_.Get16(kHeaderSize + kFeatureCode); }
    // The first descriptor, cut to the data length and its own length.
    ReplyView Feature() const;

    static bool IsCurrent(const ReplyView& feature) { return feature.Bit(kFeatureFlags, 0); }
    // Profile n of the profile list (feature 0000h), 0 past its end.
    static size_t ProfileCount(const ReplyView& feature);
    static uint16_t Profile(const ReplyView& feature, size_t n)
    {
        return feature.Get16(kFeatureData + kProfileDescriptorSize * n);
    }

private:
    ReplyView received_;
};

}  // namespace DrvLib
