/*
 * Drops one reference to a driver and deletes it with the last.
 */
#include "devices/recorder/Driver.h"

namespace DrvLib {

int Driver::Release()
{
    // The fetched value decides, as another thread may change count_ right after.
    const int before = count_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        delete this;
        return 0;
    }
    return before - 1;
}

}  // namespace DrvLib
