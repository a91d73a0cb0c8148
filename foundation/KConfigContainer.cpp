/*
 * Keeps settings as pairs of strings in entries_ and carries them in and out in two forms.
 * Serialize and Deserialize use a binary block: a pair of -1, then for each entry two
 * little-endian sizes and two zero-terminated strings, and a closing pair of 0. LoadConfigFile
 * reads sectioned text instead: ReadConfigLine cuts out a line, StripConfigComment and
 * TrimConfigLine clean it, and SetValue stores what it assigns.
 */
#include "foundation/KConfigContainer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "foundation/ByteOrder.h"
#include "foundation/KFile.h"
#include "foundation/KLogger.h"

namespace {

constexpr std::size_t kHeaderBytes = 8;
// One below the int32 maximum, since the stored size also counts the terminating 0 byte.
constexpr std::size_t kMaxField = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - 1;

void PutInt32(std::uint8_t* at, std::int32_t value) { StoreLE32(at, static_cast<std::uint32_t>(value)); }

std::int32_t GetInt32(const std::uint8_t* at) { return static_cast<std::int32_t>(LoadLE32(at)); }

// A field of the block: its bytes up to the first 0 byte.
std::string TakeField(const std::uint8_t* at, std::size_t size)
{
    const void* zero = std::memchr(at, 0, size);
    std::size_t n = zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - at) : size;
    return std::string(reinterpret_cast<const char*>(at), n);
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool KConfigContainer::SetValue(const std::string& key, const std::string& value)
{
    entries_[key] = value;
    return true;
}

bool KConfigContainer::GetValue(const std::string& key, std::string& value) const
{
    auto found = entries_.find(key);
    if (found == entries_.end())
        return false;
    value = found->second;
    return true;
}

// Meant to be called twice: with *size 0 it stores the bytes needed and returns false, then with a
// buffer of at least that size it writes the block and returns true. A null or too small buffer
// sets *size to 0. On success *size stays as passed, even if the buffer was larger.
bool KConfigContainer::Serialize(void* buffer, std::size_t* size) const
{
    if (size == nullptr)
        return false;
    // The opening and closing pairs take 16 bytes; an entry a.b = xy adds 3 + 2 + 2 + 8 = 15, so
    // 31 in all.
    std::size_t needed = 2 * kHeaderBytes;
    for (const auto& [key, value] : entries_) {
        if (key.size() > kMaxField || value.size() > kMaxField)
            return false;
        needed += key.size() + value.size() + 2 + kHeaderBytes;
    }
    if (*size == 0) {
        *size = needed;
        return false;
    }
    if (*size < needed || buffer == nullptr) {
        *size = 0;
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    PutInt32(out, -1);
    PutInt32(out + 4, -1);
    out += kHeaderBytes;
    for (const auto& [key, value] : entries_) {
        PutInt32(out, static_cast<std::int32_t>(key.size() + 1));
        PutInt32(out + 4, static_cast<std::int32_t>(value.size() + 1));
        out += kHeaderBytes;
        std::memcpy(out, key.data(), key.size());
        out[key.size()] = 0;
        out += key.size() + 1;
        std::memcpy(out, value.data(), value.size());
        out[value.size()] = 0;
        out += value.size() + 1;
    }
    PutInt32(out, 0);
    PutInt32(out + 4, 0);
    return true;
}

bool KConfigContainer::Deserialize(const void* block, std::size_t length)
{
    const auto* in = static_cast<const std::uint8_t*>(block);
    if (in == nullptr || length < kHeaderBytes || GetInt32(in) != -1 || GetInt32(in + 4) != -1)
        return false;
    Entries read;
    std::size_t at = kHeaderBytes;
    for (;;) {
        // at never exceeds length, so the subtraction cannot wrap.
        if (length - at < kHeaderBytes)
            return false;
        std::int32_t keySize = GetInt32(in + at);
        std::int32_t valueSize = GetInt32(in + at + 4);
        at += kHeaderBytes;
        // Serialize counts the 0 byte, so even an empty string has size 1 and never looks like the
        // end.
        if (keySize == 0 || valueSize == 0)
            break;
        if (keySize < 0 || valueSize < 0)
            return false;
        auto keyBytes = static_cast<std::size_t>(keySize);
        auto valueBytes = static_cast<std::size_t>(valueSize);
        // Compared by subtraction, so no sum can overflow; the second test relies on the first
        // having shown that keyBytes fits.
        if (keyBytes > length - at || valueBytes > length - at - keyBytes)
            return false;
        std::string key = TakeField(in + at, keyBytes);
        std::string value = TakeField(in + at + keyBytes, valueBytes);
        read[std::move(key)] = std::move(value);
        at += keyBytes + valueBytes;
    }
    // Swapped in only once the closing pair is found, so a block refused midway leaves the old
    // entries untouched; an accepted one replaces them all.
    entries_.swap(read);
    return true;
}

std::string TrimConfigLine(std::string line)
{
    std::size_t first = 0;
    while (first < line.size() && IsBlankOrTab(line[first]))
        ++first;
    // A line of nothing but blanks comes back unchanged, not empty; without this exit the loop
    // below would run past its start.
    if (first == line.size())
        return line;
    std::size_t end = line.size();
    while (IsBlankOrTab(line[end - 1]))
        --end;
    return line.substr(first, end - first);
}

std::string StripConfigComment(std::string line)
{
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#') {
            // A backslash before the '#' is already the last character of out, so a\#b#c becomes
            // a#b.
            if (i == 0 || line[i - 1] != '\\')
                break;
            out.back() = '#';  // "\#": the backslash gives way to the '#'
            continue;
        }
        out.push_back(line[i]);
    }
    return out;
}

namespace {

// One line of the text from *position on, without its line end (LF or CR LF,
// or a CR at the end of the text), cut at a 0 byte as a C string would be;
// *position moves past it. False at the end of the text.
bool ReadConfigLine(const std::string& text, std::size_t* position, std::string& line)
{
    if (*position >= text.size())
        return false;
    std::size_t end = text.find('\n', *position);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos)
        end = text.size();
    line.assign(text, *position, end - *position);
    *position = next;
    // *position has moved on by now, so a 0 byte drops only the rest of its own line.
    line.resize(strnlen(line.c_str(), line.size()));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// The section of a header line "[name]": the text after '[' up to the first
// ']'; without one, the text after '[' without the line's last character.
std::string SectionOf(const std::string& line)
{
    std::size_t close = line.find(']', 1);
    if (close != std::string::npos)
        return line.substr(1, close - 1);
    return line.size() > 2 ? line.substr(1, line.size() - 2) : std::string();
}

}  // namespace

// Entries go in as their lines are read, so those ahead of a line without '=' stay in the
// container when the answer is false.
bool LoadConfigFile(KConfigContainer& container, std::string path, std::size_t limit)
{
    std::string text;
    const KFile::ReadResult read = KFile::ReadRegular(KString(path.c_str()), limit, &text);
    if (read != KFile::ReadResult::Read) {
        KLogger::Instance()->LogFormat(LogLevel::Normal, "Configuration file %s: %s", path.c_str(),
                                       read == KFile::ReadResult::TooBig ? "larger than the library reads"
                                                                         : "not a regular file that can be read");
        return false;
    }
    std::size_t position = 0;
    std::string section;
    std::string raw;
    std::size_t lineNumber = 0;
    while (ReadConfigLine(text, &position, raw)) {
        ++lineNumber;
        // Left in place, the mark would hide a '[' that opens the first line.
        if (lineNumber == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
            raw.erase(0, 3);  // UTF-8 byte-order mark
        std::string line = TrimConfigLine(StripConfigComment(raw));
        if (line.empty())
            continue;
        if (line[0] == '[') {
            section = SectionOf(line);
            continue;
        }
        // Only a line of blanks and TABs, or one that began with an escaped
        // '#', gets here with such a first character.
        if (IsBlankOrTab(line[0]) || line[0] == '#')
            continue;
        // Only the first '=' splits the line, so a value may contain others.
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            KLogger::Instance()->LogFormat(LogLevel::Normal, "Configuration file line %zu has no '=': %s", lineNumber,
                                           path.c_str());
            return false;
        }
        std::string key = TrimConfigLine(line.substr(0, equals));
        std::string value = TrimConfigLine(line.substr(equals + 1));
        if (!value.empty() && value.back() == ' ')
            value.pop_back();
        // Speed = 8 under [Drive] is stored as Drive.Speed; ahead of any header the section is
        // empty and the key is .Speed. A repeated key takes the later value.
        container.SetValue(section + "." + key, value);
    }
    return true;
}
