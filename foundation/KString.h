// KString: the one string type of the library.
//
// Text is kept as UTF-16 (char16_t) and converted on demand. The "ANSI" form of
// the library is UTF-8 on this platform: API strings, local paths, the log,
// cue sheets, language and options files. Narrow input is decoded as strict
// UTF-8 (RFC 3629); bytes that are not valid UTF-8 are kept as the lone
// surrogates U+DC80..U+DCFF so that any local file name round-trips through
// KString(const char*) and GetAnsi() unchanged. GetUtf8() gives strict UTF-8
// for outside consumers (unpaired surrogates become U+FFFD). The codec itself
// is foundation/Utf8Codec.h; paths inside a project are foundation/KDiscPath.h.
//
// A string may have no text at all (null) or an empty text; both have
// GetLength() 0 and compare equal. The stored length counts the terminator.
//
// The library never calls setlocale; case mapping and white space follow the
// C.UTF-8 locale object, numbers are formatted in the C locale.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

class KString {
public:
    KString();
    KString(const char* ansi);             // null: no text; "": empty text
    KString(const char* ansi, int n);      // the first n bytes
    KString(const char16_t* text);         // null: no text
    KString(const char16_t* text, int n);  // the first n units
    KString(std::u16string_view text);
    explicit KString(char c);        // one byte: no text unless it is a character by itself
    KString(int count, char16_t c);  // count copies of c
    KString(const KString& other);
    KString(KString&& other) noexcept;
    ~KString();

    KString& operator=(const KString& other);
    KString& operator=(KString&& other) noexcept;
    KString& operator=(const char* ansi);
    KString& operator=(const char16_t* text);
    KString& operator=(char c);
    KString& Assign(const KString& other) { return *this = other; }
    KString& Assign(const char* ansi) { return *this = ansi; }
    KString& Assign(const char16_t* text) { return *this = text; }
    KString& Assign(char c) { return *this = c; }
    void Empty();  // no text, length 1

    // Appending; the other side's rules as for assignment, nothing for no text.
    KString& operator+=(const KString& other);
    KString& operator+=(const char* ansi);
    KString& operator+=(const char16_t* text);
    KString& operator+=(char c);
    KString& operator+=(char16_t c);

    // Ordinal comparison by UTF-16 units; no text equals the empty text.
    bool operator==(const KString& other) const;
    bool operator!=(const KString& other) const { return !(*this == other); }
    bool operator==(const char16_t* text) const;
    bool operator!=(const char16_t* text) const { return !(*this == text); }
    bool operator==(const char* ansi) const;
    bool operator!=(const char* ansi) const { return !(*this == ansi); }
    bool operator==(char c) const;
    bool operator!=(char c) const { return !(*this == c); }
    bool operator<(const KString& other) const;
    int CompareNoCase(const KString& other) const;
    int CompareNoCase(const char* ansi) const;

    // Access.
    int GetLength() const;  // units without the terminator
    bool IsEmpty() const;   // GetLength() == 0
    bool HasText() const { return text_ != nullptr; }
    char GetAt(int i) const;  // index clamped to the last unit; 0 when no text
    char operator[](int i) const { return GetAt(i); }
    char GetAtFromEnd(int i) const;  // 0 = last unit
    char16_t UnitAt(int i) const;    // the UTF-16 unit at i, 0 when out of range
    void SetAt(int i, char c);
    void SetUnitAt(int i, char16_t c);
    const char16_t* GetWide() const;  // never null
    std::u16string_view View() const;
    const char* GetAnsi() const;  // local form (UTF-8, escaped bytes restored); never null
    const char* GetUtf8() const;  // strict UTF-8; never null
    std::string ToAnsi() const;   // GetAnsi as an owned copy
    std::string ToUtf8() const;   // GetUtf8 as an owned copy

    // A writable narrow buffer for a call that fills in a local text: at
    // least n + 1 bytes (a negative n counts as 0), zero-filled, holding the
    // text's local form whole (a text longer than n is not cut) and always
    // one more 0 byte behind them that the caller does not write. A text
    // array shorter than n + 1 units is enlarged to n + 1 (zeros behind the
    // text), and GetLength answers n until ReleaseAnsiBuffer although the
    // text is shorter. The buffer is the cache: valid until the next
    // GetAnsi, GetUtf8, GetAnsiBuffer, assignment or destruction.
    char* GetAnsiBuffer(int n);
    // The 0-terminated local text in the buffer becomes the string's text
    // (bytes that are not UTF-8 are kept as U+DC80..U+DCFF, so every buffer
    // converts); the buffer stays as it was filled. Nothing without a buffer.
    void ReleaseAnsiBuffer();

    // Editing in place. Negative counts are taken as 0, except that Delete
    // with a negative count removes everything from pos on.
    int Truncate(int n);             // returns n (0 for a negative n)
    int Delete(int pos, int count);  // returns the new length
    KString& KeepLeft(int n);
    KString& KeepRight(int n);
    KString& TrimRight();
    KString& TrimLeft();
    KString& Trim();
    KString& TrimRight(char16_t c);
    KString& TrimLeft(char16_t c);
    KString& MakeUpper();
    KString ToUpper() const;
    // The upper-case form of one unit, as MakeUpper, ToUpper and
    // CompareNoCase take it.
    static char16_t UpperUnit(char16_t unit)
    {
        if (unit < 0x80)
            return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
        return UpperOutsideAscii(unit);
    }

    // Extraction.
    KString Left(int n) const;  // negative or too large n: the whole text
    KString Right(int n) const;
    KString Mid(int start, int count) const;
    KString Mid(int start) const;

    // Search; -1 when absent.
    int Find(char16_t c, int start = 0) const;
    int Find(char c, int start = 0) const;
    int Find(const char16_t* sub, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char16_t c) const;
    int ReverseFind(char c) const;

    // printf formatting into a 32000-byte buffer (longer results are cut).
    // Formats are always literals: outside text is passed as an argument.
    KString& FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    KString& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static KString FromFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // UTF-8 (strict; invalid sequences become U+FFFD). Null gives no text; the
    // counted form stops at a 0 byte within the n bytes.
    static KString FromUtf8(const char* utf8);
    static KString FromUtf8(const char* utf8, std::size_t n);

    // Project paths: backslash-separated paths inside a project (defined in
    // KDiscPath.cpp beside KDiscPath, the normalised form).
    bool IsValidDiscPath() const;
    void SplitDiscPath(KString* parent, KString* name) const;
    KString GetFirstComponent() const;
    KString& RemoveFirstComponent();
    KString& NormalizeDiscPath();

private:
    static char16_t UpperOutsideAscii(char16_t unit);
    void Adopt(char16_t* text, int length);
    void SetCache(std::string bytes) const;

    char16_t* text_ = nullptr;       // null: no text
    mutable char* cache_ = nullptr;  // last narrow conversion
    int length_ = 1;                 // units including the terminator
};

KString operator+(const KString& a, const KString& b);
KString operator+(const KString& a, const char16_t* b);
KString operator+(const char16_t* a, const KString& b);
KString operator+(const KString& a, const char* b);
KString operator+(const char* a, const KString& b);
KString operator+(const KString& a, char b);
bool operator==(const char* a, const KString& b);
