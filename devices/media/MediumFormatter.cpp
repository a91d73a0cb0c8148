/*
 * Readies a DVD-RW, BD-R, BD-RE or DVD+RW for writing with one FORMAT UNIT command, and tells the
 * user when that starts and ends. The format operations share the same helpers and go from the
 * start message through a ready test, speed and write parameters where the type calls for them,
 * and a ready wait to the command. FormatAndWait joins the command to the polling loop, while the
 * DVD+RW path sends it alone. Both the loop and that path judge by the sense data of the last
 * command, so no other command may come in between.
 */
#include "devices/media/MediumFormatter.h"

#include "devices/media/WriteParameters.h"
#include "devices/recorder/SenseCode.h"
#include "events/sink/CallBacks.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace DrvLib {

namespace {

constexpr int kTextFormatting = 506;      // "Formating %hs"
constexpr int kTextFormattingDone = 507;  // "Formating is done, burn resume"

const char* const kBDRModeNames[] = {"SRM+POW", "SRM-POW", "RRM"};

}  // namespace

void FormatBDRecordingModeName(KString* out, int mode)
{
    if (out == nullptr)
        return;
    *out = KString("BD-R ");
    if (mode >= 0 && mode <= 2)
        *out += kBDRModeNames[mode];
}

void MediumFormatter::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void MediumFormatter::Announce(int textId, const KString& name)
{
    if (events_ == nullptr)
        return;
    // The start text alone takes the name; the end text goes out as stored.
    const KString text =
            textId == kTextFormatting ? events_->FormatText(textId, name.GetAnsi()) : events_->GetTextString(textId);
    SendDebugMessage(text, 1, events_);
}

void MediumFormatter::SetSpeedAndWriteParameters(MMDevice& device, const Speed& speed, MediumType type)
{
    device.SetWriteSpeed(speed);
    SetupWriteParameters(device, false, false, false, type, 8, KString(""), KString(""));
}

bool MediumFormatter::WaitUntilReady(MMDevice& device)
{
    // One successful test is enough; the long wait runs just when it fails, so a ready drive is
    // not held up.
    if (device.TestUnitReady(5000))
        return true;
    return device.WaitForReady(30000, 5000);
}

int MediumFormatter::WaitWhileFormatting(MMDevice& device)
{
    // 10,800,000 / 1000 gives 10,800 polls. The limit counts the sleeps, so the time the commands
    // take comes on top.
    const uint32_t polls = kWaitLimitMs / kPollIntervalMs;
    for (uint32_t i = 0; i < polls; ++i) {
        if (aborted_ && aborted_()) {
            KLogLevel(LogLevel::Normal, "Waiting for the end of formatting was aborted.");
            return Result::AbortedByUser;
        }
        uint8_t info[kDiscInformationSize] = {};
        device.ReadDiscInformation(info);
        const uint8_t* sense = device.GetSenseData();
        // The reply is not used, just the sense data. Any additional sense code but 04h ends the
        // wait with 0, so 0 does not tell whether the format was accepted; FormatUnit's return
        // value does.
        if (sense[12] != 0x04)  // LOGICAL UNIT NOT READY
            return 0;
        // The progress is a fraction of 65536: 0x8000 gives 0.5, and the largest value, 0xFFFF,
        // stays just below 1.
        if ((sense[15] & 0x80) && progress_)  // SKSV: progress indication
            progress_(static_cast<float>(LoadBE16(sense + 16)) / 65536.0f);
        Sleep(kPollIntervalMs);
    }
    KLogLevel(LogLevel::Normal, "The drive was still formatting after %u seconds.", kWaitLimitMs / 1000);
    return Result::FormatDvdPlusRwError;
}

int MediumFormatter::FormatAndWait(MMDevice& device, uint8_t formatType, uint8_t subType, uint32_t blocks,
                                   uint16_t parameter, const KString& name, bool* formatted)
{
    FormatUnitList list;
    list.Set(formatType, subType, blocks, parameter);
    *formatted = device.FormatUnit(list.raw);
    // The wait runs even after a refused command, and its result comes first: an abort or a
    // timeout is returned before the refusal is looked at.
    const int waited = WaitWhileFormatting(device);
    Announce(kTextFormattingDone, name);
    if (waited != 0)
        return waited;
    return *formatted ? 0 : Result::FormatDvdPlusRwError;
}

int MediumFormatter::FormatDVDRW(MMDevice& device, const Speed& speed, MediumType type)
{
    const KString name("DVD-RW");
    Announce(kTextFormatting, name);
    device.TestUnitReady(5000);
    device.LoadMedium(false);
    if (type != MediumType::kDVDRAM && type != MediumType::kDVDRWRestricted && type != MediumType::kDVDRWSequential) {
        SetSpeedAndWriteParameters(device, speed, type);
        uint32_t current = 0;
        device.GetCurrentWriteSpeed(&current);
    }
    if (!WaitUntilReady(device))
        return Result::FormatDvdPlusRwError;
    // Just the two DVD-RW types go on to the command. Any other type, DVD-RAM included, ends here
    // with nothing formatted.
    if (type != MediumType::kDVDRWRestricted && type != MediumType::kDVDRWSequential) {
        Announce(kTextFormattingDone, name);
        return Result::FormatDvdPlusRwError;
    }
    bool formatted = false;
    return FormatAndWait(device, type == MediumType::kDVDRWRestricted ? 0x13 : 0x15, 0, 0, 16, name, &formatted);
}

int MediumFormatter::FormatBDR(MMDevice& device, const Speed& speed, int mode)
{
    // The name function accepts a bad mode and leaves its part out, but below the mode becomes the
    // command's sub-type, so it is checked first.
    if (mode < 0 || mode > 2)
        throw KException(Result::GeneralError);
    KString name;
    FormatBDRecordingModeName(&name, mode);
    Announce(kTextFormatting, name);
    device.TestUnitReady(5000);
    SetSpeedAndWriteParameters(device, speed, MediumType::kBDR);
    if (!WaitUntilReady(device))
        return Result::FormatDvdPlusRwError;
    bool formatted = false;
    return FormatAndWait(device, 0x00, static_cast<uint8_t>(mode), 0, 0, name, &formatted);
}

int MediumFormatter::FormatBDRE(MMDevice& device, const Speed& speed)
{
    const KString name("BD-RE");
    Announce(kTextFormatting, name);
    device.TestUnitReady(5000);
    SetSpeedAndWriteParameters(device, speed, MediumType::kBDRE);
    if (!WaitUntilReady(device))
        return Result::FormatDvdPlusRwError;
    bool formatted = false;
    return FormatAndWait(device, 0x31, 0, 0, 0, name, &formatted);
}

int MediumFormatter::FormatDVDPlusRW(MMDevice& device, const Speed& speed)
{
    const KString name("DVD+RW");
    Announce(kTextFormatting, name);
    device.TestUnitReady(5000);
    const MediumType type = device.GetMediumType();
    if (!device.TestUnitReady(5000))
        return Result::FormatDvdPlusRwError;
    if (type != MediumType::kDVDRAM) {
        SetSpeedAndWriteParameters(device, speed, type);
        uint32_t current = 0;
        device.GetCurrentWriteSpeed(&current);
    }
    if (!WaitUntilReady(device))
        return Result::FormatDvdPlusRwError;
    // A DVD+RW formats in the background (MMC-6 4.5.6): no wait.
    FormatUnitList list;
    list.Set(0x26, 0, 0xFFFFFFFF, 0);
    const bool formatted = device.FormatUnit(list.raw);
    // The sense data still belongs to the FORMAT UNIT here; a further command before this line
    // could replace it.
    const int result = formatted ? 0 : LastSenseResult(device);
    Announce(kTextFormattingDone, name);
    return result;
}

}  // namespace DrvLib
