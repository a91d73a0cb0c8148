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
bool IsDotName(const std::u16string& name) { return name.empty() || name == u"." || name == u".."; }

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

std::u16string KUniqueNameGenerator::KeyOf(const std::u16string& name) const
{
    if (match_ == Match::kExact)
        return name;
    KString upper{std::u16string_view(name)};
    upper.MakeUpper();
    return std::u16string(upper.View());
}

void KUniqueNameGenerator::Reserve(int n)
{
    if (n > 0)
        names_.reserve(static_cast<std::size_t>(n));
}

bool KUniqueNameGenerator::IsTaken(const std::u16string& name) const { return names_.count(KeyOf(name)) != 0; }

bool KUniqueNameGenerator::IsUnique(const KString& name) const { return !IsTaken(std::u16string(name.View())); }

KString KUniqueNameGenerator::MakeUnique(const KString& name)
{
    if (limits_ == nullptr)
        throw KException(Result::GeneralError, KString("No name length limits"));
    const int maxName = limits_->maxName;
    const int maxExt = limits_->maxExtension;
    const int maxTotal = limits_->maxTotal;

    std::u16string text(name.View());
    std::size_t dot = text.rfind(u'.');
    std::u16string base = dot == std::u16string::npos ? text : text.substr(0, dot);
    std::u16string extension = dot == std::u16string::npos ? std::u16string() : text.substr(dot + 1);

    if (static_cast<int>(base.size()) <= maxName && static_cast<int>(extension.size()) <= maxExt &&
        JoinedLength(base, extension) <= maxTotal) {
        std::u16string joined = form_ == Form::kWhole ? text : Join(base, extension);
        if (form_ == Form::kWhole && static_cast<int>(joined.size()) > maxTotal)
            joined = Join(base, extension);  // a trailing dot past the limit
        if (!IsTaken(joined) && !IsDotName(joined))
            return KString(std::u16string_view(joined));
        if (IsDotName(joined))
            KLogLevel(LogLevel::Normal, "The name \"%s\" cannot stand on a disc; it is numbered", name.GetUtf8());
    }

    // Fit: cut extension and base to their limits, then the extension (or,
    // without one, the base) until the whole name fits.
    CutTo(extension, maxExt);
    CutTo(base, maxName);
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
            stemBase.clear();
            CutTo(stemExt, maxTotal - k - 1);
        }
        std::u16string key = Digits(stemBase.size()) + u':' + Digits(static_cast<std::uint64_t>(k)) + u':' +
                             KeyOf(stemBase + stemExt);
        std::uint64_t limit = 1;
        for (int d = 0; d < k; ++d)
            limit *= 10;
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
    names_.insert(KeyOf(std::u16string(unique.View())));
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
