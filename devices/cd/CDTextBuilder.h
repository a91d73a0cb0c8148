// CDTextBuilder: the CD-Text packs of block 0 for a disc: text packs of the
// types 0x80-0x85 and three size-information packs (0x8F), each with its CRC.
//
// Text is single-byte ISO-8859-1 (character code 00h): each UTF-16 unit below
// 256 is one byte, any other unit '?'. CD-Text has no character code for
// UTF-16, so a request for double-byte text is met with single-byte text when
// every character fits ISO-8859-1 and refused otherwise.
// CheckCDTextCharacters tells both before a disc is written.
#pragma once

#include <array>
#include <vector>

#include "devices/cd/CDTextPack.h"
#include "devices/cd/CDTextTrackInfo.h"

class ILogger;

class CDTextBuilder {
public:
    // A block holds at most this many packs, size information included.
    static constexpr int kMaxPacks = 255;
    // Element 0 is the disc; tracks are numbered 1-99.
    static constexpr int kMaxElements = 100;

    // Builds every pack at once; the caller's records are not changed. Throws
    // KException Result::GeneralError (4) when the vector is empty or has more
    // than kMaxElements elements and when the packs would exceed kMaxPacks;
    // Result::NotSupported (143) when double-byte text is asked for
    // characters outside ISO-8859-1.
    CDTextBuilder(const std::vector<CDTextTrackInfo>& trackInfos, bool doubleByte);

    const std::vector<CDTextPack>& GetPacks() const { return packs_; }
    int GetPackCount(uint8_t packType) const;  // 0x80-0x8F

private:
    void AddTextPacks(uint8_t packType, const std::vector<CDTextTrackInfo>& infos);
    void StartPack(uint8_t packType, int element, int characterPosition);
    void FinishPack();
    void AddSizeInformation(int elementCount);

    std::vector<CDTextPack> packs_;
    std::array<int, 16> counts_{};  // packs per type 0x80-0x8F
    uint8_t sequence_ = 0;
    CDTextPack current_{};
    int fill_ = 0;  // text bytes used in current_
};

// Checks the texts of a disc's CD-Text (element 0 the disc, element i track
// i) before they are written. A text with a character outside ISO-8859-1 is
// refused when double-byte text is asked for: Result::NotSupported (143),
// with an error in log that names the text, its field and its element;
// else its characters are written as '?', with such a warning in log for
// each text. 0 otherwise.
int CheckCDTextCharacters(const std::vector<CDTextTrackInfo>& trackInfos, bool doubleByte, ILogger& log);
