// ASPIDriver: the ASPI transport's driver. It loads an ASPI layer by name
// (platform/LibraryLoader.h maps the names to the stand-in ASPI layer), scans
// every host adapter, target and LUN for CD/DVD devices and names each by its
// drive letter.
//
// Variant 1 tries "WNASPI32.DLL", then "ASAPI.DLL"; variant 2 only
// "FROGASPI.DLL". A layer that lacks either entry point is unloaded again.
#pragma once

#include "devices/recorder/Driver.h"
#include "platform/AspiLayer.h"
#include "platform/LibraryLoader.h"

#include <memory>
#include <vector>

class ILogger;

namespace DrvLib {

class ASPIDevice;

class ASPIDriver : public Driver {
public:
    static constexpr uint32_t kScanInquiryTimeoutMs = 10000;

    // The factories: a new driver, or null when no layer of the variant can be
    // set up (the reason is logged).
    static ASPIDriver* CreateVariant1(CallBacks* events, ILogger* logger = nullptr,
                                      Platform::LibraryLoader& loader = Platform::LibraryLoader::System());
    static ASPIDriver* CreateVariant2(CallBacks* events, ILogger* logger = nullptr,
                                      Platform::LibraryLoader& loader = Platform::LibraryLoader::System());

    bool Scan() override;
    int GetDeviceCount() override;
    DeviceInfo GetDeviceDescriptor(int index) override;
    MMDevice* CreateDevice(int index) override;
    KString GetDeviceID(MMDevice* device) override;
    int GetMode() override { return variant_; }

    const KString& GetLayerName() const { return layerName_; }
    uint32_t GetSupportInfo() const { return supportInfo_; }

protected:
    // Throws KException with the reason when no layer can be set up.
    ASPIDriver(CallBacks* events, ILogger* logger, Platform::LibraryLoader& loader, int variant);
    ~ASPIDriver() override;

private:
    // The drive path of an address: the layer's disk information, else the
    // recorder listed with that SCSI address; ":" alone when neither knows it.
    KString DrivePathOf(uint8_t adapter, uint8_t target, uint8_t lun);

    static ASPIDriver* Create(CallBacks* events, ILogger* logger, Platform::LibraryLoader& loader, int variant);

    ILogger* logger_;
    int variant_;
    std::unique_ptr<Platform::LoadedLibrary> layer_;
    KString layerName_;
    Platform::Aspi::SendCommandFunction send_ = nullptr;
    Platform::Aspi::SupportInfoFunction supportInfoFunction_ = nullptr;
    uint32_t supportInfo_ = 0;
    std::vector<DeviceInfo> table_;  // under tableMutex_
};

}  // namespace DrvLib
