// The decoding readers of verification over streams the reader chain wrote,
// recorded on an emulated disc: intact streams give back their source;
// damaged ones (trailer, index, chunks, a cut stream, the wrong key) fail the
// read instead of giving other bytes. The volume decoder takes a password
// from the filter driver, and reads an encrypted disc only with it.
#include "engine/verify/DecodingFileReaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "engine/items/FileItem.h"
#include "engine/items/ReaderChain.h"
#include "engine/tests/EngineTestSupport.h"
#include "engine/verify/VolumeDecoder.h"
#include "filesystems/tree/FileTree.h"
#include "platform/FilterDriver.h"
#include "testing/devices/ImageDiscRig.h"
#include "testing/support/ScratchDir.h"

namespace {

using FileSys::UDFLib::UDFFileReader;
using Projects::DecompressingFileReader;
using Projects::DecryptingFileReader;

// Checks the decoders by a round trip: Encode runs a source through the reader chain, Decode lays
// the resulting stream on an emulated disc and reads it back in pieces. Both use kPassword unless
// a test passes another. Decode returns nullopt for a failed read, which keeps a refused stream
// apart from one that decodes to other bytes or to none. The last test goes a level higher,
// through VolumeDecoder, with the password delivered by the filter driver.
const std::string kPassword = "decoder key";
// Where the stream begins on the emulated disc. The node's location and the sector given to
// DecompressingFileReader must both agree with it.
constexpr std::uint32_t kStreamSector = 20;

enum class Kind { kCompressed, kEncrypted, kBoth };

const char* Name(Kind kind)
{
    return kind == Kind::kCompressed ? "compressed" : kind == Kind::kEncrypted ? "encrypted" : "both";
}

// The key is the password's raw bytes without a terminating zero, the same bytes and length that
// Encode hands to the encrypting readers.
std::shared_ptr<const Blowfish> Cipher(const std::string& password)
{
    return std::make_shared<const Blowfish>(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
}

struct DecodingReaders : ::testing::Test {
    ScratchDir dir;

    // The stream the reader chain writes for source.
    std::string Encode(const std::string& source, Kind kind)
    {
        const std::string path = dir.Write("source.bin", source);
        std::unique_ptr<FileSys::FileImpl> node(
                FileSys::NewFile(KString(path.c_str()), FSTimes::Now(), 0, source.size()));
        IReader* plain = CreateFileReader(node.get(), nullptr, 0, kWholeFile);
        const auto* key = reinterpret_cast<const std::uint8_t*>(kPassword.data());
        std::unique_ptr<IReader> reader(
                kind == Kind::kCompressed ? CreateCompressReader(node.get(), plain, 6)
                : kind == Kind::kBoth     ? CreateCompressEncryptReader(node.get(), plain, 6, key, kPassword.size())
                                          : CreateEncryptReader(node.get(), plain, key, kPassword.size()));
        std::string stream;
        std::vector<char> slot(65536);
        for (std::int32_t n; (n = reader->Read(slot.data(), static_cast<std::uint32_t>(slot.size()))) > 0;)
            stream.append(slot.data(), static_cast<std::size_t>(n));
        return stream;
    }

    // The stream recorded at kStreamSector of a disc (recorded: the length
    // its directory gives) and read back decoded in 32 KB requests; nullopt
    // when a read failed.
    std::optional<std::string> Decode(const std::string& stream, Kind kind, std::uint64_t recorded,
                                      const std::string& password = kPassword)
    {
        std::vector<std::uint8_t> image(std::size_t{kStreamSector} * 2048);
        image.insert(image.end(), stream.begin(), stream.end());
        qlntest::ImageDiscRig rig;
        rig.Insert(image);
        // The size is the recorded length, not stream.size(), so a test can give a directory entry
        // that disagrees with what lies on the disc.
        std::unique_ptr<FileSys::FileImpl> file(FileSys::NewFile(KString(), FSTimes::Now(), 0, recorded));
        file->SetLocation(kStreamSector);
        // The raw reader is given pointers to the rig's device and the node, so both are declared
        // before reader and destroyed after it.
        auto raw = std::make_unique<UDFFileReader>(&rig.Device(), file.get());
        std::unique_ptr<Projects::DiscFileReader> reader;
        // Encryption alone has a decoder of its own; a compressed stream goes to the decompressor,
        // which decrypts as well when it is given a cipher and gets a null one for kCompressed.
        if (kind == Kind::kEncrypted)
            reader = std::make_unique<DecryptingFileReader>(std::move(raw), Cipher(password));
        else
            reader = std::make_unique<DecompressingFileReader>(
                    std::move(raw), kind == Kind::kBoth ? Cipher(password) : nullptr, kStreamSector);
        std::string out;
        std::vector<std::uint8_t> block(32768);
        for (;;) {
            // Negative means failure and zero the end. After a failure the bytes decoded so far
            // are dropped, so a stream damaged near its end fails as a whole.
            const int n = reader->Read(block.data(), static_cast<std::uint32_t>(block.size()));
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                return out;
            out.append(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(n));
        }
    }

    std::optional<std::string> Decode(const std::string& stream, Kind kind)
    {
        return Decode(stream, kind, stream.size());
    }
};

std::string Source(std::size_t size, unsigned seed, bool compressible)
{
    const std::vector<std::uint8_t> bytes = enginetest::Pattern(size, seed);
    std::string source(bytes.begin(), bytes.end());
    // Overwrites four bytes in five with letters that change every 7 positions (1 to 4 and 6
    // become 'a', 7 to 9 become 'b') and leaves each fifth as Pattern made it, so the data shrink
    // without becoming uniform.
    if (compressible)
        for (std::size_t i = 0; i < size; ++i)
            if (i % 5 != 0)
                source[i] = static_cast<char>('a' + (i / 7) % 26);
    return source;
}

// Sizes around chunks and pieces, and a stream of 300 KB that spans several
// windows, with its index in a window of its own.
TEST_F(DecodingReaders, IntactStreamsGiveTheirSourceBack)
{
    for (Kind kind : {Kind::kCompressed, Kind::kEncrypted, Kind::kBoth}) {
        // A length of 0 has to come back as an empty string, not as a failure; 8192 is exactly one
        // chunk.
        for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(2048), std::size_t(8192),
                                 std::size_t(20000), std::size_t(300000)}) {
            for (bool compressible : {true, false}) {
                SCOPED_TRACE(::testing::Message() << Name(kind) << " " << size << " " << compressible);
                const std::string source = Source(size, static_cast<unsigned>(size), compressible);
                const std::optional<std::string> decoded = Decode(Encode(source, kind), kind);
                ASSERT_TRUE(decoded.has_value());
                EXPECT_TRUE(*decoded == source);
            }
        }
    }
}

TEST_F(DecodingReaders, DamagedStreamsFailTheRead)
{
    const std::string source = Source(300000, 7, false);
    for (Kind kind : {Kind::kCompressed, Kind::kBoth}) {
        const std::string stream = Encode(source, kind);
        const std::size_t size = stream.size();
        // 300000 bytes make 36 whole chunks of 8192 and a rest of 5088, so 37 entries of 16 bytes;
        // the 16 bytes of the trailer bring it to 38 * 16 = 608. Counted back from the end, entry
        // 3 lies at size - 608 + 48.
        const std::uint32_t indexLength = (300000 / 8192 + 2) * 16;
        const struct {
            const char* what;
            std::size_t at;  // the byte changed
            std::uint64_t recorded;
        } cases[] = {
                {"trailer mark", size - 1, size},
                {"source size", size - 16, size},
                {"index length", size - 8, size},
                {"an index entry's offset", size - indexLength + 3 * 16, size},
                {"an index entry's size", size - indexLength + 5 * 16 + 8, size},
                {"a chunk", 5 * 8200, size},
                {"the stream cut short", size, size - 1},
                {"the stream recorded longer", size, size + 2048},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << Name(kind) << ": " << c.what);
            std::string damaged = stream;
            // An offset equal to size means that no byte changes: the last two cases spoil the
            // length alone. In the others one bit is flipped.
            if (c.at < size)
                damaged[c.at] = static_cast<char>(damaged[c.at] ^ 0x10);
            // Never shorter than the stream, so in the cut case only the recorded length drops by
            // one. In the longer case 2048 zeros follow the stream, so the added length is backed
            // by bytes on the disc.
            damaged.resize(std::max<std::size_t>(size, c.recorded), '\0');
            EXPECT_FALSE(Decode(damaged, kind, c.recorded).has_value());
        }
    }
    // The wrong key: the chunks do not inflate.
    EXPECT_FALSE(Decode(Encode(source, Kind::kBoth), Kind::kBoth, Encode(source, Kind::kBoth).size(), "other key")
                         .has_value());
}

// A disc whose first session sector carries the tag: the volume decoder
// reads an encrypted file only once the driver handed it the password, and
// forgets the password when it is cleared.
TEST_F(DecodingReaders, TheVolumeDecoderReadsAnEncryptedDiscWithItsPassword)
{
    const std::string source = Source(5000, 9, false);
    const std::string stream = Encode(source, Kind::kEncrypted);
    std::vector<std::uint8_t> image(std::size_t{kStreamSector} * 2048);
    std::memcpy(image.data(), "QLNSDKe", 7);
    image.insert(image.end(), stream.begin(), stream.end());
    qlntest::ImageDiscRig rig;
    rig.Insert(image);
    std::unique_ptr<FileSys::FileImpl> node(FileSys::NewFile(KString("/source"), FSTimes::Now(), 0, source.size()));
    node->SetLocation(kStreamSector);

    Platform::FilterDriver driver;
    driver.Start();
    Projects::VolumeDecoder decoder(driver);
    const KString volume = rig.Device().GetDeviceInfo().path;
    // Mounting works without a password: the disc is recognised as encrypted, and only opening a
    // file is refused.
    std::unique_ptr<Projects::DecodedVolume> mounted = decoder.Mount(&rig.Device());
    ASSERT_NE(mounted, nullptr);
    EXPECT_TRUE(mounted->IsEncrypted());
    EXPECT_FALSE(mounted->IsCompressed());
    EXPECT_EQ(mounted->OpenFile(node.get()), nullptr);

    const auto handle = driver.OpenVolume(volume);
    ASSERT_NE(handle, nullptr);
    // The password goes in as raw bytes with their length, and the decoder then knows it under the
    // volume's path.
    ASSERT_TRUE(driver.DeviceControl(*handle, Platform::FilterDriver::kSetPasswordCode,
                                     reinterpret_cast<const std::uint8_t*>(kPassword.data()), kPassword.size()));
    EXPECT_TRUE(decoder.HasPassword(volume));
    // Mounted again after the password has arrived; the file is opened through this new volume,
    // not the one that refused it.
    mounted = decoder.Mount(&rig.Device());
    ASSERT_NE(mounted, nullptr);
    std::unique_ptr<Projects::DiscFileReader> reader = mounted->OpenFile(node.get());
    ASSERT_NE(reader, nullptr);
    std::string decoded(source.size(), '\0');
    EXPECT_EQ(reader->Read(reinterpret_cast<std::uint8_t*>(decoded.data()), 8192), static_cast<int>(source.size()));
    EXPECT_TRUE(decoded == source);

    // A null buffer of length 0 clears the password.
    ASSERT_TRUE(driver.DeviceControl(*handle, Platform::FilterDriver::kSetPasswordCode, nullptr, 0));
    EXPECT_FALSE(decoder.HasPassword(volume));
}

}  // namespace
