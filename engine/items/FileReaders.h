// Readers of a file's bytes: KFileReader reads a byte range of a local file,
// KMemReader a byte range of data held in memory. Both deliver 2048-byte
// sectors' worth of bytes as the cacher asks, the last piece short.
#pragma once

#include <cstdint>

#include "filesystems/image/IReader.h"
#include "foundation/KFile.h"
#include "foundation/KString.h"

class CallBacks;

namespace Projects {

class KFileReader : public IReader {
public:
    enum Mode : int {
        kNow,    // a file that cannot be opened is reported at once
        kAhead,  // opened ahead of its turn: a file that cannot be opened is
                 // not reported (the caller drops the reader and opens the
                 // file again in its turn); the system is asked to start
                 // reading the first bytes at once
    };

    // Opens the local file for reading from offset. A file that cannot be
    // opened is reported to the host (InfoText, text 139) and in the log
    // (kNow); every Read then fails, so that the burn fails instead of
    // writing zeros in place of the file. The file is read through its descriptor, from
    // the file straight into the caller's buffer: no stream, no buffer of
    // its own, no lock shared with other files.
    KFileReader(const KString& path, std::uint64_t offset, std::uint64_t length, CallBacks* sink, Mode mode = kNow);
    ~KFileReader() override;
    KFileReader(const KFileReader&) = delete;
    KFileReader& operator=(const KFileReader&) = delete;

    std::int32_t Read(void* buffer, std::uint32_t byteCount) override;
    std::uint32_t GetSectorSize() override { return 2048; }
    bool IsOpen() const { return fd_ >= 0; }

    // The bytes a reader opened ahead asks the system for at once; the
    // system's own read-ahead follows the reads after them.
    static constexpr std::uint64_t kAdviseBytes = 8u << 20;

private:
    int fd_ = -1;
    std::uint64_t position_;  // the file offset of the next byte
    std::uint64_t left_;
};

class KMemReader : public IReader {
public:
    // The range [offset, offset + length) of data (size bytes). KException
    // Result::GeneralError (4) "Invalid cached file offset" when offset is not
    // below size, "Invalid cached file size" when the range ends past size.
    KMemReader(const std::uint8_t* data, std::uint64_t size, std::uint64_t offset, std::uint64_t length);

    std::int32_t Read(void* buffer, std::uint32_t byteCount) override;
    std::uint32_t GetSectorSize() override { return 2048; }

private:
    const std::uint8_t* next_;
    std::uint64_t left_;
};

}  // namespace Projects
