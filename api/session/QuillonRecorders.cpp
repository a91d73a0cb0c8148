// The recorder operations of the session: transport and recorder choice,
// identity, capabilities, tray, region code and speeds.
#include <cstring>

#include "api/session/HostText.h"
#include "api/session/ImagePathCheck.h"
#include "api/session/Quillon.h"
#include "devices/multi/MultiDevice.h"
#include "devices/recorder/DiscState.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "foundation/ILogger.h"
#include "foundation/NumberHelpers.h"
#include "foundation/ResultCode.h"

namespace NewSDK {

namespace {

// Row i of GetDevices starts at byte 50 * i, so this is both the stride of the caller's buffer and
// the limit handed to CopyTextCut for one name. Callers lay out their buffer by it, so it cannot
// change alone.
constexpr int kDeviceRowSize = 50;
// An entry with all bits set holds no usable speed: GetPossibleSpeeds neither lists nor counts it.
constexpr std::uint32_t kSkippedSpeed = 0xFFFFFFFF;

// Speed as a factor of the medium class's 1x speed, to one decimal.
float SpeedFactor(std::uint32_t kilobytesPerSecond, MediumType medium)
{
    // The cast to double comes first, so that the division keeps its fraction. With a 1x speed of
    // 150, 2450 kB/s gives 163.3 tenths, which round to 163 and come back as 16.3.
    const double tenths = static_cast<double>(kilobytesPerSecond) / medium.GetOneXSpeed() * 10.0;
    return static_cast<float>(RoundToShort(static_cast<float>(tenths))) / 10.0f;
}

// DVD factors are shown as the speeds drives are sold by: a factor just above
// a sold speed becomes that speed; factors between 0 and 1 and between 3 and 4
// are no sold DVD speed and are left out (false).
bool AdjustDVDFactor(float* factor)
{
    // The tests run on a copy, so a factor already rewritten is not tested again.
    const float f = *factor;
    // Both ends are excluded, so a factor of exactly 4.0 or 8.0 matches no range and stays as it
    // is.
    auto between = [f](float low, float high) { return f > low && f < high; };
    // The ranges do not overlap, so the order of the tests has no effect. A factor of 4.1 becomes
    // 4.0, and 2.5 becomes 2.4.
    if (between(4.0f, 5.0f))
        *factor = 4.0f;
    else if (between(1.0f, 2.0f))
        *factor = 1.0f;
    else if (between(8.0f, 9.0f))
        *factor = 8.0f;
    else if (between(12.0f, 13.0f))
        *factor = 12.0f;
    else if (between(16.0f, 17.0f))
        *factor = 16.0f;
    else if (between(2.0f, 2.3f))
        *factor = 2.0f;
    else if (between(2.3f, 3.0f))
        *factor = 2.4f;
    else if (between(3.0f, 4.0f) || between(0.0f, 1.0f))
        return false;
    // Reached with the factor changed or, outside the ranges above, untouched: 6.0 stays 6.0 and
    // is kept.
    return true;
}

}  // namespace

int Quillon::SetASPI(int interfaceMode)
{
    // A new transport drops the recorders and their selection, the job's
    // among them.
    return Locked([&] { return IsBusy() ? Result::NotAllowedWhileBurning : deviceManager_.SetASPI(interfaceMode); });
}

int Quillon::GetASPI(int* interfaceMode)
{
    // There is no busy test here, so the mode can be asked for during a job too. The calls that
    // only ask pass Reentry::Allowed to Locked; those that change something leave it at its
    // default.
    return Locked<Reentry::Allowed>([&] { return deviceManager_.GetASPI(interfaceMode); });
}

int Quillon::RescanDevices()
{
    // The busy test stands inside the locked call, next to the change it guards, rather than ahead
    // of it. While a job runs the manager is not touched, so its recorders stay as they were.
    return Locked([&] { return IsBusy() ? Result::NotAllowedWhileBurning : deviceManager_.Rescan(); });
}

int Quillon::EnableImageDevice(bool enable)
{
    return Locked([&] { return IsBusy() ? Result::NotAllowedWhileBurning : deviceManager_.EnableImageDevice(enable); });
}

int Quillon::SetBurnDevice(int letter)
{
    return Locked([&] { return IsBusy() ? Result::NotAllowedWhileBurning : deviceManager_.SetBurnDevice(letter); });
}

int Quillon::AddBurnDevice(int letter)
{
    return Locked([&] { return IsBusy() ? Result::NotAllowedWhileBurning : deviceManager_.AddBurnDevice(letter); });
}

int Quillon::RemoveBurnDevice(int letter)
{
    return Locked([&] { return IsBusy() ? Result::NotAllowedWhileBurning : deviceManager_.RemoveBurnDevice(letter); });
}

int Quillon::SetReadDevice(int letter)
{
    return Locked([&] { return IsBusy() ? Result::NotAllowedWhileBurning : deviceManager_.SetReadDevice(letter); });
}

int Quillon::GetReadDevice(char* letter)
{
    // Unlike GetASPI, this is refused during a job, and the letter is then left unwritten.
    return Locked<Reentry::Allowed>(
            [&] { return IsBusy() ? Result::NotAllowedWhileBurning : deviceManager_.GetReadDevice(letter); });
}

int Quillon::GetActiveDevicesCount(int* count)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        *count = deviceManager_.GetBurnDeviceCount();
        return 0;
    });
}

// Passing null for rows only counts, so a caller can ask for the count first and then allocate.
// The count is output only and is not read as a capacity: rows must have room for every name, 150
// bytes for three.
int Quillon::GetDevices(char* rows, int* count, bool writersOnly)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        // Each row asks its recorder what it writes: not the job's recorder.
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        const std::vector<KString> names = deviceManager_.GetDeviceList(writersOnly);
        if (rows != nullptr) {
            for (size_t i = 0; i < names.size(); ++i)
                CopyTextCut(rows + kDeviceRowSize * i, kDeviceRowSize, names[i]);
        }
        *count = static_cast<int>(names.size());
        return 0;
    });
}

int Quillon::GetBurnDevice(KString* text)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        // Emptied first, so that each early return below leaves an empty text rather than the
        // caller's old one.
        text->Empty();
        // Named without opening them: during a job the image recorder would
        // take the image being written for a disc to read, and a recorder
        // the job holds would not open.
        KString path;
        // Having no burn device path is no error: the answer is 0 with an empty text. A path that
        // is reported but empty is an error.
        if (!deviceManager_.GetBurnDevicePath(&path))
            return 0;
        if (path.IsEmpty())
            return Result::GeneralError;
        // Colons and tabs are dropped and the rest is joined, so "D:", a tab and "E:" give "DE".
        KString letters;
        for (int i = 0; i < path.GetLength(); ++i) {
            const char16_t unit = path.UnitAt(i);
            if (unit != u':' && unit != u'\t')
                letters += unit;
        }
        *text = letters;
        return 0;
    });
}

int Quillon::SetImageFilePath(const KString& path)
{
    return Translated([&]() -> int {
        // The manager gets the path before its form is checked, and its answer is kept for the
        // end. When both object, the code of the form check wins, because it says more and is
        // logged with its reason.
        const bool dotted = deviceManager_.SetImageFilePath(path);
        const ImagePathCheck check = CheckImagePathForm(path);
        if (check.code != 0) {
            Logger()->Log(LogLevel::Normal,
                          "Error: the image file path \"" + path + "\" cannot be used: " + check.reason + ".");
            return check.code;
        }
        return dotted ? 0 : Result::NotAllowed;
    });
}

KString Quillon::GetImageFilePath() { return deviceManager_.GetImageFilePath(); }

int Quillon::GetDeviceInformation(int device, char* vendor, char* product, char* revision)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        // OpenChecked answers a nonzero code when the recorder cannot be used, and that code goes
        // to the caller unchanged. After a 0 the recorder is held by the local pointer and
        // released when the lambda returns.
        if (const int code = OpenChecked(device, &recorder))
            return code;
        const DrvLib::DeviceInfo& info = recorder->GetDeviceInfo();
        // Each output may be null and is then skipped. The others receive the whole field, so a
        // buffer must be at least as large as that field, and no terminator is added to what the
        // field holds.
        if (vendor != nullptr)
            std::memcpy(vendor, info.vendor, sizeof(info.vendor));
        if (product != nullptr)
            std::memcpy(product, info.product, sizeof(info.product));
        if (revision != nullptr)
            std::memcpy(revision, info.revision, sizeof(info.revision));
        return 0;
    });
}

int Quillon::GetDeviceInformationEx(int device, DeviceInformationEx* record)
{
    // The record is filled by one memcpy from the driver library's structure, so the two must keep
    // the same size and the same layout. A field added to one has to be added to the other.
    static_assert(sizeof(DeviceInformationEx) == sizeof(DrvLib::DeviceInfoEx), "one 2148-byte record");
    return Locked<Reentry::Allowed>([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        if (const int code = CheckSelector(device))
            return code;
        // Cleared before the recorder is opened, so a failed open leaves zeros. A refusal for a
        // running job or a bad selector comes earlier and leaves the record untouched.
        std::memset(record, 0, sizeof(*record));
        std::unique_ptr<DrvLib::MMDevice> recorder = OpenRecorder(device);
        if (!recorder)
            return Result::NotAllowed;
        DrvLib::DeviceInfoEx info{};
        // The result is held back until the record is copied: after a failure the caller still
        // gets what was filled in, together with the sense code.
        const bool ok = recorder->GetDeviceInfoEx(&info);
        std::memcpy(record, &info, sizeof(info));
        return ok ? 0 : DrvLib::LastSenseResult(*recorder);
    });
}

int Quillon::GetDeviceCapabilities(int device, std::uint32_t* words)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenChecked(device, &recorder))
            return code;
        std::uint64_t capabilities = 0;
        if (!recorder->GetCapabilities(&capabilities, ~0ull))
            return Result::BadRequest;
        // The low half goes first: capabilities of 0x0000000500000003 give words[0] = 3 and
        // words[1] = 5. The caller provides room for both words.
        words[0] = static_cast<std::uint32_t>(capabilities);
        words[1] = static_cast<std::uint32_t>(capabilities >> 32);
        return 0;
    });
}

int Quillon::GetDeviceCapabilitiesHandle(int device, int* handle)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenChecked(device, &recorder))
            return code;
        // The snapshot is taken while the recorder is open and then stored, so
        // AnalyseDeviceCapability answers from it without opening the recorder again. The handle
        // stays in the store until ReleaseDeviceCapabilities is called for it.
        CapabilitySnapshot snapshot;
        if (!snapshot.Take(*recorder))
            return Result::BadRequest;
        const int added = capabilitySnapshots_.Add(snapshot);
        if (added < 0)
            return Result::GeneralError;
        *handle = added;
        return 0;
    });
}

int Quillon::AnalyseDeviceCapability(int handle, std::uint64_t identifier, bool* answer)
{
    *answer = false;
    // The query works on a local snapshot filled by Find and needs no recorder, so it does not go
    // through Locked.
    CapabilitySnapshot snapshot;
    if (!capabilitySnapshots_.Find(handle, &snapshot))
        return Result::InvalidHandle;
    // An identifier the snapshot does not know is an error, which keeps it apart from a known
    // capability whose answer is false.
    return snapshot.Query(identifier, answer) == CapabilitySnapshot::Source::Unknown ? Result::BadCapabilityName : 0;
}

int Quillon::ReleaseDeviceCapabilities(int handle)
{
    return capabilitySnapshots_.Release(handle) ? 0 : Result::InvalidHandle;
}

int Quillon::LoadMedium(int device, bool eject)
{
    return Locked([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenChecked(device, &recorder))
            return code;
        // The sense result is read from the same recorder object that failed, so it has to be
        // fetched before that object goes at the end of the lambda.
        return recorder->LoadMedium(eject) ? 0 : DrvLib::LastSenseResult(*recorder);
    });
}

int Quillon::LockMedium(int device, bool lock)
{
    return Locked([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenChecked(device, &recorder))
            return code;
        return recorder->LockMedium(lock) ? 0 : DrvLib::LastSenseResult(*recorder);
    });
}

int Quillon::IsDeviceReady(int device, bool* ready)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        // Only a recorder that cannot be opened gives an error code. One that opens but is not
        // ready answers 0 with ready set to false.
        if (const int code = OpenChecked(device, &recorder))
            return code;
        *ready = recorder->TestUnitReady(kReadyTimeoutMs);
        return 0;
    });
}

int Quillon::SetRegionalCode(int device, int region)
{
    return Locked([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        if (const int code = CheckSelector(device))
            return code;
        // Regions 1 to 6 pass. A value such as 0 or 7 is refused before the recorder is opened, so
        // it never reaches the drive.
        if (region < 1 || region > 6)
            return Result::BadParameter;
        std::unique_ptr<DrvLib::MMDevice> recorder = OpenRecorder(device);
        if (!recorder)
            return Result::NotAllowed;
        return recorder->SetRegionalCode(region) ? 0 : DrvLib::LastSenseResult(*recorder);
    });
}

int Quillon::EnableMCNDisabling(bool enable)
{
    return Locked([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        deviceManager_.SetMCNDisabling(enable);
        return 0;
    });
}

int Quillon::GetSpeed(int device, int* speed, bool reading)
{
    *speed = -1;
    return Locked<Reentry::Allowed>([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        if (const int code = CheckSelector(device))
            return code;
        // After SetSpeed was asked for 0, the maximum, this answers 0 again instead of the figure
        // the recorder reports, so a caller reads back what it set. Reading and burning have a
        // flag each. The recorder is not opened in this case.
        if (reading ? maxReadSpeedRequested_ : maxBurnSpeedRequested_) {
            *speed = 0;
            return 0;
        }
        std::unique_ptr<DrvLib::MMDevice> recorder = OpenRecorder(device);
        if (!recorder)
            return Result::NotAllowed;
        std::uint32_t current = 0;
        const bool ok = reading ? recorder->GetCurrentReadSpeed(&current) : recorder->GetCurrentWriteSpeed(&current);
        if (!ok)
            return Result::UnknownError;
        *speed = static_cast<int>(current);
        return 0;
    });
}

int Quillon::SetSpeed(int device, int speed, bool reading)
{
    return Locked([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        if (const int code = CheckSelector(device))
            return code;
        (reading ? maxReadSpeedRequested_ : maxBurnSpeedRequested_) = speed == 0;
        // By now the flag that GetSpeed reads has been set for speed 0, or cleared for another
        // speed. It follows the request, whatever the recorder answers below.
        std::unique_ptr<DrvLib::MMDevice> recorder = OpenRecorder(device);
        if (!recorder)
            return Result::NotAllowed;
        std::uint32_t value = static_cast<std::uint32_t>(speed);
        // Speed 0 stands for the maximum and is replaced by the recorder's own figure. If that
        // cannot be read, 0 itself is handed on.
        if (speed == 0) {
            std::uint32_t maximum = 0;
            const bool ok = reading ? recorder->GetMaxReadSpeed(&maximum) : recorder->GetMaxWriteSpeed(&maximum);
            value = ok ? maximum : 0;
        }
        const bool set = reading ? recorder->SetReadSpeed(Speed(value)) : recorder->SetWriteSpeed(Speed(value));
        if (set)
            return 0;
        // Done while the recorder is still open, since the name is taken from it.
        SetErrorDeviceName(*recorder);
        return Result::GeneralError;
    });
}

// The last argument picks the direction: false for burning, true for reading.
int Quillon::GetBurnSpeed(int device, int* speed) { return GetSpeed(device, speed, false); }
int Quillon::GetReadSpeed(int device, int* speed) { return GetSpeed(device, speed, true); }
int Quillon::SetBurnSpeed(int device, int speed) { return SetSpeed(device, speed, false); }
int Quillon::SetReadSpeed(int device, int speed) { return SetSpeed(device, speed, true); }

int Quillon::GetMaxSpeed(int device, int* speed, bool reading)
{
    *speed = -1;
    return Locked<Reentry::Allowed>([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenChecked(device, &recorder))
            return code;
        std::uint32_t maximum = 0;
        // The recorder is asked even when the maximum was requested through SetSpeed, so the
        // answer is a real speed, not 0. On failure the caller keeps the -1 set at the start.
        if (!(reading ? recorder->GetMaxReadSpeed(&maximum) : recorder->GetMaxWriteSpeed(&maximum)))
            return Result::UnknownError;
        *speed = static_cast<int>(maximum);
        return 0;
    });
}

int Quillon::GetMaxBurnSpeed(int device, int* speed) { return GetMaxSpeed(device, speed, false); }
int Quillon::GetMaxReadSpeed(int device, int* speed) { return GetMaxSpeed(device, speed, true); }

int Quillon::GetPossibleSpeeds(int device, SpeedEntry* list, int* count, bool reading)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        // The count is both input and output, so the capacity is saved before the count is reset.
        // A refusal for a running job or a bad selector leaves the caller's value in place; later
        // failures leave 0.
        const int capacity = *count;
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        if (const int code = CheckSelector(device))
            return code;
        std::unique_ptr<DrvLib::MMDevice> recorder = OpenRecorder(device);
        *count = 0;
        if (!recorder)
            return Result::NotAllowed;
        // With no medium ready, the factors are worked out against the 1x speed of a CD-R.
        MediumType medium(MediumType::kCDR);
        if (recorder->TestUnitReady(kReadyTimeoutMs)) {
            medium = recorder->GetMediumType();
            // An unknown medium is accepted only if all members hold a DVD-RW. It is then treated
            // as a restricted-overwrite one, so that the DVD 1x speed and the DVD adjustment
            // apply.
            if (medium.GetCode() == MediumType::kUnknown) {
                if (!DrvLib::AllMembersHoldDVDMinusRW(*recorder))
                    return DrvLib::LastSenseResult(*recorder);
                medium = MediumType::kDVDRWRestricted;
            }
        }
        SpeedSet speeds;
        if (!(reading ? recorder->GetReadSpeeds(speeds) : recorder->GetWriteSpeeds(speeds)))
            return DrvLib::LastSenseResult(*recorder);
        // Entries past the capacity are counted, not written: a list too
        // short answers Result::BufferTooSmall (26) with the entries needed.
        int made = 0;
        // Walks from the last entry to the first, so the list comes out in the reverse order of
        // the set. The index is tested before it is decremented, which ends the loop after entry 0
        // without the unsigned value wrapping, and skips an empty set.
        for (size_t i = speeds.GetCount(); i-- > 0;) {
            const std::uint32_t value = speeds[i].GetValue();
            if (value == kSkippedSpeed)
                continue;
            float factor = SpeedFactor(value, medium);
            // Only the factor is adjusted, and the speed in the entry stays the recorder's own.
            // With a 1x speed of 1385, 5700 kB/s gives 4.1, listed as 4.0 beside 5700.
            if (medium.IsDVD() && !AdjustDVDFactor(&factor))
                continue;
            if (list != nullptr && made < capacity) {
                list[made].factor = factor;
                list[made].kilobytesPerSecond = static_cast<std::int32_t>(value);
            }
            ++made;
        }
        *count = made;
        // With a capacity of 2 and four usable speeds, two entries are written, the count is 4 and
        // the answer is BufferTooSmall. A null list with capacity 0 is thus a way to ask for the
        // size.
        return made > capacity ? Result::BufferTooSmall : 0;
    });
}

int Quillon::GetPossibleBurnSpeeds(int device, SpeedEntry* list, int* count)
{
    return GetPossibleSpeeds(device, list, count, false);
}

int Quillon::GetPossibleReadSpeeds(int device, SpeedEntry* list, int* count)
{
    return GetPossibleSpeeds(device, list, count, true);
}

int Quillon::ConvertSpeedFromKBPerSec(int kilobytesPerSecond, float* factor)
{
    return Translated([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        // There is no device argument: the medium in the selected burn devices decides the 1x
        // speed. A negative speed is taken as 0, because the conversion to unsigned would turn -1
        // into 4294967295.
        std::unique_ptr<DrvLib::MMDevice> recorder(deviceManager_.OpenBurnDevices());
        if (!recorder)
            return Result::NotAllowed;
        *factor = SpeedFactor(static_cast<std::uint32_t>(kilobytesPerSecond < 0 ? 0 : kilobytesPerSecond),
                              recorder->GetMediumType());
        return 0;
    });
}

}  // namespace NewSDK
