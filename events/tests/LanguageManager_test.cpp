#include "events/texts/LanguageManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "events/texts/TextTable.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "testing/support/ScratchDir.h"

namespace {

// A host GetText callback answering from a map, Result::UnknownTextId (25) for
// other ids.
struct HostTexts {
    std::map<int, std::string> texts;
    int calls = 0;
};

int HostGetText(int id, char* buffer, int* length, void* userData)
{
    auto* host = static_cast<HostTexts*>(userData);
    ++host->calls;
    auto it = host->texts.find(id);
    if (it == host->texts.end()) {
        return Result::UnknownTextId;
    }
    int needed = static_cast<int>(it->second.size());
    if (buffer == nullptr || needed >= *length) {
        *length = needed;
        return Result::BufferTooSmall;
    }
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    *length = needed;
    return 0;
}

// A host that claims every id and writes nothing.
int HostAnswersEverything(int id, char* buffer, int* length, void*)
{
    std::string text = "host " + std::to_string(id);
    int needed = static_cast<int>(text.size());
    if (buffer == nullptr || needed >= *length) {
        *length = needed;
        return Result::BufferTooSmall;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *length = needed;
    return 0;
}

std::string Text(LanguageManager& texts, int id, int* result = nullptr)
{
    char buffer[512] = "untouched";
    int length = sizeof buffer;
    int answer = texts.GetText(id, buffer, &length);
    if (result != nullptr) {
        *result = answer;
    }
    return answer == 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

const char kGermanFile[] = "\xEF\xBB\xBF"
                           "[English]\n"
                           "ID_0001 = Not allowed in English file\n"
                           "[German]\n"
                           "ID_0001 = Nicht erlaubt\n"
                           "ID_0002 = \\#\\#\\#\\#\\#\n"
                           "ID_0003 =\n"
                           "ID_0004 = #####\n"
                           "ID_0011 = Der Pfad existiert bereits.\n"
                           "ID_0014 = Nur in der Datei\n"
                           "ID_0463 = Warnung \xE2\x80\x93 Fehler\n"
                           "ID_0501 = %s%s%n\n"
                           "ID_0502 = L\xC3\xB6schen auf %hs mit %fX\n"
                           "ID_0613 = Vorgang mit %d Fehler(n) beendet.\n"
                           "ID_0614 = Pr\xC3\xBC"
                           "fe %hs %hs\n";

class LanguageManagerTest : public ::testing::Test {
protected:
    void LoadGerman() { ASSERT_EQ(texts.SetLanguage("German", dir.Write("de.ini", kGermanFile).c_str()), 0); }

    ScratchDir dir;
    LanguageManager texts;
    HostTexts host;
};

TEST_F(LanguageManagerTest, LookupOrderHostThenFileThenBuiltIn)
{
    LoadGerman();
    host.texts = {{11, "Host: path exists"}, {14, "Host 14"}, {999, "Host only"}};
    texts.SetGetTextCallback(&HostGetText, &host);

    const struct {
        int id;
        int result;
        const char* text;
    } cases[] = {
            {11, 0, "Host: path exists"},  // host before the file
            {14, 0, "Host 14"},            // an id without built-in text
            {999, 0, "Host only"},
            {1, 0, "Nicht erlaubt"},                        // the file's section, not [English]
            {2, 0, "A bad parameter has been passed in."},  // "#####": missing
            {3, 0, "Bad request"},                          // empty: missing
            {4, 0, "A general error occured."},             // "#####" read as a comment: empty
            {463, 0, "Warnung \u2013 Fehler"},
            {12, 0, "The file already exists."},  // in no replacement source
            {501, 0, "%s%s%n"},                   // as given: it is only copied out
            {502, 0, "L\u00f6schen auf %hs mit %fX"},
            {614, 0, "Pr\u00fcfe %hs %hs"},
            {30, Result::UnknownTextId, ""},  // known to nobody
            {-1, Result::UnknownTextId, ""},
            {100000, Result::UnknownTextId, ""},
    };
    for (const auto& c : cases) {
        int result = -1;
        EXPECT_EQ(Text(texts, c.id, &result), c.text) << "id " << c.id;
        EXPECT_EQ(result, c.result) << "id " << c.id;
    }

    // Filled only where the file's text asks for the built-in text's arguments.
    EXPECT_EQ(texts.FormatText(502, "E:", 8.0), "L\u00f6schen auf E: mit 8.000000X");
    EXPECT_EQ(texts.FormatText(501, "D:", "4x"), "Starting write process on D: at 4x");
    EXPECT_EQ(texts.FormatText(614, "a.txt"), "Verifying file a.txt ...");

    // Without the host, the file's own text for 14 (no built-in text) is used.
    texts.SetGetTextCallback(nullptr, nullptr);
    EXPECT_EQ(Text(texts, 14), "Nur in der Datei");
    EXPECT_EQ(Text(texts, 11), "Der Pfad existiert bereits.");
}

TEST_F(LanguageManagerTest, UnknownIdLeavesBufferAndLengthAlone)
{
    char buffer[8] = "keep";
    int length = 8;
    EXPECT_EQ(texts.GetText(14, buffer, &length), Result::UnknownTextId);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(length, 8);
}

TEST_F(LanguageManagerTest, BufferRules)
{
    // "No error occured" is 16 bytes.
    const struct {
        bool withBuffer;
        int length;
        int result;
        int lengthAfter;
    } cases[] = {
            // 26 stores the size needed, the terminator counted.
            {false, 0, Result::BufferTooSmall, 17},
            {false, 100, Result::BufferTooSmall, 17},  // a null buffer never receives text
            {true, 0, Result::BufferTooSmall, 17},
            {true, 16, Result::BufferTooSmall, 17},  // no room for the terminator
            {true, 17, 0, 16},
            {true, -5, Result::BufferTooSmall, 17},
    };
    for (const auto& c : cases) {
        char buffer[32];
        std::memset(buffer, 'x', sizeof buffer);
        int length = c.length;
        EXPECT_EQ(texts.GetText(0, c.withBuffer ? buffer : nullptr, &length), c.result) << c.length;
        EXPECT_EQ(length, c.lengthAfter) << c.length;
        if (c.result == 0) {
            EXPECT_STREQ(buffer, "No error occured");
        } else {
            EXPECT_EQ(buffer[0], 'x') << "buffer written with result 26";
        }
    }
    int length = 100;
    char buffer[100];
    EXPECT_EQ(texts.GetText(25, buffer, &length), 0);
    EXPECT_STREQ(buffer, "The text ID that has been passed in is unknown.");
    EXPECT_EQ(length, 47);
    EXPECT_EQ(texts.GetText(0, buffer, nullptr), Result::BadParameter);
}

TEST_F(LanguageManagerTest, LengthCountsUtf8Bytes)
{
    int length = 0;
    EXPECT_EQ(texts.GetText(463, nullptr, &length), Result::BufferTooSmall);
    EXPECT_EQ(length, static_cast<int>(std::strlen(TextTable::Find(463))) + 1);
    EXPECT_EQ(length, 54);  // 51 characters, the dash takes three bytes, and the terminator
}

// A host that answers 26 with its text's length (its terminator left out):
// the size asked for is the library's, and a buffer of that size takes the
// text.
TEST_F(LanguageManagerTest, TheSizeNeededCountsTheTerminatorAlsoForTheHostsText)
{
    host.texts = {{11, "Host: path exists"}};
    texts.SetGetTextCallback(&HostGetText, &host);
    for (const int given : {0, 5, 17}) {
        char buffer[32] = "untouched";
        int length = given;
        EXPECT_EQ(texts.GetText(11, given == 0 ? nullptr : buffer, &length), Result::BufferTooSmall) << given;
        EXPECT_EQ(length, 18) << given;
        EXPECT_STREQ(buffer, "untouched") << given;
    }
    char buffer[18];
    int length = sizeof buffer;
    EXPECT_EQ(texts.GetText(11, buffer, &length), 0);
    EXPECT_STREQ(buffer, "Host: path exists");
    EXPECT_EQ(length, 17);
}

// An empty text from the host (a translation table without the id) is no
// text, as an empty value of a language file is: the library's own is used.
// The text of a failure is never empty, which would tell success.
TEST_F(LanguageManagerTest, AnEmptyHostTextIsMissingAndAFailureIsNeverToldEmpty)
{
    host.texts = {{138, ""}, {4, ""}, {139, "%hs"}};
    texts.SetGetTextCallback(&HostGetText, &host);
    EXPECT_EQ(Text(texts, 138), "Operation aborted by user");
    EXPECT_EQ(texts.GetTextString(4), "A general error occured.");
    const struct {
        int code;
        const char* text;
    } cases[] = {
            {138, "Operation aborted by user"},
            {4, "A general error occured."},
            {139, "Could not open the file (it may be in use by other software)."},  // the host's is a template
            {30, "An unknown error occured. (30)"},                                  // a code without a text
            {0, "No error occured"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts.ResultText(c.code), c.text) << c.code;
}

// The host's text is answered as it is given, and filled only where it asks
// for the built-in text's arguments.
TEST_F(LanguageManagerTest, HostTextIsFilledOnlyWithTheSameArguments)
{
    host.texts = {{501, "%s %s %s %n"}, {613, "%d Fehler"}, {1, "Verboten"}, {5000, "100% %s"}};
    texts.SetGetTextCallback(&HostGetText, &host);
    EXPECT_EQ(Text(texts, 501), "%s %s %s %n");
    EXPECT_EQ(texts.FormatText(501, "D:", "4x"), "Starting write process on D: at 4x");
    EXPECT_EQ(Text(texts, 613), "%d Fehler");
    EXPECT_EQ(texts.FormatText(613, 3), "3 Fehler");
    EXPECT_EQ(texts.GetTextString(1), "Verboten");
    EXPECT_EQ(Text(texts, 5000), "100% %s");
    EXPECT_EQ(texts.GetTextString(5000), "");  // no built-in text takes arguments
}

TEST_F(LanguageManagerTest, HostMayOverrideEveryText)
{
    texts.SetGetTextCallback(&HostAnswersEverything, nullptr);
    for (int id : {0, 14, 604, 690, 702}) {
        EXPECT_EQ(texts.GetTextString(id), KString::FromFormat("host %d", id)) << id;
    }
    // 502 takes arguments where the library fills them: "host 502" asks for
    // none, so it is the sentence where no value is known, and the built-in
    // template stays.
    EXPECT_EQ(Text(texts, 502), "host 502");
    EXPECT_EQ(texts.GetTextString(502), "host 502");
    EXPECT_EQ(texts.FormatText(502, "E:", 8.0), "Starting erase process on E: at 8.000000X");
}

TEST_F(LanguageManagerTest, GetTextStringAndFormatText)
{
    EXPECT_EQ(texts.GetTextString(138), "Operation aborted by user");
    EXPECT_EQ(texts.GetTextString(14), "");
    EXPECT_EQ(texts.GetTextString(463).ToUtf8(), "Warning \xE2\x80\x93 background pre-scan detected medium error");
    EXPECT_EQ(texts.FormatText(502, "E:", 8.0), "Starting erase process on E: at 8.000000X");
    EXPECT_EQ(texts.FormatText(139, "a%sb"), "Could not open file \"a%sb\" (file may be in use by other software.)");
    LoadGerman();
    EXPECT_EQ(texts.FormatText(613, 3), "Vorgang mit 3 Fehler(n) beendet.");
    EXPECT_EQ(texts.FormatText(501, "D:", "4x"), "Starting write process on D: at 4x");
    EXPECT_EQ(texts.FormatText(1), "Nicht erlaubt");
}

// The text of a result code as the library reports it: a text that asks
// for one narrow text gets the argument, in the host's wording where that
// asks for the same; without an argument, and for other texts, the text
// whole.
TEST_F(LanguageManagerTest, ResultTextFillsTheCodesOneTextPlaceholder)
{
    EXPECT_EQ(texts.ResultText(160, KString("BOGUS")), "Invalid command \"BOGUS\"");
    EXPECT_EQ(texts.ResultText(140, KString("/x/%s.iso")), "Couldn't create file \"/x/%s.iso\"");
    EXPECT_EQ(texts.ResultText(139), "Could not open the file (it may be in use by other software).");
    EXPECT_EQ(texts.ResultText(146, KString("9")), "No more directories are allowed.");
    EXPECT_EQ(texts.ResultText(138, KString("ignored")), "Operation aborted by user");
    EXPECT_EQ(texts.GetTextString(160), "Invalid command");
    host.texts = {{160, "Befehl \"%hs\" unbekannt"}, {158, "Feld %s"}};
    texts.SetGetTextCallback(&HostGetText, &host);
    EXPECT_EQ(texts.ResultText(160, KString("BOGUS")), "Befehl \"BOGUS\" unbekannt");
    EXPECT_EQ(texts.ResultText(158, KString("AUDIOX")), "Invalid field \"AUDIOX\" in parameter list");
}

// GetText answers each source's text as it is given, printf directives
// included: a host shows it or fills them itself. The library fills them
// where it knows the value (FormatText, ResultText with one) and says a
// sentence without them where it does not (GetTextString, ResultText
// without one). A replacement is filled only where it asks for the built-in
// text's arguments, and is that sentence only where it has no directive;
// elsewhere the built-in form stands.
TEST_F(LanguageManagerTest, GetTextAnswersTheTextAsGivenTheLibraryFillsItOrSaysASentence)
{
    const KString path("/x/a.iso");
    struct Case {
        int id;
        const char* given;     // GetText's
        const char* sentence;  // GetTextString's, ResultText's without a value
        const char* filled;    // ResultText's with path
    };
    const auto check = [&](const char* source, const auto& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(source) + " " + std::to_string(c.id));
            EXPECT_EQ(Text(texts, c.id), c.given);
            EXPECT_EQ(texts.GetTextString(c.id).ToUtf8(), c.sentence);
            EXPECT_EQ(texts.ResultText(c.id).ToUtf8(), c.sentence);
            EXPECT_EQ(texts.ResultText(c.id, path).ToUtf8(), c.filled);
        }
    };
    const Case builtIn[] = {
            {140, "Couldn't create file \"%hs\"", "Couldn't create the file.", "Couldn't create file \"/x/a.iso\""},
            {160, "Invalid command \"%hs\"", "Invalid command", "Invalid command \"/x/a.iso\""},
            {146, "Not more than %d directories are allowed.", "No more directories are allowed.",
             "No more directories are allowed."},
            {138, "Operation aborted by user", "Operation aborted by user", "Operation aborted by user"},
    };
    check("built-in", builtIn);
    EXPECT_EQ(Text(texts, 613), "Process completed with %d error(s).");
    EXPECT_EQ(texts.GetTextString(613), "Process completed with errors.");
    EXPECT_EQ(texts.FormatText(613, 2), "Process completed with 2 error(s).");

    // A template (140, 613), a sentence (160) and a text with other
    // directives (158) of the language file.
    const std::string french = dir.Write("fr.ini", "[French]\n"
                                                   "ID_0140 = Impossible de cr\u00e9er le fichier \"%hs\"\n"
                                                   "ID_0613 = Termin\u00e9 avec %d erreur(s).\n"
                                                   "ID_0160 = Commande inconnue\n"
                                                   "ID_0158 = Champ %d invalide\n");
    ASSERT_EQ(texts.SetLanguage("French", french.c_str()), 0);
    const Case file[] = {
            {140, "Impossible de cr\u00e9er le fichier \"%hs\"", "Couldn't create the file.",
             "Impossible de cr\u00e9er le fichier \"/x/a.iso\""},
            {160, "Commande inconnue", "Commande inconnue", "Invalid command \"/x/a.iso\""},
            {158, "Champ %d invalide", "Invalid field in parameter list",
             "Invalid field \"/x/a.iso\" in parameter list"},
    };
    check("language file", file);
    EXPECT_EQ(Text(texts, 613), "Termin\u00e9 avec %d erreur(s).");
    EXPECT_EQ(texts.GetTextString(613), "Process completed with errors.");
    EXPECT_EQ(texts.FormatText(613, 2).ToUtf8(), "Termin\u00e9 avec 2 erreur(s).");

    // The host's answers likewise, before the file's.
    host.texts = {{613, "%d Fehler"}, {158, "Falsches Feld"}, {140, "%n"}};
    texts.SetGetTextCallback(&HostGetText, &host);
    const Case fromHost[] = {
            {140, "%n", "Couldn't create the file.", "Impossible de cr\u00e9er le fichier \"/x/a.iso\""},
            {158, "Falsches Feld", "Falsches Feld", "Invalid field \"/x/a.iso\" in parameter list"},
    };
    check("host", fromHost);
    EXPECT_EQ(Text(texts, 613), "%d Fehler");
    EXPECT_EQ(texts.GetTextString(613), "Process completed with errors.");
    EXPECT_EQ(texts.FormatText(613, 2), "2 Fehler");
}

// A replacement passed over for one use of its text (it has no directive
// where the library fills the built-in text's, it has directives where no
// value is known, or its directives differ) is told in one log line for
// that use, one line per source whose text is not used; a replacement
// taken, and GetText's answer as given, are told nothing.
TEST_F(LanguageManagerTest, EachReplacementNotUsedIsToldOncePerUse)
{
    const std::string french = dir.Write("fr.ini", "[French]\n"
                                                   "ID_0140 = Fichier non cr\u00e9\u00e9\n"
                                                   "ID_0613 = Termin\u00e9 avec %d erreur(s).\n"
                                                   "ID_0158 = Champ %d invalide\n");
    ASSERT_EQ(texts.SetLanguage("French", french.c_str()), 0);
    host.texts = {{160, "Befehl"}};
    texts.SetGetTextCallback(&HostGetText, &host);
    const KString path("/x/a.iso");
    const std::string lacks = "ignored: it has none of the built-in text's placeholders, whose values are known here";
    const std::string unknown = "ignored: the values of its placeholders are not known here";
    const std::string differ = "ignored: its placeholders differ from the built-in text";
    const struct {
        const char* name;
        std::function<void()> use;
        std::vector<std::string> lines;  // the log's lines that hold "ignored"
    } cases[] = {
            {"a text without directives filled",
             [&] { texts.ResultText(140, path); },
             {"Language file text ID_0140 " + lacks}},
            {"a text without directives whole", [&] { texts.ResultText(140); }, {}},
            {"a template filled", [&] { texts.FormatText(613, 2); }, {}},
            {"a template whole", [&] { texts.GetTextString(613); }, {"Language file text ID_0613 " + unknown}},
            {"other directives filled", [&] { texts.ResultText(158, path); }, {"Language file text ID_0158 " + differ}},
            {"other directives whole", [&] { texts.GetTextString(158); }, {"Language file text ID_0158 " + differ}},
            {"other directives as given", [&] { Text(texts, 158); }, {}},
            {"the host's text filled", [&] { texts.ResultText(160, path); }, {"Host text 160 " + lacks}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KLogger::Instance()->Clear();
        c.use();
        const std::string saved = dir.Path("log.txt");
        ASSERT_EQ(KLogger::Instance()->SaveToFile(saved.c_str()), 0);
        const std::string log = ScratchDir::ReadAll(saved);
        std::vector<std::string> ignored;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find(' ');
            if (line.find("ignored") != std::string::npos)
                ignored.push_back(line.substr(at + 1, line.find_last_not_of('\r') - at));
        }
        EXPECT_EQ(ignored, c.lines) << log;
    }
}

TEST_F(LanguageManagerTest, SetLanguageResults)
{
    KString name, file;
    texts.GetLanguage(&name, &file);
    EXPECT_EQ(name, "");
    EXPECT_EQ(file, "");

    LoadGerman();
    texts.GetLanguage(&name, &file);
    EXPECT_EQ(name, "German");
    EXPECT_EQ(file, KString(dir.Path("de.ini").c_str()));

    // An empty file switches the language file off but keeps the name.
    EXPECT_EQ(texts.SetLanguage("French", ""), Result::InvalidPath);
    texts.GetLanguage(&name, &file);
    EXPECT_EQ(name, "French");
    EXPECT_EQ(file, "");
    EXPECT_EQ(Text(texts, 1), "Not allowed");

    // A path that cannot be one answers 7.
    LoadGerman();
    EXPECT_EQ(texts.SetLanguage("German", KString(("/" + std::string(5000, 'a')).c_str())), 7);
    texts.GetLanguage(&name, &file);
    EXPECT_EQ(file, "");
    EXPECT_EQ(Text(texts, 1), "Not allowed");

    // A file that cannot be read answers Result::FileNotOpened (16) and drops
    // the earlier file's texts.
    LoadGerman();
    EXPECT_EQ(texts.SetLanguage("German", dir.Path("missing.ini").c_str()), Result::FileNotOpened);
    texts.GetLanguage(&name, &file);
    EXPECT_EQ(name, "German");
    EXPECT_EQ(file, "");
    EXPECT_EQ(Text(texts, 1), "Not allowed");
}

TEST_F(LanguageManagerTest, EveryLoadStartsAfresh)
{
    LoadGerman();
    // A later file without ID_0001 must not inherit the earlier file's text.
    std::string second = dir.Write("second.ini", "[German]\nID_0002 = Falscher Parameter\n");
    ASSERT_EQ(texts.SetLanguage("German", second.c_str()), 0);
    EXPECT_EQ(Text(texts, 1), "Not allowed");
    EXPECT_EQ(Text(texts, 2), "Falscher Parameter");

    // A malformed file (a line without '=') loads nothing.
    std::string broken = dir.Write("broken.ini", "[German]\nID_0001 = Nein\njust words\n");
    EXPECT_EQ(texts.SetLanguage("German", broken.c_str()), Result::FileNotOpened);
    EXPECT_EQ(Text(texts, 1), "Not allowed");
    EXPECT_EQ(Text(texts, 2), "A bad parameter has been passed in.");
}

TEST_F(LanguageManagerTest, BareFileNameIsStoredWithTheWorkingDirectory)
{
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    dir.Write("lang.ini", kGermanFile);
    ASSERT_EQ(chdir(dir.Path("").c_str()), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    int result = texts.SetLanguage("German", "lang.ini");
    int missing = texts.SetLanguage("German", "nothing.ini");
    int found = texts.SetLanguage("German", "lang.ini");
    ASSERT_EQ(chdir(saved), 0);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(missing, Result::FileNotOpened);
    ASSERT_EQ(found, 0);
    KString name, file;
    texts.GetLanguage(&name, &file);
    EXPECT_EQ(file.ToAnsi(), std::string(here) + "/lang.ini");
    EXPECT_EQ(Text(texts, 1), "Nicht erlaubt");
}

}  // namespace
