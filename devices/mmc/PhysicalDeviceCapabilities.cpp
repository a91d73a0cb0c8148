// What a drive is and can do: medium type from the current profile, the
// capability set from mode page 2Ah and features, write modes, extended
// identity (MMC-6 5.2, 5.3, 7.3).
#include "devices/mmc/MmcProfiles.h"
#include "devices/mmc/PhysicalDevice.h"
#include "devices/recorder/SenseCode.h"
#include "formats/mmc/ConfigurationReply.h"

#include <cstring>
#include <ctime>

namespace DrvLib {

namespace {

using namespace Capability;

// As a byte offset, 0xFF is a marker and is never read from the descriptor: the test for it comes
// first and skips the bit mask.
constexpr uint8_t kPresent = 0xFF;  // a FeatureBit that needs only the feature

// One answer a feature descriptor can give. Aggregate initialization fills the unused slots of
// FeatureRule::bits with zeros, so caps == 0 marks an empty slot.
struct FeatureBit {
    uint8_t byte;     // descriptor byte (byte 0 = feature code), or kPresent
    uint8_t bitMask;  // any of these bits
    uint64_t caps;
};

// One feature the capability set reads: asked only when the requested mask
// has one of askMask's bits.
struct FeatureRule {
    uint16_t feature;
    // Allocation length for the whole reply: the 8-byte configuration header plus the descriptor.
    // The offsets in bits count from the descriptor, so 16 leaves 8 descriptor bytes and 40 leaves
    // 32, enough for byte 25.
    uint32_t bufferSize;
    // May be wider than the caps asked for, since one reply answers several of them. Surplus bits
    // are cut off at the end of GetCapabilities.
    uint64_t askMask;
    FeatureBit bits[3];
};

// Results are ORed together, so the order of the rows does not matter. Each row costs a command to
// the drive when its askMask matches, which is why rows are skipped when nobody asks.
constexpr FeatureRule kFeatureRules[] = {
        {0x002A, 16, 0x030000C0, {{kPresent, 0, kReadDVDPlusRWPlusR}, {4, 0x01, kWriteDVDPlusRWPlusR}}},
        {0x003B, 16, 0x2800 * kHigh, {{kPresent, 0, kReadDVDPlusRDL}, {4, 0x01, kWriteDVDPlusRDL}}},
        {0x003A, 16, 0x5000 * kHigh, {{kPresent, 0, kReadDVDPlusRWDL}, {4, 0x01, kWriteDVDPlusRWDL}}},
        {0x001F, 16, kReadDVDRDL, {{6, 0x01, kReadDVDRDL}}},
        {0x0027, 16, kWriteCDRWCAV | kCDRWCAVWrite, {{kPresent, 0, kWriteCDRWCAV | kCDRWCAVWrite}}},
        {0x0040, 40, 0x1C00, {{17, 0x02, kReadBDR}, {9, 0x06, kReadBDRE}, {25, 0x02, kReadBDROM}}},
        {0x0041, 32, 0x30000000, {{17, 0x02, kWriteBDR}, {9, 0x06, kWriteBDRE}}},
        {0x0050, 16, 0xE000, {{4, 0x01, kReadHDDVDR}, {6, 0x01, kReadHDDVDRAM}, {kPresent, 0, kReadHDDVDROM}}},
        {0x0051, 16, 0xC0000000, {{4, 0x01, kWriteHDDVDR}, {6, 0x01, kWriteHDDVDRAM}}},
        {0x0028,
         16,
         kReadMountRainier | kWriteMountRainier,
         {{kPresent, 0, kReadMountRainier}, {4, 0x01, kWriteMountRainier}}},
        {0x0101, 16, kSmart, {{kPresent, 0, kSmart}}},
        {0x0107, 16, kRealTimeStreaming, {{kPresent, 0, kRealTimeStreaming}}},
        {0x010B, 16, kDiscControlBlocks, {{kPresent, 0, kDiscControlBlocks}}},
        {0x0024, 16, kDefectManagement, {{kPresent, 0, kDefectManagement}}},
        {0x0033, 32, kLayerJumpRecording, {{kPresent, 0, kLayerJumpRecording}}},
};

// Mode page 2Ah bits (MMC-3 5.5.10): read and write capability bytes 2-4.
struct PageBit {
    size_t byte;
    uint8_t bitMask;
    uint64_t caps;
};

constexpr size_t kPageRead = CapabilitiesRecord::kReadCapabilities;
constexpr size_t kPageWrite = CapabilitiesRecord::kWriteCapabilities;
constexpr size_t kPageFeatures = CapabilitiesRecord::kFeatures;
// The bits all come from one page read, so they are gathered without looking at the requested
// mask.
constexpr PageBit kPageBits[] = {{kPageRead, 0x01, kReadCDR},
                                 {kPageRead, 0x02, kReadCDRW},
                                 {kPageRead, 0x08, kReadDVDROM},
                                 {kPageRead, 0x10, kReadDVDR},
                                 {kPageRead, 0x20, kReadDVDRAM},
                                 {kPageWrite, 0x01, kWriteCDR},
                                 {kPageWrite, 0x02, kWriteCDRW},
                                 {kPageWrite, 0x10, kWriteDVDR},
                                 {kPageWrite, 0x20, kWriteDVDRAM},
                                 {kPageWrite, 0x04, kTestWrite},
                                 {kPageFeatures, 0x80, kUnderrunProtection},
                                 {kPageFeatures, 0x40, kMultiSession}};

// Indexed directly by LoadingMechanism(), so the reserved codes need entries too; dropping one
// would shift the names behind it.
constexpr const char* kLoadingMechanisms[8] = {"Caddy",
                                               "Tray",
                                               "Pop-up",
                                               "Reserved1",
                                               "Changer with individually changeable discs",
                                               "Changer using a Magazine mechanism",
                                               "Reserved2",
                                               "Reserved3"};

// Indexed by the physical interface standard of the Core feature. GetDeviceInfoEx checks the index
// against a literal 9, which has to change together with this array.
constexpr const char* kPhysicalInterfaces[9] = {"Unspecified",    "SCSI",         "ATAPI",
                                                "IEEE 1394-1995", "IEEE 1394a",   "Fiber Channel",
                                                "IEEE 1394b",     "Serial ATAPI", "USB"};

// Room for the 8-byte header, the 4-byte feature header and 256 bytes of profiles. The additional
// length is a single byte, so 255 is the most a drive can announce.
constexpr uint32_t kProfileListSize = 268;

// Two decimal digits, or -1.
int TwoDigits(const ReplyView& v, size_t at)
{
    const uint8_t hi = v.Get8(at), lo = v.Get8(at + 1);
    // Anything but two ASCII digits gives -1, which the callers' range checks reject; blanks or
    // zero bytes in a date therefore never turn into a number.
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9')
        return -1;
    // '0' and '4' give 0 * 10 + 4 = 4.
    return (hi - '0') * 10 + (lo - '0');
}

}  // namespace

bool PhysicalDevice::GetFeature(uint16_t feature, CommandBuffer* buffer)
{
    if (!GetConfiguration(2, feature, buffer)) {
        LogFailure("GetFeature", "GetConfiguration failure");
        return false;
    }
    // The view ends at the bytes really moved, so the zero fill behind a short reply is not taken
    // for part of it.
    const ConfigurationReply reply(ReplyView(buffer->data, buffer->transferred));
    if (!reply.HasFeature()) {
        LogFailure("GetFeature", KString::FromFormat("no feature %04X", feature), LogLevel::Hidden);
        return false;
    }
    // A drive may answer with some other feature. Accepting it would make callers test their bits
    // in the wrong descriptor, so this is a real failure and keeps the default warning level.
    if (reply.FeatureCode() != feature) {
        LogFailure("GetFeature", KString::FromFormat("invalid feature code. %04X expected, but %04X found.", feature,
                                                     reply.FeatureCode()));
        return false;
    }
    return true;
}

// On success the descriptor points into storage: it holds only while storage lives and is not used
// for another read. On failure the descriptor is left as it was.
bool PhysicalDevice::ReadFeature(uint16_t feature, uint32_t bufferSize, std::vector<uint8_t>& storage,
                                 ReplyView* descriptor)
{
    // Clears what an earlier feature left when the caller reuses the vector.
    storage.assign(bufferSize, 0);
    CommandBuffer buffer(storage.data(), bufferSize);
    if (!GetFeature(feature, &buffer))
        return false;
    *descriptor = ConfigurationReply(ReplyView(storage.data(), buffer.transferred)).Feature();
    return true;
}

// Asks the drive on every call; nothing is cached. A failed command and a drive without a current
// profile both give kUnknown, so callers cannot tell them apart.
MediumType PhysicalDevice::GetMediumType()
{
    std::vector<uint8_t> reply(kProfileListSize, 0);
    CommandBuffer buffer(reply.data(), kProfileListSize);
    if (!GetFeature(0x0000, &buffer))
        return MediumType(MediumType::kUnknown);
    // The current profile is a field of the reply header, not an entry of the profile list that
    // follows it.
    const ConfigurationReply view(ReplyView(reply.data(), buffer.transferred));
    if (!view.HasCurrentProfile())
        return MediumType(MediumType::kUnknown);
    return ProfileToMediumType(view.CurrentProfile());
}

bool PhysicalDevice::IsPOWFeatureCurrent()
{
    std::vector<uint8_t> storage;
    ReplyView feature;
    if (!ReadFeature(0x0038, 16, storage, &feature))
        return false;
    // Being listed is not enough: a drive can list a feature that is not active for the loaded
    // medium. A failed read also counts as not current.
    return ConfigurationReply::IsCurrent(feature);
}

bool PhysicalDevice::GetCDDVDCapabilities(uint8_t* record)
{
    if (record == nullptr) {
        LogFailure("GetCDDVDCapabilities", "no record");
        return false;
    }
    // The reply lands directly in the caller's record, which must hold kCapabilitiesRecordSize
    // bytes. Drives return pages of different lengths, and fields a short page lacks stay zero.
    std::memset(record, 0, kCapabilitiesRecordSize);
    CommandBuffer buffer(record, kCapabilitiesRecordSize);
    if (!ModeSense10(0x2A, false, &buffer)) {
        LogFailure("GetCDDVDCapabilities", "error reading 2A page");
        return false;
    }
    // The page code is the low six bits; bit 7 is the PS flag. A first byte of AAh gives AAh & 3Fh
    // = 2Ah and passes.
    if ((record[CapabilitiesRecord::kPageOffset + ModeHeader::kPageCode] & 0x3F) != CapabilitiesRecord::kCode) {
        LogFailure("GetCDDVDCapabilities", "invalid page code");
        return false;
    }
    // Done last and in place, so only an accepted page is converted; after a failure the record
    // must not be used.
    CapabilitiesRecord::FromWire(record);
    return true;
}

bool PhysicalDevice::GetCapabilities(uint64_t* capabilities, uint64_t requestedMask)
{
    if (capabilities == nullptr) {
        LogFailure("GetCapabilities", "no result");
        return false;
    }
    *capabilities = 0;
    std::vector<uint8_t> profiles(kProfileListSize, 0);
    CommandBuffer profileBuffer(profiles.data(), kProfileListSize);
    bool haveProfiles = false;
    // Up to five tries without a pause, stopping at the first success. The list is required even
    // when the mask asks for none of the profile bits.
    for (int attempt = 0; attempt < 5 && !haveProfiles; ++attempt)
        haveProfiles = GetFeature(0x0000, &profileBuffer);
    if (!haveProfiles) {
        LogFailure("GetCapabilities", "error reading profile list");
        return false;
    }
    CapabilitiesRecord record;
    if (!GetCDDVDCapabilities(record.raw)) {
        LogFailure("GetCapabilities", "error reading capabilities page");
        return false;
    }
    // Collects everything seen, asked for or not; the mask is applied once at the end.
    uint64_t found = 0;
    for (const PageBit& p : kPageBits)
        if (record.PageByte(p.byte) & p.bitMask)
            found |= p.caps;

    // Profile list (feature 0000h): as many profiles as its additional length holds.
    if (requestedMask & (kWriteDVDRDL | kReadDVDRDL)) {
        const ReplyView list = ConfigurationReply(ReplyView(profiles.data(), profileBuffer.transferred)).Feature();
        for (size_t n = 0; n < ConfigurationReply::ProfileCount(list); ++n) {
            const uint16_t profile = ConfigurationReply::Profile(list, n);
            // DVD-R Dual Layer, sequential and layer jump recording. Either one proves both
            // reading and writing, whereas feature 001Fh in the table can add reading alone.
            if (profile == 0x0015 || profile == 0x0016)
                found |= kWriteDVDRDL | kReadDVDRDL;
        }
    }
    // Shared by all rules, so each descriptor is valid only within its own pass of the loop.
    std::vector<uint8_t> storage;
    for (const FeatureRule& rule : kFeatureRules) {
        if ((requestedMask & rule.askMask) == 0)
            continue;
        ReplyView feature;
        // A missing feature only leaves its bits clear; it does not fail the query.
        if (!ReadFeature(rule.feature, rule.bufferSize, storage, &feature))
            continue;
        for (const FeatureBit& bit : rule.bits) {
            if (bit.caps == 0)
                continue;
            // For feature 002Ah, byte 4 = 01h sets both the read and the write bits, while 00h
            // sets only the read bits, because the feature itself is present.
            if (bit.byte == kPresent || (feature.Get8(bit.byte) & bit.bitMask) != 0)
                found |= bit.caps;
        }
    }
    *capabilities = found & requestedMask;
    // A zero bit outside the requested mask means "not asked", not "not supported".
    return true;
}

// The raw and packet write modes come from the CD Track at Once (002Dh) and
// CD Mastering (002Eh) features (MMC-6 5.3.17, 5.3.18) when the drive has
// them, so that a capability query changes nothing on the drive.
bool PhysicalDevice::GetWriteModes(DeviceFeatureSet* modes)
{
    if (modes == nullptr)
        return false;
    // Flags whose feature turns out to be missing are not touched below and rely on this.
    modes->ClearAll();
    std::vector<uint8_t> storage;
    ReplyView f;
    if (ReadFeature(0x001E, 16, storage, &f))
        modes->Set(DeviceFeatureSet::kCDTextReadable, f.Bit(4, 0));
    // Two vectors, because both descriptors are read together further down; with one, the second
    // read would overwrite the first.
    std::vector<uint8_t> masteringStorage, taoStorage;
    ReplyView mastering, tao;
    const bool haveMastering = ReadFeature(0x002E, 16, masteringStorage, &mastering);
    if (haveMastering)
        modes->Set(DeviceFeatureSet::kRWSubchannelSAO, mastering.Bit(4, 0));
    const bool haveTao = ReadFeature(0x002D, 16, taoStorage, &tao);
    // One of the two features is enough to skip the probe. With only 002Dh present the raw flags
    // all become false, yet packet writing can still be set.
    if (haveMastering || haveTao) {
        const bool raw = haveMastering && mastering.Bit(4, 3);  // Raw
        const bool rawSubcode = raw && mastering.Bit(4, 0);     // R-W
        modes->Set(DeviceFeatureSet::kRaw2352, raw);
        modes->Set(DeviceFeatureSet::kRawPQ2368, raw);
        // Needs both features. Mastering byte 4 = 09h (Raw and R-W) with Track at Once byte 4 =
        // 08h sets the packed flag only; 18h there sets the raw one as well.
        modes->Set(DeviceFeatureSet::kRawPackedPW2448, rawSubcode && haveTao && tao.Bit(4, 3));  // R-W Pack
        modes->Set(DeviceFeatureSet::kRawRawPW2448, rawSubcode && haveTao && tao.Bit(4, 4));     // R-W Raw
        // Data Type Supported (bytes 6-7): bit n for data block type n; 8 is Mode 1.
        modes->Set(DeviceFeatureSet::kPacketWriting, haveTao && (tao.Get16(6) & (1u << 8)) != 0);
    } else {
        // The result is not passed on: if the drive's page cannot be read, the five flags stay
        // cleared and the query goes on.
        ProbeWriteModes(modes);
    }
    // Only whether the drive accepts the request counts. Eight bytes hold just the mode parameter
    // header, and the contents are not looked at.
    uint8_t page2D[8] = {};
    CommandBuffer page2DBuffer(page2D, sizeof(page2D));
    modes->Set(DeviceFeatureSet::kModePage2D, ModeSense10(0x2D, false, &page2DBuffer));
    modes->Set(DeviceFeatureSet::kFeatureFF33, ReadFeature(0xFF33, 12, storage, &f));
    if (ReadFeature(0x0040, 40, storage, &f)) {
        // Same descriptor bytes as the 0040h row of kFeatureRules but other bits: 04h of byte 17
        // where the row tests 02h, and 08h of byte 9 where it tests 06h.
        modes->Set(DeviceFeatureSet::kBDReadFlag1, f.Bit(17, 2));
        modes->Set(DeviceFeatureSet::kBDReadFlag2, f.Bit(9, 3));
    }
    if (ReadFeature(0x0041, 32, storage, &f)) {
        modes->Set(DeviceFeatureSet::kBDWriteFlag1, f.Bit(17, 2));
        modes->Set(DeviceFeatureSet::kBDWriteFlag2, f.Bit(9, 3));
    }
    return true;
}

// For drives without the CD writing features: offers each write type and
// data block type in the write parameters page (MMC-6 7.5.4) and keeps what
// the drive accepts, then puts the drive's own page back.
bool PhysicalDevice::ProbeWriteModes(DeviceFeatureSet* modes)
{
    WriteParametersPage kept;
    // Without the drive's own page there is nothing to restore afterwards, so no trial is sent.
    if (!GetWriteParams(kept.raw))
        return false;
    struct Trial {
        DeviceFeatureSet::Flag flag;
        uint8_t writeType;
        uint8_t blockType;
    };
    constexpr Trial kTrials[] = {
            {DeviceFeatureSet::kRaw2352, WriteParametersPage::kRaw, 0},
            {DeviceFeatureSet::kRawPQ2368, WriteParametersPage::kRaw, 1},
            {DeviceFeatureSet::kRawPackedPW2448, WriteParametersPage::kRaw, 2},
            {DeviceFeatureSet::kRawRawPW2448, WriteParametersPage::kRaw, 3},
            {DeviceFeatureSet::kPacketWriting, WriteParametersPage::kPacket, 8},
    };
    for (const Trial& t : kTrials) {
        // Each trial starts from the drive's own page, so only the write type and block type
        // differ from what it reported.
        WriteParametersPage page = kept;
        page.SetWriteType(t.writeType);
        page.SetDataBlockType(t.blockType);
        // The drive's acceptance of the MODE SELECT is the answer. An accepted trial stays in
        // force until the next one or the restore below.
        modes->Set(t.flag, SetWriteParams(page.raw));
    }
    // The return value tells whether the drive's own page is back in force, not whether any mode
    // was found.
    return SetWriteParams(kept.raw);
}

// Fills the record piece by piece. A piece the drive does not supply leaves its fields as the
// caller passed them, so the caller sets the defaults; only the last step can fail the call after
// the null check.
bool PhysicalDevice::GetDeviceInfoEx(DeviceInfoEx* info)
{
    if (info == nullptr) {
        LogFailure("GetDeviceInfoEx", "no record");
        return false;
    }
    CopyToField(info->vendorProduct, sizeof(info->vendorProduct),
                (KString(info_.vendor) + " " + KString(info_.product)).GetAnsi());
    CopyToField(info->revision, sizeof(info->revision), info_.revision);

    std::vector<uint8_t> storage;
    ReplyView f;
    if (ReadFeature(0x0001, 20, storage, &f)) {  // Core: physical interface standard
        const uint32_t standard = f.Get32(4);
        // Larger codes have no name in the table, and the field is left alone.
        if (standard < 9)
            CopyToField(info->physicalInterface, sizeof(info->physicalInterface), kPhysicalInterfaces[standard]);
    }
    // Byte 3 is the additional length, here the number of serial characters. The read must come
    // first, as f still shows the Core feature until it succeeds.
    if (ReadFeature(0x0108, 140, storage, &f) && f.Get8(3) != 0) {  // Drive Serial Number
        const ReplyView serial = f.Sub(4, f.Get8(3));
        // The serial has no terminating zero, so the length is given explicitly; Trim then removes
        // the padding.
        KString text(reinterpret_cast<const char*>(serial.Data()), static_cast<int>(serial.Size()));
        text.Trim();
        CopyToField(info->serialNumber, sizeof(info->serialNumber), text.GetAnsi());
    }
    CapabilitiesRecord record;
    if (GetCDDVDCapabilities(record.raw)) {
        info->volumeLevels = record.PageField(CapabilitiesRecord::kVolumeLevels);
        info->bufferSizeKB = record.PageField(CapabilitiesRecord::kBufferSize);
        CopyToField(info->loadingMechanism, sizeof(info->loadingMechanism),
                    kLoadingMechanisms[record.LoadingMechanism()]);
    }
    uint8_t rpc[8] = {};
    CommandBuffer rpcBuffer(rpc, sizeof(rpc));
    if (ReportKey(8, &rpcBuffer)) {  // RPC state (MMC-6 6.33.2.7)
        const ReplyView v(rpc, rpcBuffer.transferred);
        // Byte 4 packs the type code (bits 7-6), vendor resets (5-3) and user changes (2-0). For
        // 65h the type is 1, with 4 resets and 5 changes left.
        info->userChangesLeft = v.Get8(4) & 0x07;
        info->vendorResetsLeft = v.Get8(4) >> 3 & 0x07;
        int region = 0;
        if (v.Get8(4) > 63) {  // a region is set (type code 1 or more)
            // A clear bit marks the drive's region, bit 0 being region 1. FDh has bit 0 set and
            // bit 1 clear, so the loop stops at 2; FFh has no clear bit and gives 9.
            const uint8_t mask = v.Get8(5);
            region = 1;
            while (region <= 8 && (mask >> (region - 1) & 1))
                ++region;
        }
        // 0 means that no region has been set yet.
        info->driveRegion = region;
    }
    if (ReadFeature(0x010C, 28, storage, &f)) {  // Firmware Information: YYYYMMDDHHMISS
        const int century = TwoDigits(f, 4), year = TwoDigits(f, 6), month = TwoDigits(f, 8);
        const int day = TwoDigits(f, 10), hour = TwoDigits(f, 12), minute = TwoDigits(f, 14);
        const int second = TwoDigits(f, 16);
        // Rejects the -1 of TwoDigits in every field. Month and day get range checks as well,
        // since a zero there would make mktime step back into the previous month or day.
        if (century >= 0 && year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 &&
            minute >= 0 && second >= 0) {
            std::tm t = {};
            // tm_year counts from 1900: "2004" gives 20 * 100 + 4 - 1900 = 104.
            t.tm_year = century * 100 + year - 1900;
            t.tm_mon = month - 1;
            t.tm_mday = day;
            t.tm_hour = hour;
            t.tm_min = minute;
            t.tm_sec = second;
            // The stamp names no time zone and is read as local time; -1 lets mktime work out
            // whether daylight saving applied.
            t.tm_isdst = -1;
            const std::time_t when = std::mktime(&t);
            if (when != static_cast<std::time_t>(-1))
                info->firmwareDate = when;
        }
    }
    ErrorRecoveryPage recovery;
    // Decides the result of the whole call: on false the fields above are already filled in, and
    // only the retry count is missing.
    if (!GetErrorRecoveryParams(recovery.raw))
        return false;
    info->readRetryCount = recovery.ReadRetryCount();
    return true;
}

}  // namespace DrvLib
