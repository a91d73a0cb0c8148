// Feeds a mutated disc to the ISO 9660 session importer and the track content
// detection. The input describes a sparse disc of one closed track:
//
//   bytes 0-2  the track's start (little-endian sectors: the session start)
//   bytes 3-4  the track's size in sectors; 0: up to the last sector given
//   then runs  sector (3 bytes, little-endian, from sector 0 of the disc),
//              length (2 bytes), that many bytes from the sector on
//
// Sectors that no run gives read as zeros up to the end of the track (or of
// the last run, if later); past that READ (10) fails with LBA OUT OF RANGE.
// So structures may lie anywhere on the disc, also below the session's
// start and past sector 255, while the input stays small. The drive answers
// READ DISC INFORMATION, READ TRACK INFORMATION and READ (10); anything else
// fails with INVALID COMMAND OPERATION CODE.
//
// Every reading must end with a tree or a KException within the work budget
// given below (smaller than the library's defaults, so that one input stays
// fast), whatever the directory records, extents, Rock Ridge entries,
// continuation chains and boot catalog say. The drive keeps no command log
// and the process log is emptied for every input.
//
// Seeds (testdata/fuzz/fuzz_iso_import/, made by make_seeds.sh there): the
// sectors that hold file-system structures of images written by xorriso and
// genisoimage, converted by iso_to_seed.py.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "devices/content/ContentDetector.h"
#include "filesystems/import/ISOSessionReader.h"
#include "foundation/KException.h"
#include "testing/devices/RecordingDevice.h"
#include "foundation/KLogger.h"

namespace {

constexpr std::size_t kSector = 2048;

std::uint32_t LE(const std::uint8_t* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

void PutBE32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

class SparseDisc {
public:
    SparseDisc(const std::uint8_t* data, std::size_t size)
    {
        if (size < 5)
            return;
        start_ = LE(data, 3);
        std::uint64_t end = start_;
        std::size_t at = 5;
        while (size - at >= 5) {
            const std::uint32_t lba = LE(data + at, 3);
            const std::size_t length = std::min<std::size_t>(LE(data + at + 3, 2), size - at - 5);
            at += 5;
            for (std::size_t done = 0; done < length; done += kSector) {
                std::vector<std::uint8_t>& sector = sectors_[lba + static_cast<std::uint32_t>(done / kSector)];
                sector.assign(kSector, 0);
                std::copy_n(data + at + done, std::min(kSector, length - done), sector.begin());
            }
            at += length;
            end = std::max<std::uint64_t>(end, lba + (length + kSector - 1) / kSector);
        }
        const std::uint32_t told = LE(data + 3, 2);
        size_ = told != 0 ? told : static_cast<std::uint32_t>(std::max<std::uint64_t>(end - start_, 1));
        end_ = std::max<std::uint64_t>(end, std::uint64_t{start_} + size_);
    }

    qlntest::Reply Answer(const qlntest::RecordedCommand& c) const
    {
        switch (c.opcode()) {
        case 0x51: {  // READ DISC INFORMATION: one complete session of one track
            std::vector<uint8_t> r(34, 0);
            r[1] = 32;
            r[2] = 0x0E;
            r[3] = r[4] = r[5] = r[6] = 1;
            return qlntest::Reply::Data(r);
        }
        case 0x52: {  // READ TRACK INFORMATION of track 1
            if (c.cdb[5] != 1)
                return qlntest::Reply::Sense(5, 0x24, 0);
            std::vector<uint8_t> r(36, 0);
            r[1] = 34;
            r[2] = r[3] = 1;
            r[5] = 0x04;
            r[6] = 0x01;
            PutBE32(r, 8, start_);
            PutBE32(r, 24, size_);
            return qlntest::Reply::Data(r);
        }
        case 0x28: {  // READ (10)
            const uint32_t lba =
                    uint32_t(c.cdb[2]) << 24 | uint32_t(c.cdb[3]) << 16 | uint32_t(c.cdb[4]) << 8 | c.cdb[5];
            const uint32_t count = uint32_t(c.cdb[7]) << 8 | c.cdb[8];
            if (std::uint64_t{lba} + count > end_)
                return qlntest::Reply::Sense(5, 0x21, 0);
            std::vector<std::uint8_t> bytes(std::size_t{count} * kSector, 0);
            for (auto it = sectors_.lower_bound(lba); it != sectors_.end() && it->first - lba < count; ++it)
                std::copy(it->second.begin(), it->second.end(), bytes.begin() + (it->first - lba) * kSector);
            return qlntest::Reply::Data(std::move(bytes));
        }
        default:
            return qlntest::Reply::Sense(5, 0x20, 0);
        }
    }

private:
    std::uint32_t start_ = 0;
    std::uint32_t size_ = 1;
    std::uint64_t end_ = 1;
    std::map<std::uint32_t, std::vector<std::uint8_t>> sectors_;
};

template <class Read>
void Try(Read read)
{
    try {
        read();
    } catch (const KException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KLogger::Instance()->Clear();
    const SparseDisc disc(data, size);
    qlntest::RecordingDevice device(qlntest::MakeInfo("FUZZ", "DISC"), nullptr);
    device.respond = [&disc, &device](const qlntest::RecordedCommand& c) {
        device.commands.clear();  // the command is answered from its copy
        return disc.Answer(c);
    };

    DrvLib::ISOReadLimits limits;
    limits.sectors = 1 << 17;
    limits.records = 1 << 16;
    limits.nodes = 1 << 16;
    limits.continuationBytes = 16 << 20;
    Try([&] {
        FileSys::ISOLib::ISOSessionReader reader(&device, -1, limits);
        Try([&] { reader.ReadRockRidgeTree(); });
        Try([&] { reader.ReadJolietTree(); });
        Try([&] { reader.ReadISOTree(); });
        Try([&] { reader.ReadBootTree(); });
        if (reader.GetWork().sectors > limits.sectors || reader.GetWork().nodes > limits.nodes)
            __builtin_trap();
    });
    Try([&] {
        DrvLib::TrackContent content;
        DrvLib::DetectTrackContent(&device, 0, content);
    });
    return 0;
}
