// Small wrappers of system services: sleeping, deadlines of timed waits, the
// memory page size, aligned heap blocks and the texts of error numbers.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

// Sleeps us / 1000 milliseconds: less than 1000 microseconds does not sleep.
void SleepMicroseconds(unsigned us);
void SleepMilliseconds(unsigned ms);

// The time of the monotonic clock ms milliseconds from now: the deadline of a
// timed wait on a condition that uses CLOCK_MONOTONIC.
timespec MonotonicDeadline(int ms);

// The memory page size of the system.
int GetPageSize();

// A heap block of size bytes aligned to alignment (a power of two; smaller
// alignments than a pointer are raised to it); null when it cannot be had.
// Freed with AlignedFree, which accepts null.
void* AlignedAlloc(std::size_t size, std::size_t alignment);
void AlignedFree(void* block);

// The system's text of an error number (errno) as the C locale gives it,
// whatever locale the host set: "No space left on device" for ENOSPC, "File
// too large" for EFBIG.
std::string ErrorText(int error);
