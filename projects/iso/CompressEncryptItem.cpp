/*
 * Makes the reader that delivers one file's data compressed, encrypted or both. CreateReader notes
 * the start address in the node, derives the key, opens the plain reader and wraps it as the two
 * switches ask. The key exists only inside a KeyBytes object, which zeroes it on every way out,
 * also when an exception passes.
 */
#include "projects/iso/CompressEncryptItem.h"

#include <memory>
#include <string>

#include "engine/items/FileItem.h"
#include "engine/items/ReaderChain.h"
#include "filesystems/image/IImage.h"
#include "filesystems/tree/FSObject.h"
#include "filesystems/tree/PartialFileAttr.h"

namespace Projects {

namespace {

// Overwrites the key bytes before their memory is given back.
class KeyBytes {
public:
    explicit KeyBytes(const KString& password) : key_(MakeEncryptionKey(password)) {}
    ~KeyBytes()
    {
        // volatile keeps the compiler from dropping these writes as dead stores to memory about to
        // be freed.
        volatile char* bytes = key_.data();
        for (std::size_t i = 0; i < key_.size(); ++i)
            bytes[i] = 0;
    }
    KeyBytes(const KeyBytes&) = delete;
    KeyBytes& operator=(const KeyBytes&) = delete;

    const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(key_.data()); }
    std::size_t Size() const { return key_.size(); }

private:
    std::string key_;
};

}  // namespace

IReader* CompressEncryptItem::CreateReader(std::int32_t startAddress)
{
    node_->SetLocation(static_cast<std::uint32_t>(startAddress));
    // Made before the plain reader, so an empty password throws while there is no reader to
    // release. The key lives until the function returns, past the calls that take its bytes. A
    // null password counts as an empty one.
    std::unique_ptr<KeyBytes> key;
    if (encrypt_)
        key = std::make_unique<KeyBytes>(password_ != nullptr ? *password_ : KString());
    // A file that stands for a range of its source reads that range.
    const auto* part = node_->GetAttributeAs<FileSys::PartialFileAttr>(FileSys::AttrKeys::PartialFileAttr);
    IReader* plain = CreateFileReader(node_, sink_, part != nullptr ? part->GetOffset() : 0, kWholeFile);
    if (compress_ && encrypt_)
        return CreateCompressEncryptReader(node_, plain, level_, key->Data(), key->Size());
    if (compress_)
        return CreateCompressReader(node_, plain, level_);
    if (encrypt_)
        return CreateEncryptReader(node_, plain, key->Data(), key->Size());
    return plain;
}

// Deriving the key is the whole check.
void CompressEncryptItem::CheckPassword(const KString& password) { KeyBytes key(password); }

std::uint32_t CompressEncryptItem::GetSectorCount()
{
    if (compress_)
        return kUnknownSectorCount;
    return static_cast<std::uint32_t>(FileDataSectors(node_->GetSize()));
}

KString CompressEncryptItem::GetName() { return node_->GetName(); }

}  // namespace Projects
