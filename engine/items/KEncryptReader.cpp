/*
 * Encrypts the inner reader's bytes piece by piece and hands them out in whatever amounts the
 * caller asks for. Read drains the current piece before NextPiece loads another, and the running
 * total of delivered bytes becomes the node's size on disc at destruction.
 */
#include "engine/items/KEncryptReader.h"

#include <algorithm>
#include <cstring>

#include "engine/items/SizeOnDiscAttr.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace Projects {

KEncryptReader::KEncryptReader(FileSys::File* node, IReader* inner, const std::uint8_t* key, std::size_t keyLength)
    : node_(node), inner_(inner)
{
    // Refused before the cipher is built, as its key schedule needs at least one byte.
    if (key == nullptr || keyLength == 0)
        throw KException(Result::EmptyPassword, KString("Empty passwords are not allowed."));
    cipher_ = std::make_unique<Blowfish>(key, keyLength);
}

KEncryptReader::~KEncryptReader()
{
    if (node_ != nullptr)
        GetOrCreateSizeOnDiscAttr(node_)->SetSize(delivered_);
}

std::int32_t KEncryptReader::NextPiece()
{
    std::uint32_t got = 0;
    // Filled up despite short inner reads, so piece boundaries fall at fixed multiples of
    // kPieceBytes in the stream.
    while (got < kPieceBytes) {
        const std::int32_t n = inner_->Read(block_ + got, kPieceBytes - got);
        if (n < 0)
            return n;
        if (n == 0)
            break;
        got += static_cast<std::uint32_t>(n);
    }
    // Register and position start afresh for each piece, so a piece can be decrypted without those
    // before it; a decryptor must restart at the same boundaries.
    std::uint8_t iv[8] = {};
    int position = 0;
    cipher_->EncryptCfb64(block_, got, iv, &position);
    readPosition_ = 0;
    // CFB keeps the length, so a short last piece needs no padding.
    pending_ = got;
    return static_cast<std::int32_t>(got);
}

std::int32_t KEncryptReader::Read(void* buffer, std::uint32_t byteCount)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::memset(out, 0, byteCount);
    std::uint32_t done = 0;
    while (done < byteCount) {
        if (pending_ > 0) {
            const std::uint32_t n = std::min(pending_, byteCount - done);
            std::memcpy(out + done, block_ + readPosition_, n);
            readPosition_ += n;
            pending_ -= n;
            done += n;
            continue;
        }
        if (inputEnded_)
            break;
        const std::int32_t got = NextPiece();
        if (got < 0)
            return got;
        if (got == 0)
            inputEnded_ = true;
    }
    delivered_ += done;
    return static_cast<std::int32_t>(done);
}

}  // namespace Projects
