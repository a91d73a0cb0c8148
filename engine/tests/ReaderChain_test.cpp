// Compressed and encrypted file streams, checked with outside tools: a
// python3/zlib checker written from the on-disc format, and openssl's
// Blowfish-CFB decryption of each 2048-byte piece.
#include "engine/items/ReaderChain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "engine/items/FileItem.h"
#include "engine/items/PregapItem.h"
#include "engine/items/SizeOnDiscAttr.h"
#include "engine/tests/EngineTestSupport.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/TestText.h"

using namespace enginetest;

namespace {

const std::string kChecker = std::string(QLN_SOURCE_DIR) + "/engine/tests/check_compressed.py";
// 16 bytes, so that openssl's -K takes it as it is.
const std::string kSixteenByteKey = "sixteen byte key";

// Each test calls MakeSource first: it fills source, the copy on disk and node together, and the
// readers and checks below rely on all three agreeing.
struct ChainFixture : ::testing::Test {
    ScratchDir dir;
    std::unique_ptr<FileSys::FileImpl> node;
    std::vector<std::uint8_t> source;

    // Runs before each TEST_F, so tests that only compress ask for openssl too; the EncryptionKey
    // tests use no fixture and need neither tool.
    void SetUp() override { QLN_REQUIRE_TOOLS("python3", "openssl"); }

    // A source file of size bytes (text-like, so that it compresses) and its node.
    void MakeSource(std::size_t size, unsigned seed)
    {
        source = Pattern(size, seed);
        // Every fifth byte keeps its Pattern value; the others become letters that change every 7
        // positions, so bytes 1-4 and 6 are 'a' and byte 7 is 'b'.
        for (std::size_t i = 0; i < size; ++i)
            if (i % 5 != 0)
                source[i] = static_cast<std::uint8_t>('a' + (i / 7) % 26);
        const std::string path = dir.Write("source.bin", std::string(source.begin(), source.end()));
        node.reset(FileSys::NewFile(KString(path.c_str()), FSTimes::Now(), 0, size));
    }

    // The caller gets a bare pointer that the fixture does not keep; the tests pass it straight
    // into a chain, and ReadAll deletes only the outermost reader.
    IReader* Plain() { return CreateFileReader(node.get(), nullptr, 0, kWholeFile); }

    // Reads the reader to its end as the cacher does (whole slots) and
    // deletes it; the stream is cut to the size it stored on the node.
    std::string ReadAll(IReader* raw)
    {
        std::unique_ptr<IReader> reader(raw);
        std::string out;
        std::vector<char> slot(65536);
        for (;;) {
            const std::int32_t n = reader->Read(slot.data(), static_cast<std::uint32_t>(slot.size()));
            EXPECT_GE(n, 0);
            // EXPECT_GE records a negative result but does not stop the loop, so this break has to
            // end it for errors as well as for the end of the stream.
            if (n <= 0)
                break;
            out.append(slot.data(), static_cast<std::size_t>(n));
            // A short slot counts as the end. A stream whose length is an exact multiple of 65536
            // takes one more Read, which returns 0.
            if (static_cast<std::size_t>(n) < slot.size())
                break;
        }
        // The reader goes before the comparison, so the size checked is the one that remains on
        // the node once the reader is gone.
        reader.reset();
        EXPECT_EQ(out.size(), GetOrCreateSizeOnDiscAttr(node.get())->GetSize());
        return out;
    }

    // Compares against the source.bin of the latest MakeSource, so a stream must be checked before
    // the next source is made.
    std::string Check(const std::string& stream)
    {
        dir.Write("stream.bin", stream);
        return qlntest::RunPythonFile(kChecker, {dir.Path("stream.bin"), dir.Path("source.bin")}).out;
    }

    // Each 2048-byte piece decrypted by itself with openssl.
    std::string Decrypt(const std::string& encrypted)
    {
        std::string plain;
        for (std::size_t at = 0; at < encrypted.size(); at += 2048) {
            // Every piece is a fresh openssl run from the same IV, so a stream whose cipher state
            // ran on from one piece to the next would not decrypt. Blowfish lives in OpenSSL's
            // legacy provider, and naming one provider means default must be named too.
            const qlntest::ToolRun run =
                    qlntest::RunTool({"openssl", "enc", "-d", "-bf-cfb", "-provider", "legacy", "-provider", "default",
                                      "-K", qlntest::Hex(kSixteenByteKey, {.upper = true}), "-iv", "0000000000000000"},
                                     encrypted.substr(at, 2048));
            EXPECT_EQ(0, run.status) << run.err;
            plain += run.out;
        }
        return plain;
    }

    const std::uint8_t* Key() const { return reinterpret_cast<const std::uint8_t*>(kSixteenByteKey.data()); }
};

TEST_F(ChainFixture, CompressedStreamRestoresTheSource)
{
    // With chunks of 8192 bytes these sizes give no chunk, a one-byte chunk, exactly one full
    // chunk, 3 chunks with a short last one, and 37 chunks.
    for (std::size_t size :
         {std::size_t(0), std::size_t(1), std::size_t(8192), std::size_t(20000), std::size_t(300000)}) {
        SCOPED_TRACE(size);
        MakeSource(size, static_cast<unsigned>(size));
        const std::string stream = ReadAll(CreateCompressReader(node.get(), Plain(), 5));
        EXPECT_EQ("ok\n", Check(stream));
    }
}

TEST_F(ChainFixture, CompressedLayoutOf20000Bytes)
{
    MakeSource(20000, 3);
    const std::string stream = ReadAll(CreateCompressReader(node.get(), Plain(), 9));
    // 3 chunks (8192, 8192, 3616 bytes of input): the index and the trailer
    // take (3 + 1) x 16 bytes.
    ASSERT_GE(stream.size(), 64u);
    // The trailer is little-endian: 8 bytes of source size (0x4E20 = 20000), 4 bytes for index
    // plus trailer (0x40 = 64), then the mark. The explicit length 16 keeps the string from ending
    // at its first zero byte.
    EXPECT_EQ(std::string("\x20\x4E\0\0\0\0\0\0\x40\0\0\0QlnC", 16), stream.substr(stream.size() - 16));
    const auto* index = reinterpret_cast<const std::uint8_t*>(stream.data() + stream.size() - 64);
    std::uint64_t end = 0;
    for (int i = 0; i < 3; ++i) {
        std::uint64_t offset = 0, size = 0;
        // Each 16-byte entry holds an offset and then a size, both little-endian, so the bytes are
        // gathered from the highest down.
        for (int b = 7; b >= 0; --b) {
            offset = (offset << 8) | index[16 * i + b];
            size = (size << 8) | index[16 * i + 8 + b];
        }
        // Chunks lie back to back from offset 0: each must start where the one before it ended.
        EXPECT_EQ(end, offset);
        end = offset + size;
    }
    // The last chunk ends exactly where the 48-byte index begins, with no gap.
    EXPECT_EQ(stream.size() - 64, end);
}

TEST_F(ChainFixture, EmptyFileIsTheTrailerAlone)
{
    MakeSource(0, 1);
    const std::string stream = ReadAll(CreateCompressReader(node.get(), Plain(), 5));
    EXPECT_EQ(std::string("\0\0\0\0\0\0\0\0\x10\0\0\0QlnC", 16), stream);
}

TEST_F(ChainFixture, EncryptedPiecesDecryptWithOpenssl)
{
    // Five full pieces and a last one of 700 bytes; CFB needs no padding, so the encrypted size
    // must equal the source size.
    MakeSource(5 * 2048 + 700, 4);
    const std::string encrypted = ReadAll(CreateEncryptReader(node.get(), Plain(), Key(), kSixteenByteKey.size()));
    ASSERT_EQ(source.size(), encrypted.size());
    EXPECT_NE(std::string(source.begin(), source.end()), encrypted);
    EXPECT_TRUE(Decrypt(encrypted) == std::string(source.begin(), source.end()));
}

TEST_F(ChainFixture, CompressedAndEncryptedStreamRestoresTheSource)
{
    MakeSource(70000, 5);
    // The reference for the encrypted stream: same node and same level 5, so the two can be
    // compared byte for byte.
    const std::string plainStream = ReadAll(CreateCompressReader(node.get(), Plain(), 5));
    const std::string stream =
            ReadAll(CreateCompressEncryptReader(node.get(), Plain(), 5, Key(), kSixteenByteKey.size()));
    ASSERT_EQ(plainStream.size(), stream.size());
    // The trailer is the same, unencrypted; chunks and index are not.
    EXPECT_EQ(plainStream.substr(plainStream.size() - 16), stream.substr(stream.size() - 16));
    EXPECT_NE(plainStream.substr(0, 64), stream.substr(0, 64));
    // Pieces are counted from the start of the stream, across chunk borders and into the index;
    // the trailer is cut off first because it is stored in the clear.
    const std::string body = Decrypt(stream.substr(0, stream.size() - 16));
    EXPECT_TRUE(body + stream.substr(stream.size() - 16) == plainStream);
    EXPECT_EQ("ok\n", Check(body + stream.substr(stream.size() - 16)));
}

TEST_F(ChainFixture, AFileThatShrankFailsInsteadOfWritingABrokenStream)
{
    MakeSource(30000, 6);
    // The node now promises 10000 bytes more than the file holds. One slot is larger than the
    // whole source, so the very first Read must report the shortage.
    node->SetSize(40000);
    std::unique_ptr<IReader> reader(CreateCompressReader(node.get(), Plain(), 5));
    std::vector<char> slot(65536);
    EXPECT_LT(reader->Read(slot.data(), static_cast<std::uint32_t>(slot.size())), 0);
}

TEST(EncryptionKey, IsTheUtf8BytesOfANonEmptyPassword)
{
    // U+00E4 becomes the two bytes C3 A4.
    EXPECT_EQ("p\xC3\xA4ss", MakeEncryptionKey(KString(u"p\u00E4ss")));
    // 0xD800 is a high surrogate with no low one after it, so it has no UTF-8 form; such a
    // password is refused with the same code, not shortened or patched.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    for (const KString& bad : {KString(""), KString(), KString(lone)}) {
        try {
            MakeEncryptionKey(bad);
            ADD_FAILURE() << "accepted";
        } catch (const KException& e) {
            EXPECT_EQ(Result::EmptyPassword, e.GetCode());
        }
    }
}

TEST(EncryptionKey, AnEmptyKeyIsRefusedAndTheChainFreed)
{
    try {
        // The node is null too, so the key length must be refused before the node is used. After
        // the throw nothing here can delete the BlankReader, which leaves that to the call.
        CreateCompressEncryptReader(nullptr, new Projects::BlankReader(2048, 1), 5, nullptr, 0);
        ADD_FAILURE() << "accepted";
    } catch (const KException& e) {
        EXPECT_EQ(Result::EmptyPassword, e.GetCode());
    }
}

}  // namespace
