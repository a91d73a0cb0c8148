// Feeds each input as an MPEG file to the analyser that decides whether a
// file may become a Video CD or Super Video CD play item: once for the
// format only (up to the first sequence header) and once over the whole file
// with entry points and per-pack video/audio bits, then through the format
// rules and the scan record. Whatever the bytes, every analysis must end
// with a scan and:
//  - both passes read the same first sequence header;
//  - the per-pack bits name no pack past the packs counted;
//  - the entry points lie at packs in disc order, none past the packs counted.
// Seeds (testdata/fuzz/fuzz_mpeg_analysis/): the first packs of Video CD and
// Super Video CD streams written by ffmpeg (testdata/fuzz/make_seeds.sh).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/KFile.h"
#include "foundation/KLogger.h"
#include "projects/vcd/CMPEG2Analyzer.h"
#include "projects/vcd/MpegFormatRules.h"
#include "projects/vcd/VCDAttributes.h"

namespace {

// The input as a file opened for reading.
class MemoryFile : public KFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    int Read(void* buffer, int size) override
    {
        if (size < 0 || buffer == nullptr)
            return -1;
        const std::size_t n = std::min(static_cast<std::size_t>(size), size_ - position_);
        if (n > 0)
            std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        return static_cast<int>(n);
    }
    std::uint64_t GetLength() override { return size_; }
    std::int64_t GetPosition() override { return static_cast<std::int64_t>(position_); }
    int Seek(std::int64_t offset, int origin) override
    {
        const std::int64_t base = origin == 0   ? 0
                                  : origin == 1 ? static_cast<std::int64_t>(position_)
                                                : static_cast<std::int64_t>(size_);
        if (offset < -base || base + offset > static_cast<std::int64_t>(size_))
            return -1;
        position_ = static_cast<std::size_t>(base + offset);
        return 0;
    }
    bool Close() override { return true; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

std::uint32_t PackOf(const MSF& point) { return point.minute * 4500u + point.second * 75u + point.frame; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KLogger::Instance()->Clear();
    CMPEG2Analyzer analyzer;
    MpegStreamInfo format;
    if (analyzer.Analyse(std::make_unique<MemoryFile>(data, size), format, nullptr, nullptr, nullptr, nullptr) !=
        CMPEG2Analyzer::kScanned)
        std::abort();

    MpegStreamInfo whole;
    std::vector<MSF> entryPoints;
    Projects::VCDAVFlags flags;
    if (analyzer.Analyse(std::make_unique<MemoryFile>(data, size), whole, nullptr, nullptr, &entryPoints, &flags) !=
        CMPEG2Analyzer::kScanned)
        std::abort();
    if (format.horizontalSize != whole.horizontalSize || format.verticalSize != whole.verticalSize ||
        format.aspectRatio != whole.aspectRatio || format.bitRate != whole.bitRate ||
        format.frameRate != whole.frameRate || format.vbvBufferSize != whole.vbvBufferSize)
        std::abort();
    if (flags.GetCount() > whole.packs)
        std::abort();
    for (std::size_t i = 0; i < entryPoints.size(); ++i) {
        const std::uint32_t pack = PackOf(entryPoints[i]);
        if (pack > whole.packs || (i > 0 && pack < PackOf(entryPoints[i - 1])))
            std::abort();
    }

    for (bool superVideoCD : {false, true})
        (void)Projects::CheckVideoCDFormat(whole, superVideoCD);
    (void)Projects::MeasuredScanInfo(whole);
    return 0;
}
