// The naming pass of the ISO 9660 builder: gives every node below a root its
// ISO 9660 identifier, with Joliet its Joliet name and with Rock Ridge its
// Rock Ridge entries, each unique within its directory.
#pragma once

#include <cstdint>

#include "filesystems/iso9660/ISODates.h"
#include "filesystems/iso9660/ISOLevelChecker.h"
#include "filesystems/tree/FSObject.h"

namespace FileSys::ISOLib {

struct ISONamingSettings {
    const IISOLevelChecker* checker = nullptr;
    bool keepCase = false;    // made ISO names keep a-z (lower-case option, Romeo)
    bool addVersion = false;  // ";1" behind every ISO file name
    bool relaxedDepth = false;
    bool joliet = false;
    bool longJoliet = false;  // Joliet names of 103 instead of 64 characters
    bool rockRidge = false;
    std::uint8_t xaLength = 0;  // CD-XA bytes in every record's system use
    DateBase dates;             // time base of the Rock Ridge stamps
};

// Longest ISO 9660 identifier (bytes, version included) that leaves a record
// within 255 bytes (ECMA-119 9.1.1) with its pad byte, the CD-XA bytes and,
// with Rock Ridge, a CE entry.
int MaxISOIdentifierBytes(const ISONamingSettings& settings);

// Names the children of root (depth 1) and everything below them. Throws
// KException Result::FileTooBig (172) for a file the level does not allow and
// Result::NestingTooDeep (171) for a directory nested too deep; each with a
// message naming the node and the cause.
void AssignNames(Directory* root, const ISONamingSettings& settings);

}  // namespace FileSys::ISOLib
