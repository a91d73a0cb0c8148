// Feeds drive replies to the media queries: every command they send is
// answered from the input (DriveQueries.h: sense, or a reply of any length up
// to 65,535 bytes), and the medium information, sessions, tracks, layout, TOC
// entries, volume ends, disc identifier and next writable address are asked
// over them. The queries must end and never read past what the drive sent.
//
// Seeds (testdata/fuzz/fuzz_media_queries/): the replies of the emulated
// recorder to these queries for every medium, blank and written, recorded by
// record_drive_replies (testdata/fuzz/make_seeds.sh).
#include "devices/media/DiscStructure.h"
#include "devices/media/FreedbDiscId.h"
#include "devices/media/MediaInfo.h"
#include "devices/media/VolumeEnd.h"
#include "devices/media/WriteParameters.h"
#include "testing/devices/RecordingDevice.h"

#include <cstddef>
#include <cstdint>

#include "devices/fuzz/DriveQueries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzreplies::ReplyInput input(data, size);
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("FUZZ", "DRIVE"), &log);
    device.respond = [&input](const qlntest::RecordedCommand&) { return input.Answer(); };
    fuzzreplies::AskMedia(device, &log);
    return 0;
}
