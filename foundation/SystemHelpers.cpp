/*
 * Wraps system calls for sleeping, deadlines, page size, aligned memory and error texts. Sleeps
 * and deadlines both use the monotonic clock, so setting the wall clock does not shift them.
 */
#include "foundation/SystemHelpers.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <unistd.h>

void SleepMicroseconds(unsigned us) { SleepMilliseconds(us / 1000); }

void SleepMilliseconds(unsigned ms)
{
    if (ms == 0)
        return;
    struct timespec rest;
    rest.tv_sec = ms / 1000;
    rest.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // A signal ends the sleep early with the remaining time written to rest, so the loop sleeps
    // only what is left.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &rest, &rest) == EINTR) {}
}

timespec MonotonicDeadline(int ms)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // tv_nsec must stay below one second: 900000000 plus 200 ms is 1100000000, which becomes one
    // more second and 100000000.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

int GetPageSize()
{
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<int>(size) : 4096;
}

void* AlignedAlloc(std::size_t size, std::size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    // posix_memalign refuses alignments smaller than a pointer.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* block = nullptr;
    // A size of 0 asks for 1 byte, so a null result means failure.
    if (posix_memalign(&block, alignment, size == 0 ? 1 : size) != 0)
        return nullptr;
    return block;
}

void AlignedFree(void* block) { std::free(block); }

std::string ErrorText(int error)
{
    // Made once and never freed: texts may be asked until the process ends.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    // If the C locale could not be made, the text falls back to the bare number.
    if (cLocale != locale_t{})
        return strerror_l(error, cLocale);
    char text[32];
    std::snprintf(text, sizeof text, "error %d", error);
    return text;
}
