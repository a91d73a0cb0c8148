/*
 * Reads a file's bytes in order from the disc, across its extents. Read maps the current position
 * to an extent, and ReadFromExtent turns that into sector requests and copies out the wanted part.
 * The disc reader is kept between calls with the sector it delivers next and the end of its run,
 * so consecutive reads can continue without a new one. The position moves only by bytes really
 * delivered.
 */
#include "filesystems/udfread/UDFFileReader.h"

#include <algorithm>
#include <cstring>

#include "filesystems/udf/AllocAttributes.h"
#include "filesystems/udfread/UDFVolume.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"

namespace FileSys::UDFLib {

namespace {

constexpr std::uint32_t kChunkSectors = 32;  // 64 KB a request

}  // namespace

UDFFileReader::UDFFileReader(DrvLib::MMDevice* device, const File* file, DrvLib::IDiscReaderFactory* factory)
    : device_(device), factory_(factory != nullptr ? factory : new DrvLib::DiscReaderFactory()),
      chunk_(std::size_t{kChunkSectors} * kSector)
{
    if (file == nullptr)
        return;
    size_ = file->GetSize();
    const auto* alloc = file->GetAttributeAs<AllocAttributes>(AttrKeys::UDFAllocAttributes);
    // An offset of 0 means the data have extents of their own. A positive offset means they lie
    // inside the file's entry, read as one extent at the file's location with the offset added.
    // Without attributes the file is taken as one contiguous run from its location.
    if (alloc != nullptr && alloc->embeddedOffset == 0) {
        extents_ = alloc->extents;
        return;
    }
    if (alloc != nullptr && alloc->embeddedOffset > 0)
        embeddedOffset_ = static_cast<std::uint16_t>(alloc->embeddedOffset);
    extents_ = ExtentList(file->GetLocation(), size_);
}

UDFFileReader::~UDFFileReader() = default;

// Serves at most the rest of one extent and may return less than wanted, even along with a
// failure. The offset must lie below the extent's length, or the subtraction wraps; Read's search
// ensures this.
std::uint64_t UDFFileReader::ReadFromExtent(std::size_t index, std::uint64_t offset, std::uint8_t* data,
                                            std::uint64_t want, bool* failed)
{
    const Extent& e = extents_.Extents()[index];
    want = std::min<std::uint64_t>(want, e.length - offset);
    if (e.location == kUnrecordedLocation) {
        std::memset(data, 0, want);  // space without recorded data reads as zeros
        return want;
    }
    // Embedded data lie in the entry's one sector.
    const std::uint64_t skipBytes = offset % kSector + (index == 0 ? embeddedOffset_ : 0);
    // With an embedded offset of 176, 1872 bytes just fit the 2048-byte sector; one more is
    // refused.
    if (embeddedOffset_ != 0 && skipBytes + want > kSector) {
        KLogLevel(LogLevel::Normal, "UDF: embedded data at sector %u pass the end of their entry", e.location);
        *failed = true;
        return 0;
    }
    // Offset 5000 gives the extent's sector 2 and 904 bytes to skip; 2000 wanted bytes from there
    // touch (904 + 2000 + 2047) / 2048 = 2 sectors.
    const std::uint64_t first = std::uint64_t{e.location} + offset / kSector;
    const std::uint64_t sectors = (skipBytes + want + kSector - 1) / kSector;
    // The last sector may be UINT32_MAX itself, so the end is compared with 2^32 in 64 bits.
    if (first + sectors > std::uint64_t{UINT32_MAX} + 1) {
        *failed = true;
        return 0;
    }
    // The reader only goes forward. A read that stopped inside a sector has already consumed it,
    // so the next one, which needs that sector again, opens a new reader; reads ending on sector
    // borders continue with the old one.
    if (!reader_ || readerNext_ != first || readerEnd_ < first + sectors) {
        reader_.reset();
        // The run goes to the extent's end, so that later reads of the file
        // continue with the same reader.
        const std::uint64_t extentEnd = std::uint64_t{e.location} + (std::uint64_t{e.length} + kSector - 1) / kSector;
        const std::uint64_t runEnd = std::max(first + sectors, std::min(extentEnd, std::uint64_t{UINT32_MAX} + 1));
        const DrvLib::DiscReaderOptions options = DrvLib::ReadBackOptions();
        try {
            reader_.reset(factory_->CreateReader(device_, static_cast<std::uint32_t>(first),
                                                 static_cast<std::uint32_t>(runEnd - first), kSector, &options,
                                                 nullptr));
        } catch (const KException&) {
            *failed = true;  // the run does not lie on the medium
            return 0;
        }
        readerNext_ = first;
        readerEnd_ = runEnd;
    }
    std::uint64_t done = 0;
    std::uint64_t skip = skipBytes;
    // For 100000 bytes from a sector's start, the first request takes 32 sectors straight into the
    // caller's buffer. The remaining 34464 bytes need 17 sectors, more than the caller has room
    // for, and so pass through chunk_.
    while (done < want) {
        const auto n = static_cast<std::uint16_t>(
                std::min<std::uint64_t>(kChunkSectors, (skip + want - done + kSector - 1) / kSector));
        // Whole sectors the caller wants go straight into its buffer.
        const std::uint64_t bytes = std::uint64_t{n} * kSector;
        const bool direct = skip == 0 && want - done >= bytes;
        std::uint32_t delivered = 0;
        DrvLib::CommandBuffer buffer(direct ? data + done : chunk_.data(), static_cast<std::uint32_t>(bytes));
        const bool read = reader_->Read(buffer, n, delivered);
        // The sectors in front of one that could not be read still count.
        if (read && delivered != 0 && std::uint64_t{delivered} * kSector > skip) {
            readerNext_ += delivered;
            // Only the first request can have bytes to skip; the delivered bytes are known to
            // exceed them, so the subtraction cannot wrap.
            const std::uint64_t take = std::min<std::uint64_t>(std::uint64_t{delivered} * kSector - skip, want - done);
            if (!direct)
                std::memcpy(data + done, chunk_.data() + skip, take);
            done += take;
            skip = 0;
        }
        if (!read || delivered != n) {
            // After a short or failed request the reader's place is uncertain, so it is dropped
            // and a later read starts with a fresh one.
            reader_.reset();
            *failed = true;
            break;
        }
    }
    return done;
}

// Returns the bytes read, 0 at the end of the file, and -1 only when a failure came before any
// byte. A failure after some bytes gives a short count; the next call starts at the failing place
// and reports it if it persists.
int UDFFileReader::Read(std::uint8_t* data, std::uint32_t length)
{
    const std::uint64_t want = std::min<std::uint64_t>(size_ - std::min(position_, size_), length);
    if (want == 0)
        return 0;
    std::uint64_t done = 0;
    bool failed = false;
    while (done < want && !failed) {
        // The extent holding the position.
        std::uint64_t offset = position_;
        std::size_t index = 0;
        const auto& list = extents_.Extents();
        // With extents of 4096 and 2048 bytes, position 5000 ends at index 1 with offset 904.
        // Empty extents are stepped over, since every offset is at least 0.
        while (index < list.size() && offset >= list[index].length) {
            offset -= list[index].length;
            ++index;
        }
        if (index == list.size()) {
            failed = true;  // the extents end before the file does
            break;
        }
        const std::uint64_t got = ReadFromExtent(index, offset, data + done, want - done, &failed);
        done += got;
        position_ += got;
        if (got == 0)
            break;
    }
    if (done == 0 && failed)
        return -1;
    return static_cast<int>(done);
}

}  // namespace FileSys::UDFLib
