/*
 * Decides whether names, file sizes and directory depths fit an interchange level, and supplies
 * the length limits for names that have to be made. The name tests come in two families of
 * helpers: strict ones for levels 1 to 3, which split a file name at its last dot and accept
 * d-characters, and relaxed ones shared by Romeo and the long-name decorator. The checker classes
 * mostly choose a helper and its limits and inherit or forward the rest. CreateISOLevelChecker
 * combines them, and the lower-case flag set afterwards affects the strict tests alone.
 */
#include "filesystems/iso9660/ISOLevelChecker.h"

namespace FileSys::ISOLib {

namespace {

// In 8.3 form the whole name is 8 + 1 + 3 = 12 characters with its dot; directories have no
// extension, hence the 0. These tables are handed out by the Get...Limits methods, while the
// validity tests below pass their own numbers, so changing one does not change the other.
constexpr NameLengthLimits kLevel1Files{8, 3, 12};
constexpr NameLengthLimits kLevel1Dirs{8, 0, 8};
constexpr NameLengthLimits kLevel2Files{31, 31, 32};
constexpr NameLengthLimits kLevel2Dirs{32, 0, 32};
constexpr NameLengthLimits kRomeoFiles{127, 127, 128};
constexpr NameLengthLimits kRomeoDirs{128, 0, 128};
constexpr NameLengthLimits kLongFiles{206, 206, 207};
constexpr NameLengthLimits kLongDirs{207, 0, 207};

// 2^31 = 2147483648 bytes; the test is "less than", so 2147483647 is the largest size accepted.
constexpr std::uint64_t k2GB = std::uint64_t{1} << 31;

// d-characters (ECMA-119 7.4.1), a-z too when lower case is allowed.
bool IsDChar(char16_t c, bool lowerCase)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || (lowerCase && c >= u'a' && c <= u'z');
}

// Characters the relaxed rules accept: printable ASCII without the version
// separator ';' and the path separator '/', which readers split names at.
bool IsRelaxedChar(char16_t c) { return c >= 0x20 && c < 0x7F && c != u';' && c != u'/'; }

// True for an empty text as well, so callers that need a character must test for that themselves.
bool AllChars(std::u16string_view text, bool (*test)(char16_t, bool), bool flag)
{
    for (char16_t c : text)
        if (!test(c, flag))
            return false;
    return true;
}

bool AllRelaxed(std::u16string_view text)
{
    for (char16_t c : text)
        if (!IsRelaxedChar(c))
            return false;
    return true;
}

// The two views point into the string that was split and must not outlive it. They can be filled
// while dotted is false, so dotted has to be tested first.
struct DottedName {
    bool dotted = false;            // not empty, has a dot, base and extension ASCII
    std::u16string_view base;       // before the last dot; empty when that dot is first
    std::u16string_view extension;  // after the last dot
};

DottedName SplitDotted(std::u16string_view name)
{
    DottedName d;
    // The last dot counts: "A.B.C" splits into "A.B" and "C".
    const size_t dot = name.rfind(u'.');
    if (name.empty() || dot == std::u16string_view::npos)
        return d;
    d.base = name.substr(0, dot);
    d.extension = name.substr(dot + 1);
    for (char16_t c : name)
        if (c >= 128)
            return d;
    d.dotted = true;
    return d;
}

// The test copy: upper-cased when lower case is allowed, so a-z pass the
// upper-case rules.
KString TestCopy(const KString& name, bool allowLowerCase) { return allowLowerCase ? name.ToUpper() : name; }

// A file name of d-characters with exactly one dot, at most maxTotal long
// (0: no limit), base and extension within their limits (0: no limit).
bool IsDFileName(const KString& name, int maxTotal, int maxBase, int maxExtension)
{
    // Splitting at the last dot also enforces the single dot: an earlier one stays in the base,
    // where IsDChar refuses it. With limits 12, 8 and 3, "README.TXT" passes with 6 and 3, while
    // "ABCDEFGHI.TX" has 12 characters in all but fails for its base of 9.
    const DottedName d = SplitDotted(name.View());
    if (!d.dotted)
        return false;
    if (maxTotal != 0 && name.GetLength() > maxTotal)
        return false;
    if (maxBase != 0 && int(d.base.size()) > maxBase)
        return false;
    if (maxExtension != 0 && int(d.extension.size()) > maxExtension)
        return false;
    // Refuses the name "."; one empty part is accepted, so ".TXT" and "README." pass.
    if (d.base.empty() && d.extension.empty())
        return false;
    return AllChars(d.base, IsDChar, false) && AllChars(d.extension, IsDChar, false);
}

bool IsDDirectoryName(const KString& name, int maxTotal)
{
    // Empty names are refused here because AllChars would accept them. A dot needs no test of its
    // own, as it is no d-character.
    const int n = name.GetLength();
    if (n == 0 || (maxTotal != 0 && n > maxTotal))
        return false;
    return AllChars(name.View(), IsDChar, false);
}

bool IsRelaxedFileName(const KString& name)
{
    // The name needs a dot but may have several, since the whole name is checked and a dot is a
    // relaxed character: "a.b c.txt" passes, "README" does not.
    const DottedName d = SplitDotted(name.View());
    return d.dotted && AllRelaxed(name.View());
}

bool IsRelaxedDirectoryName(const KString& name)
{
    // The dot is excluded separately because IsRelaxedChar accepts it.
    return name.GetLength() != 0 && name.Find(u'.') < 0 && AllRelaxed(name.View());
}

}  // namespace

// --- level 1 ----------------------------------------------------------------

bool ISOLevel1Checker::IsValidFileName(const KString& name) const
{
    return IsDFileName(TestCopy(name, allowLowerCase_), 12, 8, 3);
}
bool ISOLevel1Checker::IsValidDirectoryName(const KString& name) const
{
    return IsDDirectoryName(TestCopy(name, allowLowerCase_), 8);
}
// Level 2 and Romeo inherit this limit; level 3 replaces it.
bool ISOLevel1Checker::IsValidFileSize(std::uint64_t bytes) const { return bytes < k2GB; }
// The tables are constants with static storage, so the pointer stays valid after the checker is
// deleted.
const NameLengthLimits* ISOLevel1Checker::GetFileNameLimits() const { return &kLevel1Files; }
const NameLengthLimits* ISOLevel1Checker::GetDirectoryNameLimits() const { return &kLevel1Dirs; }
// Depth 8 passes and depth 9 needs relaxed. No other level overrides this, and the decorator
// forwards it.
bool ISOLevel1Checker::IsDepthAllowed(int depth, bool relaxed) const { return relaxed || depth < 9; }

// --- level 2 ----------------------------------------------------------------

bool ISOLevel2Checker::IsValidFileName(const KString& name) const
{
    // The total of 31 includes the dot, and the zeros leave the split free: a base of 1 with an
    // extension of 29 passes. Level 3 inherits this test.
    return IsDFileName(TestCopy(name, allowLowerCase_), 31, 0, 0);
}
bool ISOLevel2Checker::IsValidDirectoryName(const KString& name) const
{
    return IsDDirectoryName(TestCopy(name, allowLowerCase_), 31);
}
const NameLengthLimits* ISOLevel2Checker::GetFileNameLimits() const { return &kLevel2Files; }
const NameLengthLimits* ISOLevel2Checker::GetDirectoryNameLimits() const { return &kLevel2Dirs; }

// --- level 3 ----------------------------------------------------------------

bool ISOLevel3Checker::IsValidFileSize(std::uint64_t) const { return true; }

// --- Romeo ------------------------------------------------------------------

bool ISORomeoChecker::IsValidFileName(const KString& name) const { return IsRelaxedFileName(name); }
// Lower case passes here without any flag, as IsRelaxedChar accepts a-z.
bool ISORomeoChecker::IsValidDirectoryName(const KString& name) const { return IsRelaxedDirectoryName(name); }
const NameLengthLimits* ISORomeoChecker::GetFileNameLimits() const { return &kRomeoFiles; }
const NameLengthLimits* ISORomeoChecker::GetDirectoryNameLimits() const { return &kRomeoDirs; }

// --- long names -------------------------------------------------------------

bool ISOLongNamesCheckerDecorator::IsValidFileName(const KString& name) const { return IsRelaxedFileName(name); }
// Replaces the name rules of whichever level is wrapped; size and depth still follow that level,
// so long names at level 1 keep the 2 GB limit.
bool ISOLongNamesCheckerDecorator::IsValidDirectoryName(const KString& name) const
{
    return IsRelaxedDirectoryName(name);
}
const NameLengthLimits* ISOLongNamesCheckerDecorator::GetFileNameLimits() const { return &kLongFiles; }
const NameLengthLimits* ISOLongNamesCheckerDecorator::GetDirectoryNameLimits() const { return &kLongDirs; }

IISOLevelChecker* CreateISOLevelChecker(int level, bool longNames)
{
    IISOLevelChecker* checker = nullptr;
    switch (level) {
    case 1:
        checker = new ISOLevel1Checker;
        break;
    case 2:
        checker = new ISOLevel2Checker;
        break;
    case 3:
        checker = new ISOLevel3Checker;
        break;
    case 4:
        checker = new ISORomeoChecker;
        break;
    default:
        // Returns before the wrapping below, so the decorator, which forwards without a null test,
        // gets a real checker.
        return nullptr;
    }
    // The decorator takes over the checker and deletes it, so the caller has one object to delete
    // in either case.
    if (longNames)
        return new ISOLongNamesCheckerDecorator(checker);
    return checker;
}

}  // namespace FileSys::ISOLib
