// What a host finds in the log when a data project's layout fails: one line
// "Error: the <layout> layout failed: <cause>", the cause naming the folder
// or file where there is one, beside the code Prepare answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "api/include/QlnSDK.h"
#include "api/tests/HostRig.h"
#include "foundation/ResultCode.h"

namespace {

namespace fs = std::filesystem;

struct LayoutFailuresTest : apitest::HostTest {
    // The folder path below the root, each of its folders made with
    // CreateDir.
    static void CreateFolders(const std::vector<std::string>& names)
    {
        std::string parent = "\\";
        for (const std::string& name : names) {
            ASSERT_EQ(0, CreateDir(CreateDirParams{name.c_str(), parent.c_str(), {}}));
            parent += (parent == "\\" ? "" : "\\") + name;
        }
    }

    // A sparse local file of bytes, added to the root as "big.bin".
    void AddBigFile(std::uint64_t bytes)
    {
        const fs::path path = dir.Path() / "big.bin";
        std::ofstream(path).close();
        fs::resize_file(path, bytes);
        ASSERT_EQ(0, apitest::AddSource(path.string()));
    }
};

// Folders nested deeper than ISO 9660 allows (in an ISO 9660 and in an ISO
// 9660 + UDF project), more folders than its path table numbers, and files
// too large for the ISO 9660 level or for their UDF file entry: Prepare
// answers the failure's code and the log's line names the cause and the
// folder or file.
TEST_F(LayoutFailuresTest, TheLogLineNamesTheCauseAndThePath)
{
    Start(true);
    UseImageRecorder(dir / "image.iso");
    const std::vector<std::string> nested = {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"};
    auto nine = [&] { CreateFolders(nested); };
    auto wide = [] {
        for (int i = 0; i < 65535; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%05d", i);
            ASSERT_EQ(0, CreateDir(CreateDirParams{name, "\\", {}}));
        }
    };
    const struct {
        const char* what;
        int type;
        int level;
        std::function<void()> fill;
        int code;
        const char* layout;
        const char* cause;
        const char* path;
    } cases[] = {
            {"ISO 9660, folders 9 deep", QLN_PROJECT_ISO, 1, nine, Result::NestingTooDeep, "ISO 9660",
             "is nested 9 deep below the root", "\\n1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\\n9"},
            {"ISO 9660 + UDF, folders 9 deep", QLN_PROJECT_ISO_UDF, 1, nine, Result::NestingTooDeep, "UDF",
             "is nested 9 deep below the root", "\\n1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\\n9"},
            {"ISO 9660, 65,535 folders in the root", QLN_PROJECT_ISO, 1, wide, Result::GeneralError, "ISO 9660",
             "Too many directories for the ISO 9660 path table", "\\F65534"},
            {"ISO 9660 level 2, a file of 2 GiB", QLN_PROJECT_ISO, 2, [&] { AddBigFile(1ull << 31); },
             Result::FileTooBig, "ISO 9660", "is too large for this ISO 9660 level", "\\big.bin"},
            {"ISO 9660 + UDF, a file of 218 extents", QLN_PROJECT_ISO_UDF, 3,
             [&] { AddBigFile((217 * 524287ull + 1) * 2048); }, Result::FileTooBig, "UDF",
             "is too large for its UDF file entry", "\\big.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, CreateProject(c.type, -1));
        ISOInfoEx info;
        ASSERT_EQ(0, GetISOInfoEx(&info));
        info.level = c.level;
        ASSERT_EQ(0, SetISOInfoEx(info));
        c.fill();
        ClearProcessLog();
        EXPECT_EQ(c.code, Prepare());
        const std::string log = SavedLog();
        std::smatch line;
        ASSERT_TRUE(std::regex_search(
                log, line,
                std::regex(std::string(R"(\d\d:\d\d:\d\d Error: the )") + c.layout + " layout failed: ([^\r]*)\r\n")))
                << log;
        const std::string cause = line[1];
        EXPECT_NE(std::string::npos, cause.find(c.cause)) << cause;
        EXPECT_NE(std::string::npos, cause.find(c.path)) << cause;
    }
}

}  // namespace
