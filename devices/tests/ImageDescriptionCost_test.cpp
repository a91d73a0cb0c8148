// What the image-file drive reads to describe an image: an NRG chunk chain
// costs its chunk headers and the few bytes of the chunks it uses, however
// long the chunks it steps over; and a description is read once and kept
// while the image and its side files stay as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/image/ImageLayoutCache.h"
#include "devices/image/VDImageDevice.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"
#include "testing/devices/ImageFixtures.h"
#include "testing/support/ScratchDir.h"

using namespace DrvLib;
using namespace qlntest;

namespace {

// An image of pieces at offsets, zeros in between, that counts the bytes read.
class SparseSource : public ImageSource {
public:
    void Put(int64_t offset, std::vector<uint8_t> bytes) { pieces_[offset] = std::move(bytes); }
    void SetSize(int64_t size) { size_ = size; }
    int64_t Size() const override { return size_; }
    bool ReadAt(int64_t offset, void* data, size_t n) override
    {
        if (offset < 0 || offset > size_ || int64_t(n) > size_ - offset)
            return false;
        bytesRead += n;
        auto* to = static_cast<uint8_t*>(data);
        std::memset(to, 0, n);
        auto it = pieces_.upper_bound(offset);
        if (it != pieces_.begin())
            --it;
        for (; it != pieces_.end() && it->first < offset + int64_t(n); ++it) {
            const int64_t from = std::max(offset, it->first);
            const int64_t end = std::min(offset + int64_t(n), it->first + int64_t(it->second.size()));
            if (from < end)
                std::memcpy(to + (from - offset), it->second.data() + (from - it->first), size_t(end - from));
        }
        return true;
    }
    uint64_t bytesRead = 0;

private:
    std::map<int64_t, std::vector<uint8_t>> pieces_;
    int64_t size_ = 0;
};

class SparseFiles : public ImageFiles {
public:
    explicit SparseFiles(SparseSource& image) : image_(image) {}
    ImageSource& Image() override { return image_; }
    const std::string& ImagePath() const override { return path_; }
    std::unique_ptr<ImageSource> OpenSide(const std::string&) override { return nullptr; }
    std::string SidePath(const std::string& extension) const override { return "disc" + extension; }
    bool FileExists(const std::string&) override { return false; }
    int64_t FileLength(const std::string&) override { return -1; }
    int OpenData(const std::string&) override { return 0; }
    ImageSource* Data(int n) override { return n == 0 ? &image_ : nullptr; }

private:
    SparseSource& image_;
    std::string path_ = "disc.nrg";
};

std::vector<std::pair<int32_t, int32_t>> Tracks(const VDImageDevice& d)
{
    std::vector<std::pair<int32_t, int32_t>> tracks;
    for (const TrackLayout& t : d.GetLayout().tracks)
        tracks.emplace_back(t.startSector, t.size);
    return tracks;
}

// An NRG image's chain with chunks unknown to the reader in front of its
// own, each of a mebibyte (2^20 bytes), up to a chain of almost 4 GiB: the
// reader reads the headers and the chunks it uses, nothing of the others.
TEST(ImageDescriptionCost, AnNrgChainCostsItsHeadersNotItsLength)
{
    ScratchDir scratch;
    ASSERT_TRUE(MakeFixture("nrg-dao", scratch.Path("n")));
    const std::string path = scratch.Path("n/disc.nrg");
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_EQ(std::memcmp(bytes.data() + bytes.size() - 12, "NER5", 4), 0);
    const auto chainStart = static_cast<int64_t>(uint64_t{LoadBE32(bytes.data() + bytes.size() - 8)} << 32 |
                                                 LoadBE32(bytes.data() + bytes.size() - 4));
    const std::vector<uint8_t> chain(bytes.begin() + chainStart, bytes.end() - 12);
    const auto expected = Tracks(VDImageDevice(KString(path.c_str()), false));

    constexpr uint32_t kChunk = 1 << 20;
    for (const int chunks : {256, 1024, 4000}) {
        SCOPED_TRACE(chunks);
        SparseSource image;
        image.Put(0, std::vector<uint8_t>(bytes.begin(), bytes.begin() + chainStart));
        int64_t at = chainStart;
        for (int i = 0; i < chunks; ++i, at += 8 + kChunk) {
            std::vector<uint8_t> header{'J', 'U', 'N', 'K', 0, 0, 0, 0};
            StoreBE32(header.data() + 4, kChunk);
            image.Put(at, header);
        }
        image.Put(at, chain);
        std::vector<uint8_t> footer{'N', 'E', 'R', '5', 0, 0, 0, 0, 0, 0, 0, 0};
        StoreBE32(footer.data() + 4, uint32_t(uint64_t(chainStart) >> 32));
        StoreBE32(footer.data() + 8, uint32_t(chainStart));
        at += int64_t(chain.size());
        image.Put(at, footer);
        image.SetSize(at + 12);

        VDImageDevice d(std::make_unique<SparseFiles>(image), "nrg");
        EXPECT_EQ(Tracks(d), expected);
        EXPECT_LE(image.bytesRead, 8u * chunks + 64 * 1024);
    }
}

// Sets the file's modification time back to what it was.
void RestoreTime(const std::string& path, const struct stat& before)
{
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A description is read again only when a file it came from changed: the
// image written over in place while its size and time stay the same still
// answers as before; the image's time moved on, or its cue sheet written
// again, it is read anew.
TEST(ImageDescriptionCost, ADescriptionIsKeptWhileItsFilesStayTheSame)
{
    ScratchDir scratch;
    ImageLayoutCache& cache = ImageLayoutCache::Instance();
    ASSERT_TRUE(MakeFixture("nrg-dao", scratch.Path("n")));
    const std::string nrg = scratch.Path("n/disc.nrg");
    const KString nrgPath(nrg.c_str());
    const uint64_t stored = cache.StoredCount();
    const auto tracks = Tracks(VDImageDevice(nrgPath, false));
    EXPECT_EQ(Tracks(VDImageDevice(nrgPath, false)), tracks);
    EXPECT_EQ(cache.StoredCount(), stored + 1);

    struct stat before;
    ASSERT_EQ(stat(nrg.c_str(), &before), 0);
    std::vector<uint8_t> bytes = ReadFileBytes(nrg);
    std::memcpy(bytes.data() + bytes.size() - 12, "XXXX", 4);  // no footer any more
    WriteFile(nrg, bytes.data(), bytes.size());
    RestoreTime(nrg, before);
    EXPECT_EQ(Tracks(VDImageDevice(nrgPath, false)), tracks);
    EXPECT_EQ(cache.StoredCount(), stored + 1);

    struct timespec later = before.st_mtim;
    later.tv_sec += 10;
    const struct timespec times[2] = {before.st_atim, later};
    ASSERT_EQ(utimensat(AT_FDCWD, nrg.c_str(), times, 0), 0);
    try {
        VDImageDevice changed(nrgPath, false);
        ADD_FAILURE() << "an image without its footer was taken";
    } catch (const KException& e) {
        EXPECT_EQ(e.GetCode(), 15);
    }

    ASSERT_TRUE(MakeFixture("bincue", scratch.Path("b")));
    const std::string cue = scratch.Path("b/disc.cue");
    const KString bin(scratch.Path("b/disc.bin").c_str());
    const uint64_t binStored = cache.StoredCount();
    const auto binTracks = Tracks(VDImageDevice(bin, false));
    EXPECT_EQ(Tracks(VDImageDevice(bin, false)), binTracks);
    EXPECT_EQ(cache.StoredCount(), binStored + 1);
    const std::vector<uint8_t> sheet = ReadFileBytes(cue);
    ASSERT_EQ(unlink(cue.c_str()), 0);
    WriteFile(cue, sheet.data(), sheet.size());  // another inode
    EXPECT_EQ(Tracks(VDImageDevice(bin, false)), binTracks);
    EXPECT_EQ(cache.StoredCount(), binStored + 2);
}

// A track that takes the rest of the file is as long as the file says, or
// refused when its sectors do not fit a 32-bit address (sparse ISO images).
TEST(ImageDescriptionCost, ASingleTrackLongerThanItsAddressesIsRefused)
{
    ScratchDir scratch;
    const std::string path = scratch.Path("long.iso");
    for (const auto& [sectors, code] : {std::pair{(1ull << 31) - 1, 0}, std::pair{(1ull << 31) + 1, 15}}) {
        SCOPED_TRACE(sectors);
        WriteFile(path, "");
        ASSERT_EQ(truncate(path.c_str(), off_t(sectors * 2048)), 0);
        try {
            VDImageDevice d(KString(path.c_str()), false);
            EXPECT_EQ(code, 0);
            uint32_t last = 0;
            ASSERT_TRUE(d.ReadCapacity(&last, nullptr));
            EXPECT_EQ(last, sectors - 1);
        } catch (const KException& e) {
            EXPECT_EQ(e.GetCode(), code);
        }
    }
}

}  // namespace
