// Test support: small text forms that tests of every folder print or compare
// (hex digits of bytes, CD addresses as minutes:seconds:frames) and the
// searches in a tool's output or a log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qlntest {

// How Hex writes: upper-case digits, and a separator between the bytes.
struct HexForm {
    bool upper = false;
    const char* separator = "";
};

// Two hex digits a byte ("0aff"), as a hex dump shows them.
inline std::string Hex(const void* data, std::size_t size, HexForm form = {})
{
    const char* digits = form.upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned byte = static_cast<const unsigned char*>(data)[i];
        if (i > 0)
            text += form.separator;
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}
inline std::string Hex(std::string_view bytes, HexForm form = {}) { return Hex(bytes.data(), bytes.size(), form); }

// The bytes of hex digits, two a byte, in either case ("0aFF").
inline std::vector<std::uint8_t> FromHex(std::string_view digits)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(digits.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// A CD address in frames (75 a second) as "mm:ss:ff", as cue sheets write it.
inline std::string Msf(std::int64_t frames)
{
    char text[72];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(frames / 4500),
                  static_cast<long long>(frames / 75 % 60), static_cast<long long>(frames % 75));
    return text;
}

inline bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// How often part occurs in text, the occurrences not overlapping.
inline std::size_t CountOf(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); !part.empty() && at != std::string_view::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

}  // namespace qlntest
