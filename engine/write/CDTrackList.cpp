/*
 * Turns a list of CD tracks into the two things a disc-at-once write needs: the cue sheet that
 * announces the layout, and the burn items that deliver the matching data. Both walk the tracks in
 * the same order and count pregaps alike, so the addresses in the sheet agree with the sectors the
 * items supply. The cue sheet has to be built first, because taking the items empties the tracks
 * whose lengths it sums. Invalid lists are refused by exception.
 */
#include "engine/write/CDTrackList.h"

#include <algorithm>

#include "devices/cd/CDTextBuilder.h"
#include "devices/cd/MSF.h"
#include "engine/items/PregapItem.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

constexpr std::uint32_t kFirstPregap = 150;  // Red Book: two seconds in front of track 1
constexpr std::uint32_t kLeadInSectorBytes = DrvLib::CdSector::kSubchannelBytes;

// Cue sheet data forms (MMC SEND CUE SHEET): sectors with host data, and the
// lead-out that the recorder generates.
std::uint8_t HostDataForm(CDTrackForm form)
{
    switch (form) {
    case CDTrackForm::Mode1:
        return DrvLib::DataForm::kMode1;
    case CDTrackForm::XA:
        return DrvLib::DataForm::kXA;
    default:
        return DrvLib::DataForm::kAudio;
    }
}

[[noreturn]] void Refuse(const char* why) { throw KException(Result::GeneralError, KString(why)); }

// A position entry at an address (absolute time = address + 150).
CueSheetEntry Position(std::uint8_t control, std::uint8_t track, std::uint8_t index, std::uint8_t form,
                       std::int64_t address, bool serialCopy)
{
    CueSheetEntry entry(control, track, index, form, 0);
    MSF time;
    // Address 0 becomes 00:02:00, and address -150, where the usual first pregap starts, becomes
    // 00:00:00.
    entry.SetMSF(MakeMSF(time, static_cast<std::int32_t>(address), kMSFOffset));
    entry.SetSCMS(serialCopy);
    return entry;
}

// The lead-in's R-W sub-channel: the CD-Text packs, four to a sector, over
// and over from the lead-in start to the first pregap.
class CDTextLeadInReader : public IReader {
public:
    // A start address behind the end gives a negative count, which is treated as nothing to read.
    CDTextLeadInReader(std::vector<std::uint8_t> cycle, std::int64_t sectors)
        : cycle_(std::move(cycle)), left_(std::max<std::int64_t>(sectors, 0))
    {
    }
    std::int32_t Read(void* buffer, std::uint32_t byteCount) override
    {
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::int32_t done = 0;
        // Delivers whole sectors only: a 200-byte buffer gets 192 bytes, and the rest is left
        // untouched. Zero is returned once the lead-in is used up.
        while (left_ > 0 && byteCount - static_cast<std::uint32_t>(done) >= kLeadInSectorBytes) {
            std::copy_n(cycle_.begin() + static_cast<std::ptrdiff_t>(at_), kLeadInSectorBytes, out + done);
            // The cycle is a whole number of sectors, so the position lands on a sector boundary
            // when it wraps: with 288 bytes it runs 0, 96, 192, 0. The position is kept between
            // calls, so the packs continue seamlessly from one read to the next.
            at_ = (at_ + kLeadInSectorBytes) % cycle_.size();
            done += static_cast<std::int32_t>(kLeadInSectorBytes);
            --left_;
        }
        return done;
    }
    std::uint32_t GetSectorSize() override { return kLeadInSectorBytes; }

private:
    std::vector<std::uint8_t> cycle_;
    std::int64_t left_;
    std::size_t at_ = 0;
};

// Its size is known once the write task knows where the lead-in begins: the
// reader runs from that address to the first pregap.
class CDTextLeadInItem : public IBurnItem {
public:
    CDTextLeadInItem(std::vector<std::uint8_t> cycle, std::int32_t end) : cycle_(std::move(cycle)), end_(end) {}
    IReader* CreateReader(std::int32_t startAddress) override
    {
        // Subtracted in 64 bits so that distant addresses cannot overflow. With the end at -150
        // and a start of -11650, the reader delivers 11500 sectors. It gets a copy of the cycle
        // and does not depend on this item's lifetime.
        return new CDTextLeadInReader(cycle_, std::int64_t{end_} - startAddress);
    }
    std::uint32_t GetSectorCount() override { return kUnknownSectorCount; }
    KString GetName() override { return KString("CD-Text"); }

private:
    std::vector<std::uint8_t> cycle_;
    std::int32_t end_;
};

std::vector<std::uint8_t> CDTextCycle(const CDTrackList& list)
{
    // The disc's text comes first, then one entry per track, including tracks without text, so
    // that an entry's position matches its track.
    std::vector<CDTextTrackInfo> infos{list.discText};
    for (const CDTrack& track : list.tracks)
        infos.push_back(track.text);
    std::vector<CDTextPack> packs = CDTextBuilder(infos, list.doubleByteText).GetPacks();
    // A whole number of sectors per cycle.
    const std::size_t count = packs.size();
    // Fills the last sector by repeating packs from the start: 6 packs gain packs 0 and 1 and
    // become 8. The original count is saved beforehand because the vector grows in the loop.
    while (packs.size() % 4 != 0)
        packs.push_back(packs[packs.size() % count]);
    std::vector<std::uint8_t> cycle;
    CDTextPacksToSubchannel(packs, cycle);
    return cycle;
}

}  // namespace

// The lookup result is dereferenced directly, so each form that HostDataForm returns must have an
// entry in the data form table.
std::uint32_t HostSectorSize(CDTrackForm form) { return DrvLib::FindMainDataForm(HostDataForm(form))->hostBytes; }

std::uint64_t CDTrack::Sectors() const
{
    std::uint64_t sectors = 0;
    for (const auto& item : items) {
        const std::uint32_t count = item->GetSectorCount();
        // The cue sheet fixes all addresses before writing begins, so a length that is only known
        // later cannot be used.
        if (count == IBurnItem::kUnknownSectorCount)
            Refuse("A track item of unknown size cannot be written disc at once");
        sectors += count;
    }
    return sectors;
}

std::uint8_t CDTrack::Control() const
{
    std::uint8_t control = copyPermitted ? 0x2 : 0x0;
    // The 0x1 and 0x8 flags have their audio meaning only, so a data track ignores them. Copying
    // permitted gives 0x6 on a data track, and 0x3 on an audio track with pre-emphasis.
    if (form != CDTrackForm::Audio)
        return static_cast<std::uint8_t>(control | 0x4);
    return static_cast<std::uint8_t>(control | (preEmphasis ? 0x1 : 0) | (fourChannel ? 0x8 : 0));
}

bool CDTrackList::HasCDText() const
{
    return !discText.IsEmpty() ||
           std::any_of(tracks.begin(), tracks.end(), [](const CDTrack& t) { return !t.text.IsEmpty(); });
}

std::uint64_t CDTrackList::Sectors() const
{
    std::uint64_t sectors = 0;
    for (const CDTrack& track : tracks)
        sectors += track.pregap + track.Sectors();
    return sectors;
}

std::uint64_t CDTrackList::Bytes() const
{
    std::uint64_t bytes = 0;
    // The pregap is sent by the host in the track's own form: 150 + 1000 sectors of Mode 1 make
    // 1150 * 2048 = 2355200 bytes.
    for (const CDTrack& track : tracks)
        bytes += (track.pregap + track.Sectors()) * HostSectorSize(track.form);
    return bytes;
}

std::optional<std::int32_t> CDTrackList::CDTextLeadInEnd() const
{
    if (!HasCDText() || tracks.empty())
        return std::nullopt;
    // With start 0 and a pregap of 150 this is -150. An empty result also tells
    // TakeDiscAtOnceItems to add no CD-Text item.
    return start - static_cast<std::int32_t>(tracks.front().pregap);
}

void BuildDiscAtOnceCueSheet(const CDTrackList& list, CueSheet& sheet)
{
    // The last track number counts, not just the number of tracks: 3 tracks from number 98 would
    // end at 100 and are refused.
    if (list.tracks.empty() || list.firstTrack == 0 || list.firstTrack + list.tracks.size() - 1 > 99)
        Refuse("A CD session holds 1 to 99 tracks");
    if (list.tracks.front().pregap < kFirstPregap)
        Refuse("The first track needs a pregap of 150 sectors");
    sheet.Clear();
    sheet.AddMCN(list.mcn);
    const CDTrack& first = list.tracks.front();
    // The recorder makes the lead-in; CD-Text rides in its R-W sub-channel
    // (sub-channel form 01b).
    sheet.Add(CueSheetEntry(first.Control(), CueSheetEntry::kLeadInTrack, 0, DrvLib::DataForm::kAudioGenerated,
                            list.HasCDText() ? DrvLib::DataForm::kSubchannelRaw : 0));

    // Begins at index 0 of the first track. With start 0, pregap 150 and 1000 sectors, index 0
    // lies at -150, index 1 at 0, and the next track begins at 1000.
    std::int64_t address = std::int64_t{list.start} - first.pregap;
    for (std::size_t i = 0; i < list.tracks.size(); ++i) {
        const CDTrack& track = list.tracks[i];
        const auto number = static_cast<std::uint8_t>(list.firstTrack + i);
        const std::uint8_t control = track.Control();
        const std::uint8_t form = HostDataForm(track.form);
        sheet.AddISRC(control, number, track.isrc);
        if (track.pregap != 0)
            sheet.Add(Position(control, number, 0, form, address, track.serialCopy));
        address += track.pregap;
        sheet.Add(Position(control, number, 1, form, address, track.serialCopy));
        const std::uint64_t sectors = track.Sectors();
        std::uint32_t previous = 0;
        for (std::size_t k = 0; k < track.indexes.size(); ++k) {
            const std::uint32_t offset = track.indexes[k];
            // Offsets count from index 1. As previous starts at 0, index 2 cannot coincide with
            // index 1. In a track of 1000 sectors, offsets 300 and 700 become indexes 2 and 3,
            // while 1000 is refused because it already lies behind the track.
            if (offset <= previous || offset >= sectors || k + 2 > 99)
                Refuse("Index positions must rise inside their track");
            sheet.Add(Position(control, number, static_cast<std::uint8_t>(k + 2), form, address + offset,
                               track.serialCopy));
            previous = offset;
        }
        address += static_cast<std::int64_t>(sectors);
    }
    const CDTrack& last = list.tracks.back();
    // The address has now advanced past the last track's final sector, which is where the lead-out
    // starts. Its form is the generated counterpart of the last track's, since the host sends no
    // data for it.
    sheet.Add(Position(last.Control(), CueSheetEntry::kLeadOutTrack, 1,
                       CueSheetEntry::GeneratedDataForm(HostDataForm(last.form)), address, false));
}

// Call this after BuildDiscAtOnceCueSheet, Sectors and Bytes: these sum the tracks' items, and
// afterwards they would count only the pregaps.
std::unique_ptr<BurnItemList> TakeDiscAtOnceItems(CDTrackList& list)
{
    auto items = std::make_unique<BurnItemList>();
    if (const std::optional<std::int32_t> end = list.CDTextLeadInEnd())
        items->Append(new CDTextLeadInItem(CDTextCycle(list), *end));
    for (CDTrack& track : list.tracks) {
        // The same condition decides on the index 0 entry in the cue sheet, so the two must change
        // together or the data would shift against the addresses.
        if (track.pregap != 0)
            items->Append(new PregapItem(track.pregap, HostSectorSize(track.form)));
        for (auto& item : track.items)
            items->Append(item.release());
        // After release the vector holds only null pointers, which CDTrack::Sectors would
        // dereference.
        track.items.clear();
    }
    return items;
}

}  // namespace Projects
