// RecorderBackends: the process-wide list of recorder backends.
#include "platform/RecorderBackend.h"

#include <algorithm>
#include <mutex>

namespace Platform {

namespace {

// The mutex guards the vector alone; Enumerate, Owns and Open of a backend run without it held.
struct BackendList {
    std::mutex lock;
    std::vector<std::shared_ptr<RecorderBackend>> backends;
};

BackendList& List()
{
    // Never destroyed: a job may use it while the process exits.
    static BackendList* list = new BackendList;
    return *list;
}

}  // namespace

// A null backend is ignored, and so is one already listed. Duplicates are told by pointer, and a
// repeated Add keeps the first position, so the order of enumeration does not shift.
void RecorderBackends::Add(std::shared_ptr<RecorderBackend> backend)
{
    if (!backend)
        return;
    BackendList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    if (std::find(list.backends.begin(), list.backends.end(), backend) == list.backends.end())
        list.backends.push_back(std::move(backend));
}

void RecorderBackends::Remove(const std::shared_ptr<RecorderBackend>& backend)
{
    BackendList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    list.backends.erase(std::remove(list.backends.begin(), list.backends.end(), backend), list.backends.end());
}

// Returns a copy made under the lock. Its shared pointers keep each backend alive while a caller
// walks the copy, even if Remove drops one meanwhile.
std::vector<std::shared_ptr<RecorderBackend>> RecorderBackends::GetAll()
{
    BackendList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    return list.backends;
}

std::vector<RecorderDescriptor> RecorderBackends::EnumerateAll()
{
    // Enumerate outside the lock: a backend may take its time (sysfs, INQUIRY).
    std::vector<RecorderDescriptor> all;
    for (const auto& backend : GetAll()) {
        std::vector<RecorderDescriptor> found = backend->Enumerate();
        all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return all;
}

std::shared_ptr<RecorderBackend> RecorderBackends::FindOwner(const KString& node)
{
    // Where two backends claim the same node, the one registered first wins.
    for (const auto& backend : GetAll()) {
        if (backend->Owns(node))
            return backend;
    }
    return nullptr;
}

std::unique_ptr<RecorderLink> RecorderBackends::Open(const KString& node, int* osError)
{
    // Cleared before the owner is looked up, so a node nobody owns gives null with 0 here, not a
    // stale error.
    if (osError)
        *osError = 0;
    std::shared_ptr<RecorderBackend> owner = FindOwner(node);
    if (!owner)
        return nullptr;
    return owner->Open(node, osError);
}

}  // namespace Platform
