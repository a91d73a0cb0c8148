#include "devices/recorder/WriteRefusal.h"

#include "foundation/ResultCode.h"

namespace DrvLib {

namespace {

// Not ready for a cause that passes by itself (SPC-4 ASC 04h): becoming
// ready, format in progress, operation in progress, long write in progress.
bool PassingNotReady(const SenseCode& sense)
{
    return sense.asc == 0x04 && (sense.ascq == 0x01 || sense.ascq == 0x04 || sense.ascq == 0x07 || sense.ascq == 0x08);
}

}  // namespace

WriteRefusal ClassifyWriteRefusal(const TransportStatus& status, const SenseCode& sense)
{
    if (status.IsDeviceBusy() || PassingNotReady(sense))
        return WriteRefusal::Busy;
    if (status.hostStatus != 0 || sense.asc == 0x00 || sense.asc == 0x04)
        return WriteRefusal::Unclear;
    return WriteRefusal::Other;
}

int RefusalCode(const SenseCode& sense)
{
    const int code = SenseToErrorCode(sense);
    return code == Result::GeneralError || code == Result::SenseNoAdditionalSenseInformation ? Result::WriteError
                                                                                             : code;
}

}  // namespace DrvLib
