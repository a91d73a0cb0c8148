// Factories of the reader chains of compressed and encrypted files, and the
// key an encryption password gives. Each factory takes the inner reader over
// (also when it throws) and returns a new reader owned by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/KString.h"

class IReader;

namespace FileSys {
class File;
}

// Chunks, index and trailer of inner's bytes.
IReader* CreateCompressReader(FileSys::File* node, IReader* inner, std::int32_t level);
// Chunks and index encrypted as one stream, then the plain trailer.
IReader* CreateCompressEncryptReader(FileSys::File* node, IReader* inner, std::int32_t level, const std::uint8_t* key,
                                     std::size_t keyLength);
// inner's bytes encrypted; no index, no trailer.
IReader* CreateEncryptReader(FileSys::File* node, IReader* inner, const std::uint8_t* key, std::size_t keyLength);

// The key of a password: its UTF-8 bytes. KException
// Result::EmptyPassword (29) "Empty passwords are not allowed." for an empty
// password or one that is not valid text (an unpaired surrogate), which would
// otherwise give an empty or altered key. The caller keeps the result private
// and never logs it.
std::string MakeEncryptionKey(const KString& password);
