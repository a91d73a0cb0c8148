// Exported functions: transport and recorder choice, identity, capabilities,
// tray, region code and speeds.
#include "api/exports/ExportSupport.h"
#include "foundation/ResultCode.h"

using namespace NewSDK;
using namespace NewSDK::Exports;

int SetASPI(int interfaceMode)
{
    return WithSession([&](Quillon& session) { return session.SetASPI(interfaceMode); });
}

int GetASPI(int* interfaceMode)
{
    return WithSession([&](Quillon& session) {
        // A null result pointer is refused before the session is asked. The other getters here
        // that return a single value follow the same pattern.
        return interfaceMode == nullptr ? Result::BadParameter : session.GetASPI(interfaceMode);
    });
}

int RescanDevices(void)
{
    return WithSession([&](Quillon& session) { return session.RescanDevices(); });
}

int GetDevices(char* rows, int* count, int writersOnly)
{
    return WithSession([&](Quillon& session) {
        // Only count is required. A null rows pointer is passed on because it is the way to ask
        // for the number of recorders alone.
        return count == nullptr ? Result::BadParameter : session.GetDevices(rows, count, FlagArgument(writersOnly));
    });
}

int EnableImageDevice(int enable)
{
    // By the header's convention a flag counts by its low byte only, so 1 enables while 256
    // (0x100) reads as no.
    return WithSession([&](Quillon& session) { return session.EnableImageDevice(FlagArgument(enable)); });
}

int SetBurnDevice(int letter)
{
    // The letter is a character code carried in an int, so '#' arrives as 35. It is passed on
    // untested, as in AddBurnDevice, RemoveBurnDevice and SetReadDevice.
    return WithSession([&](Quillon& session) { return session.SetBurnDevice(letter); });
}

int AddBurnDevice(int letter)
{
    return WithSession([&](Quillon& session) { return session.AddBurnDevice(letter); });
}

int RemoveBurnDevice(int letter)
{
    return WithSession([&](Quillon& session) { return session.RemoveBurnDevice(letter); });
}

int GetBurnDevice(char* buffer, int* length)
{
    return WithSession([&](Quillon& session) -> int {
        if (length == nullptr)
            return Result::BadParameter;
        KString letters;
        // A failure leaves here before the host's buffer and length are touched, so both keep what
        // the caller put there.
        if (const int code = session.GetBurnDevice(&letters))
            return code;
        return CopyToHostBuffer(letters, buffer, length);
    });
}

int GetActiveDevicesCount(int* count)
{
    return WithSession([&](Quillon& session) {
        return count == nullptr ? Result::BadParameter : session.GetActiveDevicesCount(count);
    });
}

int SetReadDevice(int letter)
{
    return WithSession([&](Quillon& session) { return session.SetReadDevice(letter); });
}

int GetReadDevice(char* letter)
{
    return WithSession(
            [&](Quillon& session) { return letter == nullptr ? Result::BadParameter : session.GetReadDevice(letter); });
}

int SetImageFilePath(const char* path)
{
    return WithSession([&](Quillon& session) { return session.SetImageFilePath(TextArgument(path)); });
}

int GetImageFilePath(char* buffer, int* length)
{
    return WithSession([&](Quillon& session) -> int {
        if (length == nullptr)
            return Result::BadParameter;
        // The length is read as the buffer's size and written as the text's. The path "/tmp/a.iso"
        // has 10 characters and needs 11 bytes with its terminator: a buffer of 8 makes the call
        // answer 26 with 11 in the length.
        return CopyToHostBuffer(session.GetImageFilePath(), buffer, length);
    });
}

int GetDeviceInformation(int device, char* vendor, char* product, char* revision)
{
    // No sizes go along with the three buffers, so the host must provide the fixed 9, 17 and 5
    // bytes that the header states. A longer text in any of them would break existing hosts.
    return WithSession(
            [&](Quillon& session) { return session.GetDeviceInformation(device, vendor, product, revision); });
}

int GetDeviceInformationEx(int device, DeviceInformationEx* record)
{
    return WithSession([&](Quillon& session) {
        return record == nullptr ? Result::BadParameter : session.GetDeviceInformationEx(device, record);
    });
}

int GetDeviceCapabilities(int device, uint32_t* capabilities)
{
    return WithSession([&](Quillon& session) {
        return capabilities == nullptr ? Result::BadParameter : session.GetDeviceCapabilities(device, capabilities);
    });
}

int GetDeviceCapabilitiesHandle(int device, int* handle)
{
    // The handle given out here is what AnalyseDeviceCapability takes. The host keeps it across
    // calls and hands it back through ReleaseDeviceCapabilities.
    return WithSession([&](Quillon& session) {
        return handle == nullptr ? Result::BadParameter : session.GetDeviceCapabilitiesHandle(device, handle);
    });
}

int AnalyseDeviceCapability(int handle, uint32_t identifierLow, uint32_t identifierHigh, uint8_t* result)
{
    return WithSession([&](Quillon& session) -> int {
        if (result == nullptr)
            return Result::BadParameter;
        // The high half is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined. High 0x0000FFFF and low 0x0000001A join to 0x0000FFFF0000001A.
        const std::uint64_t identifier = static_cast<std::uint64_t>(identifierHigh) << 32 | identifierLow;
        // The host's byte is written whether or not the query succeeds, and a failure gives 0. A 0
        // therefore means that the recorder lacks the capability only when the result code is 0
        // too.
        bool answer = false;
        const int code = session.AnalyseDeviceCapability(handle, identifier, &answer);
        *result = code == 0 && answer ? 1 : 0;
        return code;
    });
}

int ReleaseDeviceCapabilities(int handle)
{
    return WithSession([&](Quillon& session) { return session.ReleaseDeviceCapabilities(handle); });
}

int EjectDevice(int device)
{
    // Ejecting and closing are one session call, told apart by the flag alone: true here, false in
    // CloseDevice.
    return WithSession([&](Quillon& session) { return session.LoadMedium(device, true); });
}

int CloseDevice(int device)
{
    return WithSession([&](Quillon& session) { return session.LoadMedium(device, false); });
}

int LockMedium(int device, int lock)
{
    return WithSession([&](Quillon& session) { return session.LockMedium(device, FlagArgument(lock)); });
}

int IsDeviceReady(int device, uint8_t* ready)
{
    return WithSession([&](Quillon& session) -> int {
        if (ready == nullptr)
            return Result::BadParameter;
        bool answer = false;
        // The byte has three states, unlike the one of AnalyseDeviceCapability: 1 ready, 0 not
        // ready, and 255 when the question itself failed. A host that tests it only for nonzero
        // would take a failure for ready.
        const int code = session.IsDeviceReady(device, &answer);
        *ready = code != 0 ? 255 : (answer ? 1 : 0);
        return code;
    });
}

int SetRegionalCode(int device, int region)
{
    // The region is not checked against its range of 1 to 6 here; the session receives it as
    // given.
    return WithSession([&](Quillon& session) { return session.SetRegionalCode(device, region); });
}

int EnableMCNDisabling(int enable)
{
    return WithSession([&](Quillon& session) { return session.EnableMCNDisabling(FlagArgument(enable)); });
}

int GetBurnSpeed(int device, int* speed)
{
    return WithSession([&](Quillon& session) {
        return speed == nullptr ? Result::BadParameter : session.GetBurnSpeed(device, speed);
    });
}

int SetBurnSpeed(int device, int speed)
{
    // The speed is in KB/s, not an x factor, and 0 asks for the maximum, so 0 must not be refused
    // as a missing value.
    return WithSession([&](Quillon& session) { return session.SetBurnSpeed(device, speed); });
}

int GetReadSpeed(int device, int* speed)
{
    return WithSession([&](Quillon& session) {
        return speed == nullptr ? Result::BadParameter : session.GetReadSpeed(device, speed);
    });
}

int SetReadSpeed(int device, int speed)
{
    return WithSession([&](Quillon& session) { return session.SetReadSpeed(device, speed); });
}

int GetMaxBurnSpeed(int device, int* speed)
{
    return WithSession([&](Quillon& session) {
        return speed == nullptr ? Result::BadParameter : session.GetMaxBurnSpeed(device, speed);
    });
}

int GetMaxReadSpeed(int device, int* speed)
{
    return WithSession([&](Quillon& session) {
        return speed == nullptr ? Result::BadParameter : session.GetMaxReadSpeed(device, speed);
    });
}

int GetPossibleBurnSpeeds(int device, SpeedEntry* list, int* count)
{
    return WithSession([&](Quillon& session) {
        // The count is read as the list's capacity and written as the number of entries, which is
        // why it is required while the list may be null. With room for 4 entries and 6 speeds, the
        // call answers 26, stores 6 and fills the first 4.
        return count == nullptr ? Result::BadParameter : session.GetPossibleBurnSpeeds(device, list, count);
    });
}

int GetPossibleReadSpeeds(int device, SpeedEntry* list, int* count)
{
    return WithSession([&](Quillon& session) {
        return count == nullptr ? Result::BadParameter : session.GetPossibleReadSpeeds(device, list, count);
    });
}

int ConvertSpeedFromKBPerSec(int kilobytesPerSecond, float* factor)
{
    return WithSession([&](Quillon& session) {
        // No device is passed, so what a factor of 1 stands for is settled in the session and not
        // by the caller.
        return factor == nullptr ? Result::BadParameter : session.ConvertSpeedFromKBPerSec(kilobytesPerSecond, factor);
    });
}
