/* AudioFileProperty: the properties and CD-Text of one audio track, or of
 * the disc (SetAudioFileProperty).
 *
 * Plain C (C99 and later) and C++. Packed, little-endian; 72 bytes with
 * 32-bit pointers, 108 with 64-bit ones. NULL texts count as empty.
 */
#ifndef QLN_RECORD_AUDIO_FILE_PROPERTY_H
#define QLN_RECORD_AUDIO_FILE_PROPERTY_H

#include <stdint.h>

#include "RecordChecks.h"

#pragma pack(push, 1)
typedef struct AudioFileProperty {
    const char* FileName;   /* the track in the project; "" or "\" the disc */
    const char* Title;      /* CD-Text 0x80 */
    const char* Performer;  /* 0x81 */
    const char* Songwriter; /* 0x82 */
    const char* Composer;   /* 0x83 */
    const char* Arranger;   /* 0x84 */
    const char* Message;    /* 0x85 */
    const char* ISRC;       /* track ISRC, or the disc's UPC/EAN */
    int32_t Pause;          /* 0 or more */
    const int32_t* Indexes; /* index offsets in sectors, or NULL */
    int32_t IndexCount;
    uint8_t PauseInSectors; /* nonzero: Pause in sectors, else seconds */
    uint8_t Reserved[27];
} AudioFileProperty;
#pragma pack(pop)

QLN_CHECK_SIZE(AudioFileProperty, QLN_POINTER_RECORD_SIZE(72, 9));
QLN_CHECK_OFFSET(AudioFileProperty, Pause, QLN_POINTER_RECORD_SIZE(32, 8));

#endif /* QLN_RECORD_AUDIO_FILE_PROPERTY_H */
