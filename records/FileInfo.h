/* FileInfo: the file-information record of one file or folder of a project or
 * of a disc (GetFileEntry, ReadDirectory, CompareFilesForArrangement), 1378
 * bytes.
 *
 * Plain C (C99 and later) and C++. Packed, little-endian. Dates are 14-byte
 * records as in ISOInfoEx.
 */
#ifndef QLN_RECORD_FILE_INFO_H
#define QLN_RECORD_FILE_INFO_H

#include <stdint.h>

#include "RecordChecks.h"

#pragma pack(push, 1)
typedef struct FileInfo {
    char name[260];        /*   0: UTF-8, zero-terminated */
    char path[260];        /* 260: full path without the leading '\' ("dir\name") */
    char sourcePath[260];  /* 520: files: the local source path; folders: zero */
    uint32_t location;     /* 780: files: first sector; folders: the directory extent */
    uint64_t size;         /* 784: files: bytes; folders: the directory length */
    uint8_t modified[14];  /* 792: date record */
    uint32_t attributes;   /* 806: attribute word, 0x10 for folders */
    uint8_t created[14];   /* 810 */
    uint8_t accessed[14];  /* 824 */
    uint32_t userValue;    /* 838 */
    uint8_t reserved[536]; /* 842 */
} FileInfo;
#pragma pack(pop)

QLN_CHECK_SIZE(FileInfo, 1378);
QLN_CHECK_OFFSET(FileInfo, path, 260);
QLN_CHECK_OFFSET(FileInfo, sourcePath, 520);
QLN_CHECK_OFFSET(FileInfo, location, 780);
QLN_CHECK_OFFSET(FileInfo, size, 784);
QLN_CHECK_OFFSET(FileInfo, modified, 792);
QLN_CHECK_OFFSET(FileInfo, attributes, 806);
QLN_CHECK_OFFSET(FileInfo, created, 810);
QLN_CHECK_OFFSET(FileInfo, accessed, 824);
QLN_CHECK_OFFSET(FileInfo, userValue, 838);
QLN_CHECK_OFFSET(FileInfo, reserved, 842);

#endif /* QLN_RECORD_FILE_INFO_H */
