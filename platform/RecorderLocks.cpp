/*
 * Keeps one process-wide set of the recorder nodes in use, which every call reads or changes under
 * the same mutex.
 */
#include "platform/RecorderLocks.h"

#include <mutex>
#include <set>

namespace Platform {

namespace {

struct LockTable {
    std::mutex mutex;
    std::set<std::string> held;
};

LockTable& Table()
{
    // Never destroyed: a job may use it while the process exits.
    static LockTable* table = new LockTable;
    return *table;
}

}  // namespace

bool RecorderLocks::TryTake(const std::string& node)
{
    LockTable& t = Table();
    std::lock_guard<std::mutex> guard(t.mutex);
    // second is false when node was already in the set, so test and take are one step.
    return t.held.insert(node).second;
}

// No holder is recorded, so call this only after a successful TryTake.
void RecorderLocks::Release(const std::string& node)
{
    LockTable& t = Table();
    std::lock_guard<std::mutex> guard(t.mutex);
    t.held.erase(node);
}

bool RecorderLocks::IsHeld(const std::string& node)
{
    LockTable& t = Table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return t.held.count(node) != 0;
}

}  // namespace Platform
