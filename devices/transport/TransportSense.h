// Sense data a transport writes itself when a command never completed at the
// drive (the system refused the request, the time-out ran out, the recorder
// could not be opened). The device's sense buffer is cleared before every
// command, so a failed command never shows an earlier command's sense.
//
// The synthetic sense is fixed format (SPC-4 4.5.3), sense key ABORTED
// COMMAND (Bh), and
//   08h/01h LOGICAL UNIT COMMUNICATION TIME-OUT  when the time-out ran out,
//   08h/00h LOGICAL UNIT COMMUNICATION FAILURE   for every other failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DrvLib {

constexpr uint8_t kSyntheticSenseKey = 0x0B;
constexpr uint8_t kSyntheticSenseAsc = 0x08;

// Writes the synthetic sense into sense (size bytes, at least 18).
void WriteTransportFailureSense(uint8_t* sense, size_t size, bool timedOut);

}  // namespace DrvLib
