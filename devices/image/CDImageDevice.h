// CDImageDevice: a recorder that stands for a CD-RW and writes a plain image
// of the sectors it receives, in the order received: the image of a data CD.
// Sectors with negative addresses (a pregap in front of track 1) are
// dropped, so the image begins with the first sector of the disc's data.
//
// Raw writing (whole 2352-byte frames with 96 bytes of sub-channel each) has
// no place in a plain image of user data: its write parameters are refused.
//
// It keeps the layout of the tracks written so far and answers the disc and
// track information from it: an empty disc before the first write, a
// complete disc afterwards. The empty disc of a data image has no capacity
// of its own; that of a CD written by cue sheet or track at once
// (HoldCDProgram) holds what a CD's times address.
#pragma once

#include "devices/image/ImageDeviceBase.h"
#include "devices/image/ImageDiscRecords.h"
#include "devices/media/MediaRecords.h"

namespace DrvLib {

class CDImageDevice : public ImageDeviceBase {
public:
    using ImageDeviceBase::ImageDeviceBase;

    MediumType GetMediumType() override;
    bool ReadDiscInformation(uint8_t* info) override;
    // Track 1 up to the last track written, 255 the invisible track after
    // them, and with address type 2 a session number (its first track);
    // anything else fails with 24h/00h.
    bool ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t addressType) override;
    // Appends the sectors to the image (negative addresses dropped); a new
    // track begins with the first sector after a closed one.
    bool WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
    // Closes the open track: its size becomes what was written since its start.
    bool FlushCache(uint32_t timeoutMs, bool immediate) override;
    // The blank disc's capacity where it is known (HoldCDProgram), else
    // ImageDeviceBase's answer of no capacity of its own.
    bool GetFormatCapacity(uint32_t* capacity, uint32_t* blockLength, uint8_t* descriptorType) override;
    // Raw writing (write type 3: whole frames with their sub-channel) fills
    // no plain image: refused with 26h/00h (invalid field in parameter list)
    // by a recorder that does not take it.
    bool SetWriteParams(const uint8_t* page) override;

    const DiscLayout& GetLayout() const { return layout_; }
    // The blank disc is a CD for a program written by cue sheet or track at
    // once, which its times address: kLargestCDProgram sectors, its lead-out
    // at 89:59:74 at the latest, as its format capacity and its disc and
    // track information tell.
    void HoldCDProgram();

protected:
    // Whether the recorder stores raw writing (a BIN with its cue sheet does).
    virtual bool TakesRawWriting() const { return false; }
    // The plain append of WriteSectors.
    bool AppendSectors(int32_t lba, uint16_t count, const CommandBuffer& data);
    // Writes bytes holding sectors at the end of the image; false (03h/0Ch/00h)
    // when the file could not be written.
    bool AppendBytes(const uint8_t* bytes, uint64_t size, uint32_t sectors);
    // Appends a track record to the last session (the first one made on demand).
    void AddTrack(int32_t start, int32_t size);
    // Opens a track at start unless one is open.
    void OpenTrack(int32_t start);
    uint32_t SectorsWritten() const { return written_; }
    DiscLayout& Layout() { return layout_; }

private:
    bool trackOpen_ = false;
    uint32_t written_ = 0;     // sectors appended to the image
    uint64_t imageBytes_ = 0;  // bytes appended to the image
    DiscLayout layout_;
    uint32_t blankCapacity_ = kNoBlankCapacity;  // the sectors the blank disc holds
};

}  // namespace DrvLib
