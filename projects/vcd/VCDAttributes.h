// The attributes a Video CD or Super Video CD project keeps on its file nodes.
//
// VCDAttributes: on every play item (an MPEG track file or a segment play
// item) and on every control file: the CD-XA sub-header its sectors carry, the
// play time and PAL flag that the analysis found, its entry points, and the
// playback control the host attached (key targets, time-out target, wait
// time). Play items are named by number: 0..T-1 the MPEG tracks in the order
// of the track directory (0 is AVSEQ01), 1000 + k the segment play item k
// of the segment directory. A target of kNoTarget (0xFFFF) means none.
//
// VCDAVFlags: on an analysed MPEG file, one bit per 2324-byte pack of the
// file, set for a pack that carries video and clear for one that carries
// audio. Packs past the end of the vector count as video.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "devices/cd/MSF.h"
#include "filesystems/tree/FSObject.h"
#include "filesystems/tree/IAttribute.h"

namespace Projects {

class VCDAttributes : public FileSys::IAttribute {
public:
    static constexpr std::int32_t kNoTarget = 0xFFFF;
    static constexpr std::uint8_t kWaitForever = 0xFF;

    VCDAttributes* Clone() const override { return new VCDAttributes(*this); }

    // File number, channel, submode and coding information, written twice
    // (CD-ROM XA sub-header).
    void SetSubheader(std::uint8_t file, std::uint8_t channel, std::uint8_t submode, std::uint8_t coding);

    std::uint8_t subheader[8] = {};
    std::uint16_t playMinutes = 0;
    std::uint16_t playSeconds = 0;
    std::uint16_t playFrames = 0;
    std::uint8_t pal = 0;          // 1 when the frame rate is 25 per second
    std::uint8_t mpeg = 0;         // 1 on an analysed MPEG file
    std::uint8_t endOfFile = 0;    // the file's last sector carries the end-of-file submode bit
    std::uint8_t endOfRecord = 0;  // ... and the end-of-record bit
    // Packs (counted from 0 at the file's first pack) where presentation
    // times at least half a second apart begin.
    std::vector<MSF> entryPoints;
    // Keys 1..99 and the item number each selects.
    std::map<std::int32_t, std::int32_t> selections;
    std::int32_t defaultTarget = kNoTarget;   // key 101
    std::int32_t returnTarget = kNoTarget;    // key 102
    std::int32_t previousTarget = kNoTarget;  // key 103
    std::int32_t nextTarget = kNoTarget;      // key 104
    std::int32_t timeOutTarget = kNoTarget;
    std::uint8_t waitTime = kWaitForever;  // EncodePsdWaitTime
};

// The node's VCDAttributes, a new empty one attached when it has none.
VCDAttributes* GetOrCreateVCDAttributes(FileSys::FSObject* node);
// The node's VCDAttributes or null.
VCDAttributes* FindVCDAttributes(const FileSys::FSObject* node);

// The wait-time byte of a selection list (White Book PSD): 0xFFFF seconds
// waits for ever (0xFF); 0..60 seconds as they are; 61..2000 in steps of ten
// seconds from 60 ((s - 60) / 10 + 60, 2000 gives 254); anything else 0xFE.
std::uint8_t EncodePsdWaitTime(int seconds);

class VCDAVFlags : public FileSys::IAttribute {
public:
    // The key of the attribute in a node's map ("VCDAVFlags").
    static const FileSys::AttributeKey& Key();

    VCDAVFlags* Clone() const override { return new VCDAVFlags(*this); }

    // Sets pack's bit, growing the vector to pack + 1 bits first (new bits set).
    void Set(std::size_t pack, bool video);
    // True for a video pack and for a pack past the end.
    bool IsVideo(std::size_t pack) const { return pack >= bits_.size() || bits_[pack]; }
    std::size_t GetCount() const { return bits_.size(); }

private:
    std::vector<bool> bits_;
};

}  // namespace Projects
