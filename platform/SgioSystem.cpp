#include "platform/SgioSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/HeldDescriptor.h"

namespace Platform {

namespace {

class NativeSgioSystem : public SgioSystem {
public:
    int Open(const std::string& path, int flags) override
    {
        const auto open = [&] { return ::open(path.c_str(), flags | O_CLOEXEC); };
        if ((flags & O_EXCL) == 0) {
            const int fd = open();
            return fd < 0 ? -errno : fd;
        }
        // The exclusive claim lasts while any copy of the descriptor is
        // open: a child forked during the job must not keep it, from its
        // open to its close.
        HeldDescriptor claim(open);
        if (!claim.IsOpen())
            return -errno;
        const int fd = claim.Get();
        const std::lock_guard<std::mutex> lock(mutex_);
        claims_.push_back(std::move(claim));
        return fd;
    }

    void Close(int fd) override
    {
        if (fd < 0)
            return;
        HeldDescriptor claim = TakeClaim(fd);
        if (claim.IsOpen())
            claim.Close();
        else
            ::close(fd);
    }

    int SgIo(int fd, sg_io_hdr_t* request) override
    {
        // Not retried on EINTR: the command may already have reached the
        // drive, and sending a write twice is worse than reporting a failure.
        return ::ioctl(fd, SG_IO, request) < 0 ? -errno : 0;
    }

private:
    // The claim open on fd, taken out of those held; none when fd is no
    // claim.
    HeldDescriptor TakeClaim(int fd)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto claim =
                std::find_if(claims_.begin(), claims_.end(), [fd](const HeldDescriptor& c) { return c.Get() == fd; });
        if (claim == claims_.end())
            return HeldDescriptor();
        HeldDescriptor taken = std::move(*claim);
        claims_.erase(claim);
        return taken;
    }

    std::mutex mutex_;
    std::vector<HeldDescriptor> claims_;  // the descriptors opened exclusively (O_EXCL)
};

}  // namespace

std::shared_ptr<SgioSystem> SgioSystem::Native()
{
    static const std::shared_ptr<SgioSystem> native = std::make_shared<NativeSgioSystem>();
    return native;
}

}  // namespace Platform
