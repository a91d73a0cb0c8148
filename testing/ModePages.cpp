// ModePages: MODE SENSE / MODE SELECT of pages 01h, 05h, 2Ah (and 2Dh).
#include "testing/ModePages.h"

#include "testing/EmulatedMedium.h"

#include <cstring>

namespace Testing {

namespace {

// Content of page 05h after Reset, also returned by MODE SENSE for the default values. Byte 1
// counts what follows the two header bytes: 56 - 2 = 54 (36h). Bytes not set here are zero, so the
// valid bits of MCN and ISRC start clear.
constexpr std::array<uint8_t, ModePages::kWritePageSize> kDefaultWrite = [] {
    std::array<uint8_t, ModePages::kWritePageSize> p{};
    p[0] = 0x05;
    p[1] = ModePages::kWritePageSize - 2;
    p[2] = 0x01;  // track at once
    p[3] = 0x04;  // data track, no multi-session
    p[4] = 0x08;  // Mode 1, 2048 bytes
    p[14] = 0x00;
    p[15] = 0x96;  // audio pause 150
    return p;
}();

// Same layout for page 01h: the code, then length 0Ah for the ten bytes behind it.
constexpr std::array<uint8_t, ModePages::kErrorPageSize> kDefaultError = {0x01, 0x0A, 0x00, 0x10, 0, 0,
                                                                          0,    0,    0x01, 0,    0, 0};

// Bytes of page 05h that MODE SELECT may change.
constexpr std::array<uint8_t, ModePages::kWritePageSize> kWriteChangeable = [] {
    // A set bit may be changed. SelectWritePage merges the host's page through this mask, and MODE
    // SENSE returns it as the changeable values. Bits left clear, such as the upper half of byte 4
    // or the whole of byte 6, keep what is stored.
    std::array<uint8_t, ModePages::kWritePageSize> p{};
    p[2] = 0x7F;
    p[3] = 0xFF;
    p[4] = 0x0F;
    p[5] = 0xFF;
    p[7] = 0x3F;
    p[8] = 0xFF;
    // Bytes 48 to 55 are left out, so a page of 52 bytes can still carry every changeable byte.
    for (size_t i = 10; i < 48; ++i)
        p[i] = 0xFF;
    return p;
}();

}  // namespace

uint32_t DataBlockSize(uint8_t dataBlockType)
{
    switch (dataBlockType) {
    case 0:
        return 2352;
    case 1:
        return 2368;
    // Both types hold the 2352 bytes of a raw sector and 96 bytes of sub-channel data.
    case 2:
    case 3:
        return 2448;
    case 8:
    case 10:
        return 2048;
    case 9:
        return 2336;
    case 11:
        return 2056;
    case 12:
        return 2324;
    case 13:
        return 2332;
    // Types 4 to 7, 14 and 15 end here; a transfer length computed from them becomes zero.
    default:
        return 0;
    }
}

ModePages::ModePages() { Reset(); }

void ModePages::Reset()
{
    // Only the two pages that MODE SELECT writes have stored state; 2Ah and 2Dh are built anew for
    // each MODE SENSE.
    write_ = kDefaultWrite;
    error_ = kDefaultError;
}

std::string ModePages::GetMcn() const
{
    // Bit 7 of byte 16 is the valid bit. The 13 characters behind it are taken by count, so a zero
    // byte does not end them.
    if (!(write_[16] & 0x80))
        return {};
    return std::string(reinterpret_cast<const char*>(&write_[17]), 13);
}

std::string ModePages::GetIsrc() const
{
    // Same layout as the MCN: valid bit in byte 32, 12 characters in bytes 33 to 44.
    if (!(write_[32] & 0x80))
        return {};
    return std::string(reinterpret_cast<const char*>(&write_[33]), 12);
}

void ModePages::AppendCapabilities(uint8_t pageControl, const DriveModel& model, const SpeedTable& speeds,
                                   ReplyBuffer& out) const
{
    const std::vector<uint16_t>& writeSpeeds = SpeedTable::WriteSpeeds(speeds.GetFamily());
    const size_t base = out.Size();
    // 32 fixed bytes and a 4-byte descriptor for each write speed of the family: six speeds give
    // 32 + 24 = 56 bytes and a length byte of 54.
    const size_t length = 32 + 4 * writeSpeeds.size();
    out.At(base, length);
    out.Set8(base, 0x2A);
    out.Set8(base + 1, length - 2);
    if (pageControl == 1)
        return;  // nothing changeable
    auto has = [&model](MediumKind k) { return model.Supports(k); };
    uint8_t* p = out.Data() + base;
    // Byte 2 tells what the drive reads, byte 3 what it writes. Both ask Supports(), so the kinds
    // agree except for DVD-ROM, which appears in byte 2 alone.
    p[2] = static_cast<uint8_t>((has(MediumKind::CdR) ? 0x01 : 0) | (has(MediumKind::CdRw) ? 0x02 : 0) | 0x04 |
                                (has(MediumKind::DvdRom) ? 0x08 : 0) | (has(MediumKind::DvdR) ? 0x10 : 0) |
                                (has(MediumKind::DvdRam) ? 0x20 : 0));
    p[3] = static_cast<uint8_t>((has(MediumKind::CdR) ? 0x01 : 0) | (has(MediumKind::CdRw) ? 0x02 : 0) |
                                (model.testWrite ? 0x04 : 0) | (has(MediumKind::DvdR) ? 0x10 : 0) |
                                (has(MediumKind::DvdRam) ? 0x20 : 0));
    p[4] = static_cast<uint8_t>(0x71 | (model.bufferUnderrunProtection ? 0x80 : 0));  // audio, form 1/2, multi-session
    p[5] = 0x3F;  // CD-DA, accurate, R-W, deinterleaved, C2, ISRC
    p[6] = 0x29;  // tray, eject, lock
    p[7] = 0x03;
    StoreBE16(p + 8, speeds.GetMaxRead());
    StoreBE16(p + 10, 256);
    // Counted in units of 1024 bytes: a buffer of 2 MiB is stored as 2048.
    StoreBE16(p + 12, model.bufferBytes / 1024);
    StoreBE16(p + 14, speeds.GetCurrentRead());
    StoreBE16(p + 18, speeds.GetMaxWrite());
    StoreBE16(p + 20, speeds.GetCurrentWrite());
    StoreBE16(p + 22, 1);
    // Repeats bytes 20 and 21. A host may read either place, so the two must stay equal.
    StoreBE16(p + 28, speeds.GetCurrentWrite());
    StoreBE16(p + 30, static_cast<uint32_t>(writeSpeeds.size()));
    // The speed sits in the last two bytes of its descriptor. With three speeds, table entry 2
    // goes to byte 34, entry 1 to byte 38 and entry 0 to byte 42, which relies on the table being
    // in ascending order.
    for (size_t i = 0; i < writeSpeeds.size(); ++i)  // fastest first
        StoreBE16(p + 32 + 4 * i + 2, writeSpeeds[writeSpeeds.size() - 1 - i]);
}

MmcResult ModePages::Sense(uint8_t pageCode, uint8_t pageControl, const DriveModel& model, const SpeedTable& speeds,
                           ReplyBuffer& out) const
{
    // MODE SELECT changes the current values and nothing else, so there are no saved ones to
    // return.
    if (pageControl == 3)
        return Sense::kSavingNotSupported;
    // Room for the header. Its length field has to wait until the last page is appended.
    out.At(0, 8);
    auto appendPage = [&](const uint8_t* current, const uint8_t* defaults, const uint8_t* changeable, size_t n) {
        const uint8_t* source = pageControl == 0 ? current : pageControl == 2 ? defaults : changeable;
        out.Append(source, n);
        // The masks hold zero in bytes 0 and 1, but a host finds its way through the pages by code
        // and length, so these two come from the current page.
        if (pageControl == 1) {
            out.Data()[out.Size() - n] = current[0];
            out.Data()[out.Size() - n + 1] = current[1];
        }
    };
    static constexpr std::array<uint8_t, kErrorPageSize> kErrorChangeable = {0, 0, 0xFF, 0xFF, 0, 0,
                                                                             0, 0, 0xFF, 0,    0, 0};
    // 3Fh asks for all pages; they follow in ascending order of their codes.
    bool all = pageCode == 0x3F;
    bool found = false;
    if (all || pageCode == 0x01) {
        appendPage(error_.data(), kDefaultError.data(), kErrorChangeable.data(), kErrorPageSize);
        found = true;
    }
    if (all || pageCode == 0x05) {
        appendPage(write_.data(), kDefaultWrite.data(), kWriteChangeable.data(), kWritePageSize);
        found = true;
    }
    if (all || pageCode == 0x2A) {
        AppendCapabilities(pageControl, model, speeds, out);
        found = true;
    }
    if (model.modePage2D && (all || pageCode == 0x2D)) {
        const uint8_t page[8] = {0x2D, 0x06, 0, 0, 0, 0, 0, 0};
        out.Append(page, sizeof page);
        found = true;
    }
    // Also reached for page 2Dh on a model without it. The header is already in out by now, so a
    // caller must send the reply on success only.
    if (!found)
        return Sense::kInvalidFieldInCdb;
    // The field does not count its own two bytes: page 05h alone makes 8 + 56 = 64 bytes and the
    // value 62.
    out.Set16(0, static_cast<uint32_t>(out.Size() - 2));
    return std::nullopt;
}

MmcResult ModePages::Select(const uint8_t* list, size_t length, const DriveModel& model, const EmulatedMedium* medium)
{
    // Tested before the list is touched, so a null list with length 0 ends here.
    if (length < 8)
        return Sense::kParameterListLength;
    // With one descriptor of 8 bytes the first page starts at offset 16.
    size_t offset = 8 + LoadBE16(list + 6);  // block descriptors are skipped
    if (offset > length)
        return Sense::kParameterListLength;
    // Pages are stored as they are met: when a later one is refused, the earlier ones stay
    // changed. A list with a header and no page is accepted and changes nothing.
    while (offset + 2 <= length) {
        const uint8_t* page = list + offset;
        size_t pageLength = static_cast<size_t>(page[1]) + 2;
        if (offset + pageLength > length)
            return Sense::kParameterListLength;
        switch (page[0] & 0x3F) {
        case 0x01:
            if (pageLength < kErrorPageSize)
                return Sense::kInvalidFieldInParameters;
            std::memcpy(error_.data() + 2, page + 2, kErrorPageSize - 2);
            break;
        case 0x05:
            if (MmcResult r = SelectWritePage(page, pageLength, model, medium))
                return r;
            break;
        default:
            return Sense::kInvalidFieldInParameters;
        }
        offset += pageLength;
    }
    return std::nullopt;
}

MmcResult ModePages::SelectWritePage(const uint8_t* page, size_t length, const DriveModel& model,
                                     const EmulatedMedium* medium)
{
    // All checks come before the merge at the end, so a refused page leaves write_ as it was.
    if (length < 52)
        return Sense::kInvalidFieldInParameters;
    const uint8_t writeType = page[2] & 0x0F;
    const uint8_t blockType = page[4] & 0x0F;
    const bool test = (page[2] & 0x10) != 0;
    const uint8_t multi = page[3] >> 6;
    // Without a medium the CD rules apply. ModeSelect also passes null while the tray is open.
    const bool cd = !medium || medium->IsCd();
    // Write type 4 passes this test; a CD refuses it in the switch below, other media take it with
    // block type 8.
    if (writeType > 4 || multi == 2)
        return Sense::kInvalidFieldInParameters;
    if (cd) {
        bool ok = false;
        switch (writeType) {
        case 0:
        case 1:
            ok = blockType == 0 || (blockType >= 8 && blockType <= 13);
            break;
        case 2:
            ok = blockType == 0 || blockType == 8 || blockType == 9 || blockType == 10;
            break;
        case 3:
            // One bit of the model stands for each raw block type: a value of 0Ah allows types 1
            // and 3.
            ok = blockType <= 3 && (model.rawBlockTypes & (1u << blockType));
            break;
        default:
            ok = false;
            break;
        }
        if (!ok)
            return Sense::kInvalidFieldInParameters;
    } else {
        // Media other than CD take plain 2048-byte blocks and have no raw writing.
        if (writeType == 3 || blockType != 8)
            return Sense::kInvalidFieldInParameters;
    }
    // A test write needs a model that can do it and, when a medium is present, a CD or one of the
    // three DVD-R and DVD-RW kinds named here.
    if (test && (!model.testWrite ||
                 (medium && !medium->IsCd() && medium->GetKind() != MediumKind::DvdR &&
                  medium->GetKind() != MediumKind::DvdRwSequential && medium->GetKind() != MediumKind::DvdRDualLayer)))
        return Sense::kInvalidFieldInParameters;
    // Stored bits survive outside the mask, host bits win inside it: byte 2 with mask 7Fh, stored
    // 01h and sent C2h becomes 42h. A page shorter than 56 bytes leaves the bytes it lacks
    // unchanged.
    for (size_t i = 2; i < kWritePageSize && i < length; ++i)
        write_[i] = static_cast<uint8_t>((write_[i] & ~kWriteChangeable[i]) | (page[i] & kWriteChangeable[i]));
    return std::nullopt;
}

}  // namespace Testing
