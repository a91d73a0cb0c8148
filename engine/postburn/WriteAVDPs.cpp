/*
 * Puts copies of the session's anchor at the addresses where UDF readers look for one: 256, the
 * last sector of the first track, and 256 sectors before that. The factory takes the anchor from
 * the image and the constructor keeps a copy; Run picks the addresses by medium, and WriteAnchor
 * places each copy by rewriting the packet around it. A failure at one address does not keep the
 * others from being tried, but makes the result false.
 */
#include "engine/postburn/WriteAVDPs.h"

#include <cstring>
#include <vector>

#include "devices/recorder/DeviceRecords.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "filesystems/image/FileSysImage.h"
#include "formats/udf/UDFDescriptors.h"
#include "foundation/ByteOrder.h"
#include "foundation/KLogger.h"

namespace Projects {

namespace {

using FileSys::UDFLib::AnchorVolumeDescriptorPointer;
using FileSys::UDFLib::GetRecord;
using FileSys::UDFLib::kTagAnchor;

// Reads the device's sense data, so call it before another command is sent.
void LogFailure(const char* what, std::uint32_t address, DrvLib::MMDevice* device)
{
    KLogText(LogLevel::Normal, KString::FromFormat("WriteAVDPs: %s the packet at LBA %u failed: ", what, address) +
                                       SenseCode(device->GetSenseData()).ToText());
}

}  // namespace

WriteAVDPs::WriteAVDPs(bool rewriteAt256, std::uint32_t lastAddress, const std::uint8_t* anchor)
    : rewriteAt256_(rewriteAt256), lastAddress_(lastAddress)
{
    // Bytes without an anchor's tag are not kept, and Run then writes nothing rather than spread
    // them over the disc.
    if (anchor != nullptr && FileSys::UDFLib::TagIdentifier(anchor) == kTagAnchor) {
        std::memcpy(anchor_.data(), anchor, kAnchorBytes);
        hasAnchor_ = true;
    }
}

bool WriteAVDPs::Run(DrvLib::MMDevice* device)
{
    const MediumType medium = device->GetMediumType();
    if (!IsOverwrittenInPlace(medium))
        return true;
    if (!hasAnchor_) {
        KLogText(LogLevel::Normal, KString("WriteAVDPs: the session holds no anchor volume descriptor pointer"));
        return true;
    }
    // Sectors are rewritten in whole aligned packets, 32 on BD-RE and 16 on the DVD media.
    const std::uint32_t packet = medium == MediumType::kBDRE ? 32 : 16;
    bool ok = true;
    if (rewriteAt256_)
        ok = WriteAnchor(device, kAnchorSector, packet) && ok;
    if (medium == MediumType::kDVDRWRestricted)
        return ok;

    DrvLib::TrackInformation info;
    if (!device->ReadTrackInformation(1, info.raw, DrvLib::TrackInformation::kByTrack)) {
        KLogText(LogLevel::Normal, KString("WriteAVDPs: reading the first track's information failed: ") +
                                           SenseCode(device->GetSenseData()).ToText());
        return false;
    }
    // The size of track 1 is taken as the end of the medium. At 257 sectors or fewer its last
    // sector would not lie beyond 256, and the subtraction for reserve could reach zero or wrap.
    const std::uint32_t size = info.Size();
    if (size <= kAnchorSector + 1)
        return ok;
    ok = WriteAnchor(device, size - 1, packet) && ok;
    // For a track of 1000 sectors the last one is 999 and the reserve place is 743. It is written
    // only when it lies behind the session's last sector, so as not to hit its data, or when that
    // end is unknown. On media other than BD-RE an anchor must already stand there.
    const std::uint32_t reserve = size - 1 - kAnchorSector;
    if ((lastAddress_ == 0xFFFFFFFFu || reserve > lastAddress_) &&
        (medium == MediumType::kBDRE || HoldsAnchorAt(device, reserve)))
        ok = WriteAnchor(device, reserve, packet) && ok;
    return ok;
}

// The tag must also name the address it was read from, so an anchor copied from elsewhere does not
// count. A failed read counts as no anchor.
bool WriteAVDPs::HoldsAnchorAt(DrvLib::MMDevice* device, std::uint32_t address)
{
    std::uint8_t sector[2048] = {};
    DrvLib::CommandBuffer in(sector, sizeof sector);
    if (!device->Read10(address, 1, &in))
        return false;
    const auto tag = GetRecord<FileSys::UDFLib::DescriptorTag>(sector, sizeof sector);
    return tag->identifier.Get() == kTagAnchor && tag->location.Get() == address;
}

bool WriteAVDPs::WriteAnchor(DrvLib::MMDevice* device, std::uint32_t address, std::uint32_t packet)
{
    // Rounds down to the packet's first sector: address 743 with packets of 32 gives 736, and the
    // anchor goes in at offset 7.
    const std::uint32_t first = packet * (address / packet);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(packet) * 2048, 0);
    DrvLib::CommandBuffer in(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    if (!device->Read10(first, static_cast<std::uint16_t>(packet), &in)) {
        // Writing back what was not read would clear the packet's other sectors.
        LogFailure("reading", first, device);
        return false;
    }
    std::uint8_t* sector = buffer.data() + static_cast<std::size_t>(address - first) * 2048;
    std::memset(sector, 0, 2048);
    std::memcpy(sector, anchor_.data(), kAnchorBytes);
    // The tag of the anchor at its new place (ECMA-167 3/7.2).
    AnchorVolumeDescriptorPointer placed = *GetRecord<AnchorVolumeDescriptorPointer>(sector, kAnchorBytes);
    placed.tag.location = address;
    FileSys::UDFLib::PutRecord(sector, 0, placed);
    // The CRC is stored inside the tag and the checksum covers the tag, so the checksum has to be
    // set last, after the location and the CRC.
    FileSys::UDFLib::UDFDescriptorTag::SetCRC(sector, kAnchorBytes);
    FileSys::UDFLib::UDFDescriptorTag::SetChecksum(sector);
    DrvLib::CommandBuffer out(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    if (!device->Write10(first, static_cast<std::uint16_t>(packet), &out)) {
        LogFailure("writing", first, device);
        return false;
    }
    return true;
}

}  // namespace Projects

Projects::WriteAVDPs* CreateWriteAVDPs(FileSysImage* image)
{
    if (image == nullptr)
        return nullptr;
    const std::uint32_t begin = image->GetBegin();
    const std::uint32_t sectors = image->SectorCount();
    // A session of 500 sectors at 1000 ends at 1499; 0xFFFFFFFF marks an image without a known
    // end.
    const std::uint32_t last = sectors == IImage::kNotLaidOut || sectors == 0 ? 0xFFFFFFFFu : begin + sectors - 1;
    SectorData anchor;
    const bool present = image->HeadSectorCount() >= Projects::WriteAVDPs::kAnchorSector &&
                         image->ReadSector(begin + Projects::WriteAVDPs::kAnchorSector, anchor.data());
    // A session that begins at 0 has its own anchor at 256 already, so only later ones ask for
    // that rewrite. The constructor copies the bytes, so the local buffer may go.
    return new Projects::WriteAVDPs(begin != 0, last, present ? anchor.data() : nullptr);
}
