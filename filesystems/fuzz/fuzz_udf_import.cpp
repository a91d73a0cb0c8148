// Feeds a mutated UDF volume to the UDF session parser and reads every file
// it finds through the UDF file reader. The input is a list of sectors, each
// a 32-bit little-endian sector number (below 512) followed by its 2048
// bytes; every other sector of the 512-sector track reads as zeros. The
// drive answers READ DISC INFORMATION and READ TRACK INFORMATION for one
// closed track and READ (10) from the sectors. Every parse must end with a
// tree, null or a KException, within its work budget, whatever the anchors,
// sequences, maps, tables, entries, identifiers and chains say; a spent
// budget gives no tree and the code that says so.
//
// Seed (testdata/fuzz/fuzz_udf_import/): the written sectors below 512 of
//   mkudffs -b 2048 --media-type=hd --udfrev=2.01 v.img 20000
// after udfclient -W put two files into a folder of it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "filesystems/tree/FSObject.h"
#include "filesystems/udfread/UDFFileReader.h"
#include "filesystems/udfread/UDFSessionParser.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/devices/RecordingDevice.h"

namespace {

constexpr std::size_t kSector = 2048;
constexpr std::uint32_t kTrackSectors = 512;

void PutBE32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

qlntest::Reply Answer(const std::vector<uint8_t>& image, const qlntest::RecordedCommand& c)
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
        std::vector<uint8_t> r(36, 0);
        r[1] = 34;
        r[2] = r[3] = 1;
        r[5] = 0x04;
        r[6] = 0x01;
        PutBE32(r, 24, kTrackSectors);
        return qlntest::Reply::Data(r);
    }
    case 0x28: {  // READ (10)
        const uint32_t lba = uint32_t(c.cdb[2]) << 24 | uint32_t(c.cdb[3]) << 16 | uint32_t(c.cdb[4]) << 8 | c.cdb[5];
        const uint32_t count = uint32_t(c.cdb[7]) << 8 | c.cdb[8];
        if (lba >= kTrackSectors || count > kTrackSectors - lba)
            return qlntest::Reply::Sense(5, 0x21, 0);
        return qlntest::Reply::Data(std::vector<uint8_t>(image.begin() + std::ptrdiff_t(lba * kSector),
                                                         image.begin() + std::ptrdiff_t((lba + count) * kSector)));
    }
    default:
        return qlntest::Reply::Sense(5, 0x20, 0);
    }
}

// At most kFilesRead files of the tree, a few blocks of each: the parse is
// what is fuzzed.
constexpr int kFilesRead = 64;

void ReadFiles(DrvLib::MMDevice& device, FileSys::Directory& directory, int* left)
{
    std::vector<std::uint8_t> buffer(32768);
    for (FileSys::FSObject* child : directory) {
        if (*left <= 0)
            return;
        if (FileSys::Directory* sub = child->AsDirectory()) {
            ReadFiles(device, *sub, left);
            continue;
        }
        --*left;
        FileSys::UDFLib::UDFFileReader reader(&device, child->AsFile());
        for (int i = 0; i < 4 && reader.Read(buffer.data(), static_cast<std::uint32_t>(buffer.size())) > 0; ++i) {}
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> image(kTrackSectors * kSector, 0);
    for (std::size_t at = 0; at + 4 <= size; at += 4 + kSector) {
        const std::uint32_t sector = LoadLE32(data + at);
        const std::size_t n = std::min(kSector, size - at - 4);
        if (sector < kTrackSectors)
            std::memcpy(image.data() + std::size_t{sector} * kSector, data + at + 4, n);
    }
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("FUZZ", "DISC"), &log);
    device.respond = [&image](const qlntest::RecordedCommand& c) { return Answer(image, c); };
    try {
        // A budget of the harness's own, far below a disc's: a 512-sector
        // volume that asks for more is spent quickly, so every input takes
        // at most a few milliseconds.
        FileSys::UDFLib::UDFReadLimits limits;
        limits.sectors = 4096;
        limits.chainSteps = 4096;
        limits.allocationDescriptors = 16384;
        limits.identifiers = 16384;
        limits.nodes = 16384;
        limits.tableBytes = 1 << 20;
        FileSys::UDFLib::UDFReadBudget budget(limits);
        int result = -1;
        std::unique_ptr<FileSys::Directory> root = FileSys::UDFLib::ParseUDFSession(&device, -1, &budget, &result);
        // A spent budget gives no tree, and says so.
        if (result < 0 || (budget.IsSpent() && (root != nullptr || result != Result::ImportSessionError)))
            __builtin_trap();
        int left = kFilesRead;
        if (root != nullptr)
            ReadFiles(device, *root, &left);
    } catch (const KException&) {
    }
    return 0;
}
