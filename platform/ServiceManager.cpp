/*
 * Runs a fixed table of in-process services, each with a start routine and a running flag. A
 * caller opens a manager handle, uses it to open a service handle, and passes that to
 * StartService; each step checks the access bits stored in the handle before it. The table is
 * filled in the constructor, and the flags change under the mutex.
 */
#include "platform/ServiceManager.h"

#include "platform/FilterDriver.h"

namespace Platform {

ServiceManager::ServiceManager(std::vector<Service> services)
{
    for (Service& s : services)
        entries_.push_back({std::move(s), false});
}

ServiceManager& ServiceManager::System()
{
    // Never destroyed: a job may use it while the process exits.
    static ServiceManager* manager =
            new ServiceManager({{KString(FilterDriver::kServiceName), [] { FilterDriver::System().Start(); }}});
    return *manager;
}

// The returned pointer stays valid because entries_ never grows after construction, but its
// running flag may be read or set only under mutex_.
ServiceManager::Entry* ServiceManager::Find(const KString& name)
{
    for (Entry& e : entries_) {
        if (e.service.name == name)
            return &e;
    }
    return nullptr;
}

std::unique_ptr<ServiceManager::ManagerHandle> ServiceManager::OpenManager(uint32_t access)
{
    auto handle = std::make_unique<ManagerHandle>();
    handle->access = access;
    return handle;
}

std::unique_ptr<ServiceManager::ServiceHandle> ServiceManager::OpenService(const ManagerHandle& manager,
                                                                           const KString& name, uint32_t access)
{
    if (!(manager.access & kManagerConnect))
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Find(name))
        return nullptr;
    auto handle = std::make_unique<ServiceHandle>();
    handle->name = name;
    handle->access = access;
    return handle;
}

int ServiceManager::StartService(const ServiceHandle& service)
{
    if (!(service.access & kServiceStart))
        return kAccessDenied;
    std::function<void()> start;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry* e = Find(service.name);
        if (!e)
            return kServiceDoesNotExist;
        if (e->running)
            return kServiceAlreadyRunning;
        // Set before the routine runs, so of two concurrent calls just one starts it; the other
        // may get kServiceAlreadyRunning while the routine is still working.
        e->running = true;
        start = e->service.start;
    }
    // Called without mutex_, so a routine may use this manager without deadlock. An empty routine
    // is skipped, since calling it would throw.
    if (start)
        start();
    return kSuccess;
}

bool ServiceManager::IsRunning(const KString& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry* e = Find(name);
    return e != nullptr && e->running;
}

}  // namespace Platform
