// VDImageDevice: a read-only drive over an existing image file, holding the
// finished disc the image describes. The format reader is chosen by the
// path's extension (iso, nrg, cdi, gi, pdi, mdf, img, dmg, bin, b5i, b6i,
// and cue for a cue sheet named itself, whose FILE lines name the data
// files); it describes the image as sessions and tracks, and the drive answers disc
// and track information, the table of contents, the capacity, index
// positions and sector reads from that description.
//
// The description is read once per image and kept (ImageLayoutCache) while
// the image and its side files stay the same.
//
// Nothing is ever written to the image: writing, blanking and formatting fail
// with 20h/00h. Reads fail with 21h/00h for an address no track holds (and
// past the end of the disc), 11h/00h when the file cannot give the bytes,
// 24h/00h for a buffer too small.
#pragma once

#include "devices/image/ImageDeviceBase.h"
#include "devices/image/ImageFiles.h"
#include "devices/media/MediaRecords.h"

#include <memory>
#include <string>
#include <vector>

namespace DrvLib {

class VDImageDevice : public ImageDeviceBase {
public:
    // Throws KException Result::FileNotOpened (16) when the image cannot be
    // opened or its size cannot be read, Result::InvalidFileFormat (15) when
    // no reader fits or the image does not hold what its description says, and
    // the cue parser's codes for a bad cue sheet.
    VDImageDevice(const KString& path, bool freshImage, CallBacks* sink = nullptr);
    // Over files already open (in memory for fuzzing); the extension chooses
    // the reader.
    VDImageDevice(std::unique_ptr<ImageFiles> files, const std::string& extension, CallBacks* sink = nullptr);

    MediumType GetMediumType() override;
    bool ReadDiscInformation(uint8_t* info) override;
    bool ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t addressType) override;
    // Format 0 (tracks, with the lead-out) and format 1 (sessions).
    bool ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t trackOrSession, bool msf, uint8_t control) override;
    bool ReadCapacity(uint32_t* lastLba, uint32_t* blockLength) override;
    bool Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override;
    // flags 10h: the user data of each sector (its size less the bytes before
    // and after); 40h is refused (05h/24h/00h); any other flags: whole
    // 2352-byte sectors, composed (sync, header, EDC and ECC) for tracks that
    // do not store them.
    // Sub-channel selection 1 (raw P-W) adds the 96 sub-channel bytes behind
    // each sector, for tracks whose file holds them (CD+G); other tracks
    // refuse it (05h/24h/00h). Other selections add nothing.
    bool ReadCD(uint32_t lba, uint32_t count, uint8_t flags, uint8_t subChannel, CommandBuffer* buffer) override;
    bool Write10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override;
    bool WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
    bool Blank(uint8_t blankingType) override;
    // An image read as a disc is only read: a job has nothing to take.
    int PrepareExclusiveUse() override { return 0; }
    bool ReadDVDStructure(uint8_t mediaType, uint8_t layer, uint8_t format, CommandBuffer* buffer) override;

    // Index positions of a track (from 1): element n is where index n starts
    // (element 0 the pregap). 0, or Result::NotAllowed (1) for a track number
    // that is 0 or above the track count, or Result::BadParameter (2) when the
    // track has none.
    virtual int GetIndexPositions(uint32_t track, std::vector<int32_t>& positions);
    // 0 with the number of index positions, or Result::NotAllowed (1) for a
    // bad track number.
    virtual int GetIndexCount(uint32_t track, int& count);

    const DiscLayout& GetLayout() const { return layout_; }

private:
    void Load(const std::string& extension);
    // One file sector of the largest size the tracks use, at least 2352 bytes.
    void SizeSectorBuffer();
    static bool ReopenDataFiles(DiskImageFiles& disk, const std::vector<std::string>& dataFiles);
    // The track holding lba, or null.
    const TrackLayout* FindTrack(int64_t lba) const;
    // Reads the file sector of lba (sector size bytes) into to.
    bool ReadFileSector(const TrackLayout& track, int64_t lba, uint8_t* to);
    // The 2352-byte sector of lba, composed when the file does not hold it raw.
    void ComposeRaw(const TrackLayout& track, int64_t lba, const uint8_t* fileSector, uint8_t* raw) const;

    std::unique_ptr<ImageFiles> files_;
    DiscLayout layout_;
    std::vector<uint8_t> sector_;  // one file sector
};

}  // namespace DrvLib
