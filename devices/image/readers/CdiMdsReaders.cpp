// Readers of images described by a binary descriptor: CDI (the descriptor at
// the end of the image) and MDF (the descriptor in the ".mds" file beside
// it). Both formats store their numbers little-endian. Every read goes
// through a cursor bounded by the descriptor's end.
#include "devices/image/readers/ImageReaders.h"
#include "foundation/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace DrvLib {

namespace {

// Turns a binary descriptor into the sessions and tracks of a DiscLayout. CDI records vary in
// length, so ReadCdiLayout walks them in order with a Cursor, and each field is found only by
// consuming all those before it. MDS tables have fixed strides, so ParseMdsLayout loads the whole
// file, checks its length against the table sizes and then indexes it directly. CdiForm and
// MdsForm translate the format's own codes into sector layouts. Tracks are appended as they are
// read, so after a false return the layout may be partly filled and must not be used.
constexpr int64_t kMaxDescriptorBytes = 1 << 20;

// Reads forward through [at, end) of a source; any read or skip past the end
// fails and leaves the cursor failed.
class Cursor {
public:
    // The source is kept by reference and must outlive the cursor.
    Cursor(ImageSource& source, int64_t at, int64_t end) : source_(source), at_(at), end_(end) {}
    bool Skip(int64_t n)
    {
        // Comparing n with the bytes left, instead of adding it to at_ first, keeps the sum from
        // overflowing. Once ok_ is false it stays false.
        if (!ok_ || n < 0 || n > end_ - at_)
            return ok_ = false;
        at_ += n;
        return true;
    }
    uint32_t U32() { return Load(4); }
    uint16_t U16() { return static_cast<uint16_t>(Load(2)); }
    uint8_t U8() { return static_cast<uint8_t>(Load(1)); }
    bool Ok() const { return ok_; }

private:
    // Bytes beyond n stay zero, so a two-byte read of 34 12 gives 0x1234. A failed read returns 0,
    // which looks like a stored zero; only Ok() tells them apart.
    uint32_t Load(int n)
    {
        uint8_t bytes[4] = {};
        if (!ok_ || n > end_ - at_ || !source_.ReadAt(at_, bytes, size_t(n))) {
            ok_ = false;
            return 0;
        }
        at_ += n;
        return LoadLE32(bytes);
    }

    ImageSource& source_;
    int64_t at_;
    int64_t end_;
    bool ok_ = true;
};

// probe is set where the code gives a sector size but the track mode names no known form.
struct Form {
    StoredSector stored;
    bool probe;
};

// Sector layout of a CDI sector-size code and track mode (0 audio, 1 Mode 1, 2 Mode 2).
Form CdiForm(uint32_t code, uint32_t mode)
{
    // The mode is consulted for code 2 only; every other code settles the layout alone.
    switch (code) {
    case 0:
        return {UserDataOnly(SectorForm::Mode1), false};
    case 1:
        return {WholeSectors(SectorForm::Mode2Formless), false};
    case 2:
        if (mode == 0)
            return {WholeSectors(SectorForm::Audio), false};
        if (mode == 1)
            return {WholeSectors(SectorForm::Mode1), false};
        if (mode == 2)
            return {WholeSectors(SectorForm::Mode2Form1), false};
        return {{CdSector::kBytes, 0, 0}, true};
    case 3:
        return {WholeSectors(SectorForm::Mode1, CdSector::kSubchannelPQBytes), false};
    case 4:
        return {WholeSectors(SectorForm::Mode1, CdSector::kSubchannelBytes), false};
    default:
        return {{CdSector::kWithSubchannelBytes, 0, 0}, false};
    }
}

// The sector form of an MDS track mode; false for a mode that is none.
bool MdsForm(uint16_t mode, SectorForm* form)
{
    switch (mode) {
    case 0xA9:
        *form = SectorForm::Audio;
        return true;
    case 0xAA:
        *form = SectorForm::Mode1;
        return true;
    case 0xAB:
        *form = SectorForm::Mode2Formless;
        return true;
    case 0xAC:
    case 0xEC:
        *form = SectorForm::Mode2Form1;
        return true;
    case 0xAD:
    case 0xED:
        *form = SectorForm::Mode2Form2;
        return true;
    // form is left unset here, so the caller must not use it after false.
    default:
        return false;
    }
}

}  // namespace

bool ReadCdiLayout(ImageSource& image, DiscLayout& layout)
{
    const int64_t size = image.Size();
    uint8_t trailer[8];
    if (size < 8 || !image.ReadAt(size - 8, trailer, sizeof trailer))
        return false;
    const uint32_t version = LoadLE32(trailer);
    const uint32_t offset = LoadLE32(trailer + 4);
    // The offset counts from the start of the file for the first two versions and back from its
    // end for the third: with size 1000 and offset 200, start is 800.
    int64_t start;
    if (version == 0x80000004 || version == 0x80000005)
        start = offset;
    else if (version == 0x80000006)
        start = size - int64_t{offset};
    else
        return false;
    // A start equal to size - 8 passes here, but the cursor then has an empty range and the first
    // read fails.
    if (start < 0 || start > size - 8)
        return false;
    Cursor c(image, start, size - 8);
    const uint16_t sessions = c.U16();
    if (!c.Ok())
        return false;
    if (sessions >= 100)
        return true;  // counts as an empty disc
    for (uint16_t s = 0; s < sessions; ++s) {
        const uint16_t count = c.U16();
        if (!c.Ok() || count > kMaxTracks || layout.tracks.size() + count > kMaxTracks)
            return false;
        // An empty session ends the list; the sessions read so far are kept and the result is
        // still true.
        if (count == 0)
            break;
        const auto first = static_cast<uint16_t>(layout.tracks.size() + 1);
        for (uint16_t t = 0; t < count; ++t) {
            // The test itself consumes four bytes, whatever their value; the further eight are
            // present only when it is nonzero.
            if (c.U32() != 0)
                c.Skip(8);
            c.Skip(24);
            const uint8_t nameLength = c.U8();
            // The name has a variable length: one of 10 bytes makes this skip 29.
            c.Skip(int64_t{nameLength} + 19);
            if (c.U32() == 0x80000000)
                c.Skip(8);
            c.Skip(2);
            const uint32_t pregap = c.U32();
            const uint32_t length = c.U32();
            c.Skip(6);
            const uint32_t mode = c.U32();
            c.Skip(12);
            const uint32_t address = c.U32();
            c.Skip(20);
            const uint32_t code = c.U32();
            c.Skip(29);
            // These trailing fields must be consumed, or the next track would be read from the
            // wrong place.
            if (version != 0x80000004) {
                c.Skip(5);
                if (c.U32() == 0xFFFFFFFF)
                    c.Skip(78);
            }
            // One check covers all the reads above, because a failure sticks. It also makes the
            // casts to int32_t below safe in range.
            if (!c.Ok() || length > INT32_MAX || address > INT32_MAX)
                return false;
            const Form form = CdiForm(code, mode);
            // Multiplied in 64 bits so that a huge pregap is refused instead of wrapping: 150
            // sectors of 2352 bytes give 352800.
            const uint64_t gapBytes = uint64_t{pregap} * form.stored.size;
            if (gapBytes > UINT32_MAX)
                return false;
            TrackLayout track;
            track.startSector = static_cast<int32_t>(address);
            track.size = static_cast<int32_t>(length);
            track.session = s + 1;
            track.gapBytes = static_cast<uint32_t>(gapBytes);
            SetStoredSector(track, form.stored);
            track.probe = form.probe;
            track.mode = mode == 0 ? kTrackModeAudio : mode == 1 ? kTrackModeData : kTrackModeMode2;
            layout.tracks.push_back(track);
        }
        // Track numbers count from 1 across the disc: with two tracks before it, a session of two
        // is recorded as 3 to 4.
        layout.sessions.push_back({first, static_cast<uint16_t>(layout.tracks.size())});
        c.Skip(13);
        if (!c.Ok())
            return false;
    }
    return true;
}

bool ParseMdsLayout(ImageSource& mds, int64_t imageSize, DiscLayout& layout)
{
    std::vector<uint8_t> d;
    if (!mds.ReadAll(&d, kMaxDescriptorBytes) || d.size() < 88)
        return false;
    if (std::memcmp(d.data(), "MEDIA DESCRIPTOR", 16) != 0 || d[16] != 1 || d[17] != 3)
        return false;
    if (d[18] == 18) {
        // A DVD image as long as the file; more sectors than 32-bit addresses
        // reach are left to the placement (size 0), which refuses them.
        constexpr StoredSector kDVDSector = {2048, 0, 0};
        // The division drops an incomplete last sector: 5000 bytes give 2 sectors.
        const int64_t sectors = imageSize / kDVDSector.size;
        AddSingleTrack(layout, sectors > INT32_MAX ? 0 : static_cast<int32_t>(sectors), kDVDSector, 0, false);
        return true;
    }
    if (d[18] != 0)
        return false;
    const size_t sessions = d[20];
    if (sessions == 0 || sessions > kMaxSessions || d.size() < 88 + 24 * sessions)
        return false;
    // The length table follows the entries of all sessions, so these are totalled first. One
    // session with 5 entries puts the entries at 112 and the lengths at 512, and needs at least
    // 552 bytes.
    size_t entries = 0;
    for (size_t s = 0; s < sessions; ++s)
        entries += d[88 + 24 * s + 10];
    const size_t entryStart = 88 + 24 * sessions;
    const size_t lengthStart = entryStart + 80 * entries;
    if (d.size() < lengthStart + 8 * entries)
        return false;
    // Runs on across sessions and also counts the entries skipped below, since each of them has
    // its own slot in the length table.
    size_t entry = 0;
    for (size_t s = 0; s < sessions; ++s) {
        const auto first = static_cast<uint16_t>(layout.tracks.size() + 1);
        const size_t count = d[88 + 24 * s + 10];
        for (size_t e = 0; e < count; ++e, ++entry) {
            const uint8_t* block = d.data() + entryStart + 80 * entry;
            const uint16_t mode = LoadLE16(block);
            if (mode == 0)
                continue;  // an entry of the table of contents that is no track
            // The sectors are whole, of the size the entry gives.
            SectorForm form;
            // Mode 0 has to be skipped before this call, which would otherwise refuse the image.
            if (!MdsForm(mode, &form))
                return false;
            if (layout.tracks.size() >= kMaxTracks)
                return false;
            const uint32_t start = LoadLE32(block + 36);
            const uint32_t length = LoadLE32(d.data() + lengthStart + 8 * entry + 4);
            if (start > INT32_MAX || length > INT32_MAX)
                return false;
            TrackLayout track;
            track.startSector = static_cast<int32_t>(start);
            track.size = static_cast<int32_t>(length);
            track.session = static_cast<int32_t>(s + 1);
            track.sectorSize = LoadLE16(block + 16);
            track.leadingBytes = static_cast<uint16_t>(LayoutOf(form).UserOffset());
            track.trailingBytes = static_cast<uint16_t>(LayoutOf(form).TrailerBytes());
            track.mode = TrackModeOf(form);
            layout.tracks.push_back(track);
        }
        // first is one more than the track count before this session, so a smaller count means
        // nothing was added.
        if (layout.tracks.size() < first)
            return false;  // a session without tracks
        layout.sessions.push_back({first, static_cast<uint16_t>(layout.tracks.size())});
    }
    return true;
}

// The image itself supplies only its size here; without the side file the result is false.
bool ReadMdfLayout(ImageFiles& files, DiscLayout& layout)
{
    std::unique_ptr<ImageSource> mds = files.OpenSide(".mds");
    return mds && ParseMdsLayout(*mds, files.Image().Size(), layout);
}

}  // namespace DrvLib
