// Reader of NRG images: the sector data, then a chain of chunks (a 4-byte
// name, a 32-bit big-endian length and that many bytes), then a footer that
// gives where the chain starts. The chain is walked header by header, each
// chunk bounded by the chain's end. Only the headers are kept, and only the
// bytes this reader needs of the chunks it uses are read: any other chunk
// is stepped over, whatever its length. Per session a SINF chunk gives its
// track count and either a cue chunk (CUES/CUEX, the track addresses) with
// the disc-at-once chunk after it (DAOI/DAOX, where each track lies in the
// file) or a track-at-once chunk (ETNF/ETN2) describes its tracks.
#include "devices/cd/MSF.h"
#include "devices/image/readers/ImageReaders.h"
#include "foundation/ByteOrder.h"

#include <cstring>
#include <vector>

namespace DrvLib {

namespace {

constexpr int kMaxChunks = 4096;

// A chunk of the chain: its name and where its bytes lie in the image.
struct Chunk {
    char name[4] = {};
    int64_t offset = 0;  // of its first byte after the header
    uint32_t length = 0;
    bool Is(const char* id) const { return std::memcmp(name, id, 4) == 0; }
};

// The first n bytes of a chunk; false when it is shorter or they cannot be read.
bool ReadChunkHead(ImageSource& image, const Chunk& chunk, size_t n, std::vector<uint8_t>* data)
{
    if (n > chunk.length)
        return false;
    data->resize(n);
    return image.ReadAt(chunk.offset, data->data(), n);
}

uint64_t LoadBE64(const uint8_t* p) { return uint64_t{LoadBE32(p)} << 32 | LoadBE32(p + 4); }

struct ModeForm {
    uint32_t code;
    StoredSector stored;
    uint8_t mode;
};

// Sector layouts of the mode codes. Modes 4 and 6 are read as they always
// were: 2048 bytes at the start of a raw sector, and a raw sector's bytes
// from behind its sub-header to its end.
const ModeForm kModes[] = {
        {0x00000001, kUserDataSector, kTrackModeData},
        {0x01000001, SubheaderAndUserData(SectorForm::Mode2Form1), kTrackModeMode2},
        {0x02000001, kUserDataSector, kTrackModeData},
        {0x03000001, WholeSectors(SectorForm::Mode2Formless), kTrackModeMode2},
        {0x04000001, {CdSector::kBytes, 0, CdSector::kBytes - kUserDataSector.size}, kTrackModeMode2},
        {0x05000001, WholeSectors(SectorForm::Mode1), kTrackModeData},
        {0x06000001, {CdSector::kBytes, LayoutOf(SectorForm::Mode2Form1).UserOffset(), 0}, kTrackModeMode2},
        {0x07000001, WholeSectors(SectorForm::Audio), kTrackModeAudio},
        {0x09000001, WholeSectors(SectorForm::Mode1, CdSector::kSubchannelPQBytes), kTrackModeData},
        {0x0A000001, WholeSectors(SectorForm::Mode1, CdSector::kSubchannelBytes), kTrackModeData},
        {0x0B000001, WholeSectors(SectorForm::Mode1, CdSector::kSubchannelBytes), kTrackModeData},
};

const ModeForm* FindMode(uint32_t code)
{
    for (const ModeForm& m : kModes)
        if (m.code == code)
            return &m;
    return nullptr;
}

// The chunk headers of the chain between start and end; false
// when a chunk runs past the end or the chain is absurdly long.
bool ReadChunks(ImageSource& image, int64_t start, int64_t end, std::vector<Chunk>* chunks)
{
    int64_t at = start;
    for (int walked = 0; at + 8 <= end; ++walked) {
        if (walked >= kMaxChunks)
            return false;
        uint8_t header[8];
        if (!image.ReadAt(at, header, sizeof header))
            return false;
        Chunk chunk;
        std::memcpy(chunk.name, header, 4);
        if (chunk.Is("END!"))
            return true;
        chunk.length = LoadBE32(header + 4);
        chunk.offset = at + 8;
        if (chunk.offset + int64_t{chunk.length} > end)
            return false;
        chunks->push_back(chunk);
        at = chunk.offset + chunk.length;
    }
    return at == end;  // a chain without END! must fill the area exactly
}

// The tracks of one session from a cue chunk and its disc-at-once chunk.
// fileEnd: where the previous track's data ended in the file.
bool DaoTracks(ImageSource& image, const Chunk& cue, const Chunk& dao, size_t count, std::vector<TrackLayout>& tracks,
               size_t first, int64_t* fileEnd)
{
    const bool cueX = cue.Is("CUEX");
    const bool daoX = dao.Is("DAOX");
    const size_t entrySize = daoX ? 42 : 30;
    constexpr size_t kCueHeader = 8;  // the lead-in entry before the tracks' entries
    constexpr size_t kDaoHeader = 22;
    std::vector<uint8_t> cueData, daoData;
    if (!ReadChunkHead(image, cue, kCueHeader + 16 * count, &cueData) ||
        !ReadChunkHead(image, dao, kDaoHeader + entrySize * count, &daoData))
        return false;
    for (size_t i = 0; i < count; ++i) {
        TrackLayout& track = tracks[first + i];
        // Each track has an index 0 and an index 1 entry; the address is the index 1 one.
        const uint8_t* stride = cueData.data() + kCueHeader + 16 * i;
        int64_t start;
        if (cueX) {
            start = static_cast<int32_t>(LoadBE32(stride + 12));
        } else {
            start = int64_t{stride[13]} * kFramesPerMinute + int64_t{stride[14]} * kFramesPerSecond + stride[15] -
                    kMSFOffset;
        }
        const uint8_t* entry = daoData.data() + kDaoHeader + entrySize * i;
        // Bytes 0-11 hold the track's ISRC; the sector size follows.
        const uint16_t sectorSize = LoadBE16(entry + 12);
        const uint32_t modeCode = LoadBE32(entry + 14);
        int64_t index0, index1, end;
        if (daoX) {
            index0 = static_cast<int64_t>(LoadBE64(entry + 18));
            index1 = static_cast<int64_t>(LoadBE64(entry + 26));
            end = static_cast<int64_t>(LoadBE64(entry + 34));
        } else {
            index0 = LoadBE32(entry + 18);
            index1 = LoadBE32(entry + 22);
            end = LoadBE32(entry + 26);
        }
        if (const ModeForm* m = FindMode(modeCode)) {
            if (m->stored.size != sectorSize)
                return false;
            track.leadingBytes = m->stored.leading;
            track.trailingBytes = m->stored.trailing;
            track.mode = m->mode;
        } else {
            track.probe = true;
        }
        if (sectorSize == 0 || index0 < *fileEnd || index1 < index0 || end < index1 || start < 0 || start > INT32_MAX)
            return false;
        const int64_t size = (end - index1) / sectorSize;
        if (size > INT32_MAX || index1 - *fileEnd > UINT32_MAX)
            return false;
        track.sectorSize = sectorSize;
        track.startSector = static_cast<int32_t>(start);
        track.size = static_cast<int32_t>(size);
        track.gapBytes = static_cast<uint32_t>(index1 - *fileEnd);
        *fileEnd = index1 + size * sectorSize;
    }
    return true;
}

// The tracks of one session from a track-at-once chunk. Each entry gives the
// track's absolute file offset; the gap bytes are what lies between it and
// the end of the previous track's data. ETNF entries are 20 bytes; ETN2
// entries 32 (64-bit offset and length, mode code, address, 8 further bytes).
bool EtnTracks(ImageSource& image, const Chunk& etn, size_t count, std::vector<TrackLayout>& tracks, size_t first,
               int64_t* fileEnd)
{
    const bool v2 = etn.Is("ETN2");
    const size_t entrySize = v2 ? 32 : 20;
    std::vector<uint8_t> etnData;
    if (!ReadChunkHead(image, etn, entrySize * count, &etnData))
        return false;
    for (size_t i = 0; i < count; ++i) {
        TrackLayout& track = tracks[first + i];
        const uint8_t* entry = etnData.data() + entrySize * i;
        const int64_t offset = v2 ? static_cast<int64_t>(LoadBE64(entry)) : LoadBE32(entry);
        const int64_t length = v2 ? static_cast<int64_t>(LoadBE64(entry + 8)) : LoadBE32(entry + 4);
        const uint32_t modeCode = LoadBE32(entry + (v2 ? 16 : 8));
        const uint32_t start = LoadBE32(entry + (v2 ? 20 : 12));
        const ModeForm* m = FindMode(modeCode);
        SetStoredSector(track, m ? m->stored : kUserDataSector);
        track.mode = m ? m->mode : kTrackModeData;
        track.probe = m == nullptr;
        const int64_t size = length < 0 ? -1 : length / track.sectorSize;
        if (offset < *fileEnd || offset - *fileEnd > UINT32_MAX || size < 0 || size > INT32_MAX || start > INT32_MAX)
            return false;
        track.startSector = static_cast<int32_t>(start);
        track.size = static_cast<int32_t>(size);
        track.gapBytes = static_cast<uint32_t>(offset - *fileEnd);
        *fileEnd = offset + size * track.sectorSize;
    }
    return true;
}

}  // namespace

bool ReadNrgLayout(ImageSource& image, DiscLayout& layout)
{
    const int64_t size = image.Size();
    uint8_t footer[12];
    if (size < int64_t{sizeof footer} || !image.ReadAt(size - 12, footer, sizeof footer))
        return false;
    int64_t chainStart, chainEnd;
    if (std::memcmp(footer, "NER5", 4) == 0) {
        chainStart = static_cast<int64_t>(LoadBE64(footer + 4));
        chainEnd = size - 12;
    } else if (std::memcmp(footer + 4, "NERO", 4) == 0) {
        chainStart = LoadBE32(footer + 8);
        chainEnd = size - 8;
    } else {
        return false;
    }
    if (chainStart < 0 || chainStart > chainEnd)
        return false;
    std::vector<Chunk> chunks;
    if (!ReadChunks(image, chainStart, chainEnd, &chunks))
        return false;

    // Sessions from the SINF chunks, in order.
    for (const Chunk& chunk : chunks) {
        if (!chunk.Is("SINF"))
            continue;
        std::vector<uint8_t> sinf;
        if (layout.sessions.size() >= kMaxSessions || !ReadChunkHead(image, chunk, 4, &sinf))
            return false;
        const uint32_t count = LoadBE32(sinf.data());
        if (count == 0 || count > kMaxTracks || layout.tracks.size() + count > kMaxTracks)
            return false;
        const auto first = static_cast<uint16_t>(layout.tracks.size() + 1);
        const auto session = static_cast<int32_t>(layout.sessions.size() + 1);
        for (uint32_t i = 0; i < count; ++i) {
            TrackLayout track;
            track.session = session;
            layout.tracks.push_back(track);
        }
        layout.sessions.push_back({first, static_cast<uint16_t>(first + count - 1)});
    }
    if (layout.sessions.empty())
        return false;

    // Each session's tracks from the next cue or track-at-once chunk.
    size_t next = 0;
    int64_t fileEnd = 0;
    for (const SessionLayout& session : layout.sessions) {
        const size_t first = session.firstTrack - 1u;
        const size_t count = size_t(session.lastTrack) - session.firstTrack + 1;
        while (next < chunks.size() && !chunks[next].Is("CUES") && !chunks[next].Is("CUEX") &&
               !chunks[next].Is("ETNF") && !chunks[next].Is("ETN2"))
            ++next;
        if (next == chunks.size())
            return false;
        const Chunk& described = chunks[next++];
        if (described.Is("ETNF") || described.Is("ETN2")) {
            if (!EtnTracks(image, described, count, layout.tracks, first, &fileEnd))
                return false;
        } else {
            if (next == chunks.size() || !(chunks[next].Is("DAOI") || chunks[next].Is("DAOX")))
                return false;
            if (!DaoTracks(image, described, chunks[next++], count, layout.tracks, first, &fileEnd))
                return false;
        }
    }
    return true;
}

}  // namespace DrvLib
