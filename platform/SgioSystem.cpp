#include "platform/SgioSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "foundation/JobDescriptors.h"

namespace Platform {

namespace {

class NativeSgioSystem : public SgioSystem {
public:
    int Open(const std::string& path, int flags) override
    {
        // The exclusive claim lasts while any copy of the descriptor is
        // open: a child forked during the job must not keep it, from its
        // open to its close.
        const auto open = [&] { return ::open(path.c_str(), flags | O_CLOEXEC); };
        const int fd = (flags & O_EXCL) != 0 ? JobDescriptors::OpenHeld(open) : open();
        return fd < 0 ? -errno : fd;
    }

    void Close(int fd) override
    {
        if (fd >= 0)
            JobDescriptors::CloseHeld(fd, [fd] { return ::close(fd); });
    }

    int SgIo(int fd, sg_io_hdr_t* request) override
    {
        // Not retried on EINTR: the command may already have reached the
        // drive, and sending a write twice is worse than reporting a failure.
        return ::ioctl(fd, SG_IO, request) < 0 ? -errno : 0;
    }
};

}  // namespace

std::shared_ptr<SgioSystem> SgioSystem::Native()
{
    static const std::shared_ptr<SgioSystem> native = std::make_shared<NativeSgioSystem>();
    return native;
}

}  // namespace Platform
