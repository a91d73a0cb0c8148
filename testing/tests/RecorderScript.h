// RecorderScript: MMC command blocks for the emulated recorder's tests, so
// that each test reads as the sequence of commands a host would send.
#pragma once

#include "testing/EmulatedRecorder.h"
#include "testing/ScsiReply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Testing {

// Turns calls into MMC command blocks and runs them on the recorder it refers to, which must
// outlive it. Command helpers return the outcome unchecked, so a test can assert success or a
// refusal alike. Reply helpers that take a vector size and zero it first, so bytes the recorder
// leaves unwritten read as 0. NextWritable and SetWritePage build on the other helpers, and all
// disc state stays in the recorder.
class RecorderScript {
public:
    using Outcome = Platform::ScsiOutcome;
    static constexpr auto kIn = Platform::DataDirection::FromDevice;
    static constexpr auto kOut = Platform::DataDirection::ToDevice;

    explicit RecorderScript(EmulatedRecorder& recorder) : r_(recorder) {}

    Outcome TestUnitReady() { return r_.Execute({0x00, 0, 0, 0, 0, 0}); }

    Outcome RequestSense(std::vector<uint8_t>& out)
    {
        out.assign(18, 0);
        return r_.Execute({0x03, 0, 0, 0, 18, 0}, out.data(), 18, kIn);
    }

    Outcome Write10(int32_t lba, uint16_t count, const uint8_t* data, uint32_t bytesPerSector = 2048)
    {
        // Unsigned conversion keeps the bit pattern, so LBA -1 goes out as FF FF FF FF.
        const auto a = static_cast<uint32_t>(lba);
        // The block carries a count of sectors, while the transfer length is in bytes: 100 sectors
        // of 2048 make 204800.
        return r_.Execute({0x2A, 0, B(a, 24), B(a, 16), B(a, 8), B(a, 0), 0, B(count, 8), B(count, 0), 0},
                          const_cast<uint8_t*>(data), count * bytesPerSector, kOut, 120000);
    }

    // The caller must provide count * 2048 bytes at out; nothing is sized here.
    Outcome Read10(int32_t lba, uint16_t count, uint8_t* out)
    {
        const auto a = static_cast<uint32_t>(lba);
        return r_.Execute({0x28, 0, B(a, 24), B(a, 16), B(a, 8), B(a, 0), 0, B(count, 8), B(count, 0), 0}, out,
                          count * 2048u, kIn);
    }

    Outcome ReadCd(int32_t lba, uint32_t count, uint8_t fields, uint8_t sub, std::vector<uint8_t>& out,
                   uint32_t bytesPerSector)
    {
        // bytesPerSector is not sent, so it must match the sector layout that fields and sub
        // select.
        out.assign(static_cast<size_t>(count) * bytesPerSector, 0);
        const auto a = static_cast<uint32_t>(lba);
        return r_.Execute(
                {0xBE, 0, B(a, 24), B(a, 16), B(a, 8), B(a, 0), B(count, 16), B(count, 8), B(count, 0), fields, sub, 0},
                out.data(), static_cast<uint32_t>(out.size()), kIn);
    }

    // CLOSE TRACK/SESSION: function 0 stop DVD+RW background format, 1 track,
    // 2 session, 5/6 finalize.
    Outcome Close(uint8_t function, uint16_t track = 0, bool immediate = false)
    {
        return r_.Execute(
                {0x5B, static_cast<uint8_t>(immediate ? 1 : 0), function, 0, B(track, 8), B(track, 0), 0, 0, 0, 0},
                nullptr, 0, Platform::DataDirection::None, 180000);
    }

    Outcome Flush(bool immediate = false)
    {
        // The immediate flag is bit 1 here, but bit 0 in CLOSE TRACK/SESSION.
        return r_.Execute({0x35, static_cast<uint8_t>(immediate ? 2 : 0), 0, 0, 0, 0, 0, 0, 0, 0});
    }

    Outcome ReserveTrack(uint32_t size)
    {
        return r_.Execute({0x53, 0, 0, 0, 0, B(size, 24), B(size, 16), B(size, 8), B(size, 0), 0});
    }

    Outcome DiscInformation(std::vector<uint8_t>& out)
    {
        out.assign(34, 0);
        return r_.Execute({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, out.data(), 34, kIn);
    }

    // READ TRACK INFORMATION by track number (0xFF: the invisible track).
    Outcome TrackInformation(uint32_t track, std::vector<uint8_t>& out)
    {
        out.assign(48, 0);
        return r_.Execute({0x52, 1, B(track, 24), B(track, 16), B(track, 8), B(track, 0), 0, 0, 48, 0}, out.data(), 48,
                          kIn);
    }

    // Next writable address of the invisible track, or -1 when NWA_V is clear.
    int64_t NextWritable()
    {
        std::vector<uint8_t> info;
        // A failed command also yields -1, so callers cannot tell it from a clear NWA_V.
        if (!TrackInformation(0xFF, info).Succeeded() || !(info[7] & 0x01))
            return -1;
        return LoadBE32(&info[12]);
    }

    Outcome ModeSense(uint8_t page, std::vector<uint8_t>& out, uint16_t length = 64)
    {
        out.assign(length, 0);
        return r_.Execute({0x5A, 0, page, 0, 0, 0, 0, B(length, 8), B(length, 0), 0}, out.data(), length, kIn);
    }

    Outcome ModeSelect(std::vector<uint8_t> list)
    {
        // The length field has 16 bits, so the list must stay below 65536 bytes.
        const auto n = static_cast<uint16_t>(list.size());
        return r_.Execute({0x55, 0x10, 0, 0, 0, 0, 0, B(n, 8), B(n, 0), 0}, list.data(), n, kOut);
    }

    // Reads page 05h, lets edit change it, and selects it again.
    template <typename Edit>
    Outcome SetWritePage(Edit edit)
    {
        std::vector<uint8_t> page;
        // EXPECT rather than ASSERT, because ASSERT returns void and this method returns an
        // Outcome.
        EXPECT_TRUE(ModeSense(0x05, page).Succeeded());
        // The page follows the 8-byte header, and its length byte page[9] excludes its own first
        // two bytes: a length of 50 keeps 8 + 50 + 2 = 60 bytes.
        page.resize(8 + page[9] + 2);
        // The mode data length is reserved in MODE SELECT, so the value MODE SENSE returned is
        // cleared.
        page[0] = page[1] = 0;
        // edit sees offsets within the page: p[3] is page[11].
        edit(&page[8]);
        return ModeSelect(page);
    }

    Outcome GetConfiguration(uint8_t requestType, uint16_t feature, std::vector<uint8_t>& out, uint16_t length = 512)
    {
        out.assign(length, 0);
        return r_.Execute({0x46, requestType, B(feature, 8), B(feature, 0), 0, 0, 0, B(length, 8), B(length, 0), 0},
                          out.data(), length, kIn);
    }

    // The default length fits the 4-byte header and 100 descriptors of 8 bytes, enough for 99
    // tracks and the lead-out.
    Outcome ReadToc(uint8_t format, bool msf, uint8_t track, std::vector<uint8_t>& out, uint16_t length = 804)
    {
        out.assign(length, 0);
        return r_.Execute(
                {0x43, static_cast<uint8_t>(msf ? 2 : 0), format, 0, 0, 0, track, B(length, 8), B(length, 0), 0},
                out.data(), length, kIn);
    }

    Outcome SendCueSheet(const std::vector<uint8_t>& cue)
    {
        // The length sent is in bytes, not cue entries, and fills a 24-bit field.
        const auto n = static_cast<uint32_t>(cue.size());
        return r_.Execute({0x5D, 0, 0, 0, 0, 0, B(n, 16), B(n, 8), B(n, 0), 0}, const_cast<uint8_t*>(cue.data()), n,
                          kOut);
    }

    // The cast keeps only the low byte after the shift: B(0x1234, 8) is 0x12. It also avoids a
    // narrowing error in the braced command blocks.
    static uint8_t B(uint32_t v, int shift) { return static_cast<uint8_t>(v >> shift); }

private:
    EmulatedRecorder& r_;
};

inline std::string SenseText(const Platform::ScsiOutcome& o)
{
    char text[48];
    // Statuses print in decimal and sense bytes in hex, so one string comparison covers all six
    // values, as in "4/0/2 05/21/02".
    std::snprintf(text, sizeof text, "%u/%u/%u %02X/%02X/%02X", o.status, o.hostStatus, o.targetStatus, o.SenseKey(),
                  o.Asc(), o.Ascq());
    return text;
}

}  // namespace Testing
