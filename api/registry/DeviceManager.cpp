/*
 * Finds recorders through one transport driver and opens device objects for them, for the image
 * recorder and for the image file. Choosing an interface mode builds a driver and ends in a
 * rescan, which resets the burn and read selections; the host's letters are then turned into
 * device numbers, and opening turns numbers into devices. The poll thread fills the sets that
 * decide whether a recorder gets the Mount Rainier wrapper. Driver, selections and sets share the
 * recursive registry lock, so methods holding it can call each other; the image path has a lock of
 * its own.
 */
#include "api/registry/DeviceManager.h"

#include <memory>

#include "devices/image/ImageDeviceBase.h"
#include "devices/mrw/MRWDeviceDecorator.h"
#include "devices/multi/MultiDevice.h"
#include "devices/recorder/Driver.h"
#include "devices/recorder/MMDevice.h"
#include "devices/transport/ASPIDriver.h"
#include "devices/transport/SPTIDriver.h"
#include "events/sink/CallBacks.h"
#include "foundation/ILogger.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "platform/DriveLetters.h"
#include "platform/RecorderLocks.h"

namespace NewSDK {

namespace {

// Capability-set bits of writing CD-R, CD-RW, DVD-R, DVD-RAM, BD-R and HD DVD-R:
// the recorders the writers-only device list shows.
constexpr std::uint64_t kWriterCapabilities = 0x50B80000;

// Falls back to KLogger's instance both without a callback object and when that object has no
// logger, so callers log without testing the result.
ILogger* LoggerOf(CallBacks* events)
{
    ILogger* logger = events != nullptr ? events->GetLogger() : nullptr;
    return logger != nullptr ? logger : KLogger::Instance();
}

DrvLib::Driver* MakePassThroughDriver(CallBacks* events)
{
    return DrvLib::SPTIDriver::Create(events, LoggerOf(events));
}

DrvLib::Driver* MakeAspiVariant1Driver(CallBacks* events)
{
    return DrvLib::ASPIDriver::CreateVariant1(events, LoggerOf(events));
}

DrvLib::Driver* MakeAspiVariant2Driver(CallBacks* events)
{
    return DrvLib::ASPIDriver::CreateVariant2(events, LoggerOf(events));
}

KString Trimmed(const char* field)
{
    KString text(field);
    text.Trim();
    return text;
}

}  // namespace

DeviceManager::DriverFactories DeviceManager::SystemFactories()
{
    DriverFactories factories;
    factories.passThrough = &MakePassThroughDriver;
    factories.aspiVariant1 = &MakeAspiVariant1Driver;
    factories.aspiVariant2 = &MakeAspiVariant2Driver;
    return factories;
}

DeviceManager::DeviceManager(CallBacks* events, DriverFactories factories)
    : events_(events), factories_(factories), burnDevices_(this)
{
}

DeviceManager::~DeviceManager()
{
    // The thread runs this object's Run and uses the driver and the sets, so it must have ended
    // before Shutdown releases them and before the members are destroyed.
    Cancel();
    Join();
    Shutdown();
}

// A second call resets the selections but starts no second thread while one runs. The factory is
// kept as a plain pointer and not deleted here, so it must outlive every later opening of an image
// device.
void DeviceManager::Initialize(bool imageDeviceEnabled, IImageDeviceFactory* factory)
{
    {
        KScopedLock lock(mutex_);
        imageDeviceEnabled_ = imageDeviceEnabled;
        imageFactory_ = factory;
        burnDevices_.Clear();
        readDevice_ = kNone;
        if (imageDeviceEnabled_) {
            burnDevices_.Add(kImageRecorder);
            readDevice_ = kImageRecorder;
        }
    }
    // The lock's scope has ended here, so the new thread's first pass does not have to wait for
    // this method. A failed start is only logged, and the registry goes on without the thread.
    if (GetState() == NotRunning && !Start())
        LoggerOf(events_)->Log(LogLevel::Normal, KString("Error: the recorder polling thread could not be started."));
}

DrvLib::Driver* DeviceManager::MakeDriver(int mode)
{
    DriverFactory order[3];
    switch (mode) {
    case 1:
        order[0] = factories_.aspiVariant1, order[1] = factories_.aspiVariant2, order[2] = factories_.passThrough;
        break;
    case 2:
        order[0] = factories_.aspiVariant2, order[1] = factories_.passThrough, order[2] = factories_.aspiVariant1;
        break;
    default:
        order[0] = factories_.passThrough, order[1] = factories_.aspiVariant2, order[2] = factories_.aspiVariant1;
        break;
    }
    // The first factory that yields a driver wins. Mode 2, for example, tries ASPI variant 2, then
    // pass-through, then ASPI variant 1; a factory that is not set is skipped.
    for (DriverFactory factory : order) {
        if (factory == nullptr)
            continue;
        DrvLib::Driver* driver = nullptr;
        try {
            driver = factory(events_);
        } catch (...) {
            // A factory that throws counts as one that made nothing, so the next transport still
            // gets its turn.
            driver = nullptr;
        }
        if (driver != nullptr)
            return driver;
    }
    return nullptr;
}

void DeviceManager::ReleaseDriver()
{
    // Gives back the one reference held. Resetting the pointer lets a second call do nothing and
    // tells the other methods that there is no driver.
    if (driver_ != nullptr) {
        driver_->Release();
        driver_ = nullptr;
    }
}

int DeviceManager::SetASPI(int mode)
{
    KScopedLock lock(mutex_);
    if (driver_ != nullptr) {
        // The listed numbers mean recorders of the old driver, and Clear may have to switch their
        // notification back on, so the list is emptied while that driver is still held.
        burnDevices_.Clear();
        readDevice_ = kNone;
        ReleaseDriver();
    }
    driver_ = MakeDriver(mode);
    if (driver_ == nullptr)
        LoggerOf(events_)->LogFormat(LogLevel::Normal, "No recorder transport could be set up for interface mode %d.",
                                     mode);
    // Rescan gives 0 with or without a driver, so a failed setup shows in the log and in GetASPI,
    // not in this result.
    return Rescan();
}

int DeviceManager::GetASPI(int* mode)
{
    KScopedLock lock(mutex_);
    // Without a driver *mode is left as the caller had it.
    if (driver_ == nullptr)
        return Result::NotAllowed;
    *mode = driver_->GetMode();
    return 0;
}

int DeviceManager::Rescan()
{
    KScopedLock lock(mutex_);
    if (driver_ != nullptr)
        driver_->Scan();
    burnDevices_.Clear();
    // Both sets are keyed by driver index, and after a scan an index may stand for another
    // recorder. Emptying them makes the next poll pass test each CD afresh.
    cdSet_.clear();
    mountRainierSet_.clear();
    readDevice_ = kNone;
    // The image recorder takes precedence over real ones. Otherwise number 1, which is driver
    // index 0, is selected; with no recorder at all the burn list stays empty and the read device
    // stays kNone.
    if (imageDeviceEnabled_) {
        burnDevices_.Add(kImageRecorder);
        readDevice_ = kImageRecorder;
    } else if (driver_ != nullptr && driver_->GetDeviceCount() >= 1) {
        burnDevices_.Add(1);
        readDevice_ = 1;
    }
    if (driver_ != nullptr)
        LogDevices();
    return 0;
}

// Needs a driver and the registry lock; Rescan checks the one and holds the other.
void DeviceManager::LogDevices()
{
    ILogger* logger = LoggerOf(events_);
    const int count = driver_->GetDeviceCount();
    logger->BeginBlock(LogLevel::Normal, KString::FromFormat("Devices found: %d", count));
    for (int i = 0; i < count; ++i)
        logger->Log(LogLevel::Normal, driver_->GetDeviceDescriptor(i).ToText());
    logger->EndBlock(LogLevel::Normal);
}

int DeviceManager::EnableImageDevice(bool enabled)
{
    KScopedLock lock(mutex_);
    imageDeviceEnabled_ = enabled;
    // Going through Rescan means that the host's burn and read choices are replaced by the
    // defaults, even when the switch keeps its value.
    return Rescan();
}

std::vector<KString> DeviceManager::GetDeviceList(bool writersOnly)
{
    KScopedLock lock(mutex_);
    std::vector<KString> rows;
    if (imageDeviceEnabled_)
        rows.emplace_back("#: Image device");
    if (driver_ == nullptr)
        return rows;
    const int count = driver_->GetDeviceCount();
    // A row's position is not a device number, because recorders can be left out: if the second of
    // three is skipped, the third moves up a row but keeps number 3.
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<DrvLib::MMDevice> device(driver_->CreateDevice(i));
        if (!device)
            continue;
        std::uint64_t capabilities = 0;
        // A recorder that cannot tell its capabilities is left out of the full list too, not just
        // of the writers' list.
        if (!device->GetCapabilities(&capabilities, kWriterCapabilities))
            continue;
        if (writersOnly && (capabilities & kWriterCapabilities) == 0)
            continue;
        const DrvLib::DeviceInfo& info = device->GetDeviceInfo();
        KString row = KString::FromFormat("%s  [%d;%d;%d] ", info.path.GetAnsi(), info.adapter, info.target, info.lun);
        row += Trimmed(info.vendor) + " " + Trimmed(info.product) + " " + Trimmed(info.revision);
        rows.push_back(row);
    }
    return rows;
}

int DeviceManager::FindDeviceByLetter(int letter)
{
    KScopedLock lock(mutex_);
    // Only the low byte counts, and a small letter is raised to a capital: 'e' (65h) looks for 'E'
    // (45h).
    char wanted = static_cast<char>(letter & 0xFF);
    if (wanted >= 'a' && wanted <= 'z')
        wanted = static_cast<char>(wanted - 'a' + 'A');
    // When the image recorder is not offered, "#" goes on to the path search like any other
    // character.
    if (wanted == '#' && imageDeviceEnabled_)
        return kImageRecorder;
    if (driver_ == nullptr || wanted == 0)
        return kNone;
    const int count = driver_->GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const KString path = driver_->GetDeviceDescriptor(i).path;
        // Numbers start at 1 because 0 is the image recorder, so driver index 0 is returned as 1.
        if (!path.IsEmpty() && path.GetAt(0) == wanted)
            return i + 1;
    }
    return kNone;
}

template <typename Body>
int DeviceManager::WithLetter(int letter, bool driverNeeded, Body&& body)
{
    KScopedLock lock(mutex_);
    // This test precedes the lookup, so without a driver AddBurnDevice refuses even "#", while
    // SetBurnDevice accepts it if the image recorder is offered.
    if (driverNeeded && driver_ == nullptr)
        return Result::NotAllowed;
    const int number = FindDeviceByLetter(letter);
    if (number == kNone)
        return driver_ != nullptr ? Result::InvalidDevice : Result::NotAllowed;
    // The lock is still held, so no rescan can give the number another meaning before body has
    // used it.
    return body(number);
}

int DeviceManager::SetBurnDevice(int letter)
{
    return WithLetter(letter, false, [&](int number) {
        // The letter has been resolved by now; one that names no device leaves the old burn list
        // untouched.
        burnDevices_.Clear();
        burnDevices_.Add(number);
        return 0;
    });
}

int DeviceManager::AddBurnDevice(int letter)
{
    return WithLetter(letter, true, [&](int number) {
        burnDevices_.Add(number);
        return 0;
    });
}

int DeviceManager::RemoveBurnDevice(int letter)
{
    return WithLetter(letter, true, [&](int number) -> int {
        // The only burn device stays.
        if (burnDevices_.GetCount() == 1 && burnDevices_.Contains(number))
            return Result::NotAllowed;
        // Removing a device that is not in the list changes nothing and still gives 0.
        burnDevices_.Remove(number);
        return 0;
    });
}

int DeviceManager::SetReadDevice(int letter)
{
    // ">" is no recorder's letter, so it is handled before the lookup. It needs neither a driver
    // nor an existing image; the path is used only when the device is opened.
    if ((letter & 0xFF) == '>') {
        KScopedLock lock(mutex_);
        readDevice_ = kImageFile;
        return 0;
    }
    return WithLetter(letter, false, [&](int number) {
        readDevice_ = number;
        return 0;
    });
}

int DeviceManager::GetReadDevice(char* letter)
{
    KScopedLock lock(mutex_);
    *letter = 0;
    if (readDevice_ == kNone)
        return 0;
    if (readDevice_ == kImageFile) {
        *letter = '>';
        return 0;
    }
    // The device is opened just to learn its path and is destroyed on return. If it cannot be
    // opened, the letter stays 0 and the result is still 0.
    std::unique_ptr<DrvLib::MMDevice> device(OpenDeviceByNumber(readDevice_));
    if (device)
        *letter = device->GetDeviceInfo().path.GetAnsi()[0];
    return 0;
}

int DeviceManager::GetBurnDeviceCount()
{
    KScopedLock lock(mutex_);
    return burnDevices_.GetCount();
}

bool DeviceManager::GetBurnDevicePath(KString* path)
{
    KScopedLock lock(mutex_);
    path->Empty();
    if (burnDevices_.GetCount() == 0)
        return false;
    for (const int number : burnDevices_.GetNumbers()) {
        if (number == kImageRecorder) {
            *path += DrvLib::kImageRecorderName;
            continue;
        }
        // Numbers 1 to the device count are valid. On this failure path keeps the names joined so
        // far, so callers must go by the result.
        if (number < 1 || driver_ == nullptr || number > driver_->GetDeviceCount())
            return false;
        *path += driver_->GetDeviceDescriptor(number - 1).path;
    }
    return true;
}

bool DeviceManager::BurnsToImageFile()
{
    KScopedLock lock(mutex_);
    return burnDevices_.Contains(kImageRecorder);
}

bool DeviceManager::ReadsImageFile()
{
    KScopedLock lock(mutex_);
    return readDevice_ == kImageFile || readDevice_ == kImageRecorder;
}

void DeviceManager::SetMCNDisabling(bool disabled)
{
    KScopedLock lock(mutex_);
    burnDevices_.SetNotificationDisabled(disabled);
}

bool DeviceManager::SetImageFilePath(const KString& path)
{
    KScopedLock lock(pathLock_);
    imageFilePath_ = path;
    // The last dot decides. For "disc.cue" it is at 4, so Left(5) gives "disc." and "bin"
    // completes "disc.bin".
    const int dot = path.ReverseFind('.');
    if (dot < 0)
        return false;
    if (path.Mid(dot + 1).CompareNoCase("cue") == 0)
        imageFilePath_ = path.Left(dot + 1) + "bin";
    return true;
}

KString DeviceManager::GetImageFilePath()
{
    KScopedLock lock(pathLock_);
    return imageFilePath_;
}

DrvLib::MMDevice* DeviceManager::OpenDevice(int selector)
{
    // Selectors are not device numbers: here -1 means the burn devices and -2 the read device,
    // while as numbers they mean none and the image file.
    if (selector == -1)
        return OpenBurnDevices();
    if (selector == -2)
        return OpenReadDevice();
    if (selector < 0)
        return nullptr;
    KScopedLock lock(mutex_);
    if (selector >= burnDevices_.GetCount())
        return nullptr;
    // The selector is a position in the burn list. With burn devices 0 and 2, selector 1 opens
    // number 2, which is driver index 1.
    return OpenDeviceByNumber(burnDevices_.At(selector));
}

DrvLib::MMDevice* DeviceManager::OpenReadDevice()
{
    KScopedLock lock(mutex_);
    return readDevice_ == kNone ? nullptr : OpenDeviceByNumber(readDevice_);
}

DrvLib::MMDevice* DeviceManager::OpenBurnDevices()
{
    KScopedLock lock(mutex_);
    const int count = burnDevices_.GetCount();
    if (count == 0)
        return nullptr;
    // A single burn device is returned as it is, without a composite around it.
    if (count == 1)
        return OpenDeviceByNumber(burnDevices_.At(0));
    // The members opened go again when a later one is not opened (null, or
    // an image refused with its KException).
    std::vector<std::unique_ptr<DrvLib::MMDevice>> opened;
    for (int number : burnDevices_.GetNumbers()) {
        opened.emplace_back(OpenDeviceByNumber(number));
        if (opened.back() == nullptr)
            return nullptr;
    }
    std::vector<DrvLib::MMDevice*> members;
    for (std::unique_ptr<DrvLib::MMDevice>& member : opened)
        members.push_back(member.release());
    return ComposeBurnDevices(std::move(members));
}

DrvLib::MMDevice* DeviceManager::OpenDeviceByNumber(int number)
{
    KScopedLock lock(mutex_);
    if (number >= 1) {
        if (driver_ == nullptr)
            return nullptr;
        DrvLib::MMDevice* device = driver_->CreateDevice(number - 1);
        // The wrapper is chosen from what the poll found, without testing the disc here; until a
        // pass has seen the disc, the plain device is returned.
        if (device != nullptr && mountRainierSet_.count(number - 1) != 0)
            device = WrapMountRainier(device);
        return device;
    }
    if (number != kImageRecorder && number != kImageFile)
        return nullptr;
    if (imageFactory_ == nullptr)
        return nullptr;
    // The path lock is taken inside the registry lock. SetImageFilePath takes the path lock alone,
    // so the two are not locked in the opposite order.
    DrvLib::MMDevice* device = imageFactory_->CreateImageDevice(GetImageFilePath(), number == kImageRecorder);
    // The poll looks only at the driver's recorders, so an image is tested each time it is opened.
    if (device != nullptr && device->GetMediumType().IsCD() && IsMountRainierFormatted(*device))
        device = WrapMountRainier(device);
    return device;
}

void DeviceManager::Shutdown()
{
    KScopedLock lock(mutex_);
    // The list goes before the driver, as in SetASPI. A poll pass that comes later finds no driver
    // and returns.
    burnDevices_.Clear();
    cdSet_.clear();
    mountRainierSet_.clear();
    readDevice_ = kNone;
    ReleaseDriver();
}

// Needs a driver and the registry lock. A path for which no node is found counts as not held.
bool DeviceManager::IsHeldByJob(int index)
{
    const KString node = Platform::DriveLetters::NodeOfVolume(driver_->GetDeviceDescriptor(index).path);
    return !node.IsEmpty() && Platform::RecorderLocks::IsHeld(node.ToAnsi());
}

void DeviceManager::PollPass()
{
    KScopedLock lock(mutex_);
    if (driver_ == nullptr)
        return;
    const int count = driver_->GetDeviceCount();
    // Cancelling is checked before each recorder, so a stop does not have to wait for the rest of
    // the pass.
    for (int i = 0; i < count && !IsCancelRequested(); ++i) {
        // A drive a job writes to keeps its state until the job lets it go.
        if (IsHeldByJob(i))
            continue;
        std::unique_ptr<DrvLib::MMDevice> device(driver_->CreateDevice(i));
        if (!device)
            continue;
        if (device->GetMediumType().IsCD()) {
            // The test runs only when the index is not yet in cdSet_. A Mount Rainier CD is tested
            // in the first pass that sees it and enters both sets; later passes skip the test
            // until a pass without a CD erases both entries.
            if (cdSet_.count(i) == 0 && IsMountRainierFormatted(*device))
                mountRainierSet_.insert(i);
            cdSet_.insert(i);
        } else {
            cdSet_.erase(i);
            mountRainierSet_.erase(i);
        }
    }
}

void DeviceManager::Run()
{
    while (!IsCancelRequested()) {
        PollPass();
        // The pause is outside the lock PollPass takes, so other threads can use the registry
        // meanwhile. It follows the pass, so passes start a second plus the pass's own duration
        // apart.
        KThread::MSleep(kPollIntervalMs);
    }
}

DrvLib::MMDevice* DeviceManager::ComposeBurnDevices(std::vector<DrvLib::MMDevice*> members)
{
    auto* composite = new DrvLib::MultiDevice();
    // Members are added in burn list order, which is also the order GetBurnDevicePath joins their
    // names in.
    for (DrvLib::MMDevice* member : members)
        composite->AddDevice(member);
    return composite;
}

bool DeviceManager::IsMountRainierFormatted(DrvLib::MMDevice& device)
{
    // A drive that translates Mount Rainier addresses itself needs no decorator.
    return DrvLib::NeedsMountRainierTranslation(device);
}

DrvLib::MMDevice* DeviceManager::WrapMountRainier(DrvLib::MMDevice* device)
{
    return new DrvLib::MRWDeviceDecorator(device);
}

}  // namespace NewSDK
