// IBurnItem: one contiguous piece of disc content (the file-system sectors of
// a data image, the data of one file, a run of empty sectors, sectors read
// from another disc ...). Lists of items own them and delete them through the
// virtual destructor. Items are built on the host's thread and read on the
// cacher's thread while a job runs; nothing changes them in between.
//
// The sector count is a promise the file-system layout relies on: the cacher
// puts exactly that many sectors (of the reader's sector size) on the disc for
// the item, so later items keep the addresses their directory records name.
// A reader that delivers fewer fails the burn; bytes beyond the count are not
// read. An item whose size is known only once it has been read (a compressed
// file) answers kUnknownSectorCount and occupies what its reader delivers.
#pragma once

#include <cstdint>

#include "filesystems/image/IReader.h"
#include "foundation/KException.h"
#include "foundation/KString.h"

class IBurnItem {
public:
    // Sector count answered by an item that cannot tell its size.
    static constexpr std::uint32_t kUnknownSectorCount = 0xFFFFFFFFu;

    // A new reader (owned by the caller) for the item's content, or null when
    // the item has nothing to deliver. startAddress is the disc address of the
    // item's first sector. May throw KException.
    virtual IReader* CreateReader(std::int32_t startAddress) = 0;
    // Number of sectors the item occupies, kUnknownSectorCount when unknown.
    virtual std::uint32_t GetSectorCount() = 0;
    // A new item equal to this one; items that cannot be copied refuse with
    // code Result::GeneralError (4) and an empty text.
    virtual IBurnItem* Clone() { throw KException(Result::GeneralError, KString()); }
    // Name shown in progress events and log lines.
    virtual KString GetName() = 0;
    // A reader made ahead of time on a thread of the cacher's read-ahead
    // pool, or null (the default) when the item is not opened that way or
    // could not be opened; the cacher then calls CreateReader when it comes
    // to the item. Making it reports nothing, so that the item's events come
    // in disc order; it may ask the system to start reading the data. It only
    // reads the item's fields: it may run while the cacher, come to the item
    // before the pool was done with it, calls CreateReader. startAddress as
    // for CreateReader.
    virtual IReader* CreateReaderAhead(std::int32_t startAddress)
    {
        (void)startAddress;
        return nullptr;
    }
    virtual ~IBurnItem() = default;
};
