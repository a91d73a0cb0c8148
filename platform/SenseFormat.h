// Sense data as the recorder operations return it: always the fixed format of
// SPC-4 4.5.3 (response code 70h current, 71h deferred). Drives and host
// adapters may return the descriptor format of SPC-4 4.5.2 (72h/73h); this
// turns it into the fixed form the command layer reads (key in byte 2, ASC
// and ASCQ in bytes 12-13, sense-key specific bytes 15-17).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

// Length of the fixed-format sense this conversion produces (additional
// sense length 10).
constexpr size_t kFixedSenseLength = 18;

// Copies or converts the length bytes of raw sense into fixed (fixedSize
// bytes, zeroed first) and returns the number of valid bytes written: a
// fixed-format reply is copied as it is (cut to fixedSize), a
// descriptor-format reply becomes kFixedSenseLength bytes, anything else
// (empty, or an unknown response code) gives 0.
size_t ToFixedSense(const uint8_t* raw, size_t length, uint8_t* fixed, size_t fixedSize);

}  // namespace Platform
