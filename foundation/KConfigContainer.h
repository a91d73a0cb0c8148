// KConfigContainer: a map from text keys to text values, filled from the
// INI-like language file and storable as a flat binary block.
//
// Keys and values are byte strings, stored as the file holds them (UTF-8 or
// any other 8-bit text), without conversion. Keys are unique and ordered by
// unsigned byte comparison.
//
// Binary block (32-bit little-endian signed integers):
//   0  -1, -1
//   then per entry in key order: key size (key bytes + 1), value size
//   (value bytes + 1), the key and a 0 byte, the value and a 0 byte
//   end: 0, 0
#pragma once

#include <cstddef>
#include <map>
#include <string>

class KConfigContainer {
public:
    using Entries = std::map<std::string, std::string>;

    KConfigContainer() = default;
    virtual ~KConfigContainer() = default;

    // Writes the block into buffer when *size is large enough (true, *size
    // unchanged). *size 0: the needed size is stored in *size; *size too
    // small: 0 is stored; both answer false.
    virtual bool Serialize(void* buffer, std::size_t* size) const;
    // Replaces the entries by those of a block of the given length. False,
    // with the entries unchanged, when the block does not start with the two
    // -1 words or any entry runs past its end.
    virtual bool Deserialize(const void* block, std::size_t length);
    virtual void Clear() { entries_.clear(); }

    // Inserts or replaces an entry; always true.
    bool SetValue(const std::string& key, const std::string& value);
    // Exact, case-sensitive lookup: true and the value when the key is present.
    bool GetValue(const std::string& key, std::string& value) const;
    const Entries& GetEntries() const { return entries_; }

private:
    Entries entries_;
};

// The most a configuration file may hold.
constexpr std::size_t kMaxConfigFileSize = 8u << 20;

// Adds the entries of a language file (sections, key=value lines, '#'
// comments) under the keys "section.key". False when the path names no
// regular file that can be read (a named pipe, a device, a file of /proc: see
// KFile::OpenRegular), when the file holds more than limit bytes, or when a
// line that is not empty, a comment or a section header holds no '=' (the
// entries of the lines before it stay).
bool LoadConfigFile(KConfigContainer& container, std::string path, std::size_t limit = kMaxConfigFileSize);

// The line without leading and trailing blanks and TABs; a line made only of
// blanks and TABs is returned unchanged.
std::string TrimConfigLine(std::string line);

// The line up to its comment: a '#' starts a comment unless a backslash
// precedes it; "\#" stands for a literal '#'.
std::string StripConfigComment(std::string line);
