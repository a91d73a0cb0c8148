// The BD-R image recorder's side file from outside: every input is loaded
// as the ".bdi" beside an image, then the recorder answers its records and
// reads and writes a few clusters, which must fail cleanly where the side
// file describes nothing sound. Each input is also read as the bound record
// a journal keeps (BDRWriteBound), for the state it would be, and as a
// journal's record (BDRJournal), and it lies beside the image as the image's
// journal too, which the recorder reads as it takes the image
// (BDRStoppedJobs).
//
// The harness's budget: its files lie in memory (/dev/shm where there is
// one), so that saving the side file with its sync costs no disc write, and
// each input takes well under a millisecond beyond its own length.
//
// Seeds (testdata/fuzz/fuzz_bdi_side_file): "formatted", the side file of a
// freshly formatted medium (one track of 100000 clusters, spare area of 100
// at 100001); "three_tracks", tracks of 10, 99989 and 1 clusters with two
// replacements; "many_tracks", 4095 tracks of one cluster and an open track
// to the end with 4095 replacements; "too_many_tracks", a count of 65536
// tracks (more than a track number holds); "journal", a journal's record
// naming two states and an image; all written with Python's
// struct.pack('<...I') in the layout of devices/image/BDRImageDevice.h.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "devices/image/BDRImageDevice.h"
#include "devices/image/BDRJournal.h"
#include "foundation/ByteOrder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string base = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/qln-fuzz-bdi-" + std::to_string(getpid());
    const std::string side = base + ".bdi";
    FILE* f = std::fopen(side.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // The image, as long as the sessions a sound side file records made it
    // (holes only), so that such a side file is taken.
    DrvLib::BDRDiscState state;
    state.Parse(data, size);
    DrvLib::BDRWriteBound bound;
    // For the state the record names, so that its ranges are read.
    if (bound.Add(data, size, size >= 12 ? LoadLE64(data + 4) : 0))
        (void)bound.Covers(static_cast<uint32_t>(size));
    DrvLib::BDRJournal journal;
    if (journal.Parse(data, size))
        (void)journal.Of(state.Identity(), state.Identity(), size % 2 == 0);
    const std::size_t slash = base.rfind('/') + 1;
    const std::string journalPath = base.substr(0, slash) + DrvLib::BDRJournal::NameOf(base.substr(slash) + ".img");
    if (FILE* kept = std::fopen(journalPath.c_str(), "wb")) {
        std::fwrite(data, 1, size, kept);
        std::fclose(kept);
    }
    if (FILE* image = std::fopen((base + ".img").c_str(), "wb"))
        std::fclose(image);
    (void)truncate((base + ".img").c_str(), static_cast<off_t>(state.RecordedEnd()));
    {
        DrvLib::BDRImageDevice d(KString((base + ".img").c_str()));
        uint8_t record[64];
        d.ReadDiscInformation(record);
        for (uint32_t track = 1; track <= d.GetTracks().size() && track <= 4; ++track)
            d.ReadTrackInformation(track, record, 1);
        std::vector<uint8_t> buffer(64 * 2048);
        DrvLib::CommandBuffer b(buffer.data(), static_cast<uint32_t>(buffer.size()));
        for (uint32_t lba : {0u, 16u, 3199968u})
            d.Read10(lba, 64, &b);
        d.Write10(0, 32, &b);
        d.ReserveTrack(3200, true);
    }
    std::remove(side.c_str());
    std::remove((base + ".img").c_str());
    std::remove(journalPath.c_str());
    return 0;
}
