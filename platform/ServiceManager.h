// ServiceManager: the stand-in for the system's service control manager.
// Services live in this process: starting one runs its start routine once;
// starting it again answers "already running". The only service is the
// disc-access filter "QlnFilter", whose start brings up FilterDriver::System().
//
// Handles are opened with the access they need and closed on destruction.
#pragma once

#include "foundation/KString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform {

class ServiceManager {
public:
    // Results of StartService (the system's error numbers).
    static constexpr int kSuccess = 0;
    static constexpr int kAccessDenied = 5;
    static constexpr int kServiceAlreadyRunning = 1056;
    static constexpr int kServiceDoesNotExist = 1060;

    // Access rights.
    static constexpr uint32_t kManagerConnect = 0x0001;  // SC_MANAGER_CONNECT
    static constexpr uint32_t kServiceStart = 0x0010;    // SERVICE_START

    struct ManagerHandle {
        uint32_t access = 0;
    };
    struct ServiceHandle {
        KString name;
        uint32_t access = 0;
    };

    // A manager with one service per entry: name and start routine.
    struct Service {
        KString name;
        std::function<void()> start;
    };
    explicit ServiceManager(std::vector<Service> services);
    virtual ~ServiceManager() = default;

    // The manager of this process, with "QlnFilter".
    static ServiceManager& System();

    // Null when the manager cannot be reached.
    virtual std::unique_ptr<ManagerHandle> OpenManager(uint32_t access);
    // Null when there is no such service.
    virtual std::unique_ptr<ServiceHandle> OpenService(const ManagerHandle& manager, const KString& name,
                                                       uint32_t access);
    // kSuccess, kServiceAlreadyRunning, kAccessDenied or kServiceDoesNotExist.
    virtual int StartService(const ServiceHandle& service);

    bool IsRunning(const KString& name);

private:
    struct Entry {
        Service service;
        bool running = false;
    };
    Entry* Find(const KString& name);  // under mutex_

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace Platform
