/*
 * Encodes the Rock Ridge and SUSP entries of a node into one run of bytes, and later divides such
 * a run between a directory record and the continuation area. CreateRRAttribs appends the entries
 * through AreaBuilder, notes where the entry area ends and lets Make store the bytes behind the
 * attribute object. When a record is written, WriteSystemUse takes the cut from SplitSystemUse,
 * copies the kept entries, hands the rest to the sink and points a CE entry at them.
 */
#include "filesystems/iso9660/RRAttribs.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "filesystems/tree/FileTree.h"
#include "formats/iso9660/ISOLayout.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"

namespace FileSys::ISOLib {

namespace {

namespace Layout = DrvLib::ISOLayout;

// RRIP 1.12 ER texts (IEEE P1282).
constexpr std::string_view kErIdentifier = Layout::kRRIP112Id;
constexpr std::string_view kErDescriptor = "THE IEEE P1282 PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS.";
constexpr std::string_view kErSource =
        "PLEASE CONTACT THE IEEE STANDARDS DEPARTMENT, PISCATAWAY, NJ, USA FOR THE P1282 SPECIFICATION.";
// 8 fixed bytes and texts of 10, 73 and 94 bytes make 185. An entry's length is stored in one
// byte, so longer texts must still keep the sum within 255.
constexpr std::size_t kErLength = Layout::kERId + kErIdentifier.size() + kErDescriptor.size() + kErSource.size();
static_assert(kErLength == 185);

// The TF entry of the three stamps written: creation, modification, access.
constexpr std::uint8_t kTFKinds =
        (1u << Layout::kTFCreation) | (1u << Layout::kTFModification) | (1u << Layout::kTFAccess);
constexpr std::size_t kTFLength = Layout::kTFStamps + 3 * Layout::kRecDateSize;

// POSIX mode bits in octal: the file type (0100000 regular, 040000 directory) and 0555, read and
// execute for everyone, write for no one.
constexpr std::uint32_t kModeFile = 0100555;
constexpr std::uint32_t kModeDirectory = 040555;

// Appends entries to the caller's buffer. Each entry is bracketed by Begin, which writes the
// promised length into the header, and End, which throws when the bytes added do not match it; a
// wrong length would send readers to the wrong place for the next entry.
class AreaBuilder {
public:
    explicit AreaBuilder(std::vector<std::uint8_t>& area) : area_(area) {}

    // Starts an entry: its header (SUSP 4.1), version 1.
    void Begin(const char* signature, std::size_t length)
    {
        start_ = area_.size();
        std::uint8_t header[Layout::kEntryHeaderSize];
        Layout::PutEntryHeader(header, signature, length);
        Bytes(header, sizeof header);
        expected_ = length;
    }
    void Byte(std::uint8_t b) { area_.push_back(b); }
    void Bytes(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        area_.insert(area_.end(), b, b + n);
    }
    // Both-endian 32-bit field (ECMA-119 7.3.3).
    void Both32(std::uint32_t v)
    {
        std::uint8_t field[8];
        StoreBoth32(field, v);
        Bytes(field, sizeof field);
    }
    void End()
    {
        if (area_.size() - start_ != expected_)
            throw KException(Result::GeneralError, "Rock Ridge entry size mismatch");
    }

private:
    std::vector<std::uint8_t>& area_;
    std::size_t start_ = 0;
    std::size_t expected_ = 0;
};

void AddSP(AreaBuilder& b, std::uint8_t skip)
{
    // SUSP 5.3: check bytes BE EF, then the bytes to skip in every system use field.
    b.Begin("SP", Layout::kSPEntrySize);
    b.Bytes(Layout::kSPCheckBytes, sizeof Layout::kSPCheckBytes);
    b.Byte(skip);
    b.End();
}

void AddPX(AreaBuilder& b, std::uint32_t mode, std::uint32_t links)
{
    // RRIP 1.12 4.1.1: mode, links, user id, group id, serial number.
    b.Begin("PX", Layout::kPXEntrySize);
    b.Both32(mode);
    b.Both32(links);
    b.Both32(0);
    b.Both32(0);
    b.Both32(0);
    b.End();
}

void AddTF(AreaBuilder& b, const FSTimes& times, const DateBase& dates)
{
    // RRIP 1.12 4.1.6: creation, modification, access, 7-byte stamps.
    b.Begin("TF", kTFLength);
    b.Byte(kTFKinds);
    std::uint8_t stamp[kRecordingDateSize];
    // The order is fixed: a reader matches the stamps to the flag bits from the lowest upward, so
    // it must not differ from creation, modification, access.
    for (std::int64_t t : {times.creation, times.modification, times.access}) {
        WriteRecordingDate(stamp, t, dates);
        b.Bytes(stamp, sizeof stamp);
    }
    b.End();
}

// The length byte holds 5 + name.size(), so the name must not exceed 250 bytes; NameBytes sees to
// that.
void AddNM(AreaBuilder& b, const std::string& name)
{
    // RRIP 1.12 4.1.4: flags 0, the name's bytes.
    b.Begin("NM", Layout::kNMName + name.size());
    b.Byte(0);
    b.Bytes(name.data(), name.size());
    b.End();
}

void AddER(AreaBuilder& b)
{
    // SUSP 5.5.
    b.Begin("ER", kErLength);
    b.Byte(static_cast<std::uint8_t>(kErIdentifier.size()));
    b.Byte(static_cast<std::uint8_t>(kErDescriptor.size()));
    b.Byte(static_cast<std::uint8_t>(kErSource.size()));
    b.Byte(1);  // extension version
    b.Bytes(kErIdentifier.data(), kErIdentifier.size());
    b.Bytes(kErDescriptor.data(), kErDescriptor.size());
    b.Bytes(kErSource.data(), kErSource.size());
    b.End();
}

// UTF-8 of the name, cut at a character boundary to fit an NM entry.
std::string NameBytes(const KString& name)
{
    std::string utf8 = name.ToUtf8();
    if (utf8.size() <= kMaxRRNameBytes)
        return utf8;
    std::size_t n = kMaxRRNameBytes;
    // utf8[n] is the first byte cut off. If it continues a character, the cut moves back to that
    // character's first byte: a two-byte character at 249 and 250 gives n = 249 and is dropped
    // whole.
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
        --n;
    utf8.resize(n);
    return utf8;
}

}  // namespace

// Object and bytes share one allocation, with the bytes starting right behind the object, where
// Bytes() looks for them. It comes from the global operator new, to match the class's own operator
// delete.
RRAttribs* RRAttribs::Make(std::span<const std::uint8_t> bytes, std::size_t entrySize)
{
    auto* memory = static_cast<std::uint8_t*>(::operator new(sizeof(RRAttribs) + bytes.size()));
    if (!bytes.empty())
        std::memcpy(memory + sizeof(RRAttribs), bytes.data(), bytes.size());
    return new (memory) RRAttribs(static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(entrySize));
}

RRAttribs* CreateRRAttribs(const FSObject* node, const KString& name, const DateBase& dates, std::uint8_t xaLength,
                           bool isRoot)
{
    std::vector<std::uint8_t> bytes;
    const Directory* directory = node->AsDirectory();
    // The Unix count for a directory: its name in the parent, its own "." and one ".." per
    // subdirectory, so three subfolders give 5.
    const std::uint32_t links = directory != nullptr ? 2 + CountSubdirectories(directory, false) : 1;
    const std::uint32_t mode = directory != nullptr ? kModeDirectory : kModeFile;
    AreaBuilder b(bytes);
    AddPX(b, mode, links);
    AddTF(b, *node->GetTimes(), dates);
    if (!isRoot)
        AddNM(b, NameBytes(name));
    // Taken before the directory area is appended: this is the border between the two areas.
    const std::size_t entrySize = bytes.size();
    if (directory != nullptr) {
        if (isRoot)
            AddSP(b, xaLength);
        AddPX(b, mode, links);
        AddTF(b, *node->GetTimes(), dates);
        if (isRoot)
            AddER(b);
    }
    return RRAttribs::Make(bytes, entrySize);
}

// Take room 100 and entries of 44, 26 and 45 bytes, 115 in all. With the 28 bytes of CE the first
// two need 98 and stay, the third would need 143; so kept is 98, CE included, and moved is 45.
SystemUseSplit SplitSystemUse(std::span<const std::uint8_t> area, std::size_t room)
{
    SystemUseSplit split;
    if (area.size() <= room) {
        split.kept = area.size();
        return split;
    }
    if (room < kCELength)
        throw KException(Result::GeneralError, "Directory record has no room for a continuation entry");
    // The longest run of whole entries from the start that leaves room for CE.
    std::size_t kept = 0;
    for (std::size_t at = 0; at + Layout::kEntryHeaderSize <= area.size();) {
        const std::size_t length = area[at + Layout::kEntryLength];
        // A zero length would never advance the loop, so it ends the walk like an entry that does
        // not fit.
        if (length == 0 || at + length + kCELength > room)
            break;
        at += length;
        kept = at;
    }
    split.moved = area.size() - kept;
    split.kept = kept + kCELength;
    return split;
}

std::size_t WriteSystemUse(std::span<const std::uint8_t> area, std::size_t room, std::uint8_t* dest,
                           IContinuationSink& continuation)
{
    const SystemUseSplit split = SplitSystemUse(area, room);
    if (split.moved == 0) {
        if (!area.empty())
            std::memcpy(dest, area.data(), area.size());
        return area.size();
    }
    const std::size_t inRecord = split.kept - kCELength;
    if (inRecord != 0)
        std::memcpy(dest, area.data(), inRecord);
    // The sink must be called before the CE entry is written, since only its answer tells the
    // sector and offset to store there.
    const ContinuationPlace place = continuation.Append(area.data() + inRecord, split.moved);
    // SUSP 5.1: block, offset and length of the continuation area.
    std::uint8_t* ce = dest + inRecord;
    Layout::PutEntryHeader(ce, "CE", kCELength);
    StoreBoth32(ce + Layout::kCEBlock, place.sector);
    StoreBoth32(ce + Layout::kCEOffset, place.offset);
    StoreBoth32(ce + Layout::kCELength, static_cast<std::uint32_t>(split.moved));
    return split.kept;
}

}  // namespace FileSys::ISOLib
