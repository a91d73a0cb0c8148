// Small wrappers of system services: sleeping, the memory page size and
// aligned heap blocks.
#pragma once

#include <cstddef>

// Sleeps us / 1000 milliseconds: less than 1000 microseconds does not sleep.
void SleepMicroseconds(unsigned us);
void SleepMilliseconds(unsigned ms);

// The memory page size of the system.
int GetPageSize();

// A heap block of size bytes aligned to alignment (a power of two; smaller
// alignments than a pointer are raised to it); null when it cannot be had.
// Freed with AlignedFree, which accepts null.
void* AlignedAlloc(std::size_t size, std::size_t alignment);
void AlignedFree(void* block);
