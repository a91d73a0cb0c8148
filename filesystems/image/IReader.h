// IReader: the byte source of one burn item. The data cacher reads an item's
// content through it in whole sectors of GetSectorSize bytes, straight into
// the cache ring. Readers stack: an outer reader (compressor, encryptor,
// index appender) owns the reader it reads from and deletes it with itself.
// A reader is used by one thread only and never rewinds.
#pragma once

#include <cstdint>

class IReader {
public:
    // Copies up to byteCount bytes into buffer. Answers the bytes delivered:
    // the full count unless the data ends (a short answer ends the item),
    // 0 at the end of the data, negative on a read error.
    virtual std::int32_t Read(void* buffer, std::uint32_t byteCount) = 0;
    // Sector size of the data: 2048, 2352, 2448 ...
    virtual std::uint32_t GetSectorSize() = 0;
    virtual ~IReader() = default;
};
