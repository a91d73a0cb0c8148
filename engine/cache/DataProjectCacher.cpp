/*
 * Reads the burn items in order on its own thread and puts their sectors into the ring for the
 * burning side. Run allocates the ring and passes each item to CacheItem, which opens a reader and
 * copies either a known number of sectors or everything up to the end. GetBlock, WaitForBlock and
 * WaitForFill serve the consumer, with atomics carrying the stop, finish and error states between
 * the threads. A read failure ends the run but leaves committed sectors in the ring, so the
 * consumer has to look at the error as well as the blocks.
 */
#include "engine/cache/DataProjectCacher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <sched.h>

#include "engine/cache/ItemReadAhead.h"
#include "events/sink/CallBacks.h"
#include "filesystems/image/BurnItemList.h"
#include "filesystems/image/IBurnItem.h"
#include "foundation/ILogger.h"

namespace Projects {

namespace {

// The reader rests this long per read while it is told to sleep longer than
// kRestThresholdMs and the ring is fuller than kRestFill.
constexpr int kRestMs = 5;
constexpr int kRestThresholdMs = 10;
constexpr float kRestFill = 0.4f;

}  // namespace

DataProjectCacher::DataProjectCacher(std::uint32_t cacheBytes, std::uint64_t totalSize, const BurnItemList* items,
                                     CallBacks* sink, CacheRingBuffer::AllocateFunction allocate)
    : ring_(cacheBytes, allocate), items_(items), totalSize_(totalSize), sink_(sink)
{
}

DataProjectCacher::~DataProjectCacher() { Stop(); }

bool DataProjectCacher::Start(std::int32_t address)
{
    address_ = address;
    KThreadAttr attributes;
    attributes.SetSchedPolicy(0);
    attributes.SetSchedParam(sched_get_priority_max(SCHED_OTHER));
    if (KThread::Start(&attributes))
        return true;
    // No Run will follow to set these, and finished_ makes the consumer's waits return at once
    // instead of running to their timeout.
    error_.store(true);
    finished_.store(true);
    Log(KString("Data caching could not be started"), LogLevel::Error);
    return false;
}

void DataProjectCacher::Stop()
{
    // The flag is set before Wake, so a reader woken from a full ring sees it in ReserveRoom and
    // gives up. The ring is freed only after Join, because the reader may still be writing into a
    // reserved region.
    stop_.store(true);
    ring_.Wake();
    Cancel();
    Join();
    ring_.Free();
}

float DataProjectCacher::GetFillRatio()
{
    const std::uint64_t capacity = ring_.GetCapacity();
    if (capacity == 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(ring_.GetFilledBytes()) / static_cast<double>(capacity));
}

CacheBlock DataProjectCacher::GetBlock()
{
    // Finished is read before the ring: once it is set, every sector is
    // committed, so the block seen below is the final one.
    const bool finished = finished_.load();
    bool slotClosed = false;
    const CacheBlock block = ring_.Peek(&slotClosed, blockSlots_.load());
    if (block.count == 0)
        return {};
    // 2048-byte data goes out in whole 64 KB packets of 32 sectors, except a
    // slot the reader has left and what remains at the end.
    if (finished || block.sectorSize != 2048 || block.count == 32 || slotClosed)
        return block;
    return {};
}

bool DataProjectCacher::WaitForBlock(int waitMs)
{
    if (!finished_.load())
        ring_.WaitForData(0, waitMs);
    return true;
}

bool DataProjectCacher::WaitForFill(float ratio, int waitMs)
{
    if (!finished_.load()) {
        // Rounded up, so that the fill ratio is at least ratio once it came.
        const auto bytes = static_cast<std::uint64_t>(std::ceil(static_cast<double>(ratio) * ring_.GetCapacity()));
        // At least 1, since 0 would ask WaitForData for a ready block instead of a fill level.
        ring_.WaitForData(std::max<std::uint64_t>(bytes, 1), waitMs);
    }
    return true;
}

void DataProjectCacher::Log(const KString& line, int level)
{
    if (sink_ != nullptr && sink_->GetLogger() != nullptr)
        sink_->GetLogger()->Log(level, line);
}

void DataProjectCacher::Fail(const KString& line)
{
    error_.store(true);
    Log(line, LogLevel::Error);
}

void DataProjectCacher::Fail(const KException& e, const KString& line)
{
    // A zero code is not stored, so a code set earlier survives and GetErrorCode can fall back to
    // its default.
    if (e.GetCode() != 0)
        errorCode_.store(e.GetCode());
    Fail(line);
}

int DataProjectCacher::GetErrorCode()
{
    if (!error_.load())
        return 0;
    const int code = errorCode_.load();
    // Failures that carry no code of their own, such as a negative read result, are reported as an
    // unrecovered read error.
    return code != 0 ? code : Result::SenseUnrecoveredReadError;
}

void DataProjectCacher::Run()
{
    try {
        // A failed allocation takes the same way out as a finished run, so the consumer is still
        // released below.
        if (!ring_.Allocate()) {
            // Nothing can be handed out: the burn must not end as if all was.
            errorCode_.store(Result::GeneralError);
            Fail(KString("Data caching: no memory for the cache"));
        } else {
            Log(KString("Data caching started"));
            if (items_ != nullptr) {
                ItemReadAhead readAhead(items_);
                readAhead.Start();
                for (std::size_t i = 0; i < items_->GetCount(); ++i) {
                    if (!CacheItem(i, readAhead))
                        break;
                }
            }
        }
    } catch (const std::exception& e) {
        Fail(KString::FromFormat("Data caching failed: %s", e.what()));
    } catch (...) {
        Fail(KString("Data caching failed"));
    }
    // Set before SetEnd, so a consumer woken by SetEnd already finds finished_ true in GetBlock
    // and may take a last packet of fewer than 32 sectors.
    finished_.store(true);
    ring_.SetEnd();
}

bool DataProjectCacher::CacheItem(std::size_t index, ItemReadAhead& readAhead)
{
    IBurnItem* item = items_->GetItem(index);
    if (stop_.load())
        return false;
    const KString name = item->GetName();
    const std::uint32_t count = item->GetSectorCount();
    // An item of no sectors puts nothing on the disc.
    if (count == 0)
        return true;
    // The read-ahead may already have a reader for this item at this address. Without one, the
    // item is opened here.
    std::unique_ptr<IReader> reader = readAhead.Take(index, address_);
    const bool openedAhead = reader != nullptr;
    try {
        if (reader == nullptr)
            reader.reset(item->CreateReader(address_));
    } catch (const KException& e) {
        Fail(e, KString("An I/O error has occurred while reading the file ") + name + " : " + e.GetMessage());
        return false;
    }
    if (reader == nullptr) {
        // An item without data (the empty tail of an image) is skipped; one
        // that should have data would shift everything behind it.
        if (count == IBurnItem::kUnknownSectorCount)
            return true;
        Fail(KString("No data for ") + name);
        return false;
    }
    if (sink_ != nullptr)
        sink_->QueueBurnFile(name);
    const std::uint32_t sectorSize = reader->GetSectorSize();
    // A larger sector would never fit a slot: Reserve would return an empty region each time and
    // ReserveRoom would loop until Stop.
    if (sectorSize == 0 || sectorSize > CacheRingBuffer::kSlotBytes) {
        Fail(KString::FromFormat("Invalid sector size %u of ", sectorSize) + name);
        return false;
    }
    try {
        if (count == IBurnItem::kUnknownSectorCount)
            CacheToEnd(reader.get(), sectorSize);
        else
            CacheSectors(reader.get(), sectorSize, count);
    } catch (const KException& e) {
        Fail(e, e.GetMessage());
    }
    // CacheSectors and CacheToEnd set the error without a message when a read result is out of
    // range, so this line is what names the file.
    if (error_.load())
        Log(KString("An I/O error has occurred while reading the file ") + name, LogLevel::Error);
    // Only a reader that came from the read-ahead goes back to it; one opened here is destroyed on
    // return.
    if (openedAhead)
        readAhead.Retire(std::move(reader));
    // Either condition ends the loop in Run, so nothing is placed after an item that is
    // incomplete.
    return !error_.load() && !stop_.load();
}

CacheRingBuffer::Region DataProjectCacher::ReserveRoom(std::uint32_t sectorSize)
{
    if (stop_.load())
        return {};
    // The wait is at least 1 ms, because with 0 Reserve would return at once and this loop would
    // spin on a full ring. Each wait is bounded, so stop_ is checked again even if a Wake came
    // just before the wait began.
    CacheRingBuffer::Region region = ring_.Reserve(sectorSize, std::max(sleepMs_.load(), 1));
    while (region.bytes == 0) {
        if (stop_.load())
            return {};
        region = ring_.Reserve(sectorSize, std::max(sleepMs_.load(), 1));
    }
    if (sleepMs_.load() > kRestThresholdMs && GetFillRatio() > kRestFill)
        KThread::MSleep(kRestMs);
    return region;
}

std::uint32_t DataProjectCacher::CommitRead(const CacheRingBuffer::Region& region, std::uint32_t n,
                                            std::uint32_t sectorSize)
{
    // A partial last sector is rounded up and padded with zeros: 5000 bytes in 2048-byte sectors
    // become 3 sectors with 1144 bytes of padding. The padding stays inside the region because its
    // size is a multiple of the sector size.
    const std::uint32_t sectors = (n + sectorSize - 1) / sectorSize;
    std::memset(region.data + n, 0, static_cast<std::size_t>(sectors) * sectorSize - n);
    ring_.Commit(sectors);
    // Keeps the address in step with the sectors committed, so the next item is opened at the
    // place where this one really ended.
    address_ += static_cast<std::int32_t>(sectors);
    return sectors;
}

void DataProjectCacher::CacheSectors(IReader* reader, std::uint32_t sectorSize, std::uint32_t count)
{
    std::uint32_t left = count;
    while (left > 0) {
        const CacheRingBuffer::Region region = ReserveRoom(sectorSize);
        if (region.bytes == 0)
            return;
        // The product needs 64 bits: 3000000 sectors of 2048 bytes are 6144000000 bytes, more than
        // 32 bits hold.
        const auto want = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(region.bytes, static_cast<std::uint64_t>(left) * sectorSize));
        const std::int32_t n = reader->Read(region.data, want);
        if (n < 0 || static_cast<std::uint32_t>(n) > want) {
            error_.store(true);
            return;
        }
        left -= CommitRead(region, static_cast<std::uint32_t>(n), sectorSize);
        // A short read is accepted if its padded sectors complete the item. With 3 sectors left,
        // 5000 bytes finish it, but 4000 bytes fill only 2 and the item fails as 1 sector early.
        if (static_cast<std::uint32_t>(n) < want && left > 0) {
            Fail(KString::FromFormat("Data ended %u sectors early", left));
            return;
        }
    }
}

void DataProjectCacher::CacheToEnd(IReader* reader, std::uint32_t sectorSize)
{
    bool first = true;
    for (;;) {
        const CacheRingBuffer::Region region = ReserveRoom(sectorSize);
        if (region.bytes == 0)
            return;
        std::int32_t n = reader->Read(region.data, region.bytes);
        if (n < 0 || static_cast<std::uint32_t>(n) > region.bytes) {
            error_.store(true);
            return;
        }
        if (n == 0) {
            // Zero bytes after an earlier read just mean the end, as happens when the data exactly
            // filled the previous region.
            if (!first)
                return;
            // An item that yields nothing still occupies one sector.
            n = static_cast<std::int32_t>(sectorSize);
            std::memset(region.data, 0, sectorSize);
        }
        CommitRead(region, static_cast<std::uint32_t>(n), sectorSize);
        first = false;
        // A read shorter than the region is taken as the end. Reading on would put data behind the
        // zero padding of the last sector.
        if (static_cast<std::uint32_t>(n) < region.bytes)
            return;
    }
}

}  // namespace Projects

// The caller owns the cacher. It must call Start to begin reading, and deleting it stops and joins
// the reader.
Projects::DataProjectCacher* CreateDataProjectCacher(std::uint32_t cacheBytes, std::uint64_t totalSize,
                                                     const BurnItemList* items, CallBacks* sink)
{
    return new Projects::DataProjectCacher(cacheBytes, totalSize, items, sink);
}
