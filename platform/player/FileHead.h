// FileHead: what the decoders read of a file's first bytes to tell its
// format before they take it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace QlnPlayer {

// Where the audio of a file begins: behind the ID3v2 tags at its start (a
// file tagged twice has two, one behind the other; each tag's size in four
// 7-bit bytes at 6-9, a 10-byte footer when flag bit 4 is set), else at 0.
off_t SkipId3v2Tag(int fd);
// Whether the 10 bytes at head are an ID3v2 tag header: "ID3", a version
// (not FFh) and the size's four 7-bit bytes.
bool IsId3v2Header(const unsigned char* head);
// The bytes of the ID3v2 tag whose 10-byte header is head.
off_t Id3v2TagBytes(const unsigned char* head);

// Whether the file holds the bytes of signature at offset at.
bool HasSignature(int fd, off_t at, std::string_view signature);

// Reads bytes bytes of the file at offset at into buffer, as far as the file
// goes: the bytes read, fewer where it ends or a read fails.
std::size_t ReadAt(int fd, void* buffer, std::size_t bytes, off_t at);

// Where the file's data goes on from offset at: at itself, or the end of
// the hole of a sparse file that at lies in (SEEK_DATA); -1 when nothing
// but a hole is left up to the file's end. A hole reads as zeros, where no
// frame or page of any format starts: the walks skip it unread.
off_t NextData(int fd, off_t at);

// The 32-bit little-endian number at p (RIFF chunk sizes, APE tag fields).
inline std::uint32_t LittleEndian32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// An ID3v1 tag: "TAG" and 125 bytes more, at a file's end.
constexpr off_t kId3v1TagBytes = 128;

// An APEv2 tag's header or footer: "APETAGEX", 32 bytes, the tag's size at
// 12 (its items and footer, not its header) and its flags at 20.
constexpr off_t kApeTagFooterBytes = 32;
inline std::uint32_t ApeTagSize(const unsigned char* footer) { return LittleEndian32(footer + 12); }
// Flag bit 31: the tag has a header as well.
inline bool ApeTagHasHeader(const unsigned char* footer) { return (LittleEndian32(footer + 20) & 1u << 31) != 0; }
// Flag bit 29: these 32 bytes are the tag's header, not its footer.
inline bool ApeTagIsHeader(const unsigned char* footer) { return (LittleEndian32(footer + 20) & 1u << 29) != 0; }

}  // namespace QlnPlayer
