// SgioSystem: the system calls the SG_IO backend makes on a recorder node,
// behind an interface so that tests can stand in for the kernel: they answer
// SG_IO requests themselves (time-outs, EPERM, descriptor sense, residuals)
// and see the open flags the backend asks for.
#pragma once

#include <scsi/sg.h>

#include <memory>
#include <string>

namespace Platform {

class SgioSystem {
public:
    virtual ~SgioSystem() = default;

    // open(2) of path with flags; a descriptor, or -errno.
    virtual int Open(const std::string& path, int flags) = 0;
    virtual void Close(int fd) = 0;
    // ioctl(fd, SG_IO, request); 0, or -errno when the request was refused.
    virtual int SgIo(int fd, sg_io_hdr_t* request) = 0;

    // The calls of this computer.
    static std::shared_ptr<SgioSystem> Native();
};

}  // namespace Platform
