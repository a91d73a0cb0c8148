// Feeds arbitrary bytes to the UTF-8 codec and KString conversions and checks
// their round-trip guarantees, and those of searching, cutting and formatting.
// Seeds (testdata/fuzz/fuzz_utf8/): text in many scripts and byte sequences
// that are not UTF-8 (testdata/fuzz/make_seeds.sh).
#include "foundation/KDiscPath.h"
#include "foundation/KString.h"
#include "foundation/Utf8Codec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The fuzzer's own test of well-formed UTF-16, to check the codec's against.
bool PairsEverySurrogate(std::u16string_view units)
{
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

std::u16string Decode(const char* bytes, std::size_t n, bool escape)
{
    std::u16string units(n, u'\0');
    std::size_t written = Utf8ToUtf16(units.data(), bytes, n, escape);
    Check(written <= n);
    units.resize(written);
    return units;
}

std::string Encode(std::u16string_view units, bool escape)
{
    std::size_t length = Utf8Length(units.data(), units.size(), escape);
    std::string bytes(length, '\0');
    Check(Utf16ToUtf8(bytes.data(), units.data(), units.size(), escape) == length);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);

    // Local form: every byte string comes back unchanged.
    std::u16string local = Decode(bytes, size, true);
    Check(Encode(local, true) == std::string(bytes, size));

    // Strict form: well-formed UTF-16 whose UTF-8 decodes to itself.
    std::u16string strict = Decode(bytes, size, false);
    Check(PairsEverySurrogate(strict));
    std::string utf8 = Encode(strict, false);
    Check(Decode(utf8.data(), utf8.size(), false) == strict);

    // The same bytes as UTF-16 units: strict output is always valid UTF-8.
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    std::string fromUnits = Encode(units, false);
    std::u16string back = Decode(fromUnits.data(), fromUnits.size(), false);
    Check(PairsEverySurrogate(back));
    Check(IsWellFormedUtf16(units) == PairsEverySurrogate(units));
    Check(Encode(back, false) == fromUnits);

    // KString conversions and a few operations over the text.
    std::string text(bytes, strnlen(bytes, size));
    KString s(text.c_str());
    Check(s.ToAnsi() == text);
    Check(std::strcmp(s.GetAnsi(), text.c_str()) == 0);
    KString u = KString::FromUtf8(bytes, size);
    Check(u.ToUtf8() == KString::FromUtf8(u.GetUtf8()).ToUtf8());
    Check(s.CompareNoCase(s) == 0);
    KString upper = s.ToUpper();
    Check(upper.GetLength() == s.GetLength());
    Check(upper.CompareNoCase(s) == 0);
    KString trimmed(s);
    trimmed.Trim();
    Check(trimmed.GetLength() <= s.GetLength());
    if (s.GetLength() > 0) {
        Check(s.Find(s.GetWide()) == 0);
        Check(s.Left(s.GetLength() / 2) + s.Mid(s.GetLength() / 2) == s);
    }
    // Searching, cutting and formatting keep to the text.
    const int slash = s.ReverseFind('/');
    Check(slash < s.GetLength() && (slash < 0 || s.UnitAt(slash) == u'/'));
    Check(s.Find('/') <= slash);
    const int half = s.GetLength() / 2;
    Check(KString(s).KeepRight(half) == s.Right(half) && KString(s).KeepLeft(half) == s.Left(half));
    KString shorter(s);
    Check(shorter.Delete(0, 1) == (s.GetLength() > 0 ? s.GetLength() - 1 : 0));
    KString edges(s);
    edges.TrimLeft(u'a');
    edges.TrimRight(u'a');
    Check(edges.GetLength() <= s.GetLength());
    Check(KString::FromFormat("%s", s.GetAnsi()) == s);
    Check(!(s < s) && (s + s).GetLength() == 2 * s.GetLength());
    KString wide(std::u16string_view(units.data(), units.size()));
    KString path(wide);
    path.NormalizeDiscPath();
    KString parent, name;
    path.SplitDiscPath(&parent, &name);
    (void)path.IsValidDiscPath();
    (void)path.GetFirstComponent();
    path.RemoveFirstComponent();
    return 0;
}
