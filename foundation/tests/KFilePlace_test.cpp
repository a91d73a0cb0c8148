/*
 * Records where a newly made file stands, changes the file or its folder, and checks what
 * KFilePlace then reports. The place is made from the path and the identity of the open file, and
 * Find later compares them with what the path leads to. Each case runs one change between these
 * two steps.
 */
#include "foundation/KFilePlace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "testing/support/ScratchDir.h"

namespace {

// A file made at its path stands there until it, or its folder, leaves it,
// whatever stands at the path then: another file, a link to the file itself,
// a new folder of the old folder's name.
TEST(KFilePlace, TellsHowAFileLeftItsPath)
{
    using Where = KFilePlace::Where;
    const struct {
        const char* name;
        std::function<void(const std::string& folder, const std::string& file)> change;
        Where where;
        bool throughLink = false;  // the path names its folder through a link
    } cases[] = {
            {"untouched", [](const std::string&, const std::string&) {}, Where::AtItsPath},
            {"its folder reached through a link", [](const std::string&, const std::string&) {}, Where::AtItsPath,
             true},
            {"renamed",
             [](const std::string& folder, const std::string& file) {
                 std::filesystem::rename(file, folder + "/away.bin");
             },
             Where::FileLeft},
            {"replaced by a copy",
             [](const std::string& folder, const std::string& file) {
                 // The copy has the same bytes but is another file, so equal content at the path
                 // does not count as the file still being there.
                 std::filesystem::copy_file(file, folder + "/copy.tmp");
                 std::filesystem::rename(folder + "/copy.tmp", file);
             },
             Where::FileLeft},
            {"removed", [](const std::string&, const std::string& file) { std::filesystem::remove(file); },
             Where::FileLeft},
            {"a link to it put at its path",
             [](const std::string& folder, const std::string& file) {
                 // Following the link would reach the very same file; FileLeft is due because the
                 // path's own entry is now a link.
                 std::filesystem::rename(file, folder + "/away.bin");
                 std::filesystem::create_symlink(folder + "/away.bin", file);
             },
             Where::FileLeft},
            {"its folder moved, another made at its name",
             [](const std::string& folder, const std::string&) {
                 // The file moves along inside its folder, and the new folder is empty. The answer
                 // names the folder as what left, not the file.
                 std::filesystem::rename(folder, folder + ".moved");
                 std::filesystem::create_directories(folder);
             },
             Where::FolderLeft},
            {"its folder removed",
             [](const std::string& folder, const std::string&) { std::filesystem::remove_all(folder); },
             Where::FolderLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, since the changes rename and delete what the next case
        // would need.
        ScratchDir scratch;
        const std::string folder = scratch.Path("out");
        std::filesystem::create_directories(folder);
        std::string named = folder;
        if (c.throughLink) {
            std::filesystem::create_directory_symlink(folder, scratch.Path("link"));
            named = scratch.Path("link");
        }
        const std::string path = named + "/image.bin";
        KFile file;
        ASSERT_TRUE(file.OpenNew(KString(path.c_str())));
        // The identity is read while the file is open, and before the change, since Complete
        // closes the file.
        const KFilePlace place = KFilePlace::Made(KString(path.c_str()), file.GetIdentity());
        ASSERT_EQ(0, file.Complete());
        // The change is given the real folder even when the recorded path goes through the link.
        c.change(folder, folder + "/image.bin");
        EXPECT_EQ(c.where, place.Find());
    }
}

}  // namespace
