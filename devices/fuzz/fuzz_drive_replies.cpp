// Feeds drive replies to the command layer's parsers: every command the
// queries send is answered from the input (DriveQueries.h: sense, or a reply
// of any length up to 65,535 bytes), and every query of medium,
// capabilities, write modes, identity, speeds, readiness, mode pages and
// whole-length reads runs over them. The queries must end and never read
// past what the drive sent.
//
// Seeds (testdata/fuzz/fuzz_drive_replies/): the replies of the emulated
// recorder to these queries for every medium, recorded by
// record_drive_replies (testdata/fuzz/make_seeds.sh).
#include "devices/mmc/ExactLengthRead.h"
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
    fuzzreplies::AskDrive(device);
    return 0;
}
