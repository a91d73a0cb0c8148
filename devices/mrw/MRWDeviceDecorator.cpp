#include "devices/mrw/MRWDeviceDecorator.h"

#include <cstring>
#include <vector>

#include "devices/mmc/PhysicalDevice.h"
#include "formats/mmc/ConfigurationReply.h"
#include "formats/mmc/TrackInformation.h"

namespace DrvLib {

namespace {

constexpr uint32_t kSectorSize = 2048;
// Mount Rainier layout (MMC-6 4.7.3.5, the MRW General Application Area):
// packets of 4352 user sectors each followed by 256 spare sectors, the user
// data starting 1280 sectors into the disc.
constexpr uint32_t kDataBlocks = 4352;
constexpr uint32_t kSpareBlocks = 256;
constexpr uint32_t kFirstDataSector = 1280;
// The tables at the end of the formatted track: the Secondary Information
// Packet 32 sectors and the Secondary Defect Table 288 sectors before it.
constexpr uint32_t kSipDistance = 32;
constexpr uint32_t kSdtDistance = 288;
constexpr uint16_t kMountRainierFeature = 0x0028;

bool SectorBeginsWith(MMDevice& device, uint32_t lba, const char* signature)
{
    uint8_t sector[kSectorSize];
    CommandBuffer buffer(sector, kSectorSize);
    return device.Read10(lba, 1, &buffer) && buffer.transferred >= 3 && std::memcmp(sector, signature, 3) == 0;
}

}  // namespace

MRWDeviceDecorator::MRWDeviceDecorator(MMDevice* device) : ForwardingDevice(device) {}

MRWDeviceDecorator::~MRWDeviceDecorator() = default;

uint32_t MountRainierPhysicalAddress(uint32_t logical)
{
    return logical + (logical / kDataBlocks) * kSpareBlocks + kFirstDataSector;
}

bool MRWDeviceDecorator::Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    // A buffer too small for the sectors is the wrapped recorder's to refuse.
    if (buffer == nullptr || buffer->data == nullptr || buffer->length < uint32_t(count) * kSectorSize)
        return GetWrapped().Read10(lba, count, buffer);
    buffer->transferred = 0;
    uint8_t sector[kSectorSize];
    for (uint32_t i = 0; i < count; ++i) {
        CommandBuffer one(sector, kSectorSize);
        if (!GetWrapped().Read10(MountRainierPhysicalAddress(lba + i), 1, &one))
            return false;
        std::memcpy(buffer->data + size_t(i) * kSectorSize, sector, kSectorSize);
        buffer->transferred += kSectorSize;
    }
    return true;
}

bool IsMRWFormatted(MMDevice& device)
{
    // On any other disc the signature sectors may lie past the recorded area
    // or in an audio track: the reads' refusals answer the question.
    const PhysicalDevice::Probe probe(device);
    TrackInformation info;
    if (!device.ReadTrackInformation(1, info.raw, TrackInformation::kByTrack))
        return false;
    const uint32_t end = info.Start() + info.Size();
    return SectorBeginsWith(device, end - kSipDistance, "SIP") && SectorBeginsWith(device, end - kSdtDistance, "SDT");
}

bool IsMountRainierFeatureCurrent(MMDevice& device)
{
    auto* drive = dynamic_cast<PhysicalDevice*>(&device);
    if (drive == nullptr)
        return false;
    // GET CONFIGURATION of one feature: the header and that descriptor.
    uint8_t reply[16] = {};
    CommandBuffer buffer(reply, sizeof reply);
    if (!drive->GetFeature(kMountRainierFeature, &buffer))
        return false;
    return ConfigurationReply::IsCurrent(ConfigurationReply(ReplyView(reply, buffer.transferred)).Feature());
}

bool NeedsMountRainierTranslation(MMDevice& device)
{
    return !IsMountRainierFeatureCurrent(device) && IsMRWFormatted(device);
}

}  // namespace DrvLib
