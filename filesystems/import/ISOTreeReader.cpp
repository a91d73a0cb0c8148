/*
 * Walks a directory hierarchy from its root extent and builds the matching nodes, depth first. For
 * each directory, ReadLevel has its records decoded and merged into entries, turned into named
 * nodes by AddEntries, and then descends into the subdirectories. The levels share three things:
 * the budget that limits the work, the list read_ of directory sectors already taken, which stops
 * loops, and result_, which keeps the first read failure. GetResult is meaningful only after
 * ReadDirectory has returned.
 */
#include "filesystems/import/ISOTreeReader.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "devices/content/SectorRead.h"
#include "devices/recorder/SenseCode.h"
#include "filesystems/import/ISORecordText.h"
#include "filesystems/tree/DirectoryAllocAttr.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/ImportedNames.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace FileSys::ISOLib {

using namespace DrvLib::ISOLayout;

namespace {

// Longest Rock Ridge name put together from NM entries (RRIP 1.12 4.1.4).
constexpr std::size_t kMaxRockRidgeName = 1024;

// The directory and multi-extent flags are left out because they steer the reading itself, in
// DecodeRecord and KeepRecord.
std::uint32_t AttributesOf(std::uint8_t flags)
{
    std::uint32_t attributes = 0;
    if (flags & kFlagHidden)
        attributes |= kAttrHidden;
    if (flags & kFlagAssociated)
        attributes |= kAttrAssociated;
    return attributes;
}

// A date that cannot be converted becomes kNoRecordingTime, so it does not cost the record.
std::int64_t RecordTime(const DirectoryRecord& record)
{
    return RecordingTimeOf(record.Date()).value_or(kNoRecordingTime);
}

// Rounds up in 64 bits, since the addition could wrap in 32: 0 bytes give 0 sectors, 2048 give 1,
// 2049 give 2.
std::uint32_t SectorsOf(std::uint32_t length)
{
    return static_cast<std::uint32_t>((std::uint64_t{length} + kSectorSize - 1) / kSectorSize);
}

}  // namespace

ISOTreeReader::ISOTreeReader(DrvLib::MMDevice& device, DrvLib::ISOReadBudget& budget, Naming naming,
                             std::uint32_t volumeEnd, std::size_t skip)
    : device_(device), budget_(budget), systemUse_(&device, &budget), naming_(naming), volumeEnd_(volumeEnd),
      skip_(skip), result_(Result::Success)
{
}

// A read failure is reported before a spent budget, because it carries the drive's own code.
int ISOTreeReader::GetResult() const
{
    if (result_ == Result::Success && budget_.IsSpent())
        return Result::ImportSessionError;
    return result_;
}

// Only the first failure is kept. A failed read whose code is Success is turned into an error, or
// the shortened tree would pass for a whole one.
void ISOTreeReader::Failed(int code)
{
    if (result_ == Result::Success)
        result_ = code != Result::Success ? code : Result::ImportSessionError;
}

void ISOTreeReader::ReadDirectory(Directory& dir, std::uint32_t extent, std::uint32_t length)
{
    if (!FitsVolume(extent, length)) {
        KLogLevel(LogLevel::Normal,
                  "ISO 9660: root directory at sector %u (%u bytes) lies outside the volume of %u sectors", extent,
                  length, volumeEnd_);
        return;
    }
    // Entered before the descent, so a subdirectory that points back at the root is refused.
    read_.Add(extent, SectorsOf(length));
    ReadLevel(dir, extent, length, 0);
}

bool ISOTreeReader::FitsVolume(std::uint32_t extent, std::uint32_t length) const
{
    // The first test keeps the subtraction from wrapping. In a volume ending at 1000, an extent at
    // 998 may hold 4096 bytes (2 sectors) but not 4097 (3 sectors).
    return extent < volumeEnd_ && SectorsOf(length) <= volumeEnd_ - extent;
}

// Returns how many sectors from the start of out are usable; fewer than count means the directory
// ends there. A refusal by the budget sets no failure here, as GetResult asks the budget itself.
std::uint32_t ISOTreeReader::ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out)
{
    if (!budget_.TakeSectors(count))
        return 0;
    if (DrvLib::ReadDataSectors(device_, lba, static_cast<std::uint16_t>(count), out))
        return count;
    // Find the first sector that does not read: those before it are kept.
    for (std::uint32_t i = 0; i < count; ++i) {
        // The single reads are charged on top of the block. If the sixth of 16 sectors is bad, 5
        // is returned after 16 + 6 = 22 sectors were asked of the budget. A block of one sector is
        // not tried again.
        if (count > 1 && !budget_.TakeSectors(1))
            return i;
        if (count > 1 && DrvLib::ReadDataSectors(device_, lba + i, 1, out + std::size_t{i} * kSectorSize))
            continue;
        // Asked directly after the failing read, before another command could replace the drive's
        // sense data.
        const int code = DrvLib::LastSenseResult(device_);
        KLogLevel(LogLevel::Normal,
                  "ISO 9660: directory sector %u cannot be read (%d); the rest of its directory is left out", lba + i,
                  code);
        Failed(code);
        return i;
    }
    return count;
}

void ISOTreeReader::ReadLevel(Directory& dir, std::uint32_t extent, std::uint32_t length, int depth)
{
    std::vector<Subdirectory> subdirectories;
    {
        // The entries live only in this block, so that deep nesting does not hold the records of
        // all the levels above in memory. What the descent needs is copied into subdirectories.
        std::vector<Entry> entries;
        CollectEntries(extent, length, entries);
        AddEntries(dir, entries, subdirectories);
    }
    for (const Subdirectory& sub : subdirectories) {
        if (budget_.IsSpent())
            return;
        ReadSubdirectory(sub, depth + 1);
    }
}

// Checks depth, bounds and repetition before reading. A directory that fails a check stays in the
// tree as an empty node.
void ISOTreeReader::ReadSubdirectory(const Subdirectory& sub, int depth)
{
    if (depth > kMaxDepth) {
        KLogLevel(LogLevel::Normal, "ISO 9660: %s is nested deeper than %d levels; its content is left out",
                  sub.node->GetFullPath().GetUtf8(), kMaxDepth);
        return;
    }
    std::uint32_t length = sub.length;
    // The bounds and overlap tests come first so that no sector is spent on a link that would be
    // refused anyway. They cover one sector only, as the length is not known yet; the full range
    // is tested below.
    if (sub.childLink && FitsVolume(sub.extent, 1) && !read_.Overlaps(sub.extent, 1)) {
        // A relocated directory (Rock Ridge CL): its length is that of its
        // own "." record.
        std::vector<std::uint8_t> first(kSectorSize);
        if (ReadSectors(sub.extent, 1, first.data()) == 0)
            return;
        const DirectoryRecord self(first.data(), kSectorSize, 0);
        // If the sector does not begin with a usable "." record, the length of the linking record
        // stays in force.
        if (self.IsValid() && self.IsSelfOrParent())
            length = self.DataLength();
    }
    if (!FitsVolume(sub.extent, length)) {
        KLogLevel(LogLevel::Normal, "ISO 9660: directory %s at sector %u (%u bytes) lies outside the volume",
                  sub.node->GetFullPath().GetUtf8(), sub.extent, length);
        return;
    }
    const std::uint32_t sectors = SectorsOf(length);
    // A partial overlap is refused as well. This is what ends a loop in which a directory names
    // one of its ancestors.
    if (read_.Overlaps(sub.extent, sectors)) {
        KLogLevel(LogLevel::Normal,
                  "ISO 9660: directory %s at sector %u repeats sectors already read; it is not read again",
                  sub.node->GetFullPath().GetUtf8(), sub.extent);
        return;
    }
    // Must come before ReadLevel, or a descendant could lead back into this directory until the
    // depth limit.
    read_.Add(sub.extent, sectors);
    ReadLevel(*sub.node, sub.extent, length, depth);
    // Set even when the reading of the content was cut short; directories refused above do not get
    // it.
    sub.node->SetAttribute(AttrKeys::DirectoryAllocAttr, new DirectoryAllocAttr(sub.extent, length));
}

void ISOTreeReader::CollectEntries(std::uint32_t extent, std::uint32_t length, std::vector<Entry>& entries)
{
    const std::uint32_t sectors = SectorsOf(length);
    std::vector<std::uint8_t> buffer(std::size_t{std::min(sectors, kSectorsPerRead)} * kSectorSize);
    // Lives across sectors and blocks, so the parts of a file are joined even when its records are
    // spread over them.
    PendingExtent pending;
    for (std::uint32_t done = 0; done < sectors;) {
        const std::uint32_t count = std::min(sectors - done, kSectorsPerRead);
        const std::uint32_t good = ReadSectors(extent + done, count, buffer.data());
        for (std::uint32_t i = 0; i < good && !budget_.IsSpent(); ++i)
            WalkSector(buffer.data() + std::size_t{i} * kSectorSize, extent + done + i, entries, pending);
        // Entries already collected stay in the list and still become nodes in AddEntries.
        if (good < count || budget_.IsSpent())
            return;
        done += count;
    }
}

void ISOTreeReader::WalkSector(const std::uint8_t* sector, std::uint32_t lba, std::vector<Entry>& entries,
                               PendingExtent& pending)
{
    // ECMA-119 6.8.1.1: records never cross a sector; a zero length byte pads
    // to the sector's end.
    std::size_t offset = 0;
    // The bound leaves room for the fixed part of a record, and the zero test also makes sure that
    // each step moves the offset forward.
    while (offset < kSectorSize - kRecFixedSize && sector[offset] != 0) {
        const DirectoryRecord record(sector, kSectorSize, offset);
        // Without a valid length the next record cannot be found, so the rest of this sector is
        // dropped; CollectEntries goes on with the next sector.
        if (!record.IsValid()) {
            KLogLevel(LogLevel::Normal, "ISO 9660: damaged directory record at sector %u offset %u", lba,
                      static_cast<unsigned>(offset));
            return;
        }
        // The "." and ".." records are charged too, so even sectors filled with them use up the
        // budget.
        if (!budget_.TakeRecord())
            return;
        if (!record.IsSelfOrParent())
            KeepRecord(sector, offset, entries, pending);
        offset += record.Length();
    }
}

// Adds a record as a new entry or joins it to the file before it. pending holds an index and not a
// pointer, because entries may move in memory as the list grows.
void ISOTreeReader::KeepRecord(const std::uint8_t* sector, std::size_t offset, std::vector<Entry>& entries,
                               PendingExtent& pending)
{
    Entry entry;
    DecodeRecord(sector, offset, entry);
    // A directory moved elsewhere is shown where its CL entry points from, so listing it here as
    // well would make it appear twice.
    if (entry.relocated) {
        pending = PendingExtent();
        return;
    }
    // Parts of 4294965248 and 1000 bytes under one name become one entry of 4294966248 bytes at
    // the first part's extent. The file stays open until a part comes without the multi-extent
    // flag; another name or a directory closes it too.
    if (!entry.directory && pending.open && entry.name == entries[pending.entry].name) {
        entries[pending.entry].size += entry.length;
        if (!(entry.flags & kFlagMultiExtent))
            pending = PendingExtent();
        return;
    }
    pending = PendingExtent();
    entry.size = entry.length;
    // The index is taken before push_back and is therefore that of the entry about to be added.
    if (!entry.directory && (entry.flags & kFlagMultiExtent))
        pending = {entries.size(), true};
    entries.push_back(std::move(entry));
}

// Fills the entry from the ISO 9660 record first, with its one date in all three times; Rock Ridge
// data then replaces what it covers.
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

// Goes through the area once, since names and times may be spread over several entries that have
// to be combined in order.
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
        // "long" with the continue flag followed by "name.txt" without it gives "longname.txt";
        // later NM entries are then ignored. A piece that would pass the limit is left out whole.
        if (e.Is("NM") && e.length > kNMFlags && nameOpen) {
            const std::uint8_t flags = e.bytes[kNMFlags];
            naming = true;
            if (flags & kNMCurrent)
                name.assign(1, '.');
            else if (flags & kNMParent)
                name = "..";
            else if (name.size() + (e.length - kNMName) <= kMaxRockRidgeName)
                name.append(reinterpret_cast<const char*>(e.bytes + kNMName), e.length - kNMName);
            nameOpen = (flags & kNMContinue) != 0;
        } else if (e.Is("TF") && e.length > kTFFlags) {
            const std::uint8_t flags = e.bytes[kTFFlags];
            const std::size_t stampSize = (flags & kTFLongForm) ? kLongDateSize : kRecDateSize;
            std::size_t at = kTFStamps;
            for (int kind = 0; kind < kTFStampKinds; ++kind) {
                // Only the kinds whose bit is set take up space. With 7-byte stamps and flags
                // 0x06, modification comes first and access 7 bytes after it.
                if (!(flags & (1u << kind)))
                    continue;
                if (at + stampSize > e.length)
                    break;
                const std::uint8_t* stamp = e.bytes + at;
                at += stampSize;
                // The position has already moved past this stamp. Later kinds have no slot in the
                // arrays, and the first stamp that converts wins; an unusable one leaves its slot
                // open to a later TF entry.
                if (kind > kTFAccess || stamped[kind])
                    continue;
                const auto time = stampSize == kLongDateSize ? LongDateTimeOf(stamp) : RecordingTimeOf(stamp);
                if (time) {
                    stamps[kind] = *time;
                    stamped[kind] = true;
                }
            }
        } else if (e.Is("CL") && e.length >= kCLEntrySize) {
            // The record becomes a directory at the linked sector. Its length is still that of the
            // linking record, which is why ReadSubdirectory looks up the real one.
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

void ISOTreeReader::AddEntries(Directory& dir, std::vector<Entry>& entries, std::vector<Subdirectory>& subdirectories)
{
    // Every entry gets its final name first, then the nodes are added in the
    // directory's name order, each at the end of its index.
    const int pathLength = entries.empty() ? 0 : dir.GetFullPath().GetLength();
    // The path so far is taken off the limit, so the deeper the directory, the shorter its new
    // names must be.
    ImportedNames names(Directory::kMaxPathForNewName - pathLength);
    std::vector<std::size_t> named;
    named.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        KString& name = entries[i].name;
        if (!MakeSafeDiscName(name)) {
            KLogLevel(LogLevel::Normal, "ISO 9660: a record named \"%s\" in %s is left out", name.GetUtf8(),
                      dir.GetFullPath().GetUtf8());
            continue;
        }
        if (!names.Take(name)) {
            KLogLevel(LogLevel::Normal, "ISO 9660: no room for the name \"%s\" in %s", name.GetUtf8(),
                      dir.GetFullPath().GetUtf8());
            continue;
        }
        // Indices are sorted in place of the entries, so that i still tells the order of the
        // records.
        named.push_back(i);
    }
    std::sort(named.begin(), named.end(),
              [&entries](std::size_t a, std::size_t b) { return entries[a].name.CompareNoCase(entries[b].name) < 0; });

    for (const std::size_t i : named) {
        // The nodes added so far stay, and their subdirectories are still handed back to
        // ReadLevel.
        if (!budget_.TakeNode())
            break;
        const Entry& entry = entries[i];
        const std::uint32_t attributes = AttributesOf(entry.flags);
        if (!entry.directory) {
            FileImpl* file = NewFile(KString(), entry.times, attributes, entry.size);
            file->SetLocation(entry.extent);
            dir.AddChild(entry.name, file);
            continue;
        }
        DirectoryImpl* child = NewDirectory(entry.times, attributes);
        // Only a child the directory accepted is queued, so the descent does not work on a node
        // outside the tree.
        if (dir.AddChild(entry.name, child))
            subdirectories.push_back({i, child, entry.extent, entry.length, entry.childLink});
    }
    // The subdirectories are read in the order of their records.
    std::sort(subdirectories.begin(), subdirectories.end(),
              [](const Subdirectory& a, const Subdirectory& b) { return a.order < b.order; });
}

}  // namespace FileSys::ISOLib
