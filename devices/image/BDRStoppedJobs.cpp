#include "devices/image/BDRStoppedJobs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>

#include "devices/image/BDRNames.h"
#include "foundation/ByteOrder.h"
#include "foundation/FileLock.h"
#include "foundation/HeldDescriptor.h"

namespace DrvLib {

// ---- the rule ---------------------------------------------------------------
//
// The files a stopped session leaves beside its image, by format (numbered
// as docs/bd-r-formats.md numbers them), each read into one Leftover:
// - 6 to 8, the journal (BDRJournal), its record whole: it is kept for the
//   image its record names, whatever it is named; it names the state its
//   session began on, and from just before its side file went in place the
//   one it commits; it bounds what its session wrote from the first. Its
//   session put its side file in place beside its image where it names the
//   state it commits and its temporary side file (".bdi.new", read with
//   it) is gone, or holds the whole side file of another state (one put
//   back from another session), unless that side file lies beside no image:
//   at the side file name of the image it is kept for, which is not there
//   (the image left its path as the side file went in place).
// - 4 and 5, a temporary side file under the journal's name, and a journal
//   stopped before its record was written: kept for the image its name is
//   made from; its bound ("QLNW" without a state, "QLNS" naming the state it
//   was kept for) counts; without a whole one, for this image, a room of
//   zeros bounds nothing (its job was stopped before it wrote), a side file
//   whole in its place cut off as its session put it in place bounds what
//   that side file records beyond the one in place (where the image holds
//   that and no later session copied its replacements, BDRDiscState::
//   CopiesReplacementsBeyond), anything else every cluster.
// - 2 and 3, the oldest temporary side file (".qln-", the image's inode
//   number in 16 hexadecimal digits, "-", 16 hexadecimal digits, ".tmp"),
//   found where the folder may be listed and the inode number is the same:
//   this image's; its bound ("QLNW") or every cluster.
// - a journal's draft (".bdi.tmp.new"), and a temporary side file whose
//   journal is not there: kept for the image its record or its name is
//   made from; they name no state and bound nothing (a session writes
//   nothing before its journal has its name).
// A file named in the form of formats 4 to 7 (from the image's name's
// UTF-8 form) is this image's by its name where no other file of the folder
// shares that name's form. One that names no state, where it is this
// image's, tells Began here: its bound is for whatever state is in place.
//
// An image's job decides only the files of its own names (Leftover::ours)
// that are kept for no other file of the folder; every other file it only
// reads, for what it bounds here. A side file at its final name is never a
// leftover: no job removes or renames it. Decide takes the first case that
// holds:
// - Running: its session still runs (its files are locked): it stays; its
//   bound counts where it tells Began (a reader of the image the session
//   writes);
// - Anothers: it bears another name than this image's (another image's,
//   or one no image of the folder has now: a pair renamed from that name,
//   an image deleted), or it is kept for another file of the folder: it
//   stays until a job of the image at that name decides it; where this
//   image holds the state it began on (a copy of the pair, a pair renamed
//   from that name) its bound counts here, so that this image frees its own
//   copy of what the stopped session wrote;
// - BeganHere: the side file in place records the state its session began
//   on (or it names none): its bound counts; it goes;
// - CommittedHere: the side file in place records the state its session
//   committed: nothing to free; it goes;
// - HeldElsewhere: another image in the folder, beside a side file of its
//   own, holds the state it names: it stays for that image (a pair renamed
//   from this name), bounding nothing here;
// - RecordedOver: its session did not put its side file in place, and the
//   side file in place records a session that continues the state that
//   session began on (it records the first cluster that one wrote in some
//   track or the spare area) without the mark: a build that reads no
//   journal recorded it since and freed nothing of what the stopped session
//   wrote. Its bound counts; it goes;
// - Untold: the folder cannot be listed, so no other image is seen (it may
//   be the journal of a pair renamed from this image's name): it stays,
//   until a job that may list the folder decides it;
// - Nobodys: no image holds the state it names, or it names none and its
//   image is not in the folder: it goes, bounding nothing.
// A file's temporary side file goes and stays with it, and goes before it.
// A file under one of the image's journal names (or their temporary side
// files' or drafts') that is no regular file stays, never removed, and so
// does the temporary side file of a journal that is no regular file.
//
// Whatever left them, the bounds count only while the image holds the
// copies of the replaced clusters the state in place records (BDRDiscState::
// HoldsItsCopies: the stopped job made them when it took the image, and only
// a later session's copies change them).

BDRStoppedJobs::Verdict BDRStoppedJobs::Decide(const Standing& s)
{
    const bool began = s.here == BDRJournal::Tells::Began;
    if (s.running)
        return {Case::Running, began, Fate::Stays};
    if (!s.ours)
        return {Case::Anothers, began, Fate::Stays};
    if (began)
        return {Case::BeganHere, true, Fate::Goes};
    if (s.here == BDRJournal::Tells::Committed)
        return {Case::CommittedHere, false, Fate::Goes};
    if (s.elsewhere == Standing::Elsewhere::Yes)
        return {Case::HeldElsewhere, false, Fate::Stays};
    if (s.recordedOver)
        return {Case::RecordedOver, true, Fate::Goes};
    if (s.elsewhere == Standing::Elsewhere::Untold)
        return {Case::Untold, false, Fate::Stays};
    return {Case::Nobodys, false, Fate::Goes};
}

BDRJournal::Tells BDRStoppedJobs::Leftover::TellsBeside(uint64_t seal, uint64_t identity) const
{
    return began ? BDRJournal{*began, commits.value_or(0), {}}.Of(seal, identity, !putBesideItsImage)
                 : BDRJournal::Tells::Nothing;
}

namespace {

using File = BDRStoppedJobs::File;
using Leftover = BDRStoppedJobs::Leftover;
using Standing = BDRStoppedJobs::Standing;
using Kind = BDRJournal::Kind;
using Tells = BDRJournal::Tells;

// ---- the folder ---------------------------------------------------------------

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

// Whether the session that made the file open at descriptor still holds it
// locked: it runs. The test waits on nothing and keeps nothing.
bool IsLocked(int descriptor) { return FileLock::IsHeld(descriptor); }

// ---- find ---------------------------------------------------------------------

// Whether name is that of a temporary side file of formats 2 and 3 made for
// the image of that inode number: ".qln-", the inode number in 16
// hexadecimal digits, "-", 16 hexadecimal digits, ".tmp".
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
    bool listed = false;
    std::set<std::string> names;  // every name listed
    std::vector<std::string> journals, sides, drafts, inodeNamed;
};

// Those by listing the folder; where it cannot be listed, the image's
// journal names (own, then the earlier form's, slot by slot) with their
// temporary side files and drafts, in every slot (one before may be free
// again while a later one holds a journal).
Found FindIn(const Folder& folder, const BDRNames::JournalNames& own, int image)
{
    Found found;
    struct stat info;
    const bool known = image >= 0 && fstat(image, &info) == 0;
    HeldDescriptor listing = folder.OpenListing();
    DIR* entries = listing.IsOpen() ? fdopendir(listing.Get()) : nullptr;
    while (const dirent* entry = entries != nullptr ? readdir(entries) : nullptr) {
        const std::string name = entry->d_name;
        found.names.insert(name);
        if (BDRJournal::IsName(name))
            found.journals.push_back(name);
        else if (BDRJournal::IsName(name, Kind::Side))
            found.sides.push_back(name);
        else if (BDRJournal::IsName(name, Kind::Draft))
            found.drafts.push_back(name);
        else if (known && IsInodeNamed(name, info.st_ino))
            found.inodeNamed.push_back(name);
    }
    found.listed = entries != nullptr;
    if (found.listed)
        listing.CloseWith([entries] { return closedir(entries); });
    for (const std::vector<std::string>* names : {&own.own, &own.earlier}) {
        for (const std::string& name : found.listed ? std::vector<std::string>() : *names) {
            if (folder.Has(name))
                found.journals.push_back(name);
            if (folder.Has(BDRJournal::SideNameOf(name)))
                found.sides.push_back(BDRJournal::SideNameOf(name));
            if (folder.Has(BDRJournal::DraftNameOf(name)))
                found.drafts.push_back(BDRJournal::DraftNameOf(name));
        }
    }
    return found;
}

// Whose a journal name is by the name alone (for the files that have no
// record): this image's own names are its; another file's of the folder
// are that file's; the names of the earlier form are this image's where no
// other file of the folder shares them (two names that differ only in
// bytes that are not UTF-8 do).
class NameOwners {
public:
    NameOwners(const std::string& imageName, const BDRNames::JournalNames& own, const Found& found)
        : imageName_(imageName), own_(own)
    {
        for (const std::string& name : found.names) {
            if (name == imageName || name == "." || name == ".." || name.rfind(".qln", 0) == 0)
                continue;
            const BDRNames::JournalNames theirs = BDRNames::JournalNamesOf(name);
            for (const std::string& journal : theirs.own)
                byOwn_.emplace(journal, name);
            for (const std::string& journal : theirs.earlier)
                byEarlier_.emplace(journal, name);
        }
    }

    // Whether a journal name is one of the image's own (its own form's or
    // the earlier one's).
    bool IsOurs(const std::string& journalName) const
    {
        return In(own_.own, journalName) || In(own_.earlier, journalName);
    }

    std::optional<std::string> Of(const std::string& journalName) const
    {
        const auto in = [&](const std::vector<std::string>& names) { return In(names, journalName); };
        if (in(own_.own))
            return imageName_;
        if (const auto it = byOwn_.find(journalName); it != byOwn_.end())
            return it->second;
        const auto earlier = byEarlier_.find(journalName);
        if (earlier != byEarlier_.end())
            return earlier->second;
        return in(own_.earlier) ? std::optional<std::string>(imageName_) : std::nullopt;
    }

private:
    static bool In(const std::vector<std::string>& names, const std::string& name)
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    const std::string& imageName_;
    const BDRNames::JournalNames& own_;
    std::map<std::string, std::string> byOwn_, byEarlier_;
};

// ---- read ---------------------------------------------------------------------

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

// The Identity of the formatted state whose whole side file the file open
// at descriptor holds at its start (a temporary side file, whose room
// follows); none where it holds none whole (one whose bytes did not reach
// the medium, a power loss).
std::optional<uint64_t> SideFileHeld(int descriptor)
{
    uint8_t count[4];
    if (KFile::ReadFully(descriptor, count, sizeof count, 0) != 0)
        return std::nullopt;
    const uint64_t tracks = LoadLE32(count);
    if (tracks == 0 || tracks > BDRDiscState::kMaxTracks ||
        KFile::ReadFully(descriptor, count, sizeof count, 20 + 16 * tracks) != 0)
        return std::nullopt;
    const uint64_t size = 24 + 16 * tracks + 8ull * LoadLE32(count);
    if (size > BDRDiscState::kMaxSideFileBytes)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    BDRDiscState held;
    if (KFile::ReadFully(descriptor, bytes.data(), bytes.size(), 0) != 0 ||
        held.Parse(bytes.data(), bytes.size()) != nullptr)
        return std::nullopt;
    return held.Identity();
}

// What is needed to read a leftover: where it lies, the image it is found
// for (its path and its name in its folder, as the file system names them),
// the state its side file records, and whose the names of the folder are.
struct Reader {
    const Folder& folder;
    const std::string& imagePath;
    const std::string& imageName;
    int image;
    const BDRDiscState& state;
    const Found& found;
    const NameOwners& owners;

    // The file in the folder that a record's image name names: that name,
    // or where none has it, the one whose UTF-8 form it is (journals of
    // format 6 hold that form), another file before this image.
    std::string OwnerNamed(const std::string& recorded) const
    {
        if (recorded == imageName || folder.Has(recorded))
            return recorded;
        for (const std::string& name : found.names) {
            if (name != imageName && KString(name.c_str()).ToUtf8() == recorded)
                return name;
        }
        return KString(imageName.c_str()).ToUtf8() == recorded ? imageName : recorded;
    }

    // Its temporary side file, where it is there, as a companion; whether
    // its session still holds it.
    std::optional<int> ReadSide(KFile& side, Leftover& l) const
    {
        const std::string name = BDRJournal::SideNameOf(l.file.name);
        if (!folder.Has(name) || !folder.Open(side, name))
            return std::nullopt;
        l.companions.push_back({name, side.GetIdentity()});
        l.running = l.running || IsLocked(fileno(side.GetHandle()));
        return fileno(side.GetHandle());
    }

    // Whether the side file of the state it commits lies beside no image, at
    // the side file name of the image it is kept for, which is not there
    // (read only: a side file at its name is never a leftover).
    bool CommittedBesideNoImage(const Leftover& l) const
    {
        if (*l.keptFor == imageName || folder.Has(*l.keptFor))
            return false;
        for (const KString& path : BDRNames::SidePathsOf(folder.PathOf(*l.keptFor))) {
            const std::string local = path.ToAnsi();
            const std::string name = local.substr(local.rfind('/') + 1);
            KFile side;
            if (folder.Has(name) && folder.Open(side, name) && SideFileHeld(fileno(side.GetHandle())) == l.commits)
                return true;
        }
        return false;
    }

    // A leftover of the file open in file, one of the image's own names or
    // not, kept for keptFor until its record tells whose it is.
    static Leftover Opened(const std::string& name, KFile& file, bool ours, std::optional<std::string> keptFor)
    {
        Leftover l;
        l.file = {name, file.GetIdentity()};
        l.ours = ours;
        l.running = IsLocked(fileno(file.GetHandle()));
        l.keptFor = std::move(keptFor);
        return l;
    }

    // The record at the start of the file open at descriptor, where one is
    // whole there.
    static std::optional<BDRJournal> RecordOf(int descriptor)
    {
        std::vector<uint8_t> head(BDRJournal::kRoom);
        const ssize_t got = pread(descriptor, head.data(), head.size(), 0);
        BDRJournal record;
        if (got > 0 && record.Parse(head.data(), static_cast<std::size_t>(got)))
            return record;
        return std::nullopt;
    }

    // A journal (formats 6 to 8), or a temporary side file under its name
    // (formats 4 and 5), or the oldest temporary side file (formats 2 and 3,
    // inodeNamed), open in file.
    Leftover Journal(const std::string& name, KFile& file, bool inodeNamed) const
    {
        Leftover l = Opened(name, file, inodeNamed || owners.IsOurs(name),
                            inodeNamed ? std::optional<std::string>(imageName) : owners.Of(name));
        const int descriptor = fileno(file.GetHandle());
        KFile side;
        const std::optional<int> sideDescriptor = inodeNamed ? std::nullopt : ReadSide(side, l);
        std::vector<uint8_t> room(BDRWriteBound::kRoom);
        const bool roomThere = KFile::ReadFully(descriptor, room.data(), room.size(), BDRWriteBound::kOffset) == 0;
        if (const std::optional<BDRJournal> record = inodeNamed ? std::nullopt : RecordOf(descriptor)) {
            l.keptFor = OwnerNamed(record->image);
            l.began = record->began;
            if (record->commits != 0)
                l.commits = record->commits;
            l.putBesideItsImage =
                    l.commits &&
                    (!sideDescriptor || SideFileHeld(*sideDescriptor).value_or(*l.commits) != *l.commits) &&
                    !CommittedBesideNoImage(l);
            if (!(roomThere && l.bound.Add(room.data(), room.size(), record->began)))
                l.bound.TakeAll();
            return l;
        }
        // A bound whole: the state it was kept for, or none.
        uint64_t kept = 0;
        if (roomThere && l.bound.AddKept(room.data(), room.size(), &kept)) {
            if (kept != 0)
                l.began = kept;
            return l;
        }
        // Without one, what it bounds counts only for this image.
        BDRDiscState cut;
        if (l.keptFor != imageName)
            return l;
        if (inodeNamed || (roomThere && !BDRDiscState::IsZero(room)))
            l.bound.TakeAll();
        else if (!roomThere && image >= 0 && ReadCutSideFile(descriptor, cut) &&
                 cut.DisagreementWith(image, BDRDiscState::ExtensionOf(imagePath)) == nullptr &&
                 !cut.CopiesReplacementsBeyond(image, state))
            l.bound.TakeRecordedBy(cut, state);
        return l;
    }

    // A journal's draft, or a temporary side file whose journal is not
    // there, open in file: it names no state.
    Leftover Stateless(const std::string& name, KFile& file, Kind kind) const
    {
        const std::string journalName = BDRJournal::JournalNameOf(name, kind);
        Leftover l = Opened(name, file, owners.IsOurs(journalName), owners.Of(journalName));
        if (const std::optional<BDRJournal> record =
                    kind == Kind::Draft ? RecordOf(fileno(file.GetHandle())) : std::nullopt)
            l.keptFor = OwnerNamed(record->image);
        return l;
    }
};

// The leftovers found, read; and the names of the files under the image's
// journal names (and those of their temporary side files) that cannot be
// read, which hold those names.
struct Leftovers {
    std::vector<Leftover> leftovers;
    std::set<std::string> unreadable;
};

Leftovers ReadFound(const Found& found, const Reader& reader)
{
    Leftovers read;
    const auto open = [&](KFile& file, const std::string& name) {
        if (reader.folder.Open(file, name))
            return true;
        read.unreadable.insert(name);
        return false;
    };
    for (const std::string& name : found.journals) {
        KFile file;
        if (open(file, name))
            read.leftovers.push_back(reader.Journal(name, file, false));
        else if (reader.folder.Has(BDRJournal::SideNameOf(name)))
            read.unreadable.insert(BDRJournal::SideNameOf(name));
    }
    for (const std::string& name : found.inodeNamed) {
        KFile file;
        if (open(file, name))
            read.leftovers.push_back(reader.Journal(name, file, true));
    }
    // The temporary side files not read with their journals, and the
    // drafts: they bound nothing, so that only the image's own are read.
    const auto ours = [&](const std::string& name, Kind kind) {
        return reader.owners.IsOurs(BDRJournal::JournalNameOf(name, kind));
    };
    for (const std::string& name : found.sides) {
        KFile file;
        if (ours(name, Kind::Side) && !reader.folder.Has(BDRJournal::JournalNameOf(name, Kind::Side)) &&
            open(file, name))
            read.leftovers.push_back(reader.Stateless(name, file, Kind::Side));
    }
    for (const std::string& name : found.drafts) {
        KFile file;
        if (ours(name, Kind::Draft) && open(file, name))
            read.leftovers.push_back(reader.Stateless(name, file, Kind::Draft));
    }
    return read;
}

// ---- where each stands ----------------------------------------------------------

// A state an image of the folder holds beside a side file of its own, by the
// Seal and Identity of what that side file records.
struct HeldState {
    std::string image;  // its name in the folder
    uint64_t seal;
    uint64_t identity;
};

// The states the images of those names in the folder (not the one open at
// image, this one) hold beside a side file of their own.
std::vector<HeldState> OtherImagesIn(const Folder& folder, const Found& found, const std::set<std::string>& names,
                                     int image)
{
    const auto has = [&](const std::string& name) {
        return found.listed ? found.names.count(name) != 0 : folder.Has(name);
    };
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
            if (sideName != name && has(sideName))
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

// What the leftovers are decided beside: the image's name, its state in
// place by its Seal and Identity, whether it lacks its mark, and the states
// the folder's other images hold. The Seal, the others' states and the mark
// are read only where a leftover of the image's own asks for them (they
// read clusters of the images): the others' where one names a state the
// image does not hold, which another image may.
class Beside {
public:
    Beside(const std::vector<Leftover>& leftovers, const Folder& folder, const Found& found,
           const std::string& imageName, int image, const BDRDiscState& state)
        : folder_(folder), imageName_(imageName), listed_(found.listed), identity_(state.Identity())
    {
        const auto any = [&](auto&& asks) { return std::any_of(leftovers.begin(), leftovers.end(), asks); };
        if (any([](const Leftover& l) { return l.began.has_value(); }))
            seal_ = image >= 0 ? state.Seal(image) : identity_;
        if (found.listed && any([&](const Leftover& l) {
                return IsOurs(l) && l.began && l.TellsBeside(seal_, identity_) == Tells::Nothing;
            }))
            held_ = OtherImagesIn(folder, found, found.names, image);
        struct stat info;
        unmarked_ = any([&](const Leftover& l) { return MayBeRecordedOver(l, state); }) && image >= 0 &&
                    state.RecordsSession() && fstat(image, &info) == 0 &&
                    !state.HoldsMark(image, static_cast<uint64_t>(info.st_size));
    }

    // Where a leftover stands beside them (see Decide).
    Standing StandingOf(const Leftover& l, const BDRDiscState& state) const
    {
        Standing s;
        s.running = l.running;
        s.ours = IsOurs(l);
        s.here = l.began ? l.TellsBeside(seal_, identity_) : l.keptFor == imageName_ ? Tells::Began : Tells::Nothing;
        if (HeldBy(l) != nullptr)
            s.elsewhere = Standing::Elsewhere::Yes;
        else if (l.began && !listed_)
            s.elsewhere = Standing::Elsewhere::Untold;
        s.recordedOver = unmarked_ && MayBeRecordedOver(l, state);
        return s;
    }

    // The image a leftover that stays is kept for, where one is told: the
    // file of the folder it is kept for, or the image that holds its state.
    std::string StaysFor(const Leftover& l) const
    {
        if (const HeldState* h = HeldBy(l))
            return h->image;
        return l.keptFor && *l.keptFor != imageName_ && folder_.Has(*l.keptFor) ? *l.keptFor : std::string();
    }

private:
    // Whether the image decides it: one of its own names, kept for no other
    // file of the folder.
    bool IsOurs(const Leftover& l) const
    {
        return l.ours && !(l.keptFor && *l.keptFor != imageName_ && folder_.Has(*l.keptFor));
    }

    // The other image of the folder that holds the state it names, if any.
    const HeldState* HeldBy(const Leftover& l) const
    {
        for (const HeldState& h : held_) {
            if (l.TellsBeside(h.seal, h.identity) != Tells::Nothing)
                return &h;
        }
        return nullptr;
    }

    // Whether a leftover may have been recorded over without being read: the
    // image's, its session did not put its side file in place, and the state
    // in place continues the one it began on (the mark is asked apart).
    bool MayBeRecordedOver(const Leftover& l, const BDRDiscState& state) const
    {
        return l.keptFor == imageName_ && IsOurs(l) && l.began && !l.putBesideItsImage &&
               RecordsWhereItBegan(state, l.bound);
    }

    const Folder& folder_;
    const std::string& imageName_;
    bool listed_;
    uint64_t seal_ = 0;
    uint64_t identity_;
    std::vector<HeldState> held_;
    bool unmarked_ = false;
};

}  // namespace

BDRStoppedJobs BDRStoppedJobs::Find(const KString& imagePath, int folder, int image, const BDRDiscState& state)
{
    // Find: the image's name as the file system names it.
    const std::string path = imagePath.ToAnsi();
    const Folder there(BDRJournal::FolderOf(path), folder);
    const std::string imageName = path.substr(there.Path().size());
    const BDRNames::JournalNames names = BDRNames::JournalNamesOf(imageName);
    const Found found = FindIn(there, names, image);
    // Read.
    const NameOwners owners(imageName, names, found);
    const Leftovers read = ReadFound(found, Reader{there, path, imageName, image, state, found, owners});
    // Decide each: what counts is bound, what goes is listed for the job to
    // remove once that is freed (each one's companions before it), what
    // stays holds its names.
    const Beside beside(read.leftovers, there, found, imageName, image, state);
    BDRStoppedJobs stopped;
    std::map<std::string, std::string> staying;  // each file that stays, to the image it stays for
    for (const std::string& name : read.unreadable)
        staying.emplace(name, std::string());
    for (const Leftover& l : read.leftovers) {
        const Verdict verdict = Decide(beside.StandingOf(l, state));
        if (verdict.bounds)
            stopped.bound.Add(l.bound);
        if (verdict.fate == Fate::Stays) {
            for (const File& f : l.companions)
                staying.emplace(f.name, beside.StaysFor(l));
            staying.emplace(l.file.name, beside.StaysFor(l));
            continue;
        }
        stopped.files.insert(stopped.files.end(), l.companions.begin(), l.companions.end());
        stopped.files.push_back(l.file);
    }
    // The next session's journal: in the first slot no staying file holds.
    for (const std::string& name : names.own) {
        bool held = false;
        for (const std::string& holding : {name, BDRJournal::SideNameOf(name), BDRJournal::DraftNameOf(name)}) {
            const auto it = staying.find(holding);
            if (it == staying.end())
                continue;
            stopped.holders.push_back({holding, it->second});
            held = true;
        }
        if (stopped.journalName.empty() && !held)
            stopped.journalName = name;
    }
    // What the stopped jobs wrote is all they wrote only while the image
    // holds the state as they left it.
    if (!stopped.bound.IsEmpty() && (image < 0 || !state.HoldsItsCopies(image)))
        stopped.bound.Clear();
    return stopped;
}

}  // namespace DrvLib
