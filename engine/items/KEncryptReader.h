// KEncryptReader: encrypts the bytes of its inner reader with Blowfish in
// 64-bit cipher feedback, in consecutive pieces of 2048 bytes (the last may
// be shorter), each piece by itself from an all-zero initialisation vector.
// This is the on-disc format of encrypted files; lengths are kept.
//
// The reader holds only the key schedule, never the key bytes. When it is
// destroyed it stores the bytes it delivered as the node's size on disc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/items/Blowfish.h"
#include "filesystems/image/IReader.h"

namespace FileSys {
class File;
}

namespace Projects {

class KEncryptReader : public IReader {
public:
    static constexpr std::uint32_t kPieceBytes = 2048;

    // Takes inner over. An empty key throws KException
    // Result::EmptyPassword (29) (inner is deleted).
    KEncryptReader(FileSys::File* node, IReader* inner, const std::uint8_t* key, std::size_t keyLength);
    ~KEncryptReader() override;

    std::int32_t Read(void* buffer, std::uint32_t byteCount) override;
    std::uint32_t GetSectorSize() override { return 2048; }

private:
    // Reads and encrypts the next piece; its size, negative on failure.
    std::int32_t NextPiece();

    FileSys::File* node_;
    std::unique_ptr<IReader> inner_;
    std::uint8_t block_[kPieceBytes];
    std::uint32_t readPosition_ = 0;
    std::uint32_t pending_ = 0;
    std::uint64_t delivered_ = 0;
    std::unique_ptr<Blowfish> cipher_;
    bool inputEnded_ = false;
};

}  // namespace Projects
