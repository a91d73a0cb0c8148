/*
 * Sends SCSI commands as SG_IO requests over one descriptor and turns the kernel's answer into a
 * ScsiOutcome. Execute checks the command, fills the request and passes the completed one to
 * MapResult; a command that does not get that far is answered by Refused. For a generic node,
 * taking and releasing exclusive use replaces fd_, so the descriptor that Execute uses can change
 * between commands, or be negative after a failed reopen.
 */
#include "platform/SgioLink.h"

#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "platform/RecorderLocks.h"
#include "platform/SenseFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace Platform {

namespace {

// Host and driver status values of the Linux SCSI midlayer (scsi.h of the
// kernel; not in the user-space headers).
constexpr unsigned kDidOk = 0x00;
constexpr unsigned kDidTimeOut = 0x03;
// Drops the upper bits of driver_status, so 0x18 compares as 0x08.
constexpr unsigned kDriverMask = 0x0F;
constexpr unsigned kDriverTimeout = 0x06;
constexpr unsigned kDriverSense = 0x08;

constexpr size_t kRawSenseSize = 96;  // room for descriptor-format sense

// Reports the whole transfer as outstanding. error is a positive errno, so a -errno result must be
// negated first.
ScsiOutcome Refused(int error, uint32_t transferLength)
{
    ScsiOutcome out;
    out.status = ScsiOutcome::kFailed;
    out.hostStatus = ScsiOutcome::kHostError;
    out.osError = error;
    out.residual = transferLength;
    return out;
}

}  // namespace

SgioLink::SgioLink(std::shared_ptr<SgioSystem> system, SysfsRecorder entry, int fd, bool writable)
    : system_(std::move(system)), entry_(std::move(entry)), fd_(fd), writable_(writable)
{
}

SgioLink::~SgioLink()
{
    if (exclusive_) {
        // For a generic node the exclusive descriptor is fd_ itself, closed below, and
        // exclusiveFd_ is still -1.
        if (!IsGenericNode())
            system_->Close(exclusiveFd_);
        RecorderLocks::Release(entry_.node);
    }
    system_->Close(fd_);
}

ScsiOutcome SgioLink::MapResult(const sg_io_hdr_t& request, const uint8_t* rawSense, uint32_t transferLength)
{
    ScsiOutcome out;
    // Keeps the residual between 0 and transferLength: for a transfer of 2048 bytes, a resid of -4
    // gives 0 and one of 4096 gives 2048.
    out.residual = request.resid <= 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(request.resid), transferLength);
    const unsigned driver = request.driver_status & kDriverMask;
    // Tested before the general host error, because a time-out is a nonzero host status too and
    // would otherwise be reported as EIO.
    if (request.host_status == kDidTimeOut || driver == kDriverTimeout) {
        out.status = ScsiOutcome::kFailed;
        out.hostStatus = ScsiOutcome::kHostTimedOut;
        out.osError = ETIMEDOUT;
        return out;
    }
    // kDriverSense is let through: it says that sense data came with the answer, and the SCSI
    // status below decides the result.
    if (request.host_status != kDidOk || (driver != 0 && driver != kDriverSense)) {
        out.status = ScsiOutcome::kFailed;
        out.hostStatus = ScsiOutcome::kHostError;
        out.osError = EIO;
        return out;
    }
    // SAM-5 5.3: bit 0 of the status byte is reserved.
    out.targetStatus = request.status & 0xFE;
    // The cap keeps the conversion inside the sense buffer, so rawSense must have room for
    // kRawSenseSize bytes whenever sb_len_wr claims that many.
    out.senseLength = static_cast<uint8_t>(
            ToFixedSense(rawSense, std::min<size_t>(request.sb_len_wr, kRawSenseSize), out.sense, sizeof(out.sense)));
    // Any status other than GOOD and CHECK CONDITION, such as BUSY (0x08), counts as failed.
    if (out.targetStatus == ScsiOutcome::kScsiGood)
        out.status = ScsiOutcome::kCompleted;
    else if (out.targetStatus == ScsiOutcome::kScsiCheckCondition && out.SenseKey() == 0x01)
        out.status = ScsiOutcome::kCompleted;  // RECOVERED ERROR: done, sense kept for the log
    else
        out.status = ScsiOutcome::kFailed;
    return out;
}

ScsiOutcome SgioLink::Execute(const ScsiCommand& command)
{
    const bool hasData = command.transferLength != 0;
    // A command without data may leave data and direction unset; one with data needs both.
    if (command.cdb == nullptr || command.cdbLength == 0 || command.cdbLength > 16 ||
        (hasData && (command.data == nullptr || command.direction == DataDirection::None)))
        return Refused(EINVAL, command.transferLength);
    if (fd_ < 0)
        return Refused(EBADF, command.transferLength);

    uint8_t rawSense[kRawSenseSize] = {};
    sg_io_hdr_t request;
    // Fields not set below must be 0: a nonzero iovec_count, for example, would make the driver
    // read dxferp as a scatter list.
    std::memset(&request, 0, sizeof(request));
    request.interface_id = 'S';
    request.dxfer_direction = !hasData                                         ? SG_DXFER_NONE
                              : command.direction == DataDirection::FromDevice ? SG_DXFER_FROM_DEV
                                                                               : SG_DXFER_TO_DEV;
    request.cmd_len = command.cdbLength;
    request.cmdp = const_cast<unsigned char*>(command.cdb);
    request.mx_sb_len = sizeof(rawSense);
    request.sbp = rawSense;
    request.dxfer_len = command.transferLength;
    request.dxferp = hasData ? command.data : nullptr;
    request.timeout = command.timeoutMs != 0 ? command.timeoutMs : kDefaultTimeoutMs;

    const int result = system_->SgIo(fd_, &request);
    // MapResult must not see a refused request: its status fields may still be the zeros set
    // above, which would read as GOOD.
    if (result < 0)
        return Refused(-result, command.transferLength);
    return MapResult(request, rawSense, command.transferLength);
}

int SgioLink::OpenCommandDescriptor(int extraFlags, bool* writable)
{
    int fd = system_->Open(entry_.node, O_RDWR | O_NONBLOCK | extraFlags);
    *writable = fd >= 0;
    // After EBUSY a read-only attempt is pointless, since the node is held whatever the access
    // mode. The result may still be a -errno value.
    if (fd < 0 && fd != -EBUSY)
        fd = system_->Open(entry_.node, O_RDONLY | O_NONBLOCK | extraFlags);
    return fd;
}

int SgioLink::TakeExclusiveUse()
{
    if (exclusive_)
        return 0;
    // The lock inside the program is taken first; each failure further down has to release it
    // again.
    if (!RecorderLocks::TryTake(entry_.node)) {
        KLogLevel(LogLevel::Normal, "%s is in use by another job of this program.", entry_.node.c_str());
        return Result::DeviceLocked;
    }
    int error = 0;
    if (IsGenericNode()) {
        // The generic driver refuses O_EXCL while any descriptor is open, ours included.
        system_->Close(fd_);
        bool writable = false;
        fd_ = OpenCommandDescriptor(O_EXCL, &writable);
        if (fd_ >= 0) {
            writable_ = writable;
        } else {
            error = -fd_;
            // Goes back to a shared descriptor so that commands still work after the refusal. If
            // this open fails too, fd_ holds -errno and Execute answers EBADF.
            fd_ = OpenCommandDescriptor(0, &writable_);
        }
    } else {
        // This descriptor only carries the claim, so read-only is enough; commands keep going
        // through fd_.
        exclusiveFd_ = system_->Open(entry_.node, O_RDONLY | O_NONBLOCK | O_EXCL);
        if (exclusiveFd_ < 0) {
            error = -exclusiveFd_;
            exclusiveFd_ = -1;
        }
    }
    if (error != 0) {
        RecorderLocks::Release(entry_.node);
        KLogLevel(LogLevel::Normal,
                  "%s cannot be used exclusively (errno %d): another program holds it or its disc is mounted.",
                  entry_.node.c_str(), error);
        return Result::DeviceLocked;
    }
    exclusive_ = true;
    return 0;
}

void SgioLink::ReleaseExclusiveUse()
{
    if (!exclusive_)
        return;
    if (IsGenericNode()) {
        // Closing fd_ ends the claim. The new descriptor is opened without O_EXCL, and writable_
        // follows what that open allowed.
        system_->Close(fd_);
        fd_ = OpenCommandDescriptor(0, &writable_);
    } else {
        system_->Close(exclusiveFd_);
        exclusiveFd_ = -1;
    }
    exclusive_ = false;
    // Released last, so that another job taking the lock does not run into the claim just given
    // up.
    RecorderLocks::Release(entry_.node);
}

}  // namespace Platform
