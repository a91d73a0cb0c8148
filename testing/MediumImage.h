// MediumImage: moves media between the emulated recorder and image files,
// so that outside tools can check what was written and reading paths can be
// tested with a known disc.
//  - ISO: the 2048-byte user data of every sector from LBA 0 to the end of
//    the recorded data (unrecorded sectors as zeros).
//  - BIN/CUE: CD only; 2352-byte raw sectors from LBA 0 to the last lead-out,
//    with a cue sheet naming the tracks (MODE1/2352, MODE2/2352, AUDIO).
// Loading gives a closed medium that reads the file on demand.
#pragma once

#include "testing/EmulatedMedium.h"

#include <memory>
#include <string>

namespace Testing {

class MediumImage {
public:
    static bool ExportIso(const EmulatedMedium& medium, const std::string& path, std::string* error = nullptr);
    // Sectors first..end-1 as 2448-byte records: 2352 bytes of main channel
    // and the 96 raw P-W sub-channel bytes (the form testing/tools/
    // check_raw_cd.py reads).
    static bool ExportRaw(const EmulatedMedium& medium, int32_t first, int32_t end, const std::string& path,
                          std::string* error = nullptr);
    static bool ExportBinCue(const EmulatedMedium& medium, const std::string& binPath, const std::string& cuePath,
                             std::string* error = nullptr);

    // kind: a CD, DVD or BD kind; the image becomes one closed data track.
    static std::unique_ptr<EmulatedMedium> LoadIso(const std::string& path, MediumKind kind,
                                                   std::string* error = nullptr);
    // One BINARY file of 2352-byte sectors; kind must be a CD kind.
    static std::unique_ptr<EmulatedMedium> LoadBinCue(const std::string& cuePath, MediumKind kind,
                                                      std::string* error = nullptr);
};

}  // namespace Testing
