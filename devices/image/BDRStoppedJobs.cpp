#include "devices/image/BDRStoppedJobs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>

#include "devices/image/BDRNames.h"
#include "foundation/ByteOrder.h"
#include "foundation/HeldDescriptor.h"

namespace DrvLib {

namespace {

using Leftover = BDRStoppedJobs::Leftover;
using Standing = BDRStoppedJobs::Standing;
using Tells = BDRJournal::Tells;

// ---- the folder -----------------------------------------------------------

class Folder {
public:
    Folder(const std::string& path, int descriptor) : path_(path), descriptor_(descriptor) {}

    const std::string& Path() const { return path_; }
    // Whether a file of that name is there (whatever it is).
    bool Has(const std::string& name) const
    {
        struct stat info;
        return descriptor_ >= 0 ? fstatat(descriptor_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                                : lstat((path_ + name).c_str(), &info) == 0;
    }
    // A regular file only, named as one this library's job makes.
    bool Open(KFile& file, const std::string& name) const
    {
        file.HoldFromForks();
        return file.OpenRegular(PathOf(name), descriptor_);
    }
    KString PathOf(const std::string& name) const { return KString((path_ + name).c_str()); }
    // The folder open for listing (-1 when it cannot be).
    HeldDescriptor OpenListing() const
    {
        return HeldDescriptor([&] {
            return descriptor_ >= 0 ? openat(descriptor_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                    : open(path_.empty() ? "." : path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        });
    }

private:
    std::string path_;  // with its last slash ("" for the current folder)
    int descriptor_;
};

// ---- find -----------------------------------------------------------------

// Whether name is that of a temporary side file of formats 2 and 3 made for the
// image of that inode number: ".qln-", the inode number in 16 hexadecimal
// digits, "-", 16 hexadecimal digits, ".tmp".
bool IsInodeNamed(std::string_view name, ino_t inode)
{
    char prefix[24];
    const int length = std::snprintf(prefix, sizeof prefix, ".qln-%016llx-", static_cast<unsigned long long>(inode));
    constexpr std::string_view kSuffix = ".tmp";
    if (name.size() != static_cast<std::size_t>(length) + 16 + kSuffix.size() || name.substr(0, length) != prefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return false;
    return BDRJournal::IsLowerHex(name.substr(length, 16));
}

// The names in the image's folder that stopped jobs may have left.
struct Found {
    std::vector<std::string> ownNames;  // the image's journal names, slot by slot
    bool listed = false;
    std::set<std::string> names;  // every name listed
    // Each journal name of each name listed, in every slot, to that name.
    std::map<std::string, std::string> journalNames;
    std::vector<std::string> own;     // the image's journal names there, slot by slot
    std::vector<std::string> others;  // journal names of other names
    std::vector<std::string> inodeNamed;
    std::vector<std::string> writing;  // temporary side files
};

// Those by listing the folder; where it cannot be listed, the image's
// journal names (ownNames, slot by slot) and their temporary side files, in
// every slot (one before may be free again while a later one holds a
// journal).
Found FindIn(const Folder& folder, const std::vector<std::string>& ownNames, int image)
{
    const auto isOwn = [&](const std::string& name) {
        return std::find(ownNames.begin(), ownNames.end(), name) != ownNames.end();
    };
    Found found;
    found.ownNames = ownNames;
    struct stat info;
    const bool known = image >= 0 && fstat(image, &info) == 0;
    HeldDescriptor listing = folder.OpenListing();
    DIR* entries = listing.IsOpen() ? fdopendir(listing.Get()) : nullptr;
    while (const dirent* entry = entries != nullptr ? readdir(entries) : nullptr) {
        const std::string name = entry->d_name;
        found.names.insert(name);
        const std::string nameUtf8 = KString(name.c_str()).ToUtf8();
        for (int slot = 0; slot < BDRJournal::kSlots; ++slot)
            found.journalNames.emplace(BDRJournal::NameOf(nameUtf8, slot), name);
        if (BDRJournal::IsName(name))
            (isOwn(name) ? found.own : found.others).push_back(name);
        else if (BDRJournal::IsName(name, true))
            found.writing.push_back(name);
        else if (known && IsInodeNamed(name, info.st_ino))
            found.inodeNamed.push_back(name);
    }
    found.listed = entries != nullptr;
    if (found.listed)
        listing.CloseWith([entries] { return closedir(entries); });
    for (const std::string& name : found.listed ? std::vector<std::string>() : ownNames) {
        if (folder.Has(name))
            found.own.push_back(name);
        if (folder.Has(BDRJournal::SideNameOf(name)))
            found.writing.push_back(BDRJournal::SideNameOf(name));
    }
    std::sort(found.own.begin(), found.own.end(), [&](const std::string& a, const std::string& b) {
        return std::find(ownNames.begin(), ownNames.end(), a) < std::find(ownNames.begin(), ownNames.end(), b);
    });
    return found;
}

// ---- read -----------------------------------------------------------------

// The side file a temporary side file open at descriptor holds whole, its
// bound cut off: false when it holds none.
bool ReadCutSideFile(int descriptor, BDRDiscState& cut)
{
    struct stat info;
    if (fstat(descriptor, &info) != 0 || info.st_size <= 0 ||
        static_cast<uint64_t>(info.st_size) > BDRDiscState::kMaxSideFileBytes)
        return false;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    return KFile::ReadFully(descriptor, bytes.data(), bytes.size(), 0) == 0 &&
           cut.Parse(bytes.data(), bytes.size()) == nullptr;
}

// Whether the temporary side file open at descriptor holds at its start
// the whole side file of a formatted state whose Identity is not identity.
// The one a session puts in place holds the state it commits, from before
// its journal names that state on; one whose bytes did not reach the medium
// (a power loss) holds none whole.
bool HoldsAnotherSideFile(int descriptor, uint64_t identity)
{
    uint8_t count[4];
    if (KFile::ReadFully(descriptor, count, sizeof count, 0) != 0)
        return false;
    const uint64_t tracks = LoadLE32(count);
    if (tracks == 0 || tracks > BDRDiscState::kMaxTracks ||
        KFile::ReadFully(descriptor, count, sizeof count, 20 + 16 * tracks) != 0)
        return false;
    const uint64_t size = 24 + 16 * tracks + 8ull * LoadLE32(count);
    if (size > BDRDiscState::kMaxSideFileBytes)
        return false;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    BDRDiscState held;
    return KFile::ReadFully(descriptor, bytes.data(), bytes.size(), 0) == 0 &&
           held.Parse(bytes.data(), bytes.size()) == nullptr && held.Identity() != identity;
}

// Whether name is one of the journal names of the image name (its bytes).
bool IsJournalNameOf(const std::string& name, const std::string& imageName)
{
    const std::string utf8 = KString(imageName.c_str()).ToUtf8();
    for (int slot = 0; slot < BDRJournal::kSlots; ++slot) {
        if (BDRJournal::NameOf(utf8, slot) == name)
            return true;
    }
    return false;
}

// What is needed to read a leftover: where it lies, the image it is found
// for (its path and its name in its folder, as the file system names them)
// and the state its side file records.
struct Reader {
    const Folder& folder;
    const std::string& imagePath;
    const std::string& imageName;
    int image;
    const BDRDiscState& state;

    // The leftover l names (its name, its format and the image it is named
    // for as its name tells them set), open in file, read into l.
    void Read(KFile& file, Leftover& l) const
    {
        const int descriptor = fileno(file.GetHandle());
        l.identity = file.GetIdentity();
        KFile side;
        const std::string sideName = BDRJournal::SideNameOf(l.name);
        if (l.format != BDRStoppedJobs::Format::InodeNamed && folder.Has(sideName) && folder.Open(side, sideName)) {
            l.writing = sideName;
            l.writingIdentity = side.GetIdentity();
        }
        std::vector<uint8_t> head(BDRJournal::kRoom);
        const ssize_t got = pread(descriptor, head.data(), head.size(), 0);
        std::vector<uint8_t> room(BDRWriteBound::kRoom);
        const bool roomThere = KFile::ReadFully(descriptor, room.data(), room.size(), BDRWriteBound::kOffset) == 0;
        BDRJournal record;
        if (l.format != BDRStoppedJobs::Format::InodeNamed && got > 0 &&
            record.Parse(head.data(), static_cast<std::size_t>(got))) {
            l.format = BDRStoppedJobs::Format::Journal;
            l.namedFor = IsJournalNameOf(l.name, record.image) ? record.image : std::string();
            l.namedForThis = l.namedFor == imageName;
            l.namesState = true;
            l.began = record.began;
            l.commits = record.commits;
            l.notInPlace = !l.writing.empty() &&
                           (l.commits == 0 || !HoldsAnotherSideFile(fileno(side.GetHandle()), l.commits));
            if (!(roomThere && l.bound.Add(room.data(), room.size(), l.began)))
                l.bound.TakeAll();
            return;
        }
        if (l.format == BDRStoppedJobs::Format::Journal)
            l.format = BDRStoppedJobs::Format::Temporary;
        // A bound whole: the state it was kept for, or none.
        uint64_t kept = 0;
        if (roomThere && l.bound.AddKept(room.data(), room.size(), &kept)) {
            l.namesState = kept != 0;
            l.began = kept;
            l.notInPlace = !l.writing.empty();
            return;
        }
        // Without one, what it bounds counts only for the image it is named
        // for.
        BDRDiscState cut;
        if (!l.namedForThis)
            return;
        if (l.format == BDRStoppedJobs::Format::InodeNamed || (roomThere && !BDRDiscState::IsZero(room)))
            l.bound.TakeAll();
        else if (!roomThere && image >= 0 && ReadCutSideFile(descriptor, cut) &&
                 cut.DisagreementWith(image, BDRDiscState::ExtensionOf(imagePath)) == nullptr &&
                 !cut.CopiesReplacementsBeyond(image, state))
            l.bound.TakeRecordedBy(cut, state);
        return;
    }
};

// ---- where each stands ----------------------------------------------------

// A state an image of the folder holds beside a side file of its own, by the
// Seal and Identity of what that side file records.
struct HeldState {
    std::string image;  // its name in the folder
    uint64_t seal;
    uint64_t identity;
};

// The states the other images in the folder, among names, hold beside a
// side file of their own (the one open at image being this one).
std::vector<HeldState> OtherImagesIn(const Folder& folder, const std::set<std::string>& names, int image)
{
    struct stat own;
    const bool known = image >= 0 && fstat(image, &own) == 0;
    std::vector<HeldState> held;
    for (const std::string& name : names) {
        if (name == "." || name == ".." || name.rfind(".qln-", 0) == 0)
            continue;
        // Its side file under its own name, or the earlier one.
        const KString path = folder.PathOf(name);
        std::vector<std::string> sideNames;
        for (const KString& sidePath : BDRNames::SidePathsOf(path)) {
            const std::string local = sidePath.ToAnsi();
            const std::string sideName = local.substr(local.rfind('/') + 1);
            if (sideName != name && names.count(sideName) != 0)
                sideNames.push_back(sideName);
        }
        KFile other;
        struct stat info;
        if (sideNames.empty() || !folder.Open(other, name) || fstat(fileno(other.GetHandle()), &info) != 0 ||
            (known && info.st_dev == own.st_dev && info.st_ino == own.st_ino))
            continue;
        for (const std::string& sideName : sideNames) {
            KFile side;
            struct stat sideInfo;
            if (!folder.Open(side, sideName))
                continue;
            const int sideDescriptor = fileno(side.GetHandle());
            if (fstat(sideDescriptor, &sideInfo) != 0 || sideInfo.st_size < 0 ||
                static_cast<uint64_t>(sideInfo.st_size) > BDRDiscState::kMaxSideFileBytes)
                continue;
            std::vector<uint8_t> bytes(static_cast<std::size_t>(sideInfo.st_size));
            BDRDiscState state;
            const int descriptor = fileno(other.GetHandle());
            if (KFile::ReadFully(sideDescriptor, bytes.data(), bytes.size(), 0) == 0 &&
                state.Parse(bytes.data(), bytes.size()) == nullptr &&
                state.DisagreementWith(descriptor, BDRDiscState::ExtensionOf(path.ToUtf8())) == nullptr) {
                held.push_back({name, state.Seal(descriptor), state.Identity()});
                break;
            }
        }
    }
    return held;
}

// Whether the state records clusters where a session bounded by bound
// began to write (the first cluster of a range, which the state that
// session began on left unrecorded): it continues that state. Not told by
// a bound of every cluster (one that was torn).
bool RecordsWhereItBegan(const BDRDiscState& state, const BDRWriteBound& bound)
{
    return std::any_of(bound.Ranges().begin(), bound.Ranges().end(),
                       [&](const BDRWriteBound::Range& r) { return state.NextWritableFrom(r.first) > r.first; }) &&
           !bound.Covers(0);
}

// Whether a leftover may have been recorded over without being read: named
// for the image, its session did not put its side file in place, and the
// state in place continues the one it began on (the mark is asked apart).
bool MayBeRecordedOver(const Leftover& l, const BDRDiscState& state)
{
    return l.namedForThis && l.namesState && (l.commits == 0 || l.notInPlace) && RecordsWhereItBegan(state, l.bound);
}

// The leftovers found, read: the image's journal names, those of other
// names, the oldest format's; and the image's journal names that are no
// regular file, which hold them.
struct Leftovers {
    std::vector<Leftover> leftovers;
    std::set<std::string> unreadable;
};

Leftovers ReadFound(const Found& found, const Reader& reader)
{
    Leftovers read;
    const auto readOne = [&](const std::string& name, BDRStoppedJobs::Format format, const std::string& namedFor) {
        KFile file;
        Leftover l;
        l.name = name;
        l.format = format;
        l.namedFor = namedFor;
        l.namedForThis = namedFor == reader.imageName;
        if (!reader.folder.Open(file, name))
            return false;
        reader.Read(file, l);
        read.leftovers.push_back(std::move(l));
        return true;
    };
    for (const std::string& name : found.own) {
        if (!readOne(name, BDRStoppedJobs::Format::Journal, reader.imageName))
            read.unreadable.insert(name);
    }
    // By its name, one of another name is named for the file in the folder
    // whose journal names hold it.
    for (const std::string& name : found.others) {
        const auto named = found.journalNames.find(name);
        readOne(name, BDRStoppedJobs::Format::Journal,
                named != found.journalNames.end() ? named->second : std::string());
    }
    for (const std::string& name : found.inodeNamed)
        readOne(name, BDRStoppedJobs::Format::InodeNamed, reader.imageName);
    // The temporary side files not read with their journals: named by the
    // journal's name, and the journal there or not.
    std::set<std::string> withJournals;
    for (const Leftover& l : read.leftovers)
        withJournals.insert(l.writing);
    for (const std::string& name : found.writing) {
        const std::string journal = BDRJournal::JournalNameOf(name);
        const bool own = std::find(found.ownNames.begin(), found.ownNames.end(), journal) != found.ownNames.end();
        const auto named = found.journalNames.find(journal);
        if (withJournals.count(name) != 0)
            continue;
        KFile file;
        Leftover l;
        l.name = name;
        l.format = BDRStoppedJobs::Format::Writing;
        l.namedFor = own ? reader.imageName : named != found.journalNames.end() ? named->second : std::string();
        l.namedForThis = own;
        l.journalThere = reader.folder.Has(journal);
        if (!reader.folder.Open(file, name)) {
            read.unreadable.insert(name);
            continue;
        }
        l.identity = file.GetIdentity();
        read.leftovers.push_back(std::move(l));
    }
    return read;
}

// What the leftovers are decided beside: the state in place, by its Seal
// and Identity, whether the image lacks its mark, and the states the
// folder's other images hold. Each is read only where some leftover's
// standing asks for it (the Seal and the others' states read clusters of
// the images).
struct Beside {
    uint64_t seal = 0;
    uint64_t identity = 0;
    bool unmarked = false;
    bool listed = false;
    std::vector<HeldState> others;
};

Beside BesideOf(const std::vector<Leftover>& leftovers, const Folder& folder, const Found& found, int image,
                const BDRDiscState& state)
{
    Beside b;
    b.listed = found.listed;
    b.identity = state.Identity();
    const auto any = [&](auto&& asks) { return std::any_of(leftovers.begin(), leftovers.end(), asks); };
    if (any([](const Leftover& l) { return l.namesState; }))
        b.seal = image >= 0 ? state.Seal(image) : b.identity;
    if (found.listed && any([&](const Leftover& l) {
            return l.namesState && (l.TellsBeside(b.seal, b.identity) == Tells::Nothing ||
                                    (!l.namedForThis && found.names.count(l.namedFor) != 0));
        }))
        b.others = OtherImagesIn(folder, found.names, image);
    struct stat info;
    b.unmarked = any([&](const Leftover& l) { return MayBeRecordedOver(l, state); }) && image >= 0 &&
                 state.RecordsSession() && fstat(image, &info) == 0 &&
                 !state.HoldsMark(image, static_cast<uint64_t>(info.st_size));
    return b;
}

// Where a leftover stands beside them (see Decide).
Standing StandingOf(const Leftover& l, const Beside& b, const Found& found, const BDRDiscState& state)
{
    Standing s;
    s.writingAlone = l.format == BDRStoppedJobs::Format::Writing;
    s.journalThere = l.journalThere;
    s.namesState = l.namesState;
    s.namedForThis = l.namedForThis;
    s.here = l.TellsBeside(b.seal, b.identity);
    for (const HeldState& h : b.others) {
        if (!l.namedForThis && h.image == l.namedFor)
            s.named = l.TellsBeside(h.seal, h.identity);
    }
    const auto namedHere = found.journalNames.find(s.writingAlone ? BDRJournal::JournalNameOf(l.name) : l.name);
    s.namedForAnImageHere = !l.namedForThis && namedHere != found.journalNames.end();
    auto another = b.others.end();
    if (l.namesState && s.here == Tells::Nothing) {
        another = std::find_if(b.others.begin(), b.others.end(),
                               [&](const HeldState& h) { return l.TellsBeside(h.seal, h.identity) != Tells::Nothing; });
        s.elsewhere = !b.listed                   ? Standing::Elsewhere::Untold
                      : another != b.others.end() ? Standing::Elsewhere::AnotherImage
                                                  : Standing::Elsewhere::No;
        s.recordedWithoutIt = b.unmarked && MayBeRecordedOver(l, state);
    }
    s.stayingFor = s.named != Tells::Nothing   ? l.namedFor
                   : another != b.others.end() ? another->image
                   : s.namedForAnImageHere     ? namedHere->second
                                               : std::string();
    return s;
}

}  // namespace

BDRJournal::Tells BDRStoppedJobs::Leftover::TellsBeside(uint64_t seal, uint64_t identity) const
{
    return namesState ? BDRJournal{began, commits, {}}.Of(seal, identity, notInPlace) : Tells::Nothing;
}

BDRStoppedJobs::Verdict BDRStoppedJobs::Decide(const Standing& s)
{
    if (s.writingAlone && s.journalThere)
        return {Case::BesideAJournalNotRead, false, Fate::Stays};
    if (s.writingAlone && !s.namedForAnImageHere)
        return {Case::WithoutItsJournal, false, Fate::Goes};
    if (s.namedForThis && !s.namesState)
        return {Case::NamesNoState, true, Fate::Goes};
    if (s.named != Tells::Nothing)
        return {Case::NamedImagesState, s.here == Tells::Began, Fate::Stays};
    if (s.here == Tells::Began)
        return {Case::BeganOnThisState, true, Fate::Goes};
    if (s.here == Tells::Committed)
        return {Case::CommittedThisState, false, Fate::Goes};
    if (s.elsewhere == Standing::Elsewhere::AnotherImage)
        return {Case::AnotherImagesState, false, Fate::Stays};
    if (s.namedForAnImageHere)
        return {Case::NamedForAnImageHere, false, Fate::Stays};
    if (s.namedForThis && s.recordedWithoutIt)
        return {Case::RecordedWithoutIt, true, Fate::Goes};
    if (s.elsewhere == Standing::Elsewhere::Untold)
        return {Case::Untold, false, Fate::Stays};
    return {Case::NoImagesState, false, Fate::Goes};
}

BDRStoppedJobs BDRStoppedJobs::Find(const KString& imagePath, int folder, int image, const BDRDiscState& state)
{
    // Find. The image's name as the file system names it; its journal names
    // are made of its UTF-8 form, as the formats before made them.
    const std::string path = imagePath.ToAnsi();
    const Folder there(BDRJournal::FolderOf(path), folder);
    const std::string utf8 = imagePath.ToUtf8();
    const std::string utf8Name = utf8.substr(BDRJournal::FolderOf(utf8).size());
    std::vector<std::string> ownNames;  // slot by slot
    for (int slot = 0; slot < BDRJournal::kSlots; ++slot)
        ownNames.push_back(BDRJournal::NameOf(utf8Name, slot));
    const Found found = FindIn(there, ownNames, image);
    // Read.
    const std::string imageName = path.substr(there.Path().size());
    const Leftovers read = ReadFound(found, Reader{there, path, imageName, image, state});
    // Decide each, and act: what counts is bound, what goes is listed (each
    // temporary side file before its journal), what stays holds its names.
    const Beside beside = BesideOf(read.leftovers, there, found, image, state);
    BDRStoppedJobs stopped;
    std::map<std::string, std::string> staying;  // each file that stays, to the image it stays for
    for (const std::string& name : read.unreadable)
        staying.emplace(name, std::string());
    for (const Leftover& l : read.leftovers) {
        const Standing standing = StandingOf(l, beside, found, state);
        const Verdict verdict = Decide(standing);
        if (verdict.bounds)
            stopped.bound.Add(l.bound);
        if (verdict.fate == Fate::Stays) {
            staying.emplace(l.name, standing.stayingFor);
            if (!l.writing.empty())
                staying.emplace(l.writing, standing.stayingFor);
            continue;
        }
        if (!l.writing.empty())
            stopped.files.emplace_back(there.PathOf(l.writing), l.writingIdentity);
        stopped.files.emplace_back(there.PathOf(l.name), l.identity);
    }
    // The next session's journal: in the first slot no staying file holds.
    for (const std::string& name : ownNames) {
        for (const std::string& held : {name, BDRJournal::SideNameOf(name)}) {
            const auto it = staying.find(held);
            if (it != staying.end())
                stopped.holders.push_back({held, it->second});
        }
        if (stopped.journalName.empty() && staying.count(name) == 0 && staying.count(BDRJournal::SideNameOf(name)) == 0)
            stopped.journalName = name;
    }
    // What the stopped jobs wrote is all they wrote only while the image
    // holds the state as they left it.
    if (!stopped.bound.IsEmpty() && (image < 0 || !state.HoldsItsCopies(image)))
        stopped.bound.Clear();
    return stopped;
}

}  // namespace DrvLib
