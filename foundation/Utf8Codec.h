// The UTF-16 <-> UTF-8 codec of KString (RFC 3629: a surrogate pair becomes
// one 4-byte sequence).
//
// The local form of a text keeps bytes that are not valid UTF-8 as the lone
// surrogates U+DC80..U+DCFF (escaped bytes), so that any local file name
// round-trips; the strict form replaces what is ill-formed by U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A unit that stands for one raw byte 0x80..0xFF of a local text.
constexpr bool IsEscapedByte(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }

// The first and the second unit of a surrogate pair.
constexpr bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// True when every surrogate of the units is one half of a pair, so that the
// strict UTF-8 form holds the text unchanged (no U+FFFD in its place).
bool IsWellFormedUtf16(std::u16string_view units);

// Utf16ToUtf8 writes at most Utf8Length(units, count) bytes; an unpaired
// surrogate is written as U+FFFD, except that escaped bytes U+DC80..U+DCFF are
// restored to the raw byte when escapeBytes is true (the local form).
std::size_t Utf8Length(const char16_t* units, std::size_t count, bool escapeBytes = false);
std::size_t Utf16ToUtf8(char* dest, const char16_t* units, std::size_t count, bool escapeBytes = false);
// Utf8ToUtf16 writes at most byteCount units. An ill-formed sequence (its
// maximal subpart, Unicode 3.9) becomes one U+FFFD, or one escape unit
// 0xDC00 + byte per byte when escapeBytes is true.
std::size_t Utf8ToUtf16(char16_t* dest, const char* bytes, std::size_t byteCount, bool escapeBytes = false);
// The units of a local text of count bytes (escaped bytes kept).
std::u16string DecodeLocal(const char* bytes, std::size_t count);
