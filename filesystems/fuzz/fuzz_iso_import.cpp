// Feeds a mutated ISO 9660 session to the session importer and the track
// content detection. The input is the session from its sector 16 on (the
// system area before it reads as zeros), served by a drive that answers
// READ DISC INFORMATION and READ TRACK INFORMATION for one closed track
// and READ (10) from the input. Every reading must end with a tree or a
// KException, whatever the directory records, extents, Rock Ridge entries,
// continuation chains and boot catalog say.
//
// Seed (testdata/fuzz/fuzz_iso_import/): sectors 16-39 of
//   xorriso -as mkisofs -R -J -b boot.img -no-emul-boot -o s.iso src
// with src holding boot.img, a.txt, sub/b.txt and a 120-character name.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/content/ContentDetector.h"
#include "filesystems/import/ISOSessionReader.h"
#include "foundation/KException.h"
#include "testing/devices/RecordingDevice.h"

namespace {

constexpr std::size_t kSector = 2048;
constexpr std::size_t kMaxSectors = 256;

void PutBE32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

qlntest::Reply Answer(const std::vector<uint8_t>& image, const qlntest::RecordedCommand& c)
{
    const uint32_t sectors = static_cast<uint32_t>(image.size() / kSector);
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
        PutBE32(r, 24, sectors);
        return qlntest::Reply::Data(r);
    }
    case 0x28: {  // READ (10)
        const uint32_t lba = c.Lba();
        const uint32_t count = c.TransferBlocks();
        if (lba >= sectors || count > sectors - lba)
            return qlntest::Reply::Sense(5, 0x21, 0);
        return qlntest::Reply::Data(std::vector<uint8_t>(image.begin() + std::ptrdiff_t(lba * kSector),
                                                         image.begin() + std::ptrdiff_t((lba + count) * kSector)));
    }
    default:
        return qlntest::Reply::Sense(5, 0x20, 0);
    }
}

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
    const std::size_t sectors = std::min(kMaxSectors, 16 + (size + kSector - 1) / kSector);
    std::vector<uint8_t> image(sectors * kSector, 0);
    std::copy_n(data, std::min(size, image.size() - 16 * kSector), image.begin() + 16 * kSector);

    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("FUZZ", "DISC"), &log);
    device.respond = [&image](const qlntest::RecordedCommand& c) { return Answer(image, c); };

    Try([&] {
        FileSys::ISOLib::ISOSessionReader reader(&device, -1);
        Try([&] { reader.ReadRockRidgeTree(); });
        Try([&] { reader.ReadJolietTree(); });
        Try([&] { reader.ReadISOTree(); });
        Try([&] { reader.ReadBootTree(); });
    });
    Try([&] {
        DrvLib::TrackContent content;
        DrvLib::DetectTrackContent(&device, 0, content);
    });
    return 0;
}
