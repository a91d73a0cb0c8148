// The burn items of a RAW project: sector data from the host's RAWData
// callback (CallbackItem) or from a byte range of the project's data file,
// each run through a ConvertReader that turns the parts the host supplies
// into the sectors the write task takes (RAWItem).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/write/SectorLayout.h"
#include "filesystems/image/IBurnItem.h"
#include "records/EventCallbacks.h"
#include "records/RAWTrackEntry.h"

class CallBacks;

namespace Projects {

// Sectors from the host: each read asks RAWData for the next sectors, by
// their addresses in the host's structure.
class CallbackItem : public IBurnItem {
public:
    CallbackItem(CallBacks* sink, std::int32_t start, std::uint32_t sectors, std::uint32_t sectorSize)
        : sink_(sink), start_(start), sectors_(sectors), sectorSize_(sectorSize)
    {
    }
    // A reader from the item's first address on, over the RAWData callback
    // registered now. The write's own address is not used: the raw task
    // writes sectors between the items (pauses it makes itself) that the
    // cacher does not count.
    IReader* CreateReader(std::int32_t startAddress) override;
    std::uint32_t GetSectorCount() override { return sectors_; }
    IBurnItem* Clone() override { return new CallbackItem(sink_, start_, sectors_, sectorSize_); }
    KString GetName() override { return KString("User Callback"); }

private:
    CallBacks* sink_;
    std::int32_t start_;
    std::uint32_t sectors_;
    std::uint32_t sectorSize_;
};

// Calls RAWData(first sector, buffer, bytes, &delivered, user data) through
// the event sink (as registered at each call) on the cacher's thread for
// consecutive ranges. Whole sectors of what the host says it delivered count
// (never more than asked); the next call asks from the first sector not
// delivered. A result other than 0 throws KException with that code; a call
// that delivers no whole sector throws Result::GeneralError (4).
class CallbackReader : public IReader {
public:
    CallbackReader(CallBacks* sink, std::int32_t start, std::uint32_t sectors, std::uint32_t sectorSize)
        : sink_(sink), next_(start), left_(sectors), sectorSize_(sectorSize)
    {
    }
    std::int32_t Read(void* buffer, std::uint32_t bytes) override;
    std::uint32_t GetSectorSize() override { return sectorSize_; }

private:
    CallBacks* sink_;
    std::int32_t next_;
    std::uint32_t left_;
    std::uint32_t sectorSize_;
};

// One entry's sectors: the source's sectors of the entry's host parts become
// sectors of the output parts (SectorLayout::Convert: kept host parts copied,
// the rest zero, a Form 1 sub-header filled in).
class RAWItem : public IBurnItem {
public:
    RAWItem(IBurnItem* source, const RAWTrackEntry& entry, std::uint32_t outputParts)
        : source_(source), entry_(entry), outputParts_(outputParts)
    {
    }
    IReader* CreateReader(std::int32_t startAddress) override;
    std::uint32_t GetSectorCount() override { return static_cast<std::uint32_t>(entry_.Length); }
    KString GetName() override { return source_->GetName(); }

private:
    std::unique_ptr<IBurnItem> source_;
    RAWTrackEntry entry_;
    std::uint32_t outputParts_;
};

class ConvertReader : public IReader {
public:
    ConvertReader(IReader* source, const RAWTrackEntry& entry, std::uint32_t outputParts);
    std::int32_t Read(void* buffer, std::uint32_t bytes) override;
    std::uint32_t GetSectorSize() override { return outputSize_; }

private:
    std::unique_ptr<IReader> source_;
    RAWTrackEntry entry_;
    SectorLayout layout_;
    std::vector<std::uint8_t> buffer_;
    std::uint32_t inputSize_;
    std::uint32_t outputSize_;
};

// Bytes a sector of the entry's type takes with the parts.
std::uint32_t RAWSectorSize(const RAWTrackEntry& entry, std::uint32_t parts);

}  // namespace Projects
