/*
 * Reads a fixed run of sectors from a disc, piece by piece, with current_ marking the next sector
 * to deliver. The constructor checks the run against the disc's capacity and adjusts the drive's
 * error recovery page, which the destructor puts back. Read first asks for a whole piece in one
 * request; if that fails, the options decide between reading sector by sector in RecoverRun and
 * reporting the failed run. The device is used until destruction, so it must outlive the reader.
 */
#include "devices/reader/DiscReader.h"

#include <algorithm>
#include <cstring>

#include "devices/content/SectorRead.h"
#include "devices/recorder/SenseCode.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"

namespace DrvLib {

namespace {

constexpr std::uint32_t kRequestBytes = 65536;
constexpr std::uint8_t kMaxReadRetryCount = 20;
constexpr std::uint8_t kMediumErrorKey = 3;

// READ CD byte 10: raw P-W sub-channel.
constexpr std::uint8_t kRawSubchannel = 1;

constexpr std::uint8_t kPER = DrvLib::ErrorRecoveryPage::kPER;
constexpr std::uint8_t kDTE = DrvLib::ErrorRecoveryPage::kDTE;
constexpr std::uint8_t kDCR = DrvLib::ErrorRecoveryPage::kDCR;

constexpr int kLogLevel = 3;

bool IsSupportedSectorSize(std::uint32_t size) { return size == 2048 || size == 2352 || size == 2448; }

}  // namespace

// The drive itself makes up to 20 retries per read; with extraTries 0, RecoverRun asks for each
// sector just once.
DiscReaderOptions ReadBackOptions()
{
    DiscReaderOptions options;
    options.perSectorRecovery = 1;
    options.keptFlag = 1;
    options.readRetryCount = kMaxReadRetryCount;
    options.extraTries = 0;
    return options;
}

DiscReader::DiscReader(MMDevice* device, std::uint32_t firstSector, std::uint32_t sectorCount, std::uint32_t sectorSize,
                       const DiscReaderOptions* options, IReadErrorsCallBacks* callbacks)
    : device_(device), first_(firstSector), current_(firstSector), count_(sectorCount), sectorSize_(sectorSize),
      sectorsPerRequest_(0), options_(options != nullptr ? *options : DiscReaderOptions()), callbacks_(callbacks)
{
    // A request holds whole sectors only: 32 of 2048 bytes, 27 of 2352 or 26 of 2448. The test for
    // 0 avoids a division by zero.
    if (sectorSize_ != 0)
        sectorsPerRequest_ = static_cast<std::uint16_t>(std::min<std::uint32_t>(kRequestBytes / sectorSize_, 0xFFFF));
    options_.readRetryCount = std::min(options_.readRetryCount, kMaxReadRetryCount);
    if (device_ == nullptr)
        throw KException(Result::GeneralError, KString(u"Invalid device"));
    if (count_ == 0)
        throw KException(Result::GeneralError, KString(u"Invalid number of sectors"));
    std::uint32_t lastLba = 0;
    // Without a capacity lastLba counts as 0, so only a run of just sector 0 gets through the
    // check below.
    if (!device_->ReadCapacity(&lastLba, nullptr))
        lastLba = 0;
    // Added in 64 bits so that a large start and count cannot wrap round. A run of 50 sectors from
    // 100 needs a last sector of at least 149.
    if (std::uint64_t(first_) + count_ > std::uint64_t(lastLba) + 1) {
        KLogger::Instance()->LogFormat(kLogLevel, "DiscReader: run %u+%u passes the last sector %u", first_, count_,
                                       lastLba);
        throw KException(Result::GeneralError, KString(u"Invalid number of sectors"));
    }
    // Other sizes are accepted here without a scratch sector; Read turns them down.
    if (IsSupportedSectorSize(sectorSize_))
        scratch_.resize(sectorSize_);
    // Comes after every check that throws: the destructor does not run for a constructor that
    // threw, so a page changed earlier would not be restored.
    SetupErrorRecovery();
}

DiscReader::~DiscReader()
{
    if (restoreRecoveryPage_)
        device_->SetErrorRecoveryParams(savedRecoveryPage_);
}

void DiscReader::SetupErrorRecovery()
{
    DrvLib::ErrorRecoveryPage page;
    // Without the current page there is nothing to restore later, so the drive's settings are left
    // alone.
    if (!device_->GetErrorRecoveryParams(page.raw))
        return;
    std::memcpy(savedRecoveryPage_, page.raw, sizeof page.raw);
    // AWRE, ARRE, TB and RC cleared.
    const std::uint8_t low = page.Flags() & DrvLib::ErrorRecoveryPage::kLowBits;
    if (options_.perSectorRecovery != 0) {
        // Here the drive retries by itself and, with PER off, does not report errors it has
        // recovered from.
        page.SetReadRetryCount(options_.readRetryCount);
        page.SetFlags(static_cast<std::uint8_t>(low & ~(kPER | kDTE | kDCR)));
    } else {
        // Report errors at once, but leave the drive's error correction on.
        page.SetReadRetryCount(0);
        page.SetFlags(static_cast<std::uint8_t>((low | kPER) & ~(kDTE | kDCR)));
    }
    // The old page is written back only if the new one was accepted and differs from it.
    if (device_->SetErrorRecoveryParams(page.raw))
        restoreRecoveryPage_ = std::memcmp(page.raw, savedRecoveryPage_, sizeof page.raw) != 0;
}

// Sectors of 2448 bytes are 2352 bytes of main channel plus 96 of raw sub-channel, which need READ
// CD; other sizes go through ReadSectorsOfSize.
bool DiscReader::ReadSectors(std::uint32_t lba, std::uint16_t count, std::uint8_t* data)
{
    if (sectorSize_ != 2448)
        return ReadSectorsOfSize(*device_, lba, count, sectorSize_, data);
    CommandBuffer buffer(data, std::uint32_t(count) * sectorSize_);
    const bool ok = device_->ReadCD(lba, count, kReadCdAllFields, kRawSubchannel, &buffer);
    // A request that moved fewer bytes than it asked for did not deliver its sectors.
    return ok && buffer.transferred == buffer.length;
}

// Reads the failed piece again one sector at a time. If sector 1005 of 32 from 1000 is unreadable,
// a reader with callbacks delivers all 32 with that one zeroed. Without callbacks it delivers 5,
// and the next Read starts at 1005 and fails if the sector still cannot be read.
bool DiscReader::RecoverRun(std::uint16_t count, std::uint8_t* data)
{
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint32_t sector = current_ + i;
        bool read = false;
        // Each sector gets extraTries + 1 attempts. They go to scratch_, so a failed attempt
        // leaves no partial data in the caller's buffer.
        for (unsigned attempt = 0; attempt <= options_.extraTries && !read; ++attempt)
            read = ReadSectors(sector, 1, scratch_.data());
        if (!read) {
            KLogger::Instance()->LogFormat(kLogLevel, "DiscReader: sector %u unreadable", sector);
            if (callbacks_ == nullptr) {
                // Nobody would learn of the gap: deliver what was read before it.
                if (i == 0)
                    return false;
                current_ += i;
                return true;
            }
            std::memset(scratch_.data(), 0, scratch_.size());
            callbacks_->OnSectorUnreadable(sector);
        }
        std::memcpy(data + std::size_t(i) * sectorSize_, scratch_.data(), sectorSize_);
    }
    current_ += count;
    return true;
}

// Delivers up to count sectors from current_ and moves it past them. True with delivered 0 means
// the run is at its end; on false current_ has not moved, so another call tries the same sectors.
bool DiscReader::Read(const CommandBuffer& buffer, std::uint16_t count, std::uint32_t& delivered)
{
    delivered = 0;
    if (count > sectorsPerRequest_)
        throw KException(Result::GeneralError);
    // Has to stay ahead of the buffer check, which divides by the sector size.
    if (!IsSupportedSectorSize(sectorSize_)) {
        KLogger::Instance()->LogFormat(kLogLevel, "DiscReader: unsupported sector size %u", sectorSize_);
        return false;
    }
    // The last piece is cut to what remains: with 10 sectors left, a request for 32 reads 10.
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(count, first_ + count_ - current_));
    if (n == 0)
        return true;
    if (buffer.data == nullptr || buffer.length / sectorSize_ < n)
        throw KException(Result::GeneralError);
    if (ReadSectors(current_, n, buffer.data)) {
        current_ += n;
        delivered = n;
        return true;
    }
    // Clears the whole buffer, so nothing from the failed request is left in it.
    std::memset(buffer.data, 0, buffer.length);
    if (options_.perSectorRecovery != 0) {
        const std::uint32_t before = current_;
        if (!RecoverRun(n, buffer.data))
            return false;
        delivered = current_ - before;
        return true;
    }
    const std::uint8_t* sense = device_->GetSenseData();
    KLogger::Instance()->LogFormat(kLogLevel, "DiscReader: reading %u sectors at %u failed", unsigned(n), current_);
    // Only a medium error is reported as an unreadable run; other failures show just in the return
    // value and the log.
    if (sense != nullptr && sense[2] == kMediumErrorKey && callbacks_ != nullptr)
        callbacks_->OnRunReadError(current_, n);
    return false;
}

// The caller owns the reader. Invalid arguments arrive as a KException from the constructor, not
// as a null pointer.
IDiscReader* DiscReaderFactory::CreateReader(MMDevice* device, std::uint32_t firstSector, std::uint32_t sectorCount,
                                             std::uint32_t sectorSize, const DiscReaderOptions* options,
                                             IReadErrorsCallBacks* callbacks)
{
    return new DiscReader(device, firstSector, sectorCount, sectorSize, options, callbacks);
}

}  // namespace DrvLib
