#include "devices/image/BDRDiscState.h"

#include <sys/stat.h>

#include <algorithm>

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
        imageTag = spare.lastRecorded != kNone ? spare.lastRecorded : 0;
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
    if (IsFormatted() && imageTag != 0)
        stored.lastRecorded = imageTag;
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

namespace {

// FNV-1a, 64 bits.
constexpr uint64_t kDigestStart = 0xCBF29CE484222325ull;

uint64_t Digest(uint64_t digest, const uint8_t* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        digest = (digest ^ bytes[i]) * 0x100000001B3ull;
    return digest;
}

}  // namespace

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

uint32_t BDRDiscState::TagOfImage(int descriptor) const
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return 0;
    uint64_t digest = kDigestStart;
    if (!RecordsSession()) {
        uint8_t bytes[8];
        StoreLE64(bytes, static_cast<uint64_t>(info.st_ino));
        digest = Digest(digest, bytes, sizeof bytes);
    } else {
        // The first and the last cluster the sessions recorded in the
        // tracks, each as it reads through its replacement; what lies past
        // the image's end reads as zeros, as it does on the medium.
        uint32_t first = kNone, last = 0;
        for (const Area& t : tracks) {
            if (t.lastRecorded == kNone)
                continue;
            first = std::min(first, t.startCluster);
            last = std::max(last, t.lastRecorded / kClusterSectors);
        }
        std::vector<uint8_t> cluster(kClusterBytes);
        for (const uint32_t c : {first, last}) {
            if (first == kNone)
                break;  // no cluster recorded in a track
            const uint64_t at = uint64_t{Resolve(c)} * kClusterBytes;
            const uint64_t there = static_cast<uint64_t>(info.st_size) > at ? info.st_size - at : 0;
            std::fill(cluster.begin(), cluster.end(), 0);
            if (there != 0 &&
                KFile::ReadFully(descriptor, cluster.data(),
                                 static_cast<std::size_t>(std::min<uint64_t>(there, kClusterBytes)), at) != 0)
                return 0;
            digest = Digest(digest, cluster.data(), cluster.size());
        }
    }
    const uint32_t tag = static_cast<uint32_t>(digest ^ (digest >> 32));
    // Neither of the values a side file without a tag holds there.
    return tag == 0 || tag == kNone ? 1 : tag;
}

const char* BDRDiscState::DisagreementWith(int descriptor) const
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
    if (imageTag == 0)
        return nullptr;
    const uint32_t tag = TagOfImage(descriptor);
    if (tag == 0)
        return "the image cannot be read";
    if (tag != imageTag)
        return RecordsSession() ? "the image does not hold the sessions it records"
                                : "the image is another file than the blank medium's";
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

uint32_t BDRDiscState::NextWritableFrom(uint32_t cluster) const
{
    const int track = FindTrack(cluster);
    const Area* area = track >= 0 ? &tracks[track] : spare.Holds(cluster) ? &spare : nullptr;
    if (area == nullptr)
        return cluster;
    return area->HasRoom() ? area->nextWritable : area->startCluster + area->clusters;
}

}  // namespace DrvLib
