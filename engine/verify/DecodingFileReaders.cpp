/*
 * Turns the recorded stream of an encrypted or compressed file back into its plain bytes, in
 * order. StreamWindow buffers a stretch of the stream and decrypts it as it fills;
 * DecryptingFileReader copies straight out of one window, while DecompressingFileReader keeps two
 * over the same stream, one for the chunks and one for the index. Its first Read checks the
 * trailer, after which chunks are inflated one at a time into plain_ and handed out from there. A
 * pointer returned by a window holds only until that window's next Get.
 */
#include "engine/verify/DecodingFileReaders.h"

#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/items/KCompressIndeciesAppender.h"
#include "engine/items/KCompressReader.h"
#include "foundation/ByteOrder.h"
#include "foundation/KLogger.h"

namespace Projects {

namespace {

constexpr std::uint32_t kChunkBytes = KCompressReader::kChunkBytes;
constexpr std::uint32_t kEntryBytes = KCompressReader::kIndexEntryBytes;
constexpr std::uint32_t kTrailerBytes = KCompressIndeciesAppender::kTrailerBytes;
constexpr char kTrailerMagic[] = "QlnC";

}  // namespace

// ---------------------------------------------------------------------------
// StreamWindow

StreamWindow::StreamWindow(FileSys::UDFLib::UDFFileReader& stream, const Blowfish* cipher, std::uint64_t encryptedEnd)
    : stream_(stream), cipher_(cipher), encryptedEnd_(cipher != nullptr ? encryptedEnd : 0), bytes_(kWindowBytes)
{
}

StreamWindow::~StreamWindow()
{
    // Decrypted file data stay no longer than the window.
    if (cipher_ != nullptr)
        explicit_bzero(bytes_.data(), bytes_.size());
}

// The window starts at most 2047 bytes before offset after a move, so a run of kMaxRun (63488
// bytes) still ends inside its 65536 bytes. A longer run might not fit and is refused.
const std::uint8_t* StreamWindow::Get(std::uint64_t offset, std::uint32_t length)
{
    const std::uint64_t size = stream_.GetSize();
    // offset is tested against size first, so that size - offset cannot wrap.
    if (length > kMaxRun || offset > size || length > size - offset)
        return nullptr;
    if (offset >= start_ && offset + length <= start_ + filled_)
        return bytes_.data() + (offset - start_);

    // The window moves to the piece that holds offset, keeping what it
    // already holds from there on.
    const std::uint64_t from = offset / kPieceBytes * kPieceBytes;
    if (from >= start_ && from < start_ + filled_) {
        // With bytes 0 to 65536 held, a run of 1000 bytes at 65000 gives from = 63488: the last
        // 2048 bytes move to the front, already decrypted, and up to 63488 new ones are read
        // behind them.
        const auto keep = static_cast<std::uint32_t>(start_ + filled_ - from);
        std::memmove(bytes_.data(), bytes_.data() + (from - start_), keep);
        filled_ = keep;
    } else {
        filled_ = 0;
    }
    start_ = from;

    // Whole pieces from the window's end (the last piece of the stream may
    // be shorter), decrypted each by itself.
    const std::uint64_t next = start_ + filled_;
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(kWindowBytes - filled_, size - next));
    // Two windows can share one stream, so the other may have left its position elsewhere.
    if (stream_.GetPosition() != next)
        stream_.Seek(next);
    if (want > 0 && stream_.Read(bytes_.data() + filled_, want) != static_cast<int>(want)) {
        filled_ = 0;  // a failed read leaves nothing that passes for read
        return nullptr;
    }
    // Whenever bytes were read, next is on a piece boundary, because the filled part ends off one
    // only at the stream's end. encryptedEnd_ may cut a piece short: with 5016 recorded bytes and
    // an end at 5000, the piece at 4096 is decrypted for 904 bytes and the 16 bytes of trailer
    // stay as read.
    for (std::uint64_t piece = next; piece < next + want && piece < encryptedEnd_; piece += kPieceBytes) {
        const std::uint64_t end = std::min({piece + kPieceBytes, next + want, encryptedEnd_});
        std::uint8_t iv[8] = {};
        int position = 0;
        cipher_->DecryptCfb64(bytes_.data() + (piece - start_), static_cast<std::size_t>(end - piece), iv, &position);
    }
    filled_ += want;
    return bytes_.data() + (offset - start_);
}

// ---------------------------------------------------------------------------
// DecryptingFileReader

DecryptingFileReader::DecryptingFileReader(std::unique_ptr<FileSys::UDFLib::UDFFileReader> stream,
                                           std::shared_ptr<const Blowfish> cipher)
    : stream_(std::move(stream)), cipher_(std::move(cipher)), window_(*stream_, cipher_.get(), stream_->GetSize())
{
}

int DecryptingFileReader::Read(std::uint8_t* data, std::uint32_t length)
{
    std::uint32_t done = 0;
    while (done < length && position_ < stream_->GetSize()) {
        const auto run = static_cast<std::uint32_t>(
                std::min<std::uint64_t>({length - done, StreamWindow::kMaxRun, stream_->GetSize() - position_}));
        const std::uint8_t* bytes = window_.Get(position_, run);
        // position_ has advanced only over delivered bytes, so after a partial result the next
        // call tries the failed run again, and returns -1 if it still cannot be read.
        if (bytes == nullptr)
            return done > 0 ? static_cast<int>(done) : -1;
        std::memcpy(data + done, bytes, run);
        done += run;
        position_ += run;
    }
    return static_cast<int>(done);
}

// ---------------------------------------------------------------------------
// DecompressingFileReader

DecompressingFileReader::DecompressingFileReader(std::unique_ptr<FileSys::UDFLib::UDFFileReader> stream,
                                                 std::shared_ptr<const Blowfish> cipher, std::uint32_t sector)
    : stream_(std::move(stream)), cipher_(std::move(cipher)), sector_(sector), recorded_(stream_->GetSize()),
      chunks_(*stream_, cipher_.get(), recorded_ - std::min<std::uint64_t>(recorded_, kTrailerBytes)),
      index_(*stream_, cipher_.get(), recorded_ - std::min<std::uint64_t>(recorded_, kTrailerBytes)),
      plain_(kChunkBytes)
{
}

DecompressingFileReader::~DecompressingFileReader()
{
    // The inflated chunk is as confidential as the decrypted stream; the two windows wipe their
    // own buffers.
    if (cipher_ != nullptr)
        explicit_bzero(plain_.data(), plain_.size());
}

// Returns false so that a caller can pass the result straight on. failed_ is not cleared again,
// which makes the failure final for this reader. Failed stream reads set failed_ themselves,
// without this message, since they do not show the data to be damaged.
bool DecompressingFileReader::Damaged(const char* what)
{
    KLogLevel(LogLevel::Normal, "Verification: the compressed file at sector %u is damaged: %s", sector_, what);
    failed_ = true;
    return false;
}

bool DecompressingFileReader::Open()
{
    opened_ = true;
    if (recorded_ < kTrailerBytes)
        return Damaged("shorter than its trailer");
    const std::uint8_t* trailer = index_.Get(recorded_ - kTrailerBytes, kTrailerBytes);
    if (trailer == nullptr) {
        failed_ = true;
        return false;
    }
    if (std::memcmp(trailer + 12, kTrailerMagic, 4) != 0)
        return Damaged("no trailer");
    // The size comes from the disc and may be any 64-bit value, so the chunk count is rounded up
    // by the remainder; adding to the size before dividing could wrap.
    plainSize_ = LoadLE64(trailer);
    const std::uint32_t indexLength = LoadLE32(trailer + 8);
    // The index holds one entry per started chunk of the source, and lies
    // inside the recorded stream.
    chunkCount_ = plainSize_ / kChunkBytes + (plainSize_ % kChunkBytes != 0 ? 1 : 0);
    // The length covers index and trailer, and the trailer is as long as one entry, hence the
    // minus one. A source of 20000 bytes has 3 chunks, so the length must be 4 * 16 = 64.
    if (indexLength % kEntryBytes != 0 || indexLength < kTrailerBytes || indexLength > recorded_ ||
        indexLength / kEntryBytes - 1 != chunkCount_)
        return Damaged("the trailer disagrees with the index");
    indexStart_ = recorded_ - indexLength;
    return true;
}

bool DecompressingFileReader::NextChunk()
{
    const std::uint8_t* entry = index_.Get(indexStart_ + nextChunk_ * kEntryBytes, kEntryBytes);
    if (entry == nullptr) {
        failed_ = true;
        return false;
    }
    const std::uint64_t offset = LoadLE64(entry);
    const std::uint64_t size = LoadLE64(entry + 8);
    // nextOffset_ never passes indexStart_, because each accepted chunk ends at or before it.
    // Testing offset against it first therefore keeps indexStart_ - offset from wrapping.
    if (offset != nextOffset_ || size == 0 || size > KCompressReader::kOutputBytes || size > indexStart_ - offset)
        return Damaged("an index entry out of order");
    const std::uint8_t* compressed = chunks_.Get(offset, static_cast<std::uint32_t>(size));
    if (compressed == nullptr) {
        failed_ = true;
        return false;
    }
    const bool last = nextChunk_ + 1 == chunkCount_;
    // The last chunk holds the rest: for 20000 source bytes that is 20000 - 2 * 8192 = 3616.
    const std::uint64_t expected = last ? plainSize_ - (chunkCount_ - 1) * kChunkBytes : kChunkBytes;
    uLongf produced = kChunkBytes;
    uLong consumed = static_cast<uLong>(size);
    // uncompress2 takes the buffer and input sizes and replaces them with the bytes written and
    // consumed, so a short chunk and stray bytes behind its zlib stream both show up here.
    if (uncompress2(plain_.data(), &produced, compressed, &consumed) != Z_OK || produced != expected ||
        consumed != size)
        return Damaged("a chunk that does not inflate to its size");
    nextOffset_ += size;
    ++nextChunk_;
    // Tested before plainLength_ is set, so the final chunk is not delivered when this fails.
    if (last && nextOffset_ != indexStart_)
        return Damaged("bytes between the chunks and the index");
    plainLength_ = static_cast<std::uint32_t>(produced);
    plainRead_ = 0;
    return true;
}

int DecompressingFileReader::Read(std::uint8_t* data, std::uint32_t length)
{
    if (!opened_)
        Open();
    std::uint32_t done = 0;
    while (done < length && !failed_) {
        // Both are 0 at the start, so the first pass loads a chunk too.
        if (plainRead_ == plainLength_) {
            if (nextChunk_ == chunkCount_) {
                // An empty file: nothing but the trailer.
                if (chunkCount_ == 0 && indexStart_ != 0 && !failed_)
                    Damaged("bytes in front of the trailer");
                break;
            }
            if (!NextChunk())
                break;
        }
        const std::uint32_t n = std::min(length - done, plainLength_ - plainRead_);
        std::memcpy(data + done, plain_.data() + plainRead_, n);
        plainRead_ += n;
        done += n;
    }
    // Bytes inflated before the damage are delivered first; the following call finds failed_ set
    // and returns -1.
    if (done == 0 && failed_)
        return -1;
    return static_cast<int>(done);
}

}  // namespace Projects
