#include "devices/image/BDRDiscState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "devices/image/BDRWriteBound.h"
#include "devices/image/ImageFiles.h"
#include "foundation/ByteOrder.h"
#include "foundation/KFile.h"

namespace DrvLib {

namespace {

void PutArea(std::vector<uint8_t>& out, const BDRDiscState::Area& a)
{
    uint8_t record[16];
    StoreLE32(record + 0, a.startCluster);
    StoreLE32(record + 4, a.clusters);
    StoreLE32(record + 8, a.lastRecorded);
    StoreLE32(record + 12, a.nextWritable);
    out.insert(out.end(), record, record + 16);
}

BDRDiscState::Area GetArea(const uint8_t* record)
{
    return {LoadLE32(record), LoadLE32(record + 4), LoadLE32(record + 8), LoadLE32(record + 12)};
}

// A track or the spare area that lies within the medium and whose next
// writable cluster lies within it.
bool IsSound(const BDRDiscState::Area& a)
{
    constexpr uint32_t kMaxClusters = BDRDiscState::kMaxClusters;
    if (a.clusters == 0 || a.startCluster >= kMaxClusters || a.clusters > kMaxClusters - a.startCluster)
        return false;
    return a.nextWritable == BDRDiscState::kNone || a.Holds(a.nextWritable);
}

}  // namespace

const char* BDRDiscState::Parse(const uint8_t* bytes, std::size_t size)
{
    Clear();
    // Every count bounded by the bytes that are there, every record checked:
    // a side file that contradicts itself leaves the medium unformatted.
    const auto reject = [this](const char* why) {
        Clear();
        return why;
    };
    // An empty side file is a new image's first one, its name claimed where
    // the file system neither renames without replacing nor links, and its
    // bytes not yet there (KFileReplacement::CommitWhereNoneIs): the medium
    // is not formatted.
    if (size == 0)
        return nullptr;
    if (size < 24)
        return reject("short");
    const uint32_t n = LoadLE32(bytes);
    if (n > kMaxTracks || size < 24 + 16ull * n)
        return reject("track count");
    const uint32_t m = LoadLE32(bytes + 20 + 16 * n);
    if (m > kMaxClusters || size != 24 + 16ull * n + 8ull * m)
        return reject("replacement count");
    uint32_t end = 0;
    tracks.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Area a = GetArea(bytes + 4 + 16 * i);
        if (!IsSound(a) || a.startCluster < end)
            return reject("track");
        end = a.startCluster + a.clusters;
        tracks.push_back(a);
    }
    spare = GetArea(bytes + 4 + 16 * n);
    if (n != 0 && (!IsSound(spare) || spare.startCluster < end))
        return reject("spare area");
    if (n != 0) {
        tag_ = spare.lastRecorded != kNone ? spare.lastRecorded : 0;
        spare.lastRecorded = kNone;
    }
    replacements.reserve(m);
    for (uint32_t i = 0; i < m; ++i) {
        const uint8_t* pair = bytes + 24 + 16 * n + 8 * i;
        const Replacement r{LoadLE32(pair), LoadLE32(pair + 4)};
        const bool known =
                FindTrack(r.overwritten) >= 0 && (FindTrack(r.replacement) >= 0 || spare.Holds(r.replacement));
        if (!known || (i != 0 && r.overwritten <= replacements.back().overwritten))
            return reject("replacement");
        replacements.push_back(r);
    }
    return nullptr;
}

std::vector<uint8_t> BDRDiscState::Bytes() const
{
    std::vector<uint8_t> out(4);
    StoreLE32(out.data(), static_cast<uint32_t>(tracks.size()));
    for (const Area& a : tracks)
        PutArea(out, a);
    Area stored = spare;
    if (IsFormatted() && tag_ != 0)
        stored.lastRecorded = tag_;
    PutArea(out, stored);
    uint8_t count[4];
    StoreLE32(count, static_cast<uint32_t>(replacements.size()));
    out.insert(out.end(), count, count + 4);
    for (const Replacement& r : replacements) {
        uint8_t pair[8];
        StoreLE32(pair, r.overwritten);
        StoreLE32(pair + 4, r.replacement);
        out.insert(out.end(), pair, pair + 8);
    }
    return out;
}

std::string BDRDiscState::ExtensionOf(const std::string& imagePath)
{
    return imagePath.substr(ImageBasePath(imagePath).size());
}

bool BDRDiscState::IsZero(const std::vector<uint8_t>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

uint64_t BDRDiscState::Digest(const uint8_t* bytes, std::size_t size, uint64_t digest)
{
    for (std::size_t i = 0; i < size; ++i)
        digest = (digest ^ bytes[i]) * 0x100000001B3ull;
    return digest;
}

uint64_t BDRDiscState::RecordedEnd() const
{
    uint64_t end = 0;
    for (const Area& t : tracks) {
        if (t.lastRecorded != kNone)
            end = std::max<uint64_t>(end, (uint64_t{t.lastRecorded} + 1) * kSectorBytes);
    }
    // Every replacement cluster the spare area gave, superseded or not.
    if (spare.clusters != 0 && spare.nextWritable != spare.startCluster)
        end = std::max<uint64_t>(end, uint64_t{NextWritableFrom(spare.startCluster)} * kClusterBytes);
    return end;
}

namespace {

// What a mark begins with (see MarkSector).
constexpr uint8_t kMarkMagic[16] = {'Q', 'L', 'N', ' ', 'B', 'D', '-', 'R', ' ', 'M', 'A', 'R', 'K', 0, 0, 0};

// What a blank medium's tag digests before the extension.
constexpr uint8_t kBlankMark[] = {'b', 'l', 'a', 'n', 'k', ' '};

// The cluster's bytes at its address in the image file of size bytes, the
// part past its end as zeros (as the medium reads there): 0, or the errno.
int ReadCluster(int descriptor, uint64_t size, uint32_t cluster, std::vector<uint8_t>& bytes)
{
    bytes.resize(BDRDiscState::kClusterBytes);
    const uint64_t at = uint64_t{cluster} * BDRDiscState::kClusterBytes;
    const uint64_t there = size > at ? std::min<uint64_t>(size - at, BDRDiscState::kClusterBytes) : 0;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(there), bytes.end(), 0);
    return there == 0 ? 0 : KFile::ReadFully(descriptor, bytes.data(), static_cast<std::size_t>(there), at);
}

// Whether a replacement's own address holds what replaced it: 1 it does, 0
// it does not, -1 one of the two cannot be read.
int CopiedToItsOwnAddress(int descriptor, uint64_t size, const BDRDiscState::Replacement& r)
{
    std::vector<uint8_t> own, newest;
    if (ReadCluster(descriptor, size, r.overwritten, own) != 0 ||
        ReadCluster(descriptor, size, r.replacement, newest) != 0)
        return -1;
    return own == newest ? 1 : 0;
}

// The 32 bits a side file stores of a digest: never 0 nor FFFFFFFFh, the
// values of a side file without a tag.
uint32_t Fold(uint64_t digest)
{
    const uint32_t tag = static_cast<uint32_t>(digest ^ (digest >> 32));
    return tag == 0 || tag == BDRDiscState::kNone ? 1 : tag;
}

// The tag of a blank medium: the extension of its image's name.
uint32_t BlankTag(std::string_view extension)
{
    return Fold(BDRDiscState::Digest(reinterpret_cast<const uint8_t*>(extension.data()), extension.size(),
                                     BDRDiscState::Digest(kBlankMark, sizeof kBlankMark)));
}

// The tag side file formats 2 and 3 gave a blank medium: its image
// file's inode number.
uint32_t EarlierBlankTag(const struct stat& image)
{
    uint8_t bytes[8];
    StoreLE64(bytes, static_cast<uint64_t>(image.st_ino));
    return Fold(BDRDiscState::Digest(bytes, sizeof bytes));
}

}  // namespace

std::vector<uint32_t> BDRDiscState::SampleClusters() const
{
    std::vector<uint32_t> sample;
    for (const Area& t : tracks) {
        const uint32_t recorded = (t.HasRoom() ? t.nextWritable : t.startCluster + t.clusters) - t.startCluster;
        for (uint32_t c = t.startCluster; c < t.startCluster + std::min(recorded, kSampleFirsts); ++c)
            sample.push_back(c);
        if (t.lastRecorded != kNone && t.lastRecorded / kClusterSectors >= t.startCluster + kSampleFirsts)
            sample.push_back(t.lastRecorded / kClusterSectors);
        if (sample.size() >= kSampleClusters)
            break;
    }
    sample.resize(std::min(sample.size(), kSampleClusters));
    return sample;
}

uint32_t BDRDiscState::DigestOf(int descriptor, uint64_t size, const std::vector<uint32_t>& clusters) const
{
    uint64_t digest = kDigestStart;
    std::vector<uint8_t> newest;
    for (const uint32_t c : clusters) {
        if (ReadCluster(descriptor, size, Resolve(c), newest) != 0)
            return 0;
        digest = Digest(newest.data(), newest.size(), digest);
    }
    return Fold(digest);
}

uint32_t BDRDiscState::EarlierTagOf(int descriptor, uint64_t size) const
{
    uint32_t first = kNone, last = 0;
    for (const Area& t : tracks) {
        if (t.lastRecorded == kNone)
            continue;
        first = std::min(first, t.startCluster);
        last = std::max(last, t.lastRecorded / kClusterSectors);
    }
    return DigestOf(descriptor, size, first == kNone ? std::vector<uint32_t>{} : std::vector<uint32_t>{first, last});
}

uint64_t BDRDiscState::Identity() const
{
    BDRDiscState untagged = *this;
    untagged.tag_ = 0;
    const std::vector<uint8_t> bytes = untagged.Bytes();
    return Digest(bytes.data(), bytes.size());
}

uint64_t BDRDiscState::Seal(int descriptor) const
{
    struct stat info;
    const uint64_t identity = Identity();
    if (!RecordsSession() || fstat(descriptor, &info) != 0)
        return identity;
    uint8_t held[4];
    StoreLE32(held, DigestOf(descriptor, static_cast<uint64_t>(info.st_size), SampleClusters()));
    return Digest(held, sizeof held, identity);
}

uint32_t BDRDiscState::MarkCluster() const
{
    if (!RecordsSession())
        return kNone;
    const std::vector<std::pair<uint32_t, uint32_t>> areas = UnrecordedClusters();
    return areas.empty() ? kNone : areas.front().first;
}

std::vector<uint8_t> BDRDiscState::MarkSector() const
{
    std::vector<uint8_t> sector(kSectorBytes, 0);
    std::memcpy(sector.data(), kMarkMagic, sizeof kMarkMagic);
    StoreLE64(sector.data() + 16, Identity());
    return sector;
}

int BDRDiscState::ForEachDataCluster(int descriptor, uint64_t from, uint64_t to,
                                     const std::function<int(uint64_t at, std::size_t size)>& each)
{
    const off_t position = lseek(descriptor, 0, SEEK_CUR);
    int answer = 0;
    for (uint64_t at = from; at < to && answer == 0;) {
        const off_t data = lseek(descriptor, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0 && errno != ENXIO)
            answer = errno;
        if (data < 0 || static_cast<uint64_t>(data) >= to)
            break;  // holes only from here on
        // The holes before it passed over: on from the cluster it is in.
        at = std::max(from, static_cast<uint64_t>(data) / kClusterBytes * kClusterBytes);
        const uint64_t end = std::min(to, (at / kClusterBytes + 1) * kClusterBytes);
        answer = each(at, static_cast<std::size_t>(end - at));
        at = end;
    }
    if (position >= 0)
        (void)lseek(descriptor, position, SEEK_SET);
    return answer;
}

bool BDRDiscState::HoldsMark(int descriptor, uint64_t size) const
{
    const uint32_t mark = MarkCluster();
    std::vector<uint8_t> cluster;
    if (mark == kNone || ReadCluster(descriptor, size, mark, cluster) != 0)
        return false;
    const std::vector<uint8_t> sector = MarkSector();
    return std::equal(sector.begin(), sector.end(), cluster.begin()) &&
           std::all_of(cluster.begin() + kSectorBytes, cluster.end(), [](uint8_t b) { return b == 0; });
}

bool BDRDiscState::HoldsItsCopies(int descriptor) const
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return false;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    return std::all_of(replacements.begin(), replacements.end(),
                       [&](const Replacement& r) { return CopiedToItsOwnAddress(descriptor, size, r) == 1; });
}

bool BDRDiscState::CopiesReplacementsBeyond(int descriptor, const BDRDiscState& before) const
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return true;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    // Where before's own tag holds, a cluster it samples at its own address
    // still holds what before recorded there: a session that rewrote it with
    // the same data (as one may, killed before its side file was in place)
    // left no copy of a later session's there.
    const std::vector<uint32_t> sampled = before.SampleClusters();
    const bool tagHolds = before.tag_ != 0 && before.tag_ == before.DigestOf(descriptor, size, sampled);
    for (const Replacement& r : replacements) {
        const bool recorded =
                std::any_of(before.replacements.begin(), before.replacements.end(), [&r](const Replacement& b) {
                    return b.overwritten == r.overwritten && b.replacement == r.replacement;
                });
        const bool heldByTag = tagHolds && before.Resolve(r.overwritten) == r.overwritten &&
                               std::find(sampled.begin(), sampled.end(), r.overwritten) != sampled.end();
        const int copied = recorded ? 0 : CopiedToItsOwnAddress(descriptor, size, r);
        if (copied < 0 || (copied == 1 && !heldByTag))
            return true;
    }
    return false;
}

bool BDRDiscState::WrittenPast(int descriptor, const BDRWriteBound& stopped) const
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return true;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    // Where the clusters lie that a later session writes: every one the
    // state leaves unrecorded, and every one past the end of what its
    // sessions wrote (the last one's unwritten sectors are its own).
    std::vector<std::pair<uint32_t, uint32_t>> ranges = UnrecordedClusters();
    const uint64_t recordedEnd = RecordedEnd();
    // While the mark is in place, or the stopped session's bound takes its
    // cluster, no later session wrote: it writes there first. Then each area
    // a later session wrote shows in its first cluster (of as many areas as
    // the tag reads clusters at most, the spare area among them), and the
    // image is no longer than the sessions and the mark make it.
    const uint32_t mark = MarkCluster();
    const bool markThere = mark != kNone && HoldsMark(descriptor, size);
    if (markThere || (mark != kNone && stopped.Covers(mark))) {
        const uint64_t end = std::max(recordedEnd, uint64_t{mark} * kClusterBytes + kSectorBytes);
        if (size > end && !stopped.Covers(static_cast<uint32_t>((size - 1) / kClusterBytes)))
            return true;
        if (ranges.size() > kSampleClusters)
            ranges.erase(ranges.begin() + kSampleClusters - 1, ranges.end() - 1);
        for (auto& range : ranges)
            range.second = range.first + 1;
    }
    const uint64_t tail = (recordedEnd + kClusterBytes - 1) / kClusterBytes;
    ranges.emplace_back(static_cast<uint32_t>(std::min<uint64_t>(tail, kNone)), kNone);
    // Anything there but the mark and what the stopped session may have
    // written is a later session's: read wherever the file holds data, as a
    // later session may write zeros first.
    std::vector<uint8_t> cluster;
    for (const auto& [first, end] : ranges) {
        const int found = ForEachDataCluster(
                descriptor, uint64_t{first} * kClusterBytes, std::min<uint64_t>(size, uint64_t{end} * kClusterBytes),
                [&](uint64_t at, std::size_t piece) {
                    const uint32_t c = static_cast<uint32_t>(at / kClusterBytes);
                    if ((c == mark && markThere) || stopped.Covers(c))
                        return 0;
                    cluster.resize(piece);
                    return KFile::ReadFully(descriptor, cluster.data(), piece, at) != 0 || !IsZero(cluster) ? 1 : 0;
                });
        if (found != 0)
            return true;
    }
    return false;
}

bool BDRDiscState::TagWith(int descriptor, std::string_view extension)
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return false;
    tag_ = RecordsSession() ? DigestOf(descriptor, static_cast<uint64_t>(info.st_size), SampleClusters())
                            : BlankTag(extension);
    return tag_ != 0;
}

const char* BDRDiscState::DisagreementWith(int descriptor, std::string_view extension) const
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return "the image cannot be examined";
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size < RecordedEnd())
        return "the image is shorter than the sessions it records";
    if (!IsFormatted() && size != 0)
        return "the image of a medium never formatted holds nothing, and this one is not empty";
    if (size > uint64_t{kMaxClusters} * kClusterBytes)
        return "the image is longer than the medium it records";
    if (!RecordsSession())
        return tag_ == 0 || tag_ == BlankTag(extension) || tag_ == EarlierBlankTag(info)
                       ? nullptr
                       : "the image is another file than the blank medium's";
    const uint32_t tag = DigestOf(descriptor, size, SampleClusters());
    if (tag == 0)
        return "the image cannot be read";
    if (tag_ != 0 && tag != tag_ && tag_ != EarlierTagOf(descriptor, size))
        return "the image does not hold the state it records";
    return nullptr;
}

bool BDRDiscState::RecordsSession() const
{
    if (!replacements.empty())
        return true;
    return std::any_of(tracks.begin(), tracks.end(), [](const Area& t) {
        return t.lastRecorded != kNone || !t.HasRoom() || t.nextWritable != t.startCluster;
    });
}

int BDRDiscState::FindTrack(uint32_t cluster) const
{
    // The tracks lie in address order without overlapping: the last one
    // that starts at or before the cluster is the only one that can hold it.
    const auto after = std::upper_bound(tracks.begin(), tracks.end(), cluster,
                                        [](uint32_t c, const Area& a) { return c < a.startCluster; });
    if (after == tracks.begin() || !std::prev(after)->Holds(cluster))
        return -1;
    return static_cast<int>(std::prev(after) - tracks.begin());
}

uint32_t BDRDiscState::Resolve(uint32_t cluster) const
{
    const auto it = std::lower_bound(replacements.begin(), replacements.end(), cluster,
                                     [](const Replacement& r, uint32_t c) { return r.overwritten < c; });
    return it != replacements.end() && it->overwritten == cluster ? it->replacement : cluster;
}

std::vector<std::pair<uint32_t, uint32_t>> BDRDiscState::UnrecordedClusters() const
{
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const Area& t : tracks) {
        if (t.HasRoom())
            ranges.emplace_back(t.nextWritable, t.startCluster + t.clusters);
    }
    if (spare.clusters != 0 && spare.HasRoom())
        ranges.emplace_back(spare.nextWritable, spare.startCluster + spare.clusters);
    return ranges;
}

std::pair<uint32_t, uint32_t> BDRDiscState::UnrecordedAround(uint32_t cluster) const
{
    for (const auto& range : UnrecordedClusters()) {
        if (cluster >= range.first && cluster < range.second)
            return range;
    }
    return {cluster, cluster + 1};
}

uint32_t BDRDiscState::NextWritableFrom(uint32_t cluster) const
{
    const int track = FindTrack(cluster);
    const Area* area = track >= 0 ? &tracks[track] : spare.Holds(cluster) ? &spare : nullptr;
    if (area == nullptr)
        return cluster;
    return area->HasRoom() ? area->nextWritable : area->startCluster + area->clusters;
}

}  // namespace DrvLib
