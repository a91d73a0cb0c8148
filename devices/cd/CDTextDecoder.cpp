/*
 * Gathers CD-Text packs until block 0 is whole, then splits them into texts per element. AddPacks
 * hands each pack to Offer, which files it by sequence number and, for size information, also by
 * part. When IsBlockComplete finds no gap, Split runs once and sets complete_, after which further
 * packs are ignored until Reset.
 */
#include "devices/cd/CDTextDecoder.h"

#include <cstring>

#include "devices/cd/SubchannelCRC.h"

namespace {

constexpr int kMaxTrackNumber = 99;

}  // namespace

CDTextDecoder::SizeInformation CDTextDecoder::ReadSizeInformation() const
{
    SizeInformation info;
    // Three parts of 12 bytes fill all 36. The values mean something only once the three slots are
    // filled, which IsBlockComplete checks first.
    for (size_t part = 0; part < sizeInfo_.size(); ++part)
        std::memcpy(info.bytes + 12 * part, sizeInfo_[part].pack.data() + 4, 12);
    return info;
}

void CDTextDecoder::Reset()
{
    slots_.clear();
    for (Slot& slot : sizeInfo_)
        slot = Slot();
    trackInfos_.clear();
    complete_ = false;
}

void CDTextDecoder::Store(Slot& slot, const uint8_t* pack, bool crcGood)
{
    // The first copy wins, unless only a later copy passes its CRC.
    if (slot.pack[0] != 0 && (slot.crcGood || !crcGood))
        return;
    std::memcpy(slot.pack.data(), pack, kCDTextPackSize);
    slot.crcGood = crcGood;
}

void CDTextDecoder::Offer(const uint8_t* pack)
{
    const uint8_t type = pack[0];
    const int block = (pack[3] >> 4) & 0x07;
    // Refusing types below 0x80 also keeps pack[0] == 0 usable as the mark of an empty slot.
    if (type < 0x80 || type > 0x8F || block != 0)
        return;
    const bool crcGood = CheckSubchannelCRC(pack, 16);
    const size_t sequence = pack[2];
    // The sequence number is one byte, so slots_ never grows past 256 entries.
    if (slots_.size() <= sequence)
        slots_.resize(sequence + 1);
    Store(slots_[sequence], pack, crcGood);
    if (type == kCDTextSizeInfoType && pack[1] < sizeInfo_.size())
        Store(sizeInfo_[pack[1]], pack, crcGood);
}

void CDTextDecoder::AddPacks(const uint8_t* data, size_t length)
{
    if (complete_ || data == nullptr)
        return;
    for (size_t offset = 0; offset + kCDTextPackSize <= length; offset += kCDTextPackSize)
        Offer(data + offset);
    if (IsBlockComplete())
        Split();
}

bool CDTextDecoder::IsBlockComplete() const
{
    for (const Slot& slot : sizeInfo_)
        if (slot.pack[0] == 0)
            return false;
    const size_t last = static_cast<size_t>(ReadSizeInformation().LastSequenceNumber());
    if (slots_.size() <= last)
        return false;
    for (size_t i = 0; i <= last; ++i)
        if (slots_[i].pack[0] == 0)
            return false;
    return true;
}

void CDTextDecoder::Split()
{
    const SizeInformation info = ReadSizeInformation();
    // Element 0 is the disc, so a last track of 12 gives 13 records; the cap holds the vector to
    // 100.
    const int lastTrack = info.LastTrack() < kMaxTrackNumber ? info.LastTrack() : kMaxTrackNumber;
    const size_t lastSlot = static_cast<size_t>(info.LastSequenceNumber());
    trackInfos_.assign(static_cast<size_t>(lastTrack) + 1, CDTextTrackInfo());

    for (uint8_t type = kCDTextFirstTextType; type <= kCDTextLastTextType; ++type) {
        int packsLeft = info.PackCount(type);
        size_t element = 0;
        // Text not yet terminated is carried from pack to pack: a T ending one pack and "rack 1"
        // opening the next join into "Track 1".
        KString pending(u"");
        for (size_t s = 0; s <= lastSlot && packsLeft > 0 && element < trackInfos_.size(); ++s) {
            const CDTextPack& pack = slots_[s].pack;
            if (pack[0] != type)
                continue;
            --packsLeft;
            const bool doubleByte = (pack[3] & 0x80) != 0;
            const int step = doubleByte ? 2 : 1;
            for (int i = 0; i + step <= kCDTextPackTextSize && element < trackInfos_.size(); i += step) {
                const uint8_t* p = pack.data() + 4 + i;
                // Single-byte text is ISO-8859-1; double-byte text UTF-16, low byte first.
                const char16_t unit = doubleByte ? static_cast<char16_t>(p[0] | p[1] << 8) : p[0];
                // A zero unit ends the string and moves on to the next element, even when the
                // string is empty. The packs' own track numbers are not consulted, and padding
                // after the last element is cut off by the bound on element.
                if (unit != 0) {
                    pending += unit;
                    continue;
                }
                trackInfos_[element].FieldOf(type) += pending;
                pending = u"";
                ++element;
            }
        }
        // A string cut short by the last pack of the type still counts.
        if (!pending.IsEmpty() && element < trackInfos_.size())
            trackInfos_[element].FieldOf(type) += pending;
    }
    complete_ = true;
}
