// WriteRefusal: how whoever retries a refused write meets the refusal (the
// write loop of a job and the writer threads of a multi-recorder set), and
// the code a host gets when it gives up.
//
// A refusal is one of three kinds:
//  - busy: SCSI status BUSY, or not ready for a cause that passes by itself
//    (SPC-4 ASC 04h: becoming ready, format, operation or long write in
//    progress). 02/04/07 is also what a full multi-recorder ring answers.
//    Waited for, kBusyWriteAttempts answers kBusyWritePauseMs apart.
//  - unclear: the command never reached the drive or timed out (a transport
//    host status other than 0, which also covers the transports' synthetic
//    0B/08/0xh sense), a refusal without sense data (ASC 00h), or not ready
//    for any other cause. Tried kUnclearWriteAttempts times in all,
//    kUnclearWritePauseMs apart.
//  - other: a condition the sense names; kRefusedWriteAttempts counted
//    attempts.
#pragma once

#include "devices/recorder/DeviceRecords.h"
#include "devices/recorder/SenseCode.h"

namespace DrvLib {

enum class WriteRefusal { Busy, Unclear, Other };

constexpr int kBusyWriteAttempts = 10000;
constexpr int kBusyWritePauseMs = 10;
constexpr int kUnclearWriteAttempts = 3;
constexpr int kUnclearWritePauseMs = 1000;
constexpr int kRefusedWriteAttempts = 100;

// The kind of a refusal from the transport status and the sense data of the
// refused command.
WriteRefusal ClassifyWriteRefusal(const TransportStatus& status, const SenseCode& sense);

// The code a host gets for a recorder's refusal: that of its sense, or
// Result::WriteError (142) (the general write error) where the sense names no
// condition.
int RefusalCode(const SenseCode& sense);

}  // namespace DrvLib
