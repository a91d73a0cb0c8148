// The result code of a recorder that reports no medium type.
#pragma once

namespace DrvLib {
class MMDevice;
}

namespace Projects {

// SenseToErrorCode of the recorder's sense data. A drive answers the medium
// type query itself without error when it has no medium (current profile 0);
// then TEST UNIT READY is asked for the reason (MEDIUM NOT PRESENT ...).
int UnknownMediumCode(DrvLib::MMDevice& device);

}  // namespace Projects
