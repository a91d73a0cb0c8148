// DeviceManager: the session's registry of recorders.
//
// It chooses and owns the transport driver (SCSI pass-through or one of the
// two ASPI variants), numbers the recorders the driver finds, keeps the burn
// devices and the read device the host chose, offers the image recorder and
// the image file as devices of their own, builds the device list the host
// sees and opens device objects for every session operation.
//
// Device numbers: -2 the image file opened as a drive (read device ">"),
// -1 none, 0 the image recorder ("#"), n >= 1 recorder n-1 of the driver.
// The host names a recorder by the first letter of its path ("D:").
//
// A polling thread looks at every recorder once a second and keeps the set
// of recorders that hold a CD, so that a Mount Rainier formatted CD is tested
// once when it is inserted; a recorder that a job of this process holds for
// exclusive use is left alone.
//
// Threads: session operations (under the session lock), job and dialog
// threads that open devices, and the polling thread. Every operation takes
// the registry's recursive lock; it comes after the session lock. A poll pass
// holds it for the whole pass.
#pragma once

#include <set>
#include <vector>

#include "api/registry/BurnDeviceList.h"
#include "api/registry/IImageDeviceFactory.h"
#include "devices/recorder/IDeviceOpener.h"
#include "foundation/KMutex.h"
#include "foundation/KString.h"
#include "foundation/KThread.h"
#include "foundation/NonCopyableMix.h"

class CallBacks;

namespace DrvLib {
class Driver;
class MMDevice;
}  // namespace DrvLib

namespace NewSDK {

class DeviceManager : public KThread, public DrvLib::IDeviceOpener, public NonCopyableMix {
public:
    // A transport factory: a new driver holding its first reference, or null.
    using DriverFactory = DrvLib::Driver* (*)(CallBacks* events);
    struct DriverFactories {
        DriverFactory passThrough = nullptr;
        DriverFactory aspiVariant1 = nullptr;  // "WNASPI32.DLL", else "ASAPI.DLL"
        DriverFactory aspiVariant2 = nullptr;  // "FROGASPI.DLL"
    };
    // The library's three transports.
    static DriverFactories SystemFactories();

    // Number of the device the host calls "#", and of the image file drive ">".
    static constexpr int kImageRecorder = 0;
    static constexpr int kImageFile = -2;
    static constexpr int kNone = -1;
    static constexpr int kPollIntervalMs = 1000;

    explicit DeviceManager(CallBacks* events, DriverFactories factories = SystemFactories());
    // Stops and joins the polling thread, then Shutdown.
    ~DeviceManager() override;

    // Stores the image-device switch and the factory, selects the image
    // recorder as burn and read device when it is offered, and starts the
    // polling thread.
    void Initialize(bool imageDeviceEnabled, IImageDeviceFactory* factory);

    // Replaces the driver by the first one the factories of mode make
    // (0 and unknown modes: pass-through, ASPI 2, ASPI 1; 1: ASPI 1, ASPI 2,
    // pass-through; 2: ASPI 2, pass-through, ASPI 1), then rescans. 0.
    int SetASPI(int mode);
    // Result::NotAllowed (1) without a driver; else the driver's mode and 0.
    int GetASPI(int* mode);
    // Enumerates again and resets the selections: the image recorder when it
    // is offered, else the first recorder, is burn and read device. 0.
    int Rescan();
    int EnableImageDevice(bool enabled);

    // The rows of the device list: "#: Image device" first while it is
    // offered, then "D:  [adapter;target;lun] vendor product revision" per
    // recorder (writersOnly: only recorders that write CD-R, CD-RW, DVD-R,
    // DVD-RAM, BD-R or HD DVD-R).
    std::vector<KString> GetDeviceList(bool writersOnly);
    // The device number of a letter: 0 for "#" while the image recorder is
    // offered, else 1 + the first recorder whose path begins with the letter
    // (case-blind); -1 for none.
    int FindDeviceByLetter(int letter);

    // 0; Result::InvalidDevice (6) for a letter that names no device while a
    // driver exists; Result::NotAllowed (1) without a driver (SetBurnDevice:
    // only when the letter names nothing).
    int SetBurnDevice(int letter);
    int AddBurnDevice(int letter);
    // Also Result::NotAllowed (1) when the device is the only burn device
    // (which stays).
    int RemoveBurnDevice(int letter);
    int SetReadDevice(int letter);  // ">" selects the image file
    // The read device's letter (0 byte for none or when it cannot be opened).
    int GetReadDevice(char* letter);
    int GetBurnDeviceCount();
    // The paths of the burn devices, joined in the order they are driven (as
    // the device that drives them as one names itself: "#:" the image
    // recorder, "D:" a recorder), from the registry alone: no device is
    // opened, so a recorder that a job holds and the image a job writes are
    // left alone. False when none is selected or the driver knows a selected
    // recorder no longer.
    bool GetBurnDevicePath(KString* path);
    // Whether the image recorder "#" is among the burn devices.
    bool BurnsToImageFile();
    // Whether the read device reads the image file: ">", or the image
    // recorder "#" (both read the image file path's image).
    bool ReadsImageFile();
    void SetMCNDisabling(bool disabled);

    // Stores the image file path (".cue" becomes ".bin"); false when the path
    // has no dot (it is stored all the same).
    bool SetImageFilePath(const KString& path);
    KString GetImageFilePath();

    // A new device owned by the caller, or null: -1 the burn devices (driven
    // as one when there are several), -2 the read device, k >= 0 the k-th
    // burn device.
    DrvLib::MMDevice* OpenDevice(int selector) override;
    DrvLib::MMDevice* OpenReadDevice();
    DrvLib::MMDevice* OpenBurnDevices();
    DrvLib::MMDevice* OpenDeviceByNumber(int number);

    // Empties the burn list and the sets and releases the driver.
    void Shutdown();

    // One pass of the poll (the thread runs one a second).
    void PollPass();

protected:
    void Run() override;

private:
    DrvLib::Driver* MakeDriver(int mode);
    void ReleaseDriver();
    void LogDevices();
    // Runs body(device number of the letter) under the registry's lock; a
    // letter that names no device gives Result::InvalidDevice (6) with a
    // driver and Result::NotAllowed (1) without. With driverNeeded,
    // Result::NotAllowed (1) without a driver whatever the letter.
    template <typename Body>
    int WithLetter(int letter, bool driverNeeded, Body&& body);
    // A recorder of the driver that a job of this process holds.
    bool IsHeldByJob(int index);
    // Several burn devices as one recorder (a multi-recorder device owning them).
    DrvLib::MMDevice* ComposeBurnDevices(std::vector<DrvLib::MMDevice*> members);
    // The Mount Rainier test and wrapper of a CD recorder: true for a Mount
    // Rainier disc in a drive that does not translate its addresses itself.
    bool IsMountRainierFormatted(DrvLib::MMDevice& device);
    DrvLib::MMDevice* WrapMountRainier(DrvLib::MMDevice* device);

    CallBacks* events_;
    DriverFactories factories_;
    IImageDeviceFactory* imageFactory_ = nullptr;
    bool imageDeviceEnabled_ = false;
    DrvLib::Driver* driver_ = nullptr;  // one reference held
    BurnDeviceList burnDevices_;
    int readDevice_ = kNone;
    std::set<int> cdSet_;            // driver indexes holding a CD at the last poll
    std::set<int> mountRainierSet_;  // driver indexes whose CD was MRW formatted

    KCriticalSection mutex_;  // the registry lock, recursive
    KMutex pathLock_;         // guards imageFilePath_ (read without the registry lock)
    KString imageFilePath_;
};

}  // namespace NewSDK
