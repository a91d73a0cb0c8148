#include "platform/FilterDriver.h"

#include "platform/DriveLetters.h"

namespace Platform {

FilterDriver& FilterDriver::System()
{
    // Never destroyed: a job may use it while the process exits.
    static FilterDriver* driver = new FilterDriver;
    return *driver;
}

void FilterDriver::Start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
}

bool FilterDriver::IsRunning()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void FilterDriver::SetReceiver(VolumePasswordReceiver* receiver)
{
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = receiver;
}

std::unique_ptr<FilterDriver::Volume> FilterDriver::OpenVolume(const KString& volume)
{
    if (DriveLetters::NodeOfVolume(volume).IsEmpty())
        return nullptr;
    auto open = std::make_unique<Volume>();
    open->name = volume;
    open->name.MakeUpper();
    return open;
}

bool FilterDriver::Dismount(Volume&) { return true; }

void FilterDriver::QueryRootAttributes(const KString&) {}

bool FilterDriver::DeviceControl(Volume& volume, uint32_t code, const uint8_t* input, size_t length)
{
    if (code != kSetPasswordCode || (length != 0 && input == nullptr))
        return false;
    // The receiver is called under the lock, so SetReceiver(nullptr) waits for
    // a request in flight before the reader may go away.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || receiver_ == nullptr)
        return false;
    if (length == 0)
        receiver_->ClearVolumePassword(volume.name);
    else
        receiver_->SetVolumePassword(volume.name, input, length);
    return true;
}

}  // namespace Platform
