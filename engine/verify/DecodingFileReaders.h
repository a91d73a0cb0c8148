// The plain bytes of a file the library wrote compressed, encrypted or both
// (the reader chain of engine/items writes them), read from the stream the
// disc recorded for it:
//  - encrypted: Blowfish in 64-bit cipher feedback, every 2048-byte piece of
//    the stream by itself from an all-zero initialisation vector; lengths
//    are kept;
//  - compressed: one zlib stream (RFC 1950) per 8192 source bytes, chunks
//    without gaps, then the index (16 bytes a chunk: offset from the stream's
//    start and compressed size, little-endian 64-bit) and the 16-byte trailer
//    (source size, little-endian 64-bit; index and trailer length,
//    little-endian 32-bit; "QlnC"), found in the last 16 bytes of the
//    recorded length; with encryption too, chunks and index are encrypted
//    as one stream and the trailer is not.
//
// The disc is outside data: the trailer must agree with the recorded length
// and with its own size, every index entry must follow the one before it and
// stay in front of the index, and every chunk must inflate to exactly its
// share of the source size with nothing left over. A stream that breaks a
// rule fails the read at that point (-1, one log line naming the file's
// first sector; nothing secret is logged). Reads go through a window of
// 64 KB of the stream, so memory does not grow with the file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/items/Blowfish.h"
#include "engine/verify/DiscFileReader.h"
#include "filesystems/udfread/UDFFileReader.h"

namespace Projects {

// A forward window over the stream: its bytes decrypted where the stream is
// encrypted. Moving back reads the stream again from there.
class StreamWindow {
public:
    static constexpr std::uint32_t kPieceBytes = 2048;
    static constexpr std::uint32_t kWindowBytes = 65536;
    // The longest run Get hands out.
    static constexpr std::uint32_t kMaxRun = kWindowBytes - kPieceBytes;

    // cipher null: nothing is encrypted; else the bytes before encryptedEnd are.
    StreamWindow(FileSys::UDFLib::UDFFileReader& stream, const Blowfish* cipher, std::uint64_t encryptedEnd);
    ~StreamWindow();

    // The bytes [offset, offset + length) of the stream (length at most
    // kMaxRun), or null when they lie past its end or cannot be read.
    const std::uint8_t* Get(std::uint64_t offset, std::uint32_t length);

private:
    FileSys::UDFLib::UDFFileReader& stream_;
    const Blowfish* cipher_;
    std::uint64_t encryptedEnd_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t start_ = 0;  // stream offset of bytes_[0], on a piece boundary
    std::uint32_t filled_ = 0;
};

// An encrypted file: its recorded bytes decrypted.
class DecryptingFileReader final : public DiscFileReader {
public:
    DecryptingFileReader(std::unique_ptr<FileSys::UDFLib::UDFFileReader> stream,
                         std::shared_ptr<const Blowfish> cipher);
    int Read(std::uint8_t* data, std::uint32_t length) override;

private:
    std::unique_ptr<FileSys::UDFLib::UDFFileReader> stream_;
    std::shared_ptr<const Blowfish> cipher_;
    StreamWindow window_;
    std::uint64_t position_ = 0;
};

// A compressed file (cipher null) or a compressed and encrypted one: the
// chunks inflated in order.
class DecompressingFileReader final : public DiscFileReader {
public:
    // sector: where the stream starts, for the log.
    DecompressingFileReader(std::unique_ptr<FileSys::UDFLib::UDFFileReader> stream,
                            std::shared_ptr<const Blowfish> cipher, std::uint32_t sector);
    ~DecompressingFileReader() override;
    int Read(std::uint8_t* data, std::uint32_t length) override;

private:
    // Reads and checks the trailer; false for a damaged stream.
    bool Open();
    // Inflates the next chunk into plain_; false for a damaged stream.
    bool NextChunk();
    bool Damaged(const char* what);

    std::unique_ptr<FileSys::UDFLib::UDFFileReader> stream_;
    std::shared_ptr<const Blowfish> cipher_;
    std::uint32_t sector_;
    std::uint64_t recorded_;
    // Separate windows for the chunks and the index, which lie apart.
    StreamWindow chunks_;
    StreamWindow index_;
    bool opened_ = false;
    bool failed_ = false;
    std::uint64_t plainSize_ = 0;
    std::uint64_t chunkCount_ = 0;
    std::uint64_t indexStart_ = 0;
    std::uint64_t nextChunk_ = 0;
    std::uint64_t nextOffset_ = 0;  // where the next chunk must start
    std::vector<std::uint8_t> plain_;
    std::uint32_t plainLength_ = 0;
    std::uint32_t plainRead_ = 0;
};

}  // namespace Projects
