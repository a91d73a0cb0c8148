// Stream directories: built from what the stream lister reports, one file
// node per alternate stream, replaced when the file is added again.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "filesystems/tests/TreeTestSupport.h"
#include "filesystems/tree/IStreamLister.h"
#include "filesystems/tree/StreamDirectory.h"

using namespace FileSys;

namespace {

// Plays the part of the file system: a test fills the map with the entries a source path should
// report, and the code under test asks for them through the registered lister. A path that is not
// in the map fails to list, which differs from a path listed with main data only.
class FakeLister : public IStreamLister {
public:
    bool ListStreams(const KString& sourcePath, std::vector<StreamEntry>& streams) override
    {
        ++calls;
        auto it = files.find(sourcePath.ToUtf8());
        if (it == files.end())
            return false;
        // Hands out a copy, so the map can answer the same path again.
        streams = it->second;
        return true;
    }

    std::map<std::string, std::vector<StreamEntry>> files;
    int calls = 0;
};

class StreamDirectoryTest : public testing::Test {
protected:
    // The registered pointer is to a member of the fixture, so TearDown withdraws it before the
    // fixture and its lister are destroyed.
    void SetUp() override { SetStreamLister(&lister_); }
    void TearDown() override { SetStreamLister(nullptr); }

    FakeLister lister_;
};

}  // namespace

TEST(StreamLister, DefaultFindsNoStreams)
{
    // Starting with an entry in the list shows that a failing call empties it instead of leaving
    // old content behind.
    std::vector<StreamEntry> streams{{KString(":x:$DATA"), 1}};
    EXPECT_FALSE(GetStreamLister().ListStreams(KString("/etc/hostname"), streams));
    EXPECT_TRUE(streams.empty());
    EXPECT_EQ(BuildStreamDirectory(KString("/etc/hostname")), nullptr);
}

TEST_F(StreamDirectoryTest, OneNodePerAlternateStreamInNameOrder)
{
    // Of five entries two become nodes. The first has an empty name, which means the file's main
    // data, and the last two drop out for their type and name length. zone is reported before
    // Author but stored after it.
    lister_.files["/d/a.doc"] = {{KString("::$DATA"), 100},
                                 {KString(":zone:$DATA"), 26},
                                 {KString(":Author:$DATA"), 7},
                                 {KString(":odd:$INDEX_ALLOCATION"), 4},                           // not a data stream
                                 {KString((":" + std::string(300, 'n') + ":$DATA").c_str()), 9}};  // name too long
    std::unique_ptr<StreamDirectory> streams(BuildStreamDirectory(KString("/d/a.doc")));
    ASSERT_NE(streams, nullptr);
    EXPECT_EQ(treetest::Names(*streams), (std::vector<std::string>{"Author", "zone"}));
    EXPECT_EQ(streams->GetAttributes(), kAttrDirectory);
    EXPECT_TRUE(streams->GetName().IsEmpty());
    // The lookup ignores case: ZONE finds the node stored as zone.
    File* zone = streams->FindFile(KString("ZONE"));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->GetSize(), 26u);
    // The stream is a (path, stream) pair, never "path:zone:$DATA".
    EXPECT_EQ(zone->GetSourcePath(), u"/d/a.doc");
    EXPECT_EQ(zone->GetStreamName(), u"zone");
    EXPECT_EQ(zone->GetAttributes(), 0u);
    EXPECT_EQ(*zone->GetTimes(), *streams->GetTimes());
}

TEST_F(StreamDirectoryTest, MainDataOnlyOrUnlistableGivesNone)
{
    // Writing the type in lower case changes nothing: an entry with an empty name is no alternate
    // stream, so no directory is built.
    lister_.files["/d/plain"] = {{KString("::$data"), 5}};
    EXPECT_EQ(BuildStreamDirectory(KString("/d/plain")), nullptr);
    EXPECT_EQ(BuildStreamDirectory(KString("/d/missing")), nullptr);

    std::unique_ptr<FileImpl> file(treetest::MakeFile(5, "/d/missing"));
    AttachStreamDirectory(file.get(), KString("/d/missing"));
    EXPECT_EQ(file->GetAttribute(AttrKeys::StreamDirectory), nullptr);
}

TEST_F(StreamDirectoryTest, AttachingAgainReplacesTheEarlierDirectory)
{
    lister_.files["/d/f"] = {{KString(":one:$DATA"), 1}};
    std::unique_ptr<FileImpl> file(treetest::MakeFile(5, "/d/f"));
    AttachStreamDirectory(file.get(), KString("/d/f"));
    auto* first = file->GetAttributeAs<StreamDirectory>(AttrKeys::StreamDirectory);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetChildCount(), 1u);

    lister_.files["/d/f"] = {{KString(":one:$DATA"), 1}, {KString(":two:$DATA"), 2}};
    // The earlier pointer is not used after this call, because the directory behind it is
    // replaced. The names checked below come from the new listing.
    AttachStreamDirectory(file.get(), KString("/d/f"));
    auto* second = file->GetAttributeAs<StreamDirectory>(AttrKeys::StreamDirectory);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(treetest::Names(*second), (std::vector<std::string>{"one", "two"}));

    // Files now without streams keep the directory they have.
    lister_.files["/d/f"] = {{KString("::$DATA"), 5}};
    AttachStreamDirectory(file.get(), KString("/d/f"));
    // Compares pointers: the same object stays attached, not an equal one built again.
    EXPECT_EQ(file->GetAttribute(AttrKeys::StreamDirectory), second);
}

TEST_F(StreamDirectoryTest, CloningTheFileClonesItsStreams)
{
    lister_.files["/d/f"] = {{KString(":a:$DATA"), 1}, {KString(":b:$DATA"), 2}};
    std::unique_ptr<FileImpl> file(treetest::MakeFile(5, "/d/f"));
    AttachStreamDirectory(file.get(), KString("/d/f"));
    std::unique_ptr<FileImpl> copy(file->Clone());
    auto* original = file->GetAttributeAs<StreamDirectory>(AttrKeys::StreamDirectory);
    auto* cloned = copy->GetAttributeAs<StreamDirectory>(AttrKeys::StreamDirectory);
    ASSERT_NE(cloned, nullptr);
    EXPECT_NE(cloned, original);
    EXPECT_EQ(treetest::Names(*cloned), (std::vector<std::string>{"a", "b"}));
    File* b = cloned->FindFile(KString("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetStreamName(), u"b");
    EXPECT_EQ(b->GetSize(), 2u);
    // Equal names and sizes are not enough. The copy needs nodes of its own, since the two files
    // are freed separately when the test ends.
    EXPECT_NE(b, original->FindFile(KString("b")));
}
