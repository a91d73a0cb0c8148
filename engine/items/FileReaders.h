// Readers of a file's bytes: KFileReader reads a byte range of a local file,
// KMemReader a byte range of data held in memory. Both deliver 2048-byte
// sectors' worth of bytes as the cacher asks, the last piece short.
#pragma once

#include <cstdint>

#include "engine/IReader.h"
#include "foundation/KFile.h"
#include "foundation/KString.h"

class CallBacks;

namespace Projects {

// Asks the system to start reading the byte range of the local file at path
// into its cache, and returns at once; a file that cannot be opened is left
// alone (its reader reports it). Any thread.
void AdviseWillRead(const KString& path, std::uint64_t offset, std::uint64_t length);

class KFileReader : public IReader {
public:
    // Opens the local file and seeks to offset. A file that cannot be opened
    // (or positioned) is reported to the host (InfoText, text 139) and in the
    // log; every Read then fails, so that the burn fails instead of writing
    // zeros in place of the file. Reads go from the file straight into the
    // caller's buffer, without the stream's buffer.
    KFileReader(const KString& path, std::uint64_t offset, std::uint64_t length, CallBacks* sink);

    std::int32_t Read(void* buffer, std::uint32_t byteCount) override;
    std::uint32_t GetSectorSize() override { return 2048; }
    bool IsOpen() const { return open_; }

private:
    KFile file_;
    std::uint64_t left_;
    bool open_ = false;
};

class KMemReader : public IReader {
public:
    // The range [offset, offset + length) of data (size bytes). KException 4
    // "Invalid cached file offset" when offset is not below size, "Invalid
    // cached file size" when the range ends past size.
    KMemReader(const std::uint8_t* data, std::uint64_t size, std::uint64_t offset, std::uint64_t length);

    std::int32_t Read(void* buffer, std::uint32_t byteCount) override;
    std::uint32_t GetSectorSize() override { return 2048; }

private:
    const std::uint8_t* next_;
    std::uint64_t left_;
};

}  // namespace Projects
