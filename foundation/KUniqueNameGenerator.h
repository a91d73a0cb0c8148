// KUniqueNameGenerator: fits names into the length limits of a file-system
// name level and makes them unique within one directory by numbering.
//
// Names are compared exactly (case-sensitive): callers apply case and
// character filters first. The generator keeps its own copies of the names it
// gave out.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/KString.h"

// Length limits of one name level, in characters.
struct NameLengthLimits {
    int maxName;       // the name without its extension
    int maxExtension;  // the extension without its dot
    int maxTotal;      // the whole name, dot included
};

class KUniqueNameGenerator {
public:
    // Both records belong to the caller and must outlive the generator.
    KUniqueNameGenerator(const NameLengthLimits* fileLimits, const NameLengthLimits* dirLimits);

    void Reserve(int n);
    bool IsUnique(const KString& name) const;
    // The name fitted into the limits in use (those of the last Add call,
    // the file limits at first) and numbered when it is taken: base + i for
    // i = 0..9 with the base one character shorter, then 0..99 with it two
    // characters shorter, and so on, always within the limits. The result is
    // not recorded. Throws KException 4 when no name is left.
    KString MakeUnique(const KString& name);
    // MakeUnique with the file-name (directory-name) limits; the result is
    // stored in *out and recorded.
    void AddFileName(const KString& name, KString* out);
    void AddDirName(const KString& name, KString* out);

private:
    void Add(const KString& name, KString* out);
    bool IsTaken(const std::u16string& name) const;

    std::unordered_set<std::u16string> names_;
    // Per numbering stem (base, extension, digits): the lowest number not
    // known to be taken. Names are never removed, so the numbers below it
    // stay taken.
    std::unordered_map<std::u16string, std::uint64_t> nextNumber_;
    const NameLengthLimits* limits_;
    const NameLengthLimits* fileLimits_;
    const NameLengthLimits* dirLimits_;
};
