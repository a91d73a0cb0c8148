/*
 * Builds each chain from the inside out: the source is compressed, then encrypted if asked, and
 * the index appender goes outermost. Each layer takes over the one below it, so the caller handles
 * a single reader. The key is made separately, from a password.
 */
#include "engine/items/ReaderChain.h"

#include <memory>

#include "engine/items/KCompressIndeciesAppender.h"
#include "engine/items/KCompressReader.h"
#include "engine/items/KEncryptReader.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "foundation/Utf8Codec.h"

IReader* CreateCompressReader(FileSys::File* node, IReader* inner, std::int32_t level)
{
    auto compressor = std::make_unique<Projects::KCompressReader>(inner, level);
    // Taken beforehand because argument order is unspecified: a get() beside release() in the call
    // could yield null.
    Projects::KCompressReader* counter = compressor.get();
    return new Projects::KCompressIndeciesAppender(node, compressor.release(), counter);
}

IReader* CreateCompressEncryptReader(FileSys::File* node, IReader* inner, std::int32_t level, const std::uint8_t* key,
                                     std::size_t keyLength)
{
    auto* compressor = new Projects::KCompressReader(inner, level);
    // The encryptor owns the compressor from here on, also when it throws.
    std::unique_ptr<IReader> encryptor(new Projects::KEncryptReader(node, compressor, key, keyLength));
    // Here the two pointers differ: bytes are drawn through the encryptor, while the counter is
    // the compressor inside it.
    return new Projects::KCompressIndeciesAppender(node, encryptor.release(), compressor);
}

IReader* CreateEncryptReader(FileSys::File* node, IReader* inner, const std::uint8_t* key, std::size_t keyLength)
{
    return new Projects::KEncryptReader(node, inner, key, keyLength);
}

std::string MakeEncryptionKey(const KString& password)
{
    const std::u16string_view text = password.View();
    // A pair such as D83D DE00 passes and the extra ++i skips its low half; a lone half throws.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            ++i;
        else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))
            throw KException(Result::EmptyPassword, KString("Empty passwords are not allowed."));
    }
    if (text.empty())
        throw KException(Result::EmptyPassword, KString("Empty passwords are not allowed."));
    return password.ToUtf8();
}
