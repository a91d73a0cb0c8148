// KUniqueNameGenerator: fits names into the length limits of a file-system
// name level and makes them unique within one directory by numbering.
//
// Names are compared exactly (case-sensitive), or ignoring case when the
// generator is made so: callers apply case and character filters first. The generator keeps its own copies of the names it
// gave out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
    // How a name that fits its limits and is free comes out.
    enum class Form {
        kRejoined,  // base and extension joined again: a dot without extension is dropped
        kWhole,     // exactly as given (Linux names: trailing dots are part of them)
    };
    // When two names are the same.
    enum class Match {
        kExact,       // unit for unit (Rock Ridge, UDF and ISO 9660 names)
        kIgnoreCase,  // also when they differ only in case (Joliet names, read case-blind on Windows)
    };
    // Both records belong to the caller and must outlive the generator.
    KUniqueNameGenerator(const NameLengthLimits* fileLimits, const NameLengthLimits* dirLimits,
                         Form form = Form::kRejoined, Match match = Match::kExact);

    void Reserve(int n);
    bool IsUnique(const KString& name) const;
    // The name fitted into the limits in use (those of the last Add call, the
    // file limits at first) and numbered when it is taken: base + i for i =
    // 0..9 with the base one character shorter, then 0..99 with it two
    // characters shorter, and so on, always within the limits. A name that
    // would come out empty, "." or ".." (which name a directory itself and its
    // parent on every reader) is numbered as if taken, with a log line. The
    // result is not recorded. Throws KException Result::GeneralError (4) when
    // no name is left.
    KString MakeUnique(const KString& name);
    // MakeUnique with the file-name (directory-name) limits; the result is
    // stored in *out and recorded.
    void AddFileName(const KString& name, KString* out);
    void AddDirName(const KString& name, KString* out);

private:
    // Hashes names and looks them up without a copy of the name.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view name) const { return std::hash<std::u16string_view>()(name); }
    };
    using NameSet = std::unordered_set<std::u16string, NameHash, std::equal_to<>>;

    void Add(const KString& name, KString* out);
    bool IsTaken(std::u16string_view name) const;
    // The form under which a name is recorded and looked up, in a buffer of
    // the generator's (valid until the next call).
    std::u16string_view KeyOf(std::u16string_view name) const;

    NameSet names_;
    // Per numbering stem (base, extension, digits): the lowest number not
    // known to be taken. Names are never removed, so the numbers below it
    // stay taken.
    std::unordered_map<std::u16string, std::uint64_t, NameHash, std::equal_to<>> nextNumber_;
    mutable std::u16string key_;  // KeyOf's buffer
    const NameLengthLimits* limits_;
    const NameLengthLimits* fileLimits_;
    const NameLengthLimits* dirLimits_;
    Form form_;
    Match match_;
};
