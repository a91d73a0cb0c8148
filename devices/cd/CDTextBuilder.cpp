/*
 * Turns the texts of a disc and its tracks into CD-Text packs, all within the constructor. It
 * fills in missing titles, lays out one run of packs per text type, appends the size information
 * and finally stamps a CRC on each pack. StartPack, AddTextPacks and FinishPack share current_,
 * fill_, counts_ and the running sequence_, so the text types must be laid out before
 * AddSizeInformation, which reads the finished counts. CheckCDTextCharacters stands apart and
 * reports unsupported characters in advance.
 */
#include "devices/cd/CDTextBuilder.h"

#include <cstring>
#include <string>

#include "devices/cd/SubchannelCRC.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace {

bool FitsLatin1(const KString& text)
{
    for (char16_t unit : text.View())
        if (unit > 0xFF)
            return false;
    return true;
}

bool AllFitLatin1(const std::vector<CDTextTrackInfo>& infos)
{
    for (const CDTextTrackInfo& info : infos)
        for (uint8_t type = kCDTextFirstTextType; type <= kCDTextLastTextType; ++type)
            if (!FitsLatin1(info.FieldOf(type)))
                return false;
    return true;
}

// The name of a text pack type 0x80-0x85's field.
const char* FieldName(uint8_t packType)
{
    static const char* const kNames[] = {"title", "performer", "songwriter", "composer", "arranger", "message"};
    // packType must be 0x80-0x85; 0x83 gives index 3, composer.
    return kNames[packType - kCDTextFirstTextType];
}

// Throws from inside the constructor, so a refused disc leaves no half-built CDTextBuilder behind.
[[noreturn]] void Refuse(const char* reason)
{
    KLogLevel(LogLevel::Normal, "CD-Text not built: %s", reason);
    throw KException(Result::GeneralError, KString(reason));
}

}  // namespace

CDTextBuilder::CDTextBuilder(const std::vector<CDTextTrackInfo>& trackInfos, bool doubleByte)
{
    if (trackInfos.empty() || trackInfos.size() > static_cast<size_t>(kMaxElements))
        Refuse("it needs a disc record and at most 99 track records");

    std::vector<CDTextTrackInfo> infos(trackInfos);
    // Titles are the one field given defaults, so there are always packs of type 0x80. Any other
    // field stays blank and becomes a bare terminator, or no pack at all when it is blank on every
    // element.
    if (infos[0].title.IsEmpty())
        infos[0].title = u"Audio disc";
    for (size_t i = 1; i < infos.size(); ++i)
        if (infos[i].title.IsEmpty())
            infos[i].title = KString::FromFormat("Track %d", static_cast<int>(i));

    // Double-byte packs would carry UTF-16, which no CD-Text character code
    // describes; ISO-8859-1 text is written single-byte instead.
    if (doubleByte && !AllFitLatin1(infos)) {
        KLogLevel(LogLevel::Normal, "CD-Text not built: double-byte text is not supported");
        throw KException(Result::NotSupported, KString("double-byte text is not supported"));
    }

    packs_.reserve(50);
    for (uint8_t type = kCDTextFirstTextType; type <= kCDTextLastTextType; ++type)
        AddTextPacks(type, infos);
    AddSizeInformation(static_cast<int>(infos.size()));

    // The CRC covers header and text, bytes 0-15, so it goes in once nothing else in a pack will
    // change.
    for (CDTextPack& pack : packs_)
        StoreSubchannelCRC(pack.data(), 16);
}

int CDTextBuilder::GetPackCount(uint8_t packType) const
{
    // Types outside the 16-entry table count as 0 instead of indexing past it.
    if (packType < 0x80 || packType > 0x8F)
        return 0;
    return counts_[packType - 0x80];
}

void CDTextBuilder::StartPack(uint8_t packType, int element, int characterPosition)
{
    current_.fill(0);
    current_[0] = packType;
    current_[1] = static_cast<uint8_t>(element);
    // The numbering runs on across the types. The pack limit keeps it from wrapping, as 255 packs
    // use 0-254.
    current_[2] = sequence_++;
    // The position has only the low four bits, so 20 is stored as 15; the upper bits stay 0, which
    // means block 0 and single-byte text.
    current_[3] = static_cast<uint8_t>(characterPosition < 15 ? characterPosition : 15);
    fill_ = 0;
}

// Text can take at most 252 packs: with 251 held the check gives 251 + 4 = 255 and passes, with
// 252 it refuses.
void CDTextBuilder::FinishPack()
{
    // The three size-information packs must still fit behind the text.
    if (packs_.size() + 1 + 3 > static_cast<size_t>(kMaxPacks))
        Refuse("the texts need more than 255 packs");
    packs_.push_back(current_);
    ++counts_[current_[0] - 0x80];
}

void CDTextBuilder::AddTextPacks(uint8_t packType, const std::vector<CDTextTrackInfo>& infos)
{
    counts_[packType - 0x80] = 0;
    bool any = false;
    // One filled field is enough to write the type for all elements, blank ones included, because
    // a reader finds an element by counting terminators.
    for (const CDTextTrackInfo& info : infos)
        any = any || !info.FieldOf(packType).IsEmpty();
    if (!any)
        return;

    StartPack(packType, 0, 0);
    for (size_t element = 0; element < infos.size(); ++element) {
        const std::string text = CDTextBytes(infos[element].FieldOf(packType));
        // Every string ends with its terminator; strings run on across packs.
        for (size_t i = 0; i <= text.size(); ++i) {
            // A pack is closed only when a further byte needs room, so text ending exactly at 12
            // bytes adds no empty pack. "Audio disc" and its terminator take 11 bytes and the T of
            // "Track 1" the twelfth; at the r, i is 1, so the next pack starts with element 1,
            // position 1.
            if (fill_ == kCDTextPackTextSize) {
                FinishPack();
                StartPack(packType, static_cast<int>(element), static_cast<int>(i));
            }
            current_[4 + fill_++] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
        }
    }
    // The last pack goes out even when partly filled; StartPack zeroed it, so the rest is padding.
    FinishPack();
}

void CDTextBuilder::AddSizeInformation(int elementCount)
{
    // Set before the counts are copied below, because the size-information packs count themselves,
    // in info[19].
    counts_[kCDTextSizeInfoType - 0x80] = 3;
    uint8_t info[36] = {};
    info[0] = 0x00;                                    // ISO-8859-1
    info[1] = 1;                                       // first track
    info[2] = static_cast<uint8_t>(elementCount - 1);  // last track
    info[3] = 0;                                       // copy protection flags
    for (int type = 0; type < 16; ++type)
        info[4 + type] = static_cast<uint8_t>(counts_[static_cast<size_t>(type)]);
    // sequence_ equals the number of text packs here: after 10 of them the three packs below take
    // 10, 11 and 12, so 12 is stored.
    info[20] = static_cast<uint8_t>(sequence_ + 2);  // last sequence number of block 0

    for (int part = 0; part < 3; ++part) {
        CDTextPack pack{};
        pack[0] = kCDTextSizeInfoType;
        pack[1] = static_cast<uint8_t>(part);
        pack[2] = sequence_++;
        std::memcpy(pack.data() + 4, info + 12 * part, 12);
        packs_.push_back(pack);
    }
}

int CheckCDTextCharacters(const std::vector<CDTextTrackInfo>& trackInfos, bool doubleByte, ILogger& log)
{
    for (size_t element = 0; element < trackInfos.size(); ++element) {
        for (uint8_t type = kCDTextFirstTextType; type <= kCDTextLastTextType; ++type) {
            const KString& text = trackInfos[element].FieldOf(type);
            if (FitsLatin1(text))
                continue;
            const KString owner =
                    element == 0 ? KString("the disc") : KString::FromFormat("track %02d", static_cast<int>(element));
            // With doubleByte the first unfit text ends the check; without it the loop goes on, so
            // each such text gets its own warning and the result is still 0.
            if (doubleByte) {
                log.LogFormat(LogLevel::Error,
                              "The CD-Text %s \"%s\" of %s holds characters outside ISO-8859-1, and double-byte "
                              "CD-Text is not supported: the disc is not written",
                              FieldName(type), text.GetAnsi(), owner.GetAnsi());
                return Result::NotSupported;
            }
            log.LogFormat(LogLevel::Warning,
                          "The CD-Text %s \"%s\" of %s holds characters outside ISO-8859-1: each is written as '?'",
                          FieldName(type), text.GetAnsi(), owner.GetAnsi());
        }
    }
    return 0;
}
