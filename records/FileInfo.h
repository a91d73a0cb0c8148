// FileInfo: the file-information record of one tree node, exchanged with the
// host (the file-entry export and the file-arrangement callback). Packed,
// little-endian, 1378 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filesystems/tree/FSTimes.h"

#pragma pack(push, 1)
struct FileInfo {
    char name[260];          // the node's name, UTF-8, zero-terminated
    char path[260];          // the node's full path without its leading backslash ("dir\name")
    char sourcePath[260];    // files: the local source path; directories: zero
    std::uint32_t location;  // files: first sector; directories: DirectoryAllocAttr extent
    std::uint64_t size;      // files: bytes; directories: DirectoryAllocAttr length
    std::uint8_t modified[kDateRecordSize];
    std::uint32_t attributes;  // attribute word, 0x10 for directories
    std::uint8_t created[kDateRecordSize];
    std::uint8_t accessed[kDateRecordSize];
    std::uint32_t userValue;
    std::uint8_t reserved[536];
};
#pragma pack(pop)

static_assert(sizeof(FileInfo) == 1378);
static_assert(offsetof(FileInfo, path) == 260);
static_assert(offsetof(FileInfo, sourcePath) == 520);
static_assert(offsetof(FileInfo, location) == 780);
static_assert(offsetof(FileInfo, size) == 784);
static_assert(offsetof(FileInfo, modified) == 792);
static_assert(offsetof(FileInfo, attributes) == 806);
static_assert(offsetof(FileInfo, created) == 810);
static_assert(offsetof(FileInfo, accessed) == 824);
static_assert(offsetof(FileInfo, userValue) == 838);
static_assert(offsetof(FileInfo, reserved) == 842);
