// SectorTransfer: the commands that move sectors: READ (10/12), READ CD
// (MMC-6 6.19) with sub-channel, and WRITE (10/12) in every write type of the
// Write Parameters page (packet/track at once, session at once, raw).
#pragma once

#include "testing/DiscAtOnceWriter.h"
#include "testing/EmulatedMedium.h"
#include "testing/ModePages.h"
#include "testing/ScsiReply.h"

#include <cstdint>
#include <vector>

namespace Testing {

class SectorTransfer {
public:
    // READ (10/12): 2048-byte user data into out; *moved receives the bytes filled.
    static MmcResult Read(const EmulatedMedium& medium, int32_t lba, uint32_t count, uint8_t* out, size_t length,
                          size_t* moved);
    // READ CD: sectorType (CDB byte 1 bits 2-4), fields (byte 9), subChannel (byte 10 bits 0-2).
    static MmcResult ReadCd(const EmulatedMedium& medium, int32_t lba, uint32_t count, uint8_t sectorType,
                            uint8_t fields, uint8_t subChannel, std::vector<uint8_t>& out);
    // Bytes READ CD returns for one sector of the medium at lba with these selections.
    static size_t ReadCdSectorSize(const EmulatedMedium& medium, int32_t lba, uint8_t fields, uint8_t subChannel);

    // The 96 raw P-W bytes of a CD sector: stored ones, or P and Q made from the layout.
    static void GetRawSubchannel(const EmulatedMedium& medium, int32_t lba, uint8_t* raw96);

    // WRITE (10/12).
    MmcResult Write(EmulatedMedium& medium, const ModePages& pages, int32_t lba, uint32_t count, const uint8_t* data,
                    size_t length);
    // SYNCHRONIZE CACHE: ends a session-at-once or raw session.
    MmcResult Flush(EmulatedMedium& medium, const ModePages& pages);
    MmcResult SendCueSheet(EmulatedMedium& medium, const ModePages& pages, const uint8_t* data, size_t length);

    // Forgets a pending session and test-write position (medium change, close).
    void Reset();

private:
    MmcResult WriteTrackAtOnce(EmulatedMedium& medium, const ModePages& pages, int32_t lba, uint32_t count,
                               const uint8_t* data, size_t length);
    // A test write records nothing; it must still go on where the previous
    // one ended (at first: the open track's next writable address).
    MmcResult TestWrite(const EmulatedMedium& medium, int32_t lba, uint32_t count);

    DiscAtOnceWriter discAtOnce_;
    int32_t testWriteNext_ = INT32_MIN;
};

}  // namespace Testing
