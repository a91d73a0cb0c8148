// KCompressIndeciesAppender: the outermost reader of a compressed file. It
// passes its source's stream (chunks and index, encrypted or not) through and
// appends the 16-byte trailer, never encrypted:
//   bytes 0-7   uncompressed size of the file (the node's size), LE 64-bit
//   bytes 8-11  length of index and trailer, (chunk count + 1) x 16, LE 32-bit
//   bytes 12-15 "QlnC"
// A reader finds the trailer in the last 16 bytes of the file's recorded
// size and the index 16 x chunk count bytes before it.
//
// A source that ends with fewer input bytes than the node's size (the file
// shrank) fails the read rather than writing a file that cannot be restored.
// When the whole trailer was delivered, destruction stores the bytes
// delivered as the node's size on disc, after the source has stored its own.
#pragma once

#include <cstdint>
#include <memory>

#include "filesystems/image/IReader.h"

namespace FileSys {
class File;
}

namespace Projects {

class KCompressReader;

class KCompressIndeciesAppender : public IReader {
public:
    static constexpr std::uint32_t kTrailerBytes = 16;

    // Takes source over; compressor (inside source, or source itself) is
    // asked for its chunk count and input size.
    KCompressIndeciesAppender(FileSys::File* node, IReader* source, KCompressReader* compressor);
    ~KCompressIndeciesAppender() override;

    std::int32_t Read(void* buffer, std::uint32_t byteCount) override;
    std::uint32_t GetSectorSize() override { return source_->GetSectorSize(); }

private:
    FileSys::File* node_;
    std::unique_ptr<IReader> source_;
    KCompressReader* compressor_;
    std::uint64_t fileSize_;
    std::uint8_t trailer_[kTrailerBytes] = {};
    std::uint64_t delivered_ = 0;
    std::uint32_t trailerLeft_ = kTrailerBytes;
    bool sourceEnded_ = false;
};

}  // namespace Projects
