/*
 * Writes and reads the digest-protected record at the head of a session's journal, judges it
 * against the state a side file records, and builds and recognises the related file names. Bytes
 * and Parse share one fixed layout, so they must change together. The names share a prefix and 16
 * digits and differ only in suffix, which lets NameBeside and JournalNameOf convert between them
 * by swapping the end.
 */
#include "devices/image/BDRJournal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devices/image/BDRDiscState.h"
#include "foundation/ByteOrder.h"

namespace DrvLib {

namespace {

constexpr uint8_t kRecordMagic[4] = {'Q', 'L', 'N', 'J'};
constexpr std::size_t kRecordHead = 24;  // the magic, the two states, the name's length
constexpr std::string_view kPrefix = ".qln-";
// Each kind's suffix, in BDRJournal::Kind's order.
constexpr std::string_view kSuffixes[] = {".bdi.tmp", ".bdi.new", ".bdi.tmp.new"};

std::string_view SuffixOf(BDRJournal::Kind kind) { return kSuffixes[static_cast<int>(kind)]; }

}  // namespace

std::vector<uint8_t> BDRJournal::Bytes() const
{
    // A name longer than 4064 bytes (4096 - 24 - 8) is cut, so that Parse accepts the length.
    const std::size_t length = std::min(image.size(), kRoom - kRecordHead - 8);
    std::vector<uint8_t> out(kRecordHead + length + 8);
    std::memcpy(out.data(), kRecordMagic, 4);
    StoreLE64(out.data() + 4, began);
    StoreLE64(out.data() + 12, commits);
    StoreLE32(out.data() + 20, static_cast<uint32_t>(length));
    std::memcpy(out.data() + kRecordHead, image.data(), length);
    StoreLE64(out.data() + kRecordHead + length, BDRDiscState::Digest(out.data(), kRecordHead + length));
    return out;
}

bool BDRJournal::Parse(const uint8_t* bytes, std::size_t size)
{
    if (size < kRecordHead + 8 || std::memcmp(bytes, kRecordMagic, 4) != 0)
        return false;
    const uint32_t length = LoadLE32(bytes + 20);
    // The length is bounded before the digest is read at the place it gives. The members are set
    // only after the digest matches, so a failed Parse leaves them as they were.
    if (length > kRoom - kRecordHead - 8 || size < kRecordHead + 8 + std::size_t{length} ||
        LoadLE64(bytes + kRecordHead + length) != BDRDiscState::Digest(bytes, kRecordHead + length))
        return false;
    began = LoadLE64(bytes + 4);
    commits = LoadLE64(bytes + 12);
    image.assign(reinterpret_cast<const char*>(bytes + kRecordHead), length);
    return true;
}

BDRJournal::Tells BDRJournal::Of(uint64_t seal, uint64_t identity, bool writing) const
{
    // Once commits is set and no temporary side file is left, a seal equal to began no longer
    // counts and the identity decides.
    if (seal == began && (commits == 0 || writing))
        return Tells::Began;
    return commits != 0 && identity == commits ? Tells::Committed : Tells::Nothing;
}

std::string BDRJournal::FolderOf(const std::string& imagePath) { return imagePath.substr(0, imagePath.rfind('/') + 1); }

std::string BDRJournal::NameOf(std::string_view imageName, int slot)
{
    uint64_t digest = BDRDiscState::Digest(reinterpret_cast<const uint8_t*>(imageName.data()), imageName.size());
    const uint8_t slotByte = static_cast<uint8_t>(slot);
    if (slot != 0)
        digest = BDRDiscState::Digest(&slotByte, 1, digest);
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(digest));
    return std::string(kPrefix) + digits + std::string(SuffixOf(Kind::Journal));
}

bool BDRJournal::IsName(std::string_view name, Kind kind)
{
    const std::string_view suffix = SuffixOf(kind);
    // The exact length, 29 for a journal (5 + 16 + 8), keeps the substr calls in range and a
    // draft's 33 characters from passing as a journal.
    if (name.size() != kPrefix.size() + 16 + suffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
        name.substr(kPrefix.size() + 16) != suffix)
        return false;
    return IsLowerHex(name.substr(kPrefix.size(), 16));
}

bool BDRJournal::IsLowerHex(std::string_view digits)
{
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string BDRJournal::NameBeside(std::string_view journalName, Kind kind)
{
    const std::string_view suffix = SuffixOf(Kind::Journal);
    // This cuts by length alone, so the name passed must already end in the journal's suffix.
    return std::string(journalName.substr(0, journalName.size() - suffix.size())) + std::string(SuffixOf(kind));
}

std::string BDRJournal::JournalNameOf(std::string_view name, Kind kind)
{
    const std::string_view suffix = SuffixOf(kind);
    return std::string(name.substr(0, name.size() - suffix.size())) + std::string(SuffixOf(Kind::Journal));
}

}  // namespace DrvLib
