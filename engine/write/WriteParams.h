// WriteParams: the write options that a project's task builder fills and
// hands to a write task's factory, which copies them.
#pragma once

#include <cstdint>

namespace Projects {

struct WriteParams {
    static constexpr std::int32_t kNextWritableAddress = -1;
    static constexpr std::uint32_t kNoLbaLimit = 0xFFFFFFFFu;

    // Write with the recorder's test-write (simulation) bit: the drive runs
    // the whole write with real data but records nothing. Refused with
    // Result::NotSupported (143) where the medium or recorder has no test
    // writing.
    bool testWrite = false;
    // Close the disc so that no further session can be added; multisession
    // is its negation.
    bool finalize = false;
    // Ask for the recorder's buffer-underrun protection.
    bool underrunProtection = false;
    // Run optimum power calibration before writing (not for a test write).
    bool performOPC = false;
    // KB/s; the task's preparation stores the speed the recorder reports back.
    std::uint32_t writeSpeed = 0;
    // First LBA to write; kNextWritableAddress asks the recorder.
    std::int32_t startAddress = kNextWritableAddress;
    // Set for the last write task of a job: close the medium where its kind
    // needs it and end by putting the recorder back to neutral settings.
    bool closeAndRestore = true;
    // No packet may end beyond this address.
    std::uint32_t lbaLimit = kNoLbaLimit;
};

}  // namespace Projects
