#include "foundation/KUniqueNameGenerator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace {

const NameLengthLimits kLevel1File = {8, 3, 12};
const NameLengthLimits kLevel1Dir = {8, 0, 8};
const NameLengthLimits kLevel2File = {31, 31, 32};
const NameLengthLimits kJoliet = {64, 64, 64};

std::string Narrow(const KString& s) { return s.GetUtf8(); }

KString Wide(const std::string& s) { return KString(s.c_str()); }

bool WithinLimits(const std::string& name, const NameLengthLimits& limits)
{
    std::size_t dot = name.rfind('.');
    std::size_t base = dot == std::string::npos ? name.size() : dot;
    std::size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
    return base <= static_cast<std::size_t>(limits.maxName) &&
           extension <= static_cast<std::size_t>(limits.maxExtension) &&
           name.size() <= static_cast<std::size_t>(limits.maxTotal);
}

// Adds the name count times and returns what the generator gave out.
std::vector<std::string> AddRepeatedly(KUniqueNameGenerator& generator, const std::string& name, int count,
                                       bool directory = false)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        KString unique;
        if (directory)
            generator.AddDirName(Wide(name), &unique);
        else
            generator.AddFileName(Wide(name), &unique);
        out.push_back(Narrow(unique));
    }
    return out;
}

TEST(KUniqueNameGenerator, FitsNamesIntoLimits)
{
    struct Case {
        NameLengthLimits limits;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
            {kLevel1File, "README.TXT", "README.TXT"},
            {kLevel1File, "LONGFILENAME.HTML", "LONGFILE.HTM"},
            {{30, 30, 30}, std::string(28, 'B').append(".TEXT"), std::string(28, 'B').append(".T")},
            {{8, 3, 10}, "ABCDEFGH.TXT", "ABCDEFGH.T"},  // the extension gives way first
            {{8, 3, 8}, "ABCDEFGH.TXT", "ABCDEFGH"},     // ... and goes entirely
            {{8, 3, 6}, "ABCDEFGH", "ABCDEF"},           // then the base
            {kLevel1Dir, "A.B", "A"},
            {kLevel1Dir, "DIRECTORYNAME", "DIRECTOR"},
            {kLevel1File, "NOEXT.", "NOEXT"},
    };
    for (const Case& c : cases) {
        KUniqueNameGenerator generator(&c.limits, &c.limits);
        KString out;
        generator.AddFileName(Wide(c.name), &out);
        EXPECT_EQ(Narrow(out), c.expected) << c.name;
    }
}

TEST(KUniqueNameGenerator, NumbersDuplicates)
{
    KUniqueNameGenerator generator(&kLevel1File, &kLevel1Dir);
    std::vector<std::string> readme = AddRepeatedly(generator, "README.TXT", 12);
    EXPECT_EQ(readme[0], "README.TXT");
    EXPECT_EQ(readme[1], "README0.TXT");
    EXPECT_EQ(readme[10], "README9.TXT");
    EXPECT_EQ(readme[11], "README10.TXT");
    EXPECT_EQ(AddRepeatedly(generator, "ABCDEFGH.TXT", 2)[1], "ABCDEFG0.TXT");

    // Directory limits for directories, file limits again for files.
    EXPECT_EQ(AddRepeatedly(generator, "SUBDIRECTORY", 3, true),
              (std::vector<std::string>{"SUBDIREC", "SUBDIRE0", "SUBDIRE1"}));
    EXPECT_EQ(AddRepeatedly(generator, "SUBDIRECTORY.X", 1)[0], "SUBDIREC.X");

    // A name taken by a caller is skipped in the numbering; MakeUnique alone
    // records nothing.
    KUniqueNameGenerator other(&kLevel1File, &kLevel1Dir);
    AddRepeatedly(other, "A0.B", 1);
    AddRepeatedly(other, "A.B", 1);
    EXPECT_EQ(Narrow(other.MakeUnique(Wide("A.B"))), "A1.B");
    EXPECT_EQ(Narrow(other.MakeUnique(Wide("A.B"))), "A1.B");
    EXPECT_TRUE(other.IsUnique(Wide("A1.B")));
    EXPECT_FALSE(other.IsUnique(Wide("A0.B")));
    EXPECT_TRUE(other.IsUnique(Wide("a0.b")));  // exact comparison
}

TEST(KUniqueNameGenerator, TwentyThousandNamesOfOnePrefix)
{
    // The expected names follow from the numbering rule alone: the base loses
    // one more character per round and the number grows by one digit.
    std::vector<std::string> expected = {"README.TXT"};
    auto round = [&](const std::string& base, int from, int to) {
        for (int i = from; i <= to; ++i)
            expected.push_back(base + std::to_string(i) + ".TXT");
    };
    round("README", 0, 9);
    round("README", 10, 99);
    round("READM", 0, 999);
    round("READ", 0, 9999);
    round("REA", 0, 20000 - 1 - static_cast<int>(expected.size()));
    ASSERT_EQ(expected.size(), 20000u);

    KUniqueNameGenerator generator(&kLevel1File, &kLevel1Dir);
    generator.Reserve(20000);
    std::vector<std::string> names = AddRepeatedly(generator, "README.TXT", 20000);
    EXPECT_EQ(names, expected);
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
}

TEST(KUniqueNameGenerator, NamesDifferingInCaseAreNumberedApartInALargeFolder)
{
    // Ignoring case, every spelling below is one name: each after the first
    // is numbered, keeps its own spelling of the base and extension, and the
    // numbers run on across spellings as for a single spelling.
    const std::vector<std::pair<std::string, std::string>> spellings = {
            {"Readme", "txt"}, {"README", "TXT"}, {"readme", "Txt"}};
    const int count = 1500;
    std::vector<std::string> expected = {"Readme.txt"};
    for (int i = 1; i < count; ++i) {
        const auto& [base, extension] = spellings[static_cast<std::size_t>(i) % spellings.size()];
        const int number = i - 1;
        const std::size_t keep = number < 100 ? 6 : (number < 1100 ? 5 : 4);
        const int shown = number < 100 ? number : (number < 1100 ? number - 100 : number - 1100);
        expected.push_back(base.substr(0, keep) + std::to_string(shown) + "." + extension);
    }
    KUniqueNameGenerator generator(&kLevel1File, &kLevel1Dir, KUniqueNameGenerator::Form::kRejoined,
                                   KUniqueNameGenerator::Match::kIgnoreCase);
    generator.Reserve(count);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const auto& [base, extension] = spellings[static_cast<std::size_t>(i) % spellings.size()];
        KString unique;
        generator.AddFileName(Wide(base + "." + extension), &unique);
        names.push_back(Narrow(unique));
    }
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(generator.IsUnique(Wide("readm999.TXT")));
    EXPECT_TRUE(generator.IsUnique(Wide("readme.tx")));
}

TEST(KUniqueNameGenerator, NumberedNamesStayWithinLimits)
{
    // When the whole-name limit is below name + extension + 1 (ISO 9660 level
    // 2, Joliet), numbers must not push a name past it.
    struct Case {
        NameLengthLimits limits;
        std::string name;
        int count;
    };
    const Case cases[] = {
            {kLevel2File, std::string("ABC.").append(28, 'E'), 300},
            {kLevel2File, std::string("A.").append(31, 'E'), 300},  // the extension gives way
            {kLevel2File, std::string(40, 'N'), 300},
            {kJoliet, std::string(100, 'j').append(".").append(70, 'x'), 300},
            {kLevel1File, "X.TXT", 1200},
            {{127, 127, 127}, "name with blanks.tar.gz", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KUniqueNameGenerator generator(&c.limits, &c.limits);
        std::vector<std::string> names = AddRepeatedly(generator, c.name, c.count);
        std::set<std::string> distinct(names.begin(), names.end());
        EXPECT_EQ(distinct.size(), names.size());
        for (const std::string& name : names)
            EXPECT_TRUE(WithinLimits(name, c.limits)) << name;
    }
}

TEST(KUniqueNameGenerator, RunningOutOfNamesThrows4)
{
    // Limits 2, 0, 2 hold "AB", "A0".."A9" and "0".."99": 111 names.
    const NameLengthLimits tiny = {2, 0, 2};
    KUniqueNameGenerator generator(&tiny, &tiny);
    std::vector<std::string> names = AddRepeatedly(generator, "AB", 111);
    EXPECT_EQ(names[1], "A0");
    EXPECT_EQ(names[11], "0");
    EXPECT_EQ(names[110], "99");
    try {
        KString out;
        generator.AddFileName(Wide("AB"), &out);
        FAIL() << "no exception";
    } catch (const KException& e) {
        EXPECT_EQ(e.GetCode(), Result::GeneralError);
    }
    // Limits that leave no room at all: an empty name is never given out.
    const NameLengthLimits none = {0, 0, 0};
    KUniqueNameGenerator empty(&none, &none);
    KString out;
    EXPECT_THROW(empty.AddFileName(Wide("X"), &out), KException);
}

// Whole names (Rock Ridge, UDF) keep trailing dots; rejoined names (ISO 9660,
// Joliet) drop a dot without extension. Neither form gives out "", "." or
// "..": such a name is numbered. Names that differ only in case are two
// unless the generator ignores case.
TEST(KUniqueNameGenerator, FormsAndMatches)
{
    using Form = KUniqueNameGenerator::Form;
    using Match = KUniqueNameGenerator::Match;
    const NameLengthLimits limits = {64, 64, 64};
    struct Case {
        Form form;
        Match match;
        std::vector<const char*> in;
        std::vector<const char*> out;
    };
    const std::string longName(64, 'x');
    const std::string longDotted = longName + ".";
    const Case cases[] = {
            {Form::kWhole, Match::kExact, {"...", "a.", "a..", "a", "README", "readme"},
             {"...", "a.", "a..", "a", "README", "readme"}},
            {Form::kRejoined, Match::kExact, {"...", "a.", "a", "README", "readme"}, {"..0", "a", "a0", "README", "readme"}},
            {Form::kRejoined, Match::kIgnoreCase, {"README", "readme", "Readme"}, {"README", "readme0", "Readme1"}},
            {Form::kWhole, Match::kExact, {".", "..", ""}, {"0", ".0", "1"}},
            {Form::kRejoined, Match::kExact, {".."}, {".0"}},
            {Form::kWhole, Match::kExact, {longDotted.c_str()}, {longName.c_str()}},
    };
    for (const Case& c : cases) {
        KUniqueNameGenerator generator(&limits, &limits, c.form, c.match);
        std::vector<std::string> out;
        for (const char* name : c.in) {
            KString made;
            generator.AddFileName(Wide(name), &made);
            out.push_back(Narrow(made));
        }
        EXPECT_EQ(out, std::vector<std::string>(c.out.begin(), c.out.end())) << "first name " << c.in.front();
    }
}

}  // namespace
