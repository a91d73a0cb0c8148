// Burn items and their plain readers.
#include <gtest/gtest.h>

#include <memory>

#include "engine/items/CachedAttr.h"
#include "engine/items/FileItem.h"
#include "engine/items/FileReaders.h"
#include "engine/items/FileSysItem.h"
#include "engine/items/PregapItem.h"
#include "engine/items/SizeOnDiscAttr.h"
#include "engine/tests/EngineTestSupport.h"
#include "filesystems/image/FileSysImage.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/support/ScratchDir.h"

using namespace enginetest;

namespace {

// Carries only a path and a stated size. The file need not exist, which the tests of missing and
// cached files rely on.
std::unique_ptr<FileSys::FileImpl> Node(const std::string& path, std::uint64_t size)
{
    return std::unique_ptr<FileSys::FileImpl>(FileSys::NewFile(KString(path.c_str()), FSTimes::Now(), 0, size));
}

// Takes over the reader and deletes it on return. An error ends the loop just as the end of data
// does, so a failed read shows only as a string that is too short.
std::string ReadAll(IReader* raw, std::uint32_t piece = 65536)
{
    std::unique_ptr<IReader> reader(raw);
    std::string out;
    std::vector<char> buffer(piece);
    for (;;) {
        const std::int32_t n = reader->Read(buffer.data(), piece);
        if (n <= 0)
            break;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return out;
}

TEST(FileItem, SectorCountNameAndClone)
{
    auto node = Node("/x", 5000);
    std::unique_ptr<IBurnItem> item(CreateFileItem(node.get(), nullptr));
    // 5000 bytes fill two sectors of 2048 and 904 bytes of a third.
    EXPECT_EQ(3u, item->GetSectorCount());
    // An empty range holds one zero sector, as an empty file does in a layout.
    std::unique_ptr<IBurnItem> range(CreateFileItemRange(node.get(), nullptr, 100, 0));
    EXPECT_EQ(1u, range->GetSectorCount());
    EXPECT_EQ(std::string(2048, '\0'), ReadAll(range->CreateReader(0)));
    std::unique_ptr<IBurnItem> copy(item->Clone());
    EXPECT_EQ(3u, copy->GetSectorCount());
    std::unique_ptr<IBurnItem> pregap(CreatePregapItem(4, 2352));
    // A pregap item refuses to be copied, unlike the file item above.
    EXPECT_THROW(pregap->Clone(), KException);
    EXPECT_EQ(KString("pregap"), pregap->GetName());
}

TEST(FileReaders, ReadTheRangeOfTheSourceFile)
{
    ScratchDir dir;
    const auto bytes = Pattern(9000, 1);
    const std::string path = dir.Write("a.bin", std::string(bytes.begin(), bytes.end()));
    auto node = Node(path, bytes.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ReadAll(CreateFileReader(node.get(), nullptr, 0, kWholeFile)));
    // The range runs from 100 to 100 + 4096 = 4196. With pieces of 2048 it takes more than one
    // Read, so the reader must keep its position between calls.
    EXPECT_EQ(std::string(bytes.begin() + 100, bytes.begin() + 4196),
              ReadAll(CreateFileReader(node.get(), nullptr, 100, 4096), 2048));
}

TEST(FileReaders, AMissingFileFailsEveryRead)
{
    // Declared before the reader, so it is destroyed after it; the reader is given its address.
    TestSink sink;
    auto node = Node("/nonexistent/qln/missing", 4096);
    std::unique_ptr<IReader> reader(CreateFileReader(node.get(), &sink, 0, kWholeFile));
    char buffer[2048];
    // Creating the reader succeeds; the missing file shows only as a negative result here.
    EXPECT_LT(reader->Read(buffer, sizeof(buffer)), 0);
    sink.DispatchPass();
    EXPECT_EQ(1u, sink.events.Lines().size());
}

TEST(FileReaders, CachedDataIsReadFromMemory)
{
    // No such file exists, so the right bytes can come only from the attribute.
    auto node = Node("/nonexistent/but/cached", 3000);
    node->SetAttribute(FileSys::CachedAttr::Key(), new FileSys::CachedAttr(Pattern(3000, 7)));
    const auto expected = Pattern(3000, 7);
    EXPECT_EQ(std::string(expected.begin() + 1000, expected.end()),
              ReadAll(CreateFileReader(node.get(), nullptr, 1000, 2000)));
    // Both are just over the limit of 3000 bytes: an offset equal to the size is refused even with
    // length 0, and 100 + 2901 = 3001 ends one byte too far.
    struct {
        std::uint64_t offset, length;
        const char* message;
    } bad[] = {{3000, 0, "Invalid cached file offset"}, {100, 2901, "Invalid cached file size"}};
    for (const auto& b : bad) {
        try {
            // Expected to throw; if it does not, delete frees the reader and the next line reports
            // the failure.
            delete CreateFileReader(node.get(), nullptr, b.offset, b.length);
            ADD_FAILURE() << b.message;
        } catch (const KException& e) {
            EXPECT_EQ(Result::GeneralError, e.GetCode());
            EXPECT_EQ(KString(b.message), e.GetMessage());
        }
    }
    auto empty = Node("/empty", 0);
    empty->SetAttribute(FileSys::CachedAttr::Key(), new FileSys::CachedAttr());
    // With no bytes cached, offset 0 already equals the size, as 3000 does above.
    EXPECT_THROW(delete CreateFileReader(empty.get(), nullptr, 0, kWholeFile), KException);
    // The attribute's clone carries its own copy.
    std::unique_ptr<FileSys::FileImpl> clone(node->Clone());
    // Removed from the original first, so the size read below can come only from the clone.
    node->RemoveAttribute(FileSys::CachedAttr::Key());
    EXPECT_EQ(3000u, clone->GetAttributeAs<FileSys::CachedAttr>(FileSys::CachedAttr::Key())->GetSize());
}

TEST(BlankReader, DeliversWholeZeroSectors)
{
    Projects::BlankReader reader(2352, 3);
    std::vector<std::uint8_t> buffer(10000, 0xFF);
    // Room for 4804 bytes takes two whole sectors, 4704 bytes; the 0xFF at index 4704 shows that
    // nothing was written beyond them. One sector is left for the next call, and after it 0 marks
    // the end.
    EXPECT_EQ(2 * 2352, reader.Read(buffer.data(), 2 * 2352 + 100));
    EXPECT_EQ(0, buffer[2 * 2352 - 1]);
    EXPECT_EQ(0xFF, buffer[2 * 2352]);
    EXPECT_EQ(2352, reader.Read(buffer.data(), 10000));
    EXPECT_EQ(0, reader.Read(buffer.data(), 10000));
}

TEST(FileSysItem, HeadAndTailOfTheImage)
{
    FileSysImage image;
    image.SetBegin(1000);
    // The head covers sectors 1000 to 1017, so the sector written at 1017 is its last and its byte
    // 5 appears at 17 * 2048 + 5.
    image.ReserveHead(18);
    SectorPtr sector = MakeSector();
    (*sector)[5] = 7;
    image.Write(1017, std::move(sector), false);
    image.SetEnd(1100);
    std::unique_ptr<IBurnItem> head(CreateFileSysItem(&image, 0));
    // Created before any tail is reserved, and not created again later: its count goes from 0 to 2
    // after ReserveTail, so the item asks the image each time.
    std::unique_ptr<IBurnItem> tail(CreateFileSysItem(&image, 1));
    EXPECT_EQ(18u, head->GetSectorCount());
    EXPECT_EQ(0u, tail->GetSectorCount());
    EXPECT_EQ(nullptr, tail->CreateReader(0));
    // CreateReader takes the sector's address on the disc, not an offset within the item.
    const std::string bytes = ReadAll(head->CreateReader(1000));
    ASSERT_EQ(18u * 2048, bytes.size());
    EXPECT_EQ(7, bytes[17 * 2048 + 5]);
    // The tail begins at the end set above and covers 1100 and 1101; the first byte of 1101 is
    // therefore at 2048.
    image.ReserveTail(2);
    SectorPtr last = MakeSector();
    (*last)[0] = 9;
    image.Write(1101, std::move(last), false);
    EXPECT_EQ(2u, tail->GetSectorCount());
    const std::string tailBytes = ReadAll(tail->CreateReader(1100));
    ASSERT_EQ(2u * 2048, tailBytes.size());
    EXPECT_EQ(9, tailBytes[2048]);
}

TEST(SizeOnDiscAttr, IsCreatedOnceAndKept)
{
    auto node = Node("/f", 10);
    Projects::SizeOnDiscAttr* attr = GetOrCreateSizeOnDiscAttr(node.get());
    EXPECT_EQ(0u, attr->GetSize());
    attr->SetSize(77);
    // The same pointer must come back: a new attribute would lose the size that was set.
    EXPECT_EQ(attr, GetOrCreateSizeOnDiscAttr(node.get()));
    EXPECT_EQ(77u, GetOrCreateSizeOnDiscAttr(node.get())->GetSize());
}

}  // namespace
