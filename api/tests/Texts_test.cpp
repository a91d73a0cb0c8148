// The texts a host gets through the exported functions: GetText's English
// text of every id, and a language file's text, which GetText answers as it
// is given and the library fills in its events and its log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "api/include/QlnSDK.h"
#include "api/tests/HostBurnSupport.h"
#include "foundation/ResultCode.h"

namespace {

using namespace hostburn;

struct TextsTest : apitest::HostTest {};

// The texts of api/tests/EnglishTexts.txt by id: a line an id, a tab and the
// text in double quotes, \" a quote; '#' begins a comment line.
std::map<int, std::string> EnglishTexts()
{
    std::ifstream in(std::string(QLN_SOURCE_DIR) + "/api/tests/EnglishTexts.txt", std::ios::binary);
    EXPECT_TRUE(in.is_open());
    std::map<int, std::string> texts;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t tab = line.find('\t');
        const bool quoted =
                tab != std::string::npos && line.size() >= tab + 3 && line[tab + 1] == '"' && line.back() == '"';
        EXPECT_TRUE(quoted) << line;
        if (!quoted)
            continue;
        std::string text;
        for (std::size_t i = tab + 2; i + 1 < line.size(); ++i) {
            if (line[i] == '\\' && line[i + 1] == '"')
                ++i;
            text += line[i];
        }
        EXPECT_TRUE(texts.emplace(std::stoi(line.substr(0, tab)), text).second) << line;
    }
    return texts;
}

// Every id answers its English text byte for byte, the printf directives
// of the texts that have them included ("Couldn't create file \"%hs\"" for
// 140), the en dash of 463 as UTF-8; the size asked for counts the
// terminator.
TEST_F(TextsTest, GetTextAnswersTheEnglishTextOfEveryId)
{
    const std::map<int, std::string> texts = EnglishTexts();
    ASSERT_EQ(481u, texts.size());
    Start();
    for (const auto& [id, expected] : texts) {
        int length = 0;
        EXPECT_EQ(Result::BufferTooSmall, GetText(id, nullptr, &length)) << id;
        EXPECT_EQ(static_cast<int>(expected.size()) + 1, length) << id;
        char text[128];
        length = sizeof text;
        ASSERT_EQ(0, GetText(id, text, &length)) << id;
        EXPECT_EQ(expected, std::string(text)) << id;
        EXPECT_EQ(static_cast<int>(expected.size()), length) << id;
    }
}

// A language file's text is answered as it is given, its directives
// included; where the library knows the value (the path of a source file
// it cannot open, in the InfoText event and the log) it fills them, in the
// file's wording.
TEST_F(TextsTest, ALanguageFilesTextIsAnsweredAsGivenAndFilledWhereTheValueIsKnown)
{
    const std::string source = dir.Path("source/parti.bin");
    WriteFile(source, qlntest::PatternBytes(100000, 4));
    Start(true);
    events.RegisterInfoText();
    const std::string french = "Impossible d'ouvrir le fichier \xC2\xAB %hs \xC2\xBB";
    const std::string file = dir.Write("fr.ini", "[French]\n"
                                                 "ID_0139 = " +
                                                         french +
                                                         "\n"
                                                         "ID_0140 = Impossible de cr\xC3\xA9"
                                                         "er le fichier \"%hs\"\n");
    ASSERT_EQ(0, SetLanguage("French", file.c_str()));
    EXPECT_EQ(french, apitest::ResultText(Result::CouldNotOpenFile));
    EXPECT_EQ("Impossible de cr\xC3\xA9"
              "er le fichier \"%hs\"",
              apitest::ResultText(Result::CouldNotCreateFile));

    UseImageRecorder(dir / "parti.iso");
    ASSERT_EQ(0, AddSource(source));
    ASSERT_TRUE(std::filesystem::remove(source));
    EXPECT_NE("", BurnAndWait());
    const std::string filled = "Impossible d'ouvrir le fichier \xC2\xAB " + source + " \xC2\xBB";
    EXPECT_TRUE(events.WaitForInfoText(filled));
    const std::string log = SavedLog();
    EXPECT_NE(std::string::npos, log.find(" " + filled + "\r\n")) << log;
}

}  // namespace
