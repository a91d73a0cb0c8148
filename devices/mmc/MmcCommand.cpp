/*
 * Holds the fixed properties of each drive command in one constant table, indexed directly by the
 * MmcCommand value. GetCommandSpec is the way in for other code and does no search, so the table
 * must have one row per enum value, in enum order. Compile-time checks enforce both conditions and
 * compare the opcodes with the kernel's constants, so a misplaced row or a mistyped opcode stops
 * the build instead of sending a wrong command to a drive.
 */
#include "devices/mmc/MmcCommand.h"

#include <linux/cdrom.h>

namespace DrvLib {

namespace {

using D = DataDirection;
using C = MmcCommand;

// Each row gives the command, its name, the opcode, the length of the command block in bytes, the
// data direction and the timeout. The length follows from the opcode's group: 00h-1Fh take 6
// bytes, 20h-5Fh take 10 and A0h-BFh take 12. Opcodes are not unique: LoadMedium and StartStopUnit
// share 1Bh, and the two close commands share 5Bh, so a row cannot be identified by its opcode
// alone. A new row goes at the position of its enum value.
constexpr MmcCommandSpec kCommands[] = {
        {C::TestUnitReady, "TestUnitReady", 0x00, 6, D::None, kCallerTimeout},
        {C::LoadMedium, "LoadMedium", 0x1B, 6, D::None, 20000},
        {C::StartStopUnit, "StartStopUnit", 0x1B, 6, D::None, 20000},
        {C::ModeSense10, "ModeSense10", 0x5A, 10, D::In, 20000},
        {C::ModeSelect10, "ModeSelect10", 0x55, 10, D::Out, 10000},
        {C::CloseTrackSession, "CloseTrackSession", 0x5B, 10, D::None, 180000},
        {C::CloseTrackDVD, "CloseTrackDVD", 0x5B, 10, D::None, 180000},
        {C::RequestSense, "RequestSense", 0x03, 6, D::In, 10000},
        {C::ReadTOC, "ReadTOC", 0x43, 10, D::In, 10000},
        {C::ReadDiscInformation, "ReadDiscInformation", 0x51, 10, D::In, 10000},
        {C::ReadTrackInformation, "ReadTrackInformation", 0x52, 10, D::In, 60000},
        {C::GetFormatCapacity, "GetFormatCapacity", 0x23, 10, D::In, 10000},
        {C::ReadBufferCapacity, "ReadBufferCapacity", 0x5C, 10, D::In, 10000},
        {C::FlushCache, "FlushCache", 0x35, 10, D::None, kCallerTimeout},
        {C::ReadCapacity, "ReadCapacity", 0x25, 10, D::In, 10000},
        {C::ReserveTrack, "ReserveTrack", 0x53, 10, D::None, 10000},
        {C::Read10, "Read10", 0x28, 10, D::In, 10000},
        {C::ReadCD, "ReadCD", 0xBE, 12, D::In, 10000},
        {C::ReadSubChannel, "ReadSubChannel", 0x42, 10, D::In, 10000},
        {C::SendOPC, "SendOPC", 0x54, 10, D::None, 150000},
        {C::ReadDVDStructure, "ReadDVDStructure", 0xAD, 12, D::In, 10000},
        {C::SendDVDStructure, "SendDVDStructure", 0xBF, 12, D::Out, 10000},
        {C::GetPerformance, "GetPerformance", 0xAC, 12, D::In, 10000},
        {C::GetConfiguration, "GetConfiguration", 0x46, 10, D::In, 10000},
        {C::Inquiry, "Inquiry", 0x12, 6, D::In, 10000},
        {C::LockMedium, "LockMedium", 0x1E, 6, D::None, 10000},
        {C::Write10, "Write10", 0x2A, 10, D::Out, 120000},
        {C::Write12, "Write12", 0xAA, 12, D::Out, 120000},
        {C::SendCueSheet, "SendCueSheet", 0x5D, 10, D::Out, 30000},
        {C::Rewind, "Rewind", 0x01, 6, D::None, 10000},
        {C::FormatUnit, "FormatUnit", 0x04, 6, D::Out, 10000},
        {C::Blank, "Blank", 0xA1, 12, D::None, 4800000},
        {C::ReportKey, "ReportKey", 0xA4, 12, D::In, 10000},
        {C::SetStreaming, "SetStreaming", 0xB6, 12, D::Out, 10000},
        {C::SetCDSpeed, "SetCDSpeed", 0xBB, 12, D::None, 10000},
        {C::GetEventStatusNotification, "GetEventStatusNotification", 0x4A, 10, D::In, 20000},
        {C::SetRegionalCode, "SetRegionalCode", 0xA3, 12, D::Out, 10000},
};

// Count must stay the last enumerator for this to hold. An enum value added without a row fails
// here, where otherwise the last command would index past the table.
static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == static_cast<size_t>(MmcCommand::Count),
              "one row per command");

// Catches what the size check cannot: swapping the rows of Read10 and ReadCD keeps the count but
// would make each command return the other's opcode, length and timeout.
constexpr bool RowsInEnumOrder()
{
    for (size_t i = 0; i < sizeof(kCommands) / sizeof(kCommands[0]); ++i)
        if (static_cast<size_t>(kCommands[i].command) != i)
            return false;
    return true;
}
static_assert(RowsInEnumOrder(), "rows are indexed by MmcCommand");

// Being constexpr, it lets the assertions below read the table during compilation, through the
// same index that GetCommandSpec uses.
constexpr uint8_t OpcodeOf(MmcCommand c) { return kCommands[static_cast<size_t>(c)].opcode; }

// The opcodes agree with the kernel's names for them. REZERO UNIT (01h,
// "Rewind") has none there.
static_assert(OpcodeOf(C::TestUnitReady) == GPCMD_TEST_UNIT_READY);
static_assert(OpcodeOf(C::LoadMedium) == GPCMD_START_STOP_UNIT);
// The same constant as for LoadMedium, as both are forms of START STOP UNIT that the opcode does
// not tell apart.
static_assert(OpcodeOf(C::StartStopUnit) == GPCMD_START_STOP_UNIT);
static_assert(OpcodeOf(C::ModeSense10) == GPCMD_MODE_SENSE_10);
static_assert(OpcodeOf(C::ModeSelect10) == GPCMD_MODE_SELECT_10);
static_assert(OpcodeOf(C::CloseTrackSession) == GPCMD_CLOSE_TRACK);
static_assert(OpcodeOf(C::CloseTrackDVD) == GPCMD_CLOSE_TRACK);
static_assert(OpcodeOf(C::RequestSense) == GPCMD_REQUEST_SENSE);
static_assert(OpcodeOf(C::ReadTOC) == GPCMD_READ_TOC_PMA_ATIP);
static_assert(OpcodeOf(C::ReadDiscInformation) == GPCMD_READ_DISC_INFO);
static_assert(OpcodeOf(C::ReadTrackInformation) == GPCMD_READ_TRACK_RZONE_INFO);
static_assert(OpcodeOf(C::GetFormatCapacity) == GPCMD_READ_FORMAT_CAPACITIES);
static_assert(OpcodeOf(C::ReadBufferCapacity) == GPCMD_READ_BUFFER_CAPACITY);
static_assert(OpcodeOf(C::FlushCache) == GPCMD_FLUSH_CACHE);
static_assert(OpcodeOf(C::ReadCapacity) == GPCMD_READ_CDVD_CAPACITY);
static_assert(OpcodeOf(C::ReserveTrack) == GPCMD_RESERVE_RZONE_TRACK);
static_assert(OpcodeOf(C::Read10) == GPCMD_READ_10);
static_assert(OpcodeOf(C::ReadCD) == GPCMD_READ_CD);
static_assert(OpcodeOf(C::ReadSubChannel) == GPCMD_READ_SUBCHANNEL);
static_assert(OpcodeOf(C::SendOPC) == GPCMD_SEND_OPC);
static_assert(OpcodeOf(C::ReadDVDStructure) == GPCMD_READ_DVD_STRUCTURE);
static_assert(OpcodeOf(C::SendDVDStructure) == GPCMD_SEND_DVD_STRUCTURE);
static_assert(OpcodeOf(C::GetPerformance) == GPCMD_GET_PERFORMANCE);
static_assert(OpcodeOf(C::GetConfiguration) == GPCMD_GET_CONFIGURATION);
static_assert(OpcodeOf(C::Inquiry) == GPCMD_INQUIRY);
static_assert(OpcodeOf(C::LockMedium) == GPCMD_PREVENT_ALLOW_MEDIUM_REMOVAL);
static_assert(OpcodeOf(C::Write10) == GPCMD_WRITE_10);
static_assert(OpcodeOf(C::Write12) == GPCMD_WRITE_12);
static_assert(OpcodeOf(C::SendCueSheet) == GPCMD_SEND_CUE_SHEET);
static_assert(OpcodeOf(C::FormatUnit) == GPCMD_FORMAT_UNIT);
static_assert(OpcodeOf(C::Blank) == GPCMD_BLANK);
static_assert(OpcodeOf(C::ReportKey) == GPCMD_REPORT_KEY);
static_assert(OpcodeOf(C::SetStreaming) == GPCMD_SET_STREAMING);
static_assert(OpcodeOf(C::SetCDSpeed) == GPCMD_SET_SPEED);
static_assert(OpcodeOf(C::GetEventStatusNotification) == GPCMD_GET_EVENT_STATUS_NOTIFICATION);
// The kernel calls A3h SEND KEY, the general command; setting the region is one use of it.
static_assert(OpcodeOf(C::SetRegionalCode) == GPCMD_SEND_KEY);
// Compared with a literal, so that this row too is guarded against an accidental edit.
static_assert(OpcodeOf(C::Rewind) == 0x01);

}  // namespace

// The index is not checked, so command must be a real command and not Count, which lies one past
// the last row. The reference points into the constant table and stays valid for the whole run.
const MmcCommandSpec& GetCommandSpec(MmcCommand command) { return kCommands[static_cast<size_t>(command)]; }

}  // namespace DrvLib
