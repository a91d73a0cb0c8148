// KBarrier: a count-down barrier for a fixed party size, reusable round after
// round.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "foundation/NonCopyableMix.h"

class KBarrier : public NonCopyableMix {
public:
    explicit KBarrier(int count);  // a count below 1 is taken as 1
    ~KBarrier();

    // Blocks until count callers have arrived in the current round; the last
    // one starts the next round and releases the others. Always 0.
    int Wait();

private:
    int count_;
    int remaining_;
    std::uint64_t round_ = 0;  // tells the rounds apart against spurious wake-ups
    pthread_mutex_t mutex_;
    pthread_cond_t condition_;
};
