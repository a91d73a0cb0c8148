// The file tree: naming and clash rules, look-ups, removal, moves, renames,
// arrangement, counts, cloning and attribute ownership.
#include <gtest/gtest.h>

#include <string>

#include "filesystems/tests/TreeTestSupport.h"
#include "filesystems/tree/FileTree.h"

using namespace FileSys;
using treetest::CountingAttr;
using treetest::MakeDirectory;
using treetest::MakeFile;
using treetest::Names;

namespace {

// n must not be negative: the cast would turn -1 into the largest size_t and the std::string
// constructor would throw.
KString Repeat(char c, int n) { return KString(std::string(static_cast<std::size_t>(n), c).c_str()); }

}  // namespace

TEST(FileTree, ChildrenComeBackInCaseBlindNameOrder)
{
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    for (const char* name : {"zeta", "Alpha", "beta", "ALPHA2", "Gamma", "a"})
        ASSERT_TRUE(root->AddChild(KString(name), MakeFile()));
    // A case-sensitive order would put the capitals first (ALPHA2, Alpha, Gamma, a, beta, zeta).
    // Ignoring case, "a" is a prefix of "Alpha", which is a prefix of "ALPHA2", and the shorter
    // name comes first.
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"a", "Alpha", "ALPHA2", "beta", "Gamma", "zeta"}));
    // For a directory GetSize is the number of children, not bytes.
    EXPECT_EQ(root->GetSize(), 6u);
    EXPECT_EQ(root->GetChildCount(), 6u);
    EXPECT_EQ(root->GetChild(1)->GetName(), u"Alpha");
    // Indexes run from 0 to 5 here; one past the end gives null instead of failing.
    EXPECT_EQ(root->GetChild(6), nullptr);
}

TEST(FileTree, ClashingNamesGetNewPrefixes)
{
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    ASSERT_TRUE(root->AddChild(KString("readme.txt"), MakeFile()));
    ASSERT_TRUE(root->AddChild(KString("readme.txt"), MakeFile()));
    // Files and directories share one set of names. The third node clashes with readme.txt, then
    // as New_readme.txt with the second, so the prefix is added twice.
    ASSERT_TRUE(root->AddChild(KString("readme.txt"), MakeDirectory()));
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"New_New_readme.txt", "New_readme.txt", "readme.txt"}));
    EXPECT_NE(root->FindDirectory(KString("new_new_README.txt")), nullptr);
}

// Names are case-sensitive: names that differ only in case are two children.
// A look-up takes the exact name; without it, the one name that matches
// ignoring case; a name that matches several only ignoring case finds none.
TEST(FileTree, NamesThatDifferOnlyInCaseAreTwoChildren)
{
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    DirectoryImpl* upper = MakeDirectory();
    ASSERT_TRUE(root->AddChild(KString("Docs"), upper));
    ASSERT_TRUE(upper->AddChild(KString("a.txt"), MakeFile(1)));
    ASSERT_TRUE(root->AddChild(KString("docs"), MakeFile(2)));
    ASSERT_TRUE(root->AddChild(KString("README"), MakeFile(3)));
    ASSERT_TRUE(root->AddChild(KString("readme"), MakeFile(4)));
    ASSERT_TRUE(root->AddChild(KString("Only"), MakeFile(5)));
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"Docs", "docs", "Only", "README", "readme"}));

    struct Case {
        const char* path;
        std::uint64_t size;  // of the file found; 0: the directory Docs; -1: none
    };
    // "\DOCS" matches both Docs and docs only when case is ignored, so it finds nothing, and the
    // walk of "\DOCS\a.txt" stops at that first component. "\only" has a single case-blind match
    // and finds it.
    const Case cases[] = {
            {"\\docs", 2},
            {"\\Docs", 0},
            {"\\DOCS", UINT64_MAX},
            {"\\Docs\\A.TXT", 1},
            {"\\DOCS\\a.txt", UINT64_MAX},
            {"\\readme", 4},
            {"\\README", 3},
            {"\\ReadMe", UINT64_MAX},
            {"\\only", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FSObject* found = root->FindByPath(KString(c.path));
        if (c.size == UINT64_MAX) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        // A directory is mapped to 0 because its GetSize counts children: Docs holds one child and
        // would otherwise look like the file of size 1.
        EXPECT_EQ(found->AsDirectory() != nullptr ? 0u : found->GetSize(), c.size);
        const KString name = KString(c.path).Mid(KString(c.path).ReverseFind(u'\\') + 1);
        // Find looks only at direct children, so the last component is compared with the path
        // result just for nodes that sit in the root.
        if (found->GetParent() == root.get()) {
            EXPECT_EQ(*root->Find(name), found);
        }
    }
    EXPECT_EQ(root->Find(KString("ReadMe")), root->end());
    EXPECT_EQ(root->FindFile(KString("ReadMe")), nullptr);
    // The exact name wins before the kind is looked at: "docs" is the file, so FindDirectory gives
    // null and does not fall back to the directory Docs.
    EXPECT_EQ(root->FindDirectory(KString("docs")), nullptr);
    EXPECT_EQ(root->FindDirectory(KString("Docs")), upper);

    // Removing one of a pair makes the other the one case-blind match.
    delete root->RemoveChild(root->Find(KString("README")));
    EXPECT_EQ(root->FindFile(KString("ReadMe"))->GetSize(), 4u);
}

// Children added in any order come back in name order, with look-ups right
// while they are added.
TEST(FileTree, ChildrenAddedInDescendingOrderComeBackSorted)
{
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    const int kCount = 2000;
    // Each new name sorts before all those already present, so no addition can simply go at the
    // end of the name order. The zero-padded numbers make text order equal number order.
    for (int i = kCount - 1; i >= 0; --i) {
        ASSERT_TRUE(root->AddChild(KString::FromFormat("n%05d", i), MakeFile(static_cast<std::uint64_t>(i))));
        // Reads in between force the order to be right while additions go on. After i = 1500 there
        // are 2000 - 1500 = 500 children and the first one is n01500.
        if (i % 500 == 0) {
            ASSERT_EQ(root->GetChildCount(), static_cast<std::size_t>(kCount - i));
            EXPECT_EQ((*root->begin())->GetSize(), static_cast<std::uint64_t>(i));
            EXPECT_EQ(root->GetChild(0)->GetSize(), static_cast<std::uint64_t>(i));
        }
    }
    int expected = 0;
    for (const FSObject* child : *root)
        EXPECT_EQ(child->GetSize(), static_cast<std::uint64_t>(expected++));
    EXPECT_EQ(expected, kCount);
    EXPECT_EQ((*root->Find(KString("N01234")))->GetSize(), 1234u);
}

// A clashing name may be prefixed only while it stays below 256 characters
// together with the directory's full path; otherwise the node is deleted.
TEST(FileTree, ClashAtTheNameLimitDeletesTheNode)
{
    struct Case {
        bool inSubdirectory;  // full path "\" (1) or "\d" (2)
        int length;
        bool added;
    };
    // The limit counts the clashing name before the prefix, plus the path: 254 + 1 = 255 passes
    // and 255 + 1 = 256 does not; in the subdirectory 253 + 2 passes and 254 + 2 does not. The
    // accepted names grow to 258 and 257 characters with "New_".
    const Case cases[] = {{false, 255, false}, {false, 254, true}, {true, 254, false}, {true, 253, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "subdirectory " << c.inSubdirectory << " length " << c.length);
        // Outlives the tree, whose added node still counts it down when the tree goes.
        int live = 0;
        std::unique_ptr<DirectoryImpl> root(MakeDirectory());
        Directory* target = root.get();
        if (c.inSubdirectory) {
            ASSERT_TRUE(root->AddChild(KString("d"), MakeDirectory()));
            target = root->FindDirectory(KString("d"));
        }
        KString name = Repeat('x', c.length);
        // The first node has no clash, so the limit does not apply and even 255 characters are
        // accepted.
        ASSERT_TRUE(target->AddChild(name, MakeFile()));
        FileImpl* second = MakeFile();
        second->SetAttribute(AttrKeys::VCDAttributes, new CountingAttr(&live));
        // AddChild takes the node over whatever it returns: after false the node is already
        // deleted, so the caller must neither use nor delete it.
        EXPECT_EQ(target->AddChild(Repeat('x', c.length), second), c.added);
        EXPECT_EQ(live, c.added ? 1 : 0);  // a refused node is deleted with its attributes
        EXPECT_EQ(target->GetChildCount(), c.added ? 2u : 1u);
        if (c.added) {
            EXPECT_NE(target->Find(KString("New_") + Repeat('x', c.length)), target->end());
        }
    }
}

TEST(FileTree, FindByPathWalksComponentsIgnoringCase)
{
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    DirectoryImpl* sub = MakeDirectory();
    ASSERT_TRUE(root->AddChild(KString("Sub"), sub));
    ASSERT_TRUE(sub->AddChild(KString("File.txt"), MakeFile(5)));
    ASSERT_TRUE(sub->AddChild(KString("Deeper"), MakeDirectory()));
    FSObject* file = sub->FindFile(KString("file.TXT"));
    ASSERT_NE(file, nullptr);

    struct Case {
        const char* path;
        const FSObject* expected;
    };
    // An empty path is the start directory itself. A lone "\" asks for a child with an empty name
    // and finds none, and a file cannot be walked through, so "\Sub\File.txt\x" gives null.
    const Case cases[] = {
            {"", root.get()},
            {"\\Sub", sub},
            {"\\sub\\FILE.TXT", file},
            {"\\SUB\\deeper", sub->FindDirectory(KString("Deeper"))},
            {"\\Sub\\File.txt\\x", nullptr},  // a file in the middle
            {"\\Missing", nullptr},
            {"\\Sub\\Missing\\x", nullptr},
            {"\\", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(root->FindByPath(KString(c.path)), c.expected);
    }
    // The path is taken from the directory it is called on, not from the root of the tree, even
    // though it begins with a backslash.
    EXPECT_EQ(sub->FindByPath(KString("\\file.txt")), file);
    // The typed look-ups give null when the name exists but belongs to the other kind.
    EXPECT_EQ(sub->FindFile(KString("Deeper")), nullptr);
    EXPECT_EQ(sub->FindDirectory(KString("File.txt")), nullptr);
}

TEST(FileTree, FullPathsRoundTripThroughFindByPath)
{
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    DirectoryImpl* a = MakeDirectory();
    ASSERT_TRUE(root->AddChild(KString("a"), a));
    ASSERT_TRUE(a->AddChild(KString("b.txt"), MakeFile()));
    FSObject* b = a->FindFile(KString("b.txt"));
    // The root's path is a lone backslash, and its children do not double it: "\a", not "\\a".
    // FindByPath finds the root by the empty path, so the round trip below uses a node under it.
    EXPECT_EQ(root->GetFullPath(), u"\\");
    EXPECT_EQ(a->GetFullPath(), u"\\a");
    EXPECT_EQ(b->GetFullPath(), u"\\a\\b.txt");
    EXPECT_EQ(root->FindByPath(b->GetFullPath()), b);
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(root->GetParent(), nullptr);
}

TEST(FileTree, RemoveChildDetachesAndKeepsOrder)
{
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(root->AddChild(KString(name), MakeFile()));
    // Removing end() does nothing and returns null, so the result of a failed Find may be passed
    // straight in.
    EXPECT_EQ(root->RemoveChild(root->end()), nullptr);
    // The removed node belongs to the caller, hence the unique_ptr. It keeps its name but loses
    // its parent, and "B" reaches "b" as the only case-blind match.
    std::unique_ptr<FSObject> removed(root->RemoveChild(root->Find(KString("B"))));
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->GetName(), u"b");
    EXPECT_EQ(removed->GetParent(), nullptr);
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(root->Find(KString("b")), root->end());
    // The name is free again.
    ASSERT_TRUE(root->AddChild(KString("B"), MakeFile()));
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"a", "B", "c"}));
}

// Moving and renaming as the projects do it: take the node out, add it under
// the new name (the clash rule of the target applies).
TEST(FileTree, MoveAndRenameKeepTheSubtree)
{
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    DirectoryImpl* from = MakeDirectory();
    DirectoryImpl* to = MakeDirectory();
    ASSERT_TRUE(root->AddChild(KString("from"), from));
    ASSERT_TRUE(root->AddChild(KString("to"), to));
    DirectoryImpl* moved = MakeDirectory();
    ASSERT_TRUE(from->AddChild(KString("docs"), moved));
    ASSERT_TRUE(moved->AddChild(KString("x.txt"), MakeFile(7)));
    ASSERT_TRUE(to->AddChild(KString("papers"), MakeFile()));

    // Between RemoveChild and AddChild no directory owns the node, so leaving the test here would
    // leak it with its whole subtree.
    FSObject* node = from->RemoveChild(from->Find(KString("docs")));
    ASSERT_TRUE(to->AddChild(KString("papers"), node));  // clashes: New_papers
    // The full path follows the new parent and the name given by the clash rule, not the name that
    // was asked for.
    EXPECT_EQ(node->GetFullPath(), u"\\to\\New_papers");
    EXPECT_EQ(root->FindByPath(KString("\\to\\new_papers\\x.txt"))->GetSize(), 7u);
    EXPECT_EQ(from->GetChildCount(), 0u);

    // Rename in place.
    node = to->RemoveChild(to->Find(KString("New_papers")));
    ASSERT_TRUE(to->AddChild(KString("archive"), node));
    EXPECT_EQ(Names(*to), (std::vector<std::string>{"archive", "papers"}));
}

TEST(FileTree, SetNameOfAChildKeepsLookupsRight)
{
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    for (const char* name : {"b", "d", "f"})
        ASSERT_TRUE(root->AddChild(KString(name), MakeFile()));
    FSObject* d = *root->Find(KString("d"));
    // Renaming a child in place must also move it in its parent's order and look-ups: d goes from
    // between b and f to the end, and the old name is no longer found.
    d->SetName(KString("z"));
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"b", "f", "z"}));
    EXPECT_EQ(root->Find(KString("d")), root->end());
    EXPECT_EQ(*root->Find(KString("Z")), d);
    // The clash test has to know the new name too, so a second "z" becomes New_z.
    ASSERT_TRUE(root->AddChild(KString("z"), MakeFile()));
    EXPECT_NE(root->Find(KString("New_z")), root->end());
}

// Sort is stable, and look-ups and the clash test stay right in an arranged order.
TEST(FileTree, SortIsStableAndLookupsSurviveIt)
{
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    const std::pair<const char*, int> files[] = {{"a", 2}, {"b", 1}, {"c", 2}, {"d", 1}, {"e", 3}, {"f", 1}};
    for (auto [name, size] : files)
        ASSERT_TRUE(root->AddChild(KString(name), MakeFile(static_cast<std::uint64_t>(size))));
    auto bySize = [](const FSObject* x, const FSObject* y) { return x->GetSize() < y->GetSize(); };
    // Equal sizes keep their earlier name order: b, d, f have size 1, then a, c size 2, then e
    // size 3.
    root->Sort(bySize);
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"b", "d", "f", "a", "c", "e"}));

    // The children are no longer in name order, so a search that relied on their position would
    // miss some of these names.
    for (auto [name, size] : files) {
        auto it = root->Find(KString(name));
        ASSERT_NE(it, root->end()) << name;
        EXPECT_EQ((*it)->GetName(), KString(name));
    }
    // A clashing name is still caught after the arrangement; new children go last.
    ASSERT_TRUE(root->AddChild(KString("c"), MakeFile(0)));
    // In name order "0" would come first. In an arranged order it goes behind New_c, which was
    // added just before it.
    ASSERT_TRUE(root->AddChild(KString("0"), MakeFile(0)));
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"b", "d", "f", "a", "c", "e", "New_c", "0"}));
    std::unique_ptr<FSObject> removed(root->RemoveChild(root->Find(KString("a"))));
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"b", "d", "f", "c", "e", "New_c", "0"}));
    EXPECT_EQ(root->Find(KString("a")), root->end());

    // Sorting back into name order makes additions go to their name place again.
    root->Sort([](const FSObject* x, const FSObject* y) { return x->GetName().CompareNoCase(y->GetName()) < 0; });
    // "cc" lands between "c" and "d" instead of at the end, which shows that the directory is
    // treated as name-ordered again.
    ASSERT_TRUE(root->AddChild(KString("cc"), MakeFile()));
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"0", "b", "c", "cc", "d", "e", "f", "New_c"}));
}

// Path-table numbers are 16-bit, the tree is not: it holds and counts more
// than 65,535 directories.
TEST(FileTree, HoldsMoreThan65535Directories)
{
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    const int kTop = 300;
    const int kPerTop = 230;
    for (int i = 0; i < kTop; ++i) {
        DirectoryImpl* top = MakeDirectory();
        ASSERT_TRUE(root->AddChild(KString::FromFormat("t%03d", i), top));
        for (int j = 0; j < kPerTop; ++j)
            ASSERT_TRUE(top->AddChild(KString::FromFormat("s%03d", j), MakeDirectory()));
    }
    // Only the 300 direct children count here. With their subdirectories it is 300 + 300 * 230 =
    // 69300, past 65,535 although no single directory holds more than 300.
    EXPECT_EQ(CountSubdirectories(root.get(), false), kTop);
    EXPECT_EQ(CountSubdirectories(root.get(), true), kTop + kTop * kPerTop);
    EXPECT_GT(CountSubdirectories(root.get(), true), 65535);
    EXPECT_NE(root->FindByPath(KString("\\T299\\S229")), nullptr);

    // The same limit is now passed inside one directory, so the child count and the look-ups must
    // cope with 70,000 entries; the first and last names are checked.
    DirectoryImpl* flat = MakeDirectory();
    ASSERT_TRUE(root->AddChild(KString("flat"), flat));
    for (int i = 0; i < 70000; ++i)
        ASSERT_TRUE(flat->AddChild(KString::FromFormat("d%05d", i), MakeDirectory()));
    EXPECT_EQ(flat->GetSize(), 70000u);
    EXPECT_EQ((*flat->Find(KString("D69999")))->GetName(), u"d69999");
    EXPECT_EQ((*flat->Find(KString("d00000")))->GetName(), u"d00000");
}

TEST(FileTree, SizesAndCounts)
{
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    DirectoryImpl* sub = MakeDirectory();
    ASSERT_TRUE(root->AddChild(KString("sub"), sub));
    ASSERT_TRUE(root->AddChild(KString("a"), MakeFile(10)));
    // Larger than 32 bits can hold (4294967295), so a total kept in a narrower type would wrap.
    ASSERT_TRUE(sub->AddChild(KString("b"), MakeFile(5000000000ull)));
    ASSERT_TRUE(sub->AddChild(KString("c"), MakeDirectory()));
    EXPECT_EQ(GetTotalFileSize(root.get(), false), 10u);
    EXPECT_EQ(GetTotalFileSize(root.get(), true), 5000000010ull);
    // The directory passed in is not counted itself: the flat count finds sub, the recursive one
    // sub and c.
    EXPECT_EQ(CountSubdirectories(root.get(), false), 1);
    EXPECT_EQ(CountSubdirectories(root.get(), true), 2);
    EXPECT_EQ(sub->GetSize(), 2u);
    // The cast holds because the files of this tree come from MakeFile, which returns a FileImpl.
    FileImpl* b = static_cast<FileImpl*>(sub->FindFile(KString("b")));
    b->SetSize(1);
    // The total follows the sizes as they are now: 10 + 1 = 11 after the change, with no refresh
    // call in between.
    EXPECT_EQ(GetTotalFileSize(root.get(), true), 11u);
}

TEST(FileTree, NodeFieldsAndDirectoryFlag)
{
    std::unique_ptr<FileImpl> file(MakeFile(3, ""));
    EXPECT_EQ(file->IsFile(), 1);
    EXPECT_TRUE(file->HasNoSourcePath());
    EXPECT_EQ(file->AsDirectory(), nullptr);
    EXPECT_EQ(file->AsFile(), file.get());
    file->SetLocation(1234);
    EXPECT_EQ(file->GetLocation(), 1234u);
    EXPECT_TRUE(file->SetAttributes(0x02));
    EXPECT_EQ(file->GetAttributes(), 0x02u);

    std::unique_ptr<DirectoryImpl> dir(FileSys::NewDirectory(FSTimes(4, 5, 6), 0x02));
    // A directory carries 0x10 whatever it is given: 0x02 becomes 0x12, and setting 0 leaves 0x10.
    // The file above keeps 0x02 as it is.
    EXPECT_EQ(dir->GetAttributes(), 0x12u);
    EXPECT_TRUE(dir->SetAttributes(0));
    EXPECT_EQ(dir->GetAttributes(), 0x10u);
    EXPECT_EQ(dir->IsFile(), 0);
    EXPECT_EQ(dir->AsFile(), nullptr);
    EXPECT_EQ(*dir->GetTimes(), FSTimes(4, 5, 6));
    dir->SetTimes(FSTimes(7, 8, 9));
    // The constructor order is creation, modification, access, so the third value is the access
    // time.
    EXPECT_EQ(dir->GetTimes()->access, 9);
    FSTimes now = FSTimes::Now();
    EXPECT_EQ(now.creation, now.modification);
    // The bound lies in September 2020; it only shows that the times are seconds since 1970 and
    // were really read from the clock.
    EXPECT_GT(now.access, 1600000000);
}

TEST(FileTree, AttributeMapHoldsOnePerKindAndOwnsIt)
{
    int live = 0;
    {
        std::unique_ptr<FileImpl> file(MakeFile());
        auto* first = new CountingAttr(&live, 1);
        EXPECT_TRUE(file->SetAttribute(AttrKeys::SizeOnDiscAttr, first));
        // This one lives on the stack on purpose. SetAttribute must refuse a second attribute of
        // the same kind without keeping or deleting it, because a delete would hit a stack object.
        CountingAttr second(&live, 2);
        EXPECT_FALSE(file->SetAttribute(AttrKeys::SizeOnDiscAttr, &second));  // not taken over
        EXPECT_EQ(file->GetAttributeAs<CountingAttr>(AttrKeys::SizeOnDiscAttr)->value, 1);
        EXPECT_TRUE(file->SetAttribute(AttrKeys::PartialFileAttr, new CountingAttr(&live, 3)));
        // The three are the first attribute, the refused one on the stack and the one of the other
        // kind.
        EXPECT_EQ(live, 3);
        EXPECT_FALSE(file->RemoveAttribute(AttrKeys::AudioAttribs));
        EXPECT_TRUE(file->RemoveAttribute(AttrKeys::SizeOnDiscAttr));
        EXPECT_EQ(file->GetAttribute(AttrKeys::SizeOnDiscAttr), nullptr);
        // Removing an attribute also deletes it, so first must not be used from here on.
        EXPECT_EQ(live, 2);
    }
    // At the end of the block the stack object goes first, then the file deletes the one attribute
    // it still holds.
    EXPECT_EQ(live, 0);
}

TEST(FileTree, ClearDeletesAttributesAndChildren)
{
    // Declared before the tree so that it outlives it: the attributes count themselves down
    // through this pointer when they are deleted.
    int live = 0;
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    FileImpl* file = MakeFile();
    file->SetAttribute(AttrKeys::AudioAttribs, new CountingAttr(&live));
    ASSERT_TRUE(root->AddChild(KString("f"), file));
    root->SetAttribute(AttrKeys::AudioAttribs, new CountingAttr(&live));
    EXPECT_EQ(live, 2);
    // Clear empties the directory but keeps it usable: its own attribute goes, and the child goes
    // with the attribute it owns.
    root->Clear();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(root->GetChildCount(), 0u);
    EXPECT_EQ(root->Find(KString("f")), root->end());
    ASSERT_TRUE(root->AddChild(KString("f"), MakeFile()));
    // The name is free again after Clear; an entry left behind would have turned this into New_f.
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"f"}));
}

TEST(FileTree, CloneCopiesTheWholeSubtree)
{
    int live = 0;
    std::unique_ptr<DirectoryImpl> root(MakeDirectory());
    DirectoryImpl* top = FileSys::NewDirectory(FSTimes(10, 20, 30), 0x02);
    ASSERT_TRUE(root->AddChild(KString("top"), top));
    top->SetUserValue(77);
    top->SetAttribute(AttrKeys::VCDAttributes, new CountingAttr(&live, 5));
    DirectoryImpl* inner = FileSys::NewDirectory(FSTimes(11, 21, 31), 0);
    ASSERT_TRUE(top->AddChild(KString("Inner"), inner));
    FileImpl* file = FileSys::NewFile(KString("/src/x"), FSTimes(12, 22, 32), 0x21, 4096);
    file->SetLocation(500);
    file->SetUserValue(9);
    file->SetAttribute(AttrKeys::PartialFileAttr, new CountingAttr(&live, 6));
    ASSERT_TRUE(inner->AddChild(KString("x.bin"), file));

    std::unique_ptr<DirectoryImpl> copy(top->Clone());
    // Each of the two attributes was copied, the one on top and the one on the file deep inside,
    // so four are alive.
    EXPECT_EQ(live, 4);
    // The copied top node has no name and no parent until it is added somewhere; the nodes below
    // it keep their names, as x.bin shows further down.
    EXPECT_TRUE(copy->GetName().IsEmpty());
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(copy->GetUserValue(), 77u);
    EXPECT_EQ(*copy->GetTimes(), FSTimes(10, 20, 30));
    EXPECT_EQ(copy->GetAttributes(), 0x12u);
    EXPECT_EQ(copy->GetAttributeAs<CountingAttr>(AttrKeys::VCDAttributes)->value, 5);
    // Both trees delete their own attributes, so a shared pointer value here would mean a double
    // delete.
    EXPECT_NE(copy->GetAttribute(AttrKeys::VCDAttributes), top->GetAttribute(AttrKeys::VCDAttributes));

    File* copiedFile = copy->FindByPath(KString("\\inner\\X.BIN"))->AsFile();
    ASSERT_NE(copiedFile, nullptr);
    EXPECT_NE(copiedFile, file);
    EXPECT_EQ(copiedFile->GetName(), u"x.bin");
    EXPECT_EQ(copiedFile->GetSourcePath(), u"/src/x");
    EXPECT_EQ(copiedFile->GetSize(), 4096u);
    EXPECT_EQ(copiedFile->GetLocation(), 500u);
    EXPECT_EQ(copiedFile->GetUserValue(), 9u);
    EXPECT_EQ(copiedFile->GetAttributes(), 0x21u);
    EXPECT_EQ(*copiedFile->GetTimes(), FSTimes(12, 22, 32));
    EXPECT_EQ(copiedFile->GetAttributeAs<CountingAttr>(AttrKeys::PartialFileAttr)->value, 6);
    EXPECT_EQ(*copy->FindDirectory(KString("Inner"))->GetTimes(), FSTimes(11, 21, 31));

    // Deleting the copy must leave the two attributes of the original tree alive.
    copy.reset();
    EXPECT_EQ(live, 2);
    // Cloning a single file follows the same rule: the name is dropped, while fields such as the
    // location are kept.
    std::unique_ptr<FileImpl> fileCopy(file->Clone());
    EXPECT_TRUE(fileCopy->GetName().IsEmpty());
    EXPECT_EQ(fileCopy->GetLocation(), 500u);
}
