/*
 * Holds text as a zero-terminated UTF-16 array that each string owns alone, and converts it to and
 * from narrow text on request. Appending and formatting build a fresh array and move it in, while
 * trimming, deleting and case mapping work inside the existing one. Narrow results live in one
 * cache per object, which GetAnsi, GetUtf8 and GetAnsiBuffer replace, so a pointer from one of
 * them ends with the next call. GetAnsi and GetUtf8 write it even on a const string, so threads
 * sharing a string need a lock around them. A null array means no text and goes with a stored
 * length of 1.
 */
#include "foundation/KString.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <new>
#include <string>
#include <wctype.h>

#include "foundation/Utf8Codec.h"

namespace {

// The terminator takes one byte, so a formatted result has at most 31999.
constexpr std::size_t kFormatBufferSize = 32000;

// Case mapping and white space follow the C.UTF-8 locale object; the process
// locale is never touched. Without that locale only ASCII is mapped.
locale_t CtypeLocale()
{
    // Created once on first use and never freed; a second spelling of the name is tried before
    // giving up.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0))
            l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

// Numbers are formatted in the C locale whatever the host has set.
locale_t NumericLocale()
{
    // When this is null, FormatV formats in the thread's current locale.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

char16_t KString::UpperOutsideAscii(char16_t u)
{
    // Half of a surrogate pair is no character, and U+DC80..U+DCFF stand for raw bytes that must
    // survive unchanged.
    if (u >= 0xD800 && u <= 0xDFFF)
        return u;
    locale_t loc = CtypeLocale();
    if (loc == static_cast<locale_t>(0))
        return u;
    wint_t up = towupper_l(static_cast<wint_t>(u), loc);
    // A result that does not fit one unit leaves the unit as it is, so mapping never changes the
    // length.
    return up <= 0xFFFF ? static_cast<char16_t>(up) : u;
}

namespace {

bool IsSpaceUnit(char16_t u)
{
    // Space and the units 9 to 13 are decided without the locale.
    if (u < 0x80)
        return u == ' ' || (u >= '\t' && u <= '\r');
    if (u >= 0xD800 && u <= 0xDFFF)
        return false;
    locale_t loc = CtypeLocale();
    return loc != static_cast<locale_t>(0) && iswspace_l(static_cast<wint_t>(u), loc) != 0;
}

int CheckedLength(std::size_t units)
{
    // Leaves room in an int for the terminator that is added later: the largest accepted length is
    // 0x7FFFFFFD.
    if (units >= 0x7FFFFFFE)
        throw std::bad_alloc();
    return static_cast<int>(units);
}

std::string EncodeUnits(const char16_t* units, std::size_t count, bool escapeBytes)
{
    // The first pass measures and the second fills. Both must get the same escapeBytes, or the
    // bytes written would not match the size.
    std::string out(Utf8Length(units, count, escapeBytes), '\0');
    Utf16ToUtf8(out.data(), units, count, escapeBytes);
    return out;
}

// A single byte is a character by itself only when it is ASCII.
bool ByteToUnit(char c, char16_t* unit)
{
    // The unit is not set on false, so callers read it only after true.
    if (static_cast<unsigned char>(c) >= 0x80)
        return false;
    *unit = static_cast<char16_t>(c);
    return true;
}

// The first byte of a unit's local form; 0 for a unit that has none.
char UnitToByte(char16_t u)
{
    // U+DCE9 gives back the byte 0xE9.
    if (IsEscapedByte(u))
        return static_cast<char>(u - 0xDC00);
    if (u >= 0xD800 && u <= 0xDFFF)
        return 0;
    // One unit outside the surrogates takes at most 3 bytes; U+00E9 becomes C3 A9, of which C3 is
    // returned.
    char bytes[4];
    Utf16ToUtf8(bytes, &u, 1, false);
    return bytes[0];
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and assignment

KString::KString() = default;

KString::KString(const char* ansi)
{
    if (ansi != nullptr)
        *this = KString(DecodeLocal(ansi, std::strlen(ansi)));
}

// Stops at a 0 byte before n. An n of 0 or less gives empty text rather than no text.
KString::KString(const char* ansi, int n)
{
    if (ansi == nullptr)
        return;
    std::size_t count = n > 0 ? strnlen(ansi, static_cast<std::size_t>(n)) : 0;
    *this = KString(DecodeLocal(ansi, count));
}

KString::KString(const char16_t* text)
{
    if (text != nullptr)
        *this = KString(std::u16string_view(text));
}

KString::KString(const char16_t* text, int n)
{
    if (text == nullptr)
        return;
    std::size_t count = 0;
    // The count is tested before the unit is read, so text without a terminator is read no further
    // than n units.
    while (n > 0 && count < static_cast<std::size_t>(n) && text[count] != 0)
        ++count;
    *this = KString(std::u16string_view(text, count));
}

// 0 units inside the view are copied and counted like others. The stored length takes in the
// terminator, so "abc" is kept as 4.
KString::KString(std::u16string_view text)
{
    int length = CheckedLength(text.size());
    char16_t* buffer = new char16_t[length + 1];
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[length] = 0;
    Adopt(buffer, length + 1);
}

KString::KString(char c)
{
    char16_t unit;
    if (ByteToUnit(c, &unit))
        *this = KString(std::u16string_view(&unit, 1));
}

// A negative count gives empty text, not no text.
KString::KString(int count, char16_t c)
{
    int length = count > 0 ? CheckedLength(static_cast<std::size_t>(count)) : 0;
    char16_t* buffer = new char16_t[length + 1];
    for (int i = 0; i < length; ++i)
        buffer[i] = c;
    buffer[length] = 0;
    Adopt(buffer, length + 1);
}

// The cache is not copied, and a source without text gives a string without text.
KString::KString(const KString& other)
{
    if (other.text_ != nullptr)
        *this = KString(other.View());
}

// The source is left as a string without text, which can still be used and destroyed.
KString::KString(KString&& other) noexcept : text_(other.text_), cache_(other.cache_), length_(other.length_)
{
    other.text_ = nullptr;
    other.cache_ = nullptr;
    other.length_ = 1;
}

KString::~KString()
{
    delete[] text_;
    delete[] cache_;
}

KString& KString::operator=(const KString& other)
{
    // Two objects never share an array, so equal pointers here mean that neither has text.
    if (this == &other || text_ == other.text_)
        return *this;
    if (other.text_ == nullptr) {
        delete[] text_;
        text_ = nullptr;
        length_ = 1;
        return *this;
    }
    // The copy is complete before the old array goes, so a failed allocation leaves this string
    // unchanged. Clearing its text_ keeps its destructor from freeing the array just handed over.
    KString copy(other.View());
    Adopt(copy.text_, copy.length_);
    copy.text_ = nullptr;
    return *this;
}

KString& KString::operator=(KString&& other) noexcept
{
    if (this != &other) {
        delete[] text_;
        text_ = other.text_;
        length_ = other.length_;
        other.text_ = nullptr;
        other.length_ = 1;
        // The own cache stays when the source has none; ReleaseAnsiBuffer relies on this to leave
        // the filled buffer in place.
        if (other.cache_ != nullptr) {
            delete[] cache_;
            cache_ = other.cache_;
            other.cache_ = nullptr;
        }
    }
    return *this;
}

// The temporary copies its argument before the old text goes, so a pointer into this string's own
// text or cache may be assigned to it. A null pointer leaves no text.
KString& KString::operator=(const char* ansi) { return *this = KString(ansi); }
KString& KString::operator=(const char16_t* text) { return *this = KString(text); }
KString& KString::operator=(char c) { return *this = KString(c); }

// Unlike assigning a string without text, this frees the cache too.
void KString::Empty()
{
    delete[] text_;
    delete[] cache_;
    text_ = nullptr;
    cache_ = nullptr;
    length_ = 1;
}

// Takes ownership of an array made with new[]; length counts the terminator. The cache is not
// touched and may still hold the previous text.
void KString::Adopt(char16_t* text, int length)
{
    if (text_ != text)
        delete[] text_;
    text_ = text;
    length_ = length;
}

// The new buffer is filled before the old one is freed, so a failed allocation keeps the old
// cache.
void KString::SetCache(std::string bytes) const
{
    char* fresh = new char[bytes.size() + 1];
    std::memcpy(fresh, bytes.data(), bytes.size());
    fresh[bytes.size()] = 0;
    delete[] cache_;
    cache_ = fresh;
}

// ---------------------------------------------------------------------------
// Appending

namespace {

// Joins in a separate string first, so units may point into target itself, as in s += s. Each
// append copies the whole text, and the target has text afterwards even when both sides were
// empty.
void AppendUnits(KString& target, std::u16string_view units)
{
    std::u16string joined(target.View());
    joined.append(units);
    target = KString(std::u16string_view(joined));
}

}  // namespace

KString& KString::operator+=(const KString& other)
{
    if (other.text_ != nullptr)
        AppendUnits(*this, other.View());
    return *this;
}

// An empty narrow text is skipped, so a string without text stays so; appending an empty UTF-16
// text gives it empty text.
KString& KString::operator+=(const char* ansi)
{
    if (ansi != nullptr && *ansi != 0)
        AppendUnits(*this, DecodeLocal(ansi, std::strlen(ansi)));
    return *this;
}

KString& KString::operator+=(const char16_t* text)
{
    if (text != nullptr)
        AppendUnits(*this, std::u16string_view(text));
    return *this;
}

KString& KString::operator+=(char c)
{
    char16_t unit;
    if (ByteToUnit(c, &unit))
        AppendUnits(*this, std::u16string_view(&unit, 1));
    return *this;
}

KString& KString::operator+=(char16_t c)
{
    AppendUnits(*this, std::u16string_view(&c, 1));
    return *this;
}

namespace {

template <typename A, typename B>
KString Joined(const A& a, const B& b)
{
    // Each operand follows the rules of its own constructor or append operator, so a null pointer
    // on either side adds nothing.
    KString r(a);
    r += b;
    return r;
}

}  // namespace

KString operator+(const KString& a, const KString& b) { return Joined(a, b); }
KString operator+(const KString& a, const char16_t* b) { return Joined(a, b); }
KString operator+(const char16_t* a, const KString& b) { return Joined(a, b); }
KString operator+(const KString& a, const char* b) { return Joined(a, b); }
KString operator+(const char* a, const KString& b) { return Joined(a, b); }
KString operator+(const KString& a, char b) { return Joined(a, b); }
bool operator==(const char* a, const KString& b) { return KString(a) == b; }

// ---------------------------------------------------------------------------
// Comparison

bool KString::operator==(const KString& other) const { return View() == other.View(); }

// A null pointer equals both no text and empty text.
bool KString::operator==(const char16_t* text) const
{
    if (text == nullptr)
        return IsEmpty();
    return View() == std::u16string_view(text);
}

bool KString::operator==(const char* ansi) const
{
    if (ansi == nullptr)
        return IsEmpty();
    return *this == KString(ansi);
}

// A 0 byte equals empty text but not a string without text; a byte of 0x80 or more equals nothing.
bool KString::operator==(char c) const
{
    char16_t unit;
    if (text_ == nullptr || !ByteToUnit(c, &unit))
        return false;
    if (unit == 0 && length_ == 1)
        return true;
    return length_ == 2 && text_[0] == unit;
}

// Nothing is less than no text. Units are compared, not code points, so a surrogate pair sorts
// before U+E000.
bool KString::operator<(const KString& other) const
{
    if (other.text_ == nullptr)
        return false;
    return View() < other.View();
}

// Two texts give the difference of the first upper-case units that differ, so only the sign
// carries meaning: "ab" against "abc" gives 0 - 67 = -67. A 0 unit found in both at the same place
// ends the comparison as equal.
int KString::CompareNoCase(const KString& other) const
{
    if (text_ == nullptr)
        return (other.text_ != nullptr && !other.IsEmpty()) ? -1 : 0;
    if (other.text_ == nullptr)
        return 1;
    // The terminators take part, so a proper prefix compares less.
    for (int i = 0;; ++i) {
        int a = UpperUnit(text_[i]);
        int b = UpperUnit(other.text_[i]);
        if (a != b)
            return a - b;
        if (text_[i] == 0 || other.text_[i] == 0)
            return 0;
    }
}

int KString::CompareNoCase(const char* ansi) const { return CompareNoCase(KString(ansi)); }

// ---------------------------------------------------------------------------
// Access

int KString::GetLength() const { return length_ - 1; }
bool KString::IsEmpty() const { return length_ <= 1; }

// The last index is length_ - 2 because length_ counts the terminator: for "abc" it is 4, and
// indexes 9 and -1 both give 'c'. A character of several UTF-8 bytes shows only its first.
char KString::GetAt(int i) const
{
    if (text_ == nullptr || length_ < 2)
        return 0;
    int last = length_ - 2;
    int index = (i < 0 || i > last) ? last : i;
    return UnitToByte(text_[index]);
}

// An index out of range gives 0 here, where GetAt clamps.
char KString::GetAtFromEnd(int i) const
{
    if (text_ == nullptr || i < 0 || i > length_ - 2)
        return 0;
    return UnitToByte(text_[length_ - 2 - i]);
}

char16_t KString::UnitAt(int i) const
{
    if (text_ == nullptr || i < 0 || i >= length_ - 1)
        return 0;
    return text_[i];
}

void KString::SetAt(int i, char c)
{
    char16_t unit;
    if (ByteToUnit(c, &unit))
        SetUnitAt(i, unit);
}

// Clamps like GetAt. Storing 0 does not shorten the text, as length_ stays.
void KString::SetUnitAt(int i, char16_t c)
{
    if (text_ == nullptr || length_ < 2)
        return;
    int last = length_ - 2;
    text_[(i < 0 || i > last) ? last : i] = c;
}

const char16_t* KString::GetWide() const { return text_ != nullptr ? text_ : u""; }

// The length comes from length_, not from a search for a 0 unit, so 0 units inside the text, such
// as the padding from GetAnsiBuffer, are part of the view.
std::u16string_view KString::View() const
{
    if (text_ == nullptr)
        return std::u16string_view();
    return std::u16string_view(text_, static_cast<std::size_t>(length_ - 1));
}

// Converts anew on each call, so edits made since the last one are seen.
const char* KString::GetAnsi() const
{
    SetCache(ToAnsi());
    return cache_;
}

const char* KString::GetUtf8() const
{
    SetCache(ToUtf8());
    return cache_;
}

std::string KString::ToAnsi() const
{
    std::u16string_view v = View();
    return EncodeUnits(v.data(), v.size(), true);
}

std::string KString::ToUtf8() const
{
    std::u16string_view v = View();
    return EncodeUnits(v.data(), v.size(), false);
}

char* KString::GetAnsiBuffer(int n)
{
    // For n = 10 on "abc", wanted is 11 and length_ is 4, so an array of 11 zeros takes the 3
    // units and GetLength answers 10.
    const int wanted = CheckedLength(static_cast<std::size_t>(n > 0 ? n : 0) + 1);
    if (length_ < wanted) {
        char16_t* enlarged = new char16_t[static_cast<std::size_t>(wanted)]();
        if (text_ != nullptr)
            std::memcpy(enlarged, text_, static_cast<std::size_t>(length_ - 1) * sizeof(char16_t));
        Adopt(enlarged, wanted);
    }
    // The text ends at its first 0 unit (an enlarged array holds zeros behind it).
    std::u16string_view units = View();
    // Without a 0 unit find answers npos, and substr then keeps everything.
    units = units.substr(0, units.find(u'\0'));
    const std::string local = EncodeUnits(units.data(), units.size(), true);
    // The local form can need more bytes than there are units: 5 units of 3 bytes each with n = 5
    // give max(6, 16) = 16, and 17 bytes are allocated.
    const std::size_t size = std::max(static_cast<std::size_t>(length_), local.size() + 1);
    char* buffer = new char[size + 1]();
    std::memcpy(buffer, local.data(), local.size());
    delete[] cache_;
    cache_ = buffer;
    return cache_;
}

void KString::ReleaseAnsiBuffer()
{
    // Any cached narrow text counts as the buffer, one from GetAnsi too. The assignment also sets
    // length_ to the real length again, dropping the padding.
    if (cache_ != nullptr)
        *this = KString(std::u16string_view(DecodeLocal(cache_, std::strlen(cache_))));
}

// ---------------------------------------------------------------------------
// Editing

int KString::Truncate(int n)
{
    if (n < 0)
        n = 0;
    // An n beyond the end changes nothing but is still returned: Truncate(10) on "abc" answers 10.
    // The array keeps its size.
    if (text_ != nullptr && n <= length_ - 1) {
        text_[n] = 0;
        length_ = n + 1;
    }
    return n;
}

int KString::Delete(int pos, int count)
{
    if (pos < 0)
        pos = 0;
    int len = GetLength();
    if (text_ == nullptr || pos >= len)
        return len;
    // A negative count removes everything after pos, as an unsigned count would.
    int remove = (count < 0 || count > len - pos) ? len - pos : count;
    // The ranges may overlap, hence memmove, and the + 1 takes the terminator along. Delete(1, 2)
    // on "abcdef" moves 6 - 1 - 2 + 1 = 4 units and leaves "adef", with length_ going from 7 to 5.
    std::memmove(text_ + pos, text_ + pos + remove,
                 static_cast<std::size_t>(len - pos - remove + 1) * sizeof(char16_t));
    length_ -= remove;
    return length_ - 1;
}

KString& KString::KeepLeft(int n)
{
    if (n < 0)
        n = 0;
    if (text_ != nullptr && n < GetLength())
        Truncate(n);
    return *this;
}

// Removes the front: KeepRight(2) on "abcdef" deletes 4 units and leaves "ef".
KString& KString::KeepRight(int n)
{
    if (n < 0)
        n = 0;
    int len = GetLength();
    if (text_ != nullptr && n < len)
        Delete(0, len - n);
    return *this;
}

KString& KString::TrimRight()
{
    if (text_ != nullptr) {
        int end = GetLength();
        while (end > 0 && IsSpaceUnit(text_[end - 1]))
            --end;
        Truncate(end);
    }
    return *this;
}

// The spaces are counted first and removed by one Delete, so the rest moves only once. Text made
// of spaces alone becomes empty text.
KString& KString::TrimLeft()
{
    if (text_ != nullptr) {
        int start = 0;
        while (start < GetLength() && IsSpaceUnit(text_[start]))
            ++start;
        Delete(0, start);
    }
    return *this;
}

KString& KString::Trim()
{
    // The right end goes first, leaving fewer units for TrimLeft to move.
    TrimRight();
    return TrimLeft();
}

KString& KString::TrimRight(char16_t c)
{
    if (text_ != nullptr) {
        int end = GetLength();
        while (end > 0 && text_[end - 1] == c)
            --end;
        Truncate(end);
    }
    return *this;
}

KString& KString::TrimLeft(char16_t c)
{
    if (text_ != nullptr) {
        int start = 0;
        while (start < GetLength() && text_[start] == c)
            ++start;
        Delete(0, start);
    }
    return *this;
}

KString& KString::MakeUpper()
{
    // Each unit maps to one unit, so the array is rewritten in place. Characters stored as
    // surrogate pairs keep their case.
    for (int i = 0; i < GetLength(); ++i)
        text_[i] = UpperUnit(text_[i]);
    return *this;
}

KString KString::ToUpper() const
{
    KString copy(*this);
    copy.MakeUpper();
    return copy;
}

// ---------------------------------------------------------------------------
// Extraction

KString KString::Left(int n) const
{
    // Left(0) of "abc" gives empty text, while a string without text comes back without text.
    if (n < 0 || n >= GetLength())
        return *this;
    return KString(View().substr(0, static_cast<std::size_t>(n)));
}

KString KString::Right(int n) const
{
    if (n < 0 || n >= GetLength())
        return *this;
    // Right(2) of "abcde" starts at 5 - 2 = 3.
    return KString(View().substr(static_cast<std::size_t>(GetLength() - n)));
}

KString KString::Mid(int start, int count) const
{
    // A negative start becomes 0 without shortening count: Mid(-2, 3) gives the first 3 units.
    if (start < 0)
        start = 0;
    if (count < 0)
        count = 0;
    if (start >= GetLength())
        return KString(u"");
    // substr cuts a count that runs past the end.
    return KString(View().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
}

KString KString::Mid(int start) const { return Mid(start, GetLength()); }

// ---------------------------------------------------------------------------
// Search

int KString::Find(char16_t c, int start) const { return Find(std::u16string(1, c).c_str(), start); }

int KString::Find(char c, int start) const
{
    char16_t unit;
    if (!ByteToUnit(c, &unit))
        return -1;
    return Find(unit, start);
}

int KString::Find(const char16_t* sub, int start) const
{
    if (start < 0)
        start = 0;
    // A start at or past the end finds nothing, not even an empty sub, which otherwise matches at
    // start.
    if (sub == nullptr || text_ == nullptr || start >= GetLength())
        return -1;
    std::size_t pos = View().find(std::u16string_view(sub), static_cast<std::size_t>(start));
    return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

int KString::Find(const char* sub, int start) const
{
    if (sub == nullptr)
        return -1;
    // The search runs on decoded text, so the result counts units, not bytes. The temporary lives
    // until Find returns, which keeps its GetWide pointer valid.
    return Find(KString(sub).GetWide(), start);
}

int KString::ReverseFind(char16_t c) const
{
    std::size_t pos = View().rfind(c);
    return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

int KString::ReverseFind(char c) const
{
    char16_t unit;
    if (!ByteToUnit(c, &unit))
        return -1;
    return ReverseFind(unit);
}

// ---------------------------------------------------------------------------
// Formatting

KString& KString::FormatV(const char* format, va_list args)
{
    // A null format gives no text, while a formatting error further down gives empty text.
    if (format == nullptr) {
        Empty();
        return *this;
    }
    char buffer[kFormatBufferSize];
    locale_t numeric = NumericLocale();
    locale_t previous = static_cast<locale_t>(0);
    // uselocale affects the calling thread only, and the previous locale returns right after
    // formatting. Another locale could write the decimal point as a comma.
    if (numeric != static_cast<locale_t>(0))
        previous = uselocale(numeric);
    // Arguments may point into this string's own text or cache, since both stay untouched until
    // the result is complete in the buffer.
    int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (numeric != static_cast<locale_t>(0))
        uselocale(previous);
    if (written < 0) {
        *this = KString(u"");
        return *this;
    }
    // A 0 byte put in by %c ends the text here.
    std::size_t n = std::strlen(buffer);
    if (static_cast<std::size_t>(written) >= sizeof buffer) {
        // Cut: drop a multi-byte sequence that the buffer end split.
        std::size_t k = n;
        // Steps back over at most 3 continuation bytes to the lead byte. If the 31999 bytes end in
        // E2 82, k stops at 31998, the lead E2 claims 3 bytes but only 2 are there, and n becomes
        // 31997. A complete sequence at the end is kept.
        while (k > 0 && n - k < 3 && (static_cast<unsigned char>(buffer[k - 1]) & 0xC0) == 0x80)
            --k;
        if (k > 0 && static_cast<unsigned char>(buffer[k - 1]) >= 0xC0) {
            unsigned char lead = static_cast<unsigned char>(buffer[k - 1]);
            std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (n - (k - 1) < size)
                n = k - 1;
        }
    }
    *this = KString(DecodeLocal(buffer, n));
    return *this;
}

KString& KString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The call uses up args, so nothing may read it again before va_end.
    FormatV(format, args);
    va_end(args);
    return *this;
}

KString KString::FromFormat(const char* format, ...)
{
    KString result;
    va_list args;
    va_start(args, format);
    result.FormatV(format, args);
    va_end(args);
    return result;
}

// ---------------------------------------------------------------------------
// UTF-8

KString KString::FromUtf8(const char* utf8)
{
    if (utf8 == nullptr)
        return KString();
    return FromUtf8(utf8, std::strlen(utf8));
}

KString KString::FromUtf8(const char* utf8, std::size_t n)
{
    if (utf8 == nullptr)
        return KString();
    // The search is bounded by n, so the input needs no terminator.
    const void* nul = std::memchr(utf8, 0, n);
    if (nul != nullptr)
        n = static_cast<std::size_t>(static_cast<const char*>(nul) - utf8);
    // n units are enough, since no sequence decodes to more units than it has bytes; resize then
    // cuts to the count written.
    std::u16string units(n, u'\0');
    units.resize(Utf8ToUtf16(units.data(), utf8, n, false));
    return KString(std::u16string_view(units));
}
