#include "foundation/HeldDescriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

HeldDescriptor::~HeldDescriptor() { Drop(); }

HeldDescriptor::HeldDescriptor(HeldDescriptor&& other) noexcept : descriptor_(other.Take()) {}

HeldDescriptor& HeldDescriptor::operator=(HeldDescriptor&& other) noexcept
{
    if (this != &other) {
        Drop();
        descriptor_ = other.Take();
    }
    return *this;
}

int HeldDescriptor::Close()
{
    // Not retried on EINTR: the descriptor is gone once close(2) returns,
    // and its number may already be another thread's.
    const int descriptor = descriptor_;
    return CloseWith([descriptor] { return ::close(descriptor); });
}

int HeldDescriptor::Take() { return std::exchange(descriptor_, -1); }

int HeldDescriptor::ErrorOfClose() { return errno != 0 ? errno : EIO; }

void HeldDescriptor::Drop()
{
    const int saved = errno;
    Close();
    errno = saved;
}
