#include "filesystems/import/ISOTreeReader.h"

#include <memory>

#include "devices/content/SectorRead.h"
#include "devices/recorder/SenseCode.h"
#include "filesystems/import/ISORecordText.h"
#include "filesystems/tree/DirectoryAllocAttr.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"

namespace FileSys::ISOLib {

using namespace DrvLib::ISOLayout;

namespace {

// Longest Rock Ridge name put together from NM entries (RRIP 1.12 4.1.4).
constexpr std::size_t kMaxRockRidgeName = 1024;
// Time-stamp slots of a TF entry that the tree keeps (RRIP 1.12 4.1.6).
constexpr int kTFCreation = 0;
constexpr int kTFModification = 1;
constexpr int kTFAccess = 2;
constexpr int kTFKinds = 7;

std::uint32_t AttributesOf(std::uint8_t flags)
{
    std::uint32_t attributes = 0;
    if (flags & kFlagHidden)
        attributes |= kAttrHidden;
    if (flags & kFlagAssociated)
        attributes |= kAttrAssociated;
    return attributes;
}

std::int64_t RecordTime(const DirectoryRecord& record)
{
    return RecordingTimeOf(record.Date()).value_or(kNoRecordingTime);
}

}  // namespace

ISOTreeReader::ISOTreeReader(DrvLib::MMDevice& device, Naming naming, std::uint32_t volumeEnd, std::size_t skip)
    : device_(device), systemUse_(&device), naming_(naming), volumeEnd_(volumeEnd), skip_(skip)
{
}

void ISOTreeReader::ReadDirectory(Directory& dir, std::uint32_t extent, std::uint32_t length)
{
    if (!FitsVolume(extent, length)) {
        KLogLevel(1, "ISO 9660: root directory at sector %u (%u bytes) lies outside the volume of %u sectors", extent,
                  length, volumeEnd_);
        return;
    }
    visited_.insert(extent);
    ReadLevel(dir, extent, length, 0);
}

bool ISOTreeReader::FitsVolume(std::uint32_t extent, std::uint32_t length) const
{
    const std::uint64_t sectors = (std::uint64_t{length} + kSectorSize - 1) / kSectorSize;
    return extent < volumeEnd_ && sectors <= volumeEnd_ - extent;
}

void ISOTreeReader::ReadSector(std::uint32_t lba, std::uint8_t* out)
{
    if (!DrvLib::ReadDataSectors(device_, lba, 1, out)) {
        const int code = DrvLib::LastSenseResult(device_);
        KLogLevel(1, "ISO 9660: directory sector %u cannot be read (%d)", lba, code);
        throw KException(code);
    }
}

void ISOTreeReader::ReadLevel(Directory& dir, std::uint32_t extent, std::uint32_t length, int depth)
{
    const std::uint32_t sectors = static_cast<std::uint32_t>((std::uint64_t{length} + kSectorSize - 1) / kSectorSize);
    std::vector<std::uint8_t> sector(kSectorSize);
    PendingExtent pending;
    for (std::uint32_t i = 0; i < sectors; ++i) {
        ReadSector(extent + i, sector.data());
        // ECMA-119 6.8.1.1: records never cross a sector; a zero length byte
        // pads to the sector's end.
        std::size_t offset = 0;
        while (offset < kSectorSize - kRecFixedSize && sector[offset] != 0) {
            const DirectoryRecord record(sector.data(), kSectorSize, offset);
            if (!record.IsValid()) {
                KLogLevel(1, "ISO 9660: damaged directory record at sector %u offset %u", extent + i,
                          static_cast<unsigned>(offset));
                break;
            }
            if (!record.IsSelfOrParent())
                AddRecord(dir, sector.data(), offset, depth, pending);
            offset += record.Length();
        }
    }
}

void ISOTreeReader::DecodeRecord(const std::uint8_t* sector, std::size_t offset, Entry& entry)
{
    const DirectoryRecord record(sector, kSectorSize, offset);
    entry.name = DecodeFileIdentifier(record.Identifier(), record.IdentifierLength(), naming_ == Naming::kJoliet);
    entry.flags = record.Flags();
    entry.directory = (entry.flags & kFlagDirectory) != 0;
    entry.extent = record.Extent();
    entry.length = record.DataLength();
    const std::int64_t time = RecordTime(record);
    entry.times = FSTimes(time, time, time);
    if (naming_ != Naming::kRockRidge)
        return;
    std::vector<std::uint8_t> area;
    // A record without system use keeps its ISO 9660 name and date.
    if (systemUse_.ReadSystemUseArea(sector, offset, area, skip_))
        ApplyRockRidge(area, entry);
}

void ISOTreeReader::ApplyRockRidge(const std::vector<std::uint8_t>& area, Entry& entry)
{
    DrvLib::ISOLayout::SystemUseEntries entries(area.data(), area.size(), skip_);
    DrvLib::ISOLayout::SystemUseEntries::Entry e;
    std::string name;
    bool naming = false;   // an NM entry was seen
    bool nameOpen = true;  // the NM entries so far asked for a continuation
    bool stamped[3] = {};
    std::int64_t stamps[3] = {};
    while (entries.Next(e)) {
        if (e.Is("NM") && e.length > kNMFlags && nameOpen) {
            const std::uint8_t flags = e.bytes[kNMFlags];
            naming = true;
            if (flags & kNMCurrent)
                name = ".";
            else if (flags & kNMParent)
                name = "..";
            else if (name.size() + (e.length - kNMName) <= kMaxRockRidgeName)
                name.append(reinterpret_cast<const char*>(e.bytes + kNMName), e.length - kNMName);
            nameOpen = (flags & kNMContinue) != 0;
        } else if (e.Is("TF") && e.length > kTFFlags) {
            const std::uint8_t flags = e.bytes[kTFFlags];
            const std::size_t stampSize = (flags & kTFLongForm) ? kLongDateSize : kRecDateSize;
            std::size_t at = kTFStamps;
            for (int kind = 0; kind < kTFKinds; ++kind) {
                if (!(flags & (1u << kind)))
                    continue;
                if (at + stampSize > e.length)
                    break;
                const std::uint8_t* stamp = e.bytes + at;
                at += stampSize;
                if (kind > kTFAccess || stamped[kind])
                    continue;
                const auto time = stampSize == kLongDateSize ? LongDateTimeOf(stamp) : RecordingTimeOf(stamp);
                if (time) {
                    stamps[kind] = *time;
                    stamped[kind] = true;
                }
            }
        } else if (e.Is("CL") && e.length >= kCLEntrySize) {
            entry.directory = true;
            entry.extent = LoadLE32(e.bytes + kCLLocation);
            entry.childLink = true;
        } else if (e.Is("RE")) {
            entry.relocated = true;
        }
    }
    if (naming)
        entry.name = KString(name.data(), static_cast<int>(name.size()));
    // Slots the TF entries leave empty are time 0.
    entry.times = FSTimes(stamps[kTFCreation], stamps[kTFModification], stamps[kTFAccess]);
}

void ISOTreeReader::AddRecord(Directory& dir, const std::uint8_t* sector, std::size_t offset, int depth,
                              PendingExtent& pending)
{
    Entry entry;
    DecodeRecord(sector, offset, entry);
    if (entry.relocated) {
        pending = PendingExtent();
        return;
    }
    if (!entry.directory && pending.file != nullptr && entry.name == pending.name) {
        pending.file->SetSize(pending.file->GetSize() + entry.length);
        if (!(entry.flags & kFlagMultiExtent))
            pending = PendingExtent();
        return;
    }
    pending = PendingExtent();

    const KString discName = entry.name;
    if (!MakeSafeDiscName(entry.name)) {
        KLogLevel(1, "ISO 9660: a record named \"%s\" in %s is left out", discName.GetUtf8(),
                  dir.GetFullPath().GetUtf8());
        return;
    }
    const std::uint32_t attributes = AttributesOf(entry.flags);
    if (!entry.directory) {
        FileImpl* file = NewFile(KString(), entry.times, attributes, entry.length);
        file->SetLocation(entry.extent);
        if (!dir.AddChild(entry.name, file)) {
            KLogLevel(1, "ISO 9660: no room for the name \"%s\" in %s", entry.name.GetUtf8(),
                      dir.GetFullPath().GetUtf8());
            return;
        }
        if (entry.flags & kFlagMultiExtent)
            pending = {file, discName};
        return;
    }

    DirectoryImpl* child = NewDirectory(entry.times, attributes);
    if (!dir.AddChild(entry.name, child)) {
        KLogLevel(1, "ISO 9660: no room for the name \"%s\" in %s", entry.name.GetUtf8(), dir.GetFullPath().GetUtf8());
        return;
    }
    std::uint32_t length = entry.length;
    if (entry.childLink && FitsVolume(entry.extent, 1)) {
        // A relocated directory (Rock Ridge CL): its length is that of its
        // own "." record.
        std::vector<std::uint8_t> first(kSectorSize);
        ReadSector(entry.extent, first.data());
        const DirectoryRecord self(first.data(), kSectorSize, 0);
        if (self.IsValid() && self.IsSelfOrParent())
            length = self.DataLength();
    }
    if (depth + 1 > kMaxDepth) {
        KLogLevel(1, "ISO 9660: %s is nested deeper than %d levels; its content is left out",
                  child->GetFullPath().GetUtf8(), kMaxDepth);
        return;
    }
    if (!FitsVolume(entry.extent, length)) {
        KLogLevel(1, "ISO 9660: directory %s at sector %u (%u bytes) lies outside the volume",
                  child->GetFullPath().GetUtf8(), entry.extent, length);
        return;
    }
    if (!visited_.insert(entry.extent).second) {
        KLogLevel(1, "ISO 9660: directory %s repeats the extent at sector %u; it is not read again",
                  child->GetFullPath().GetUtf8(), entry.extent);
        return;
    }
    ReadLevel(*child, entry.extent, length, depth + 1);
    child->SetAttribute(AttrKeys::DirectoryAllocAttr, new DirectoryAllocAttr(entry.extent, length));
}

}  // namespace FileSys::ISOLib
