// Shared by the image-file drive's fuzz harnesses: opens a drive over files
// held in memory and reads what it describes, at the edges of every track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/image/VDImageDevice.h"
#include "foundation/KException.h"

namespace imagefuzz {

inline void ExerciseDrive(DrvLib::VDImageDevice& d)
{
    uint8_t record[64];
    d.ReadDiscInformation(record);
    std::vector<uint8_t> buffer(4 * 2448);
    DrvLib::CommandBuffer b(buffer.data(), static_cast<uint32_t>(buffer.size()));
    for (uint8_t format : {0, 1, 2})
        for (bool msf : {false, true})
            d.ReadTOC(format, &b, 0, msf, 0);
    uint32_t last = 0, block = 0;
    d.ReadCapacity(&last, &block);
    const DrvLib::DiscLayout& layout = d.GetLayout();
    for (size_t i = 0; i < layout.tracks.size(); ++i) {
        const DrvLib::TrackLayout& t = layout.tracks[i];
        d.ReadTrackInformation(static_cast<uint32_t>(i + 1), record, 1);
        std::vector<int32_t> positions;
        d.GetIndexPositions(static_cast<uint32_t>(i + 1), positions);
        for (int64_t at :
             {int64_t{t.startSector} - t.heldPregap, int64_t{t.startSector}, int64_t{t.startSector} + t.size - 1}) {
            DrvLib::CommandBuffer two(buffer.data(), 2 * 2048);
            d.Read10(static_cast<uint32_t>(at), 2, &two);
            d.ReadCD(static_cast<uint32_t>(at), 2, 0xF8, 0, &b);
            d.ReadCD(static_cast<uint32_t>(at), 2, 0x10, 0, &b);
        }
    }
}

// A drive over the image (and, when given, one side file); nothing when the
// files describe no disc.
inline void OpenAndExercise(const std::string& extension, std::vector<uint8_t> image, const char* side = nullptr,
                            std::vector<uint8_t> sideBytes = {})
{
    auto files = std::make_unique<DrvLib::MemoryImageFiles>("/fuzz/disc." + extension, std::move(image));
    if (side != nullptr)
        files->AddSide(side, std::move(sideBytes));
    try {
        DrvLib::VDImageDevice d(std::move(files), extension);
        ExerciseDrive(d);
    } catch (const KException&) {
    }
}

}  // namespace imagefuzz
