/*
 * Turns a requested name into one that fits the length limits and is not yet taken in its
 * directory. AddFileName and AddDirName choose the limits, MakeUnique finds a name, and Add
 * records its key. Files and directories share one set of names, so neither can repeat the
 * other's. MakeUnique tries the name as given, then cut to fit, then numbered with a growing count
 * of digits.
 */
#include "foundation/KUniqueNameGenerator.h"

#include <algorithm>
#include <string_view>

#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace {

// Numbers have at most this many digits (10^9 candidates per stem).
constexpr int kMaxDigits = 9;

std::u16string Join(std::u16string_view base, std::u16string_view extension)
{
    std::u16string out(base);
    if (!extension.empty()) {
        out.push_back(u'.');
        out.append(extension);
    }
    return out;
}

int JoinedLength(const std::u16string& base, const std::u16string& extension)
{
    return static_cast<int>(base.size() + (extension.empty() ? 0 : extension.size() + 1));
}

void CutTo(std::u16string& text, int n)
{
    if (n < 0)
        n = 0;
    if (text.size() > static_cast<std::size_t>(n))
        text.resize(static_cast<std::size_t>(n));
}

// Names no node can have: none, "." and "..".
bool IsDotName(std::u16string_view name) { return name.empty() || name == u"." || name == u".."; }

std::u16string Digits(std::uint64_t i)
{
    std::u16string out;
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + i % 10));
        i /= 10;
    } while (i != 0);
    return out;
}

}  // namespace

KUniqueNameGenerator::KUniqueNameGenerator(const NameLengthLimits* fileLimits, const NameLengthLimits* dirLimits,
                                           Form form, Match match)
    : limits_(fileLimits), fileLimits_(fileLimits), dirLimits_(dirLimits), form_(form), match_(match)
{
}

// In exact mode the result views the caller's text; otherwise it views key_, which the next call
// overwrites. Even const lookups therefore write to the object, so threads sharing a generator
// need a lock of their own.
std::u16string_view KUniqueNameGenerator::KeyOf(std::u16string_view name) const
{
    if (match_ == Match::kExact)
        return name;
    key_.assign(name);
    for (char16_t& unit : key_)
        unit = KString::UpperUnit(unit);
    return key_;
}

void KUniqueNameGenerator::Reserve(int n)
{
    if (n > 0)
        names_.reserve(static_cast<std::size_t>(n));
}

bool KUniqueNameGenerator::IsTaken(std::u16string_view name) const { return names_.find(KeyOf(name)) != names_.end(); }

bool KUniqueNameGenerator::IsUnique(const KString& name) const { return !IsTaken(name.View()); }

KString KUniqueNameGenerator::MakeUnique(const KString& name)
{
    if (limits_ == nullptr)
        throw KException(Result::GeneralError, KString("No name length limits"));
    const int maxName = limits_->maxName;
    const int maxExt = limits_->maxExtension;
    const int maxTotal = limits_->maxTotal;

    const std::u16string_view text = name.View();
    // Only the last dot separates an extension: "a.tar.gz" splits into "a.tar" and "gz", and
    // ".profile" into an empty base and "profile".
    const std::size_t dot = text.rfind(u'.');
    const std::u16string_view baseView = dot == std::u16string_view::npos ? text : text.substr(0, dot);
    const std::u16string_view extensionView =
            dot == std::u16string_view::npos ? std::u16string_view() : text.substr(dot + 1);
    const int joinedLength =
            static_cast<int>(baseView.size() + (extensionView.empty() ? 0 : extensionView.size() + 1));

    if (static_cast<int>(baseView.size()) <= maxName && static_cast<int>(extensionView.size()) <= maxExt &&
        joinedLength <= maxTotal) {
        // Base and extension joined again are the text, but for a trailing
        // dot, which only the whole form keeps (while it fits).
        std::u16string_view joined = text.substr(0, static_cast<std::size_t>(joinedLength));
        if (form_ == Form::kWhole && static_cast<int>(text.size()) <= maxTotal)
            joined = text;
        if (!IsTaken(joined) && !IsDotName(joined))
            return KString(joined);
        if (IsDotName(joined))
            KLogLevel(LogLevel::Normal, "The name \"%s\" cannot stand on a disc; it is numbered", name.GetUtf8());
    }

    // Fit: cut extension and base to their limits, then the extension (or,
    // without one, the base) until the whole name fits.
    std::u16string base(baseView);
    std::u16string extension(extensionView);
    CutTo(extension, maxExt);
    CutTo(base, maxName);
    // Clearing the extension also frees its dot. With a base of 10, an extension of 3 and maxTotal
    // 12, the length is 14 and the extension shrinks to 1; with maxTotal 10 it is dropped whole.
    // If the base alone is still too long, the next pass cuts it.
    while (JoinedLength(base, extension) > maxTotal && (!base.empty() || !extension.empty())) {
        int excess = JoinedLength(base, extension) - maxTotal;
        if (!extension.empty()) {
            if (excess >= static_cast<int>(extension.size()))
                extension.clear();
            else
                extension.resize(extension.size() - static_cast<std::size_t>(excess));
        } else {
            CutTo(base, static_cast<int>(base.size()) - excess);
        }
    }
    // A name that already fitted but was taken also arrives here, uncut. In whole form a taken
    // "a." thus becomes "a" if that is free, before any numbering.
    std::u16string fitted = Join(base, extension);
    if (!IsTaken(fitted) && !IsDotName(fitted) && JoinedLength(base, extension) <= maxTotal)
        return KString(std::u16string_view(fitted));

    // Numbering: k digits replace the end of the base. The base is cut to
    // maxName - k characters and, where the whole name would pass maxTotal,
    // shorter still; an extension gives way only when the base is used up.
    for (int k = 1; k <= kMaxDigits && k <= maxName && k <= maxTotal; ++k) {
        std::u16string stemBase = base;
        std::u16string stemExt = extension;
        CutTo(stemBase, maxName - k);
        int extPart = stemExt.empty() ? 0 : static_cast<int>(stemExt.size()) + 1;
        int room = maxTotal - k - extPart;
        if (room >= 0) {
            CutTo(stemBase, room);
        } else {
            // The digits, dot and extension alone exceed maxTotal, so the base goes entirely and
            // the extension keeps what remains after k digits and the dot.
            stemBase.clear();
            CutTo(stemExt, maxTotal - k - 1);
        }
        // The base length keeps different splits apart: "ab" with "c" gives "2:1:abc", "a" with
        // "bc" gives "1:1:abc". Without it they would share a counter and skip free numbers.
        std::u16string key = Digits(stemBase.size()) + u':' + Digits(static_cast<std::uint64_t>(k)) + u':';
        key += KeyOf(stemBase + stemExt);
        std::uint64_t limit = 1;
        for (int d = 0; d < k; ++d)
            limit *= 10;
        // A reference, so the loop's progress is kept and later calls skip numbers found taken.
        // The number returned is not passed over, because the caller may not record it; the next
        // call tests it again.
        std::uint64_t& next = nextNumber_[key];
        for (; next < limit; ++next) {
            std::u16string candidate = Join(stemBase + Digits(next), stemExt);
            if (!IsTaken(candidate))
                return KString(std::u16string_view(candidate));
        }
    }
    throw KException(Result::GeneralError, KString::FromFormat("No unique name left for \"%s\"", name.GetUtf8()));
}

void KUniqueNameGenerator::Add(const KString& name, KString* out)
{
    KString unique = MakeUnique(name);
    // The set stores its own copy of the key, since KeyOf's view does not last. If MakeUnique
    // throws, no name is recorded and out is left untouched.
    names_.emplace(KeyOf(unique.View()));
    if (out != nullptr)
        *out = unique;
}

void KUniqueNameGenerator::AddFileName(const KString& name, KString* out)
{
    limits_ = fileLimits_;
    Add(name, out);
}

void KUniqueNameGenerator::AddDirName(const KString& name, KString* out)
{
    limits_ = dirLimits_;
    Add(name, out);
}
