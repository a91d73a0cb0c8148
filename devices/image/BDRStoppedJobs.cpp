#include "devices/image/BDRStoppedJobs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>

#include "devices/image/BDRImageDevice.h"
#include "devices/image/BDRJournal.h"
#include "foundation/HeldDescriptor.h"

namespace DrvLib {

namespace {

// Whether name is that of a temporary side file one of the oldest libraries
// made for the image of that inode number: ".qln-", the inode number in 16
// hexadecimal digits, "-", 16 hexadecimal digits, ".tmp".
bool IsEarliestTemporaryName(std::string_view name, ino_t inode)
{
    char prefix[24];
    const int length = std::snprintf(prefix, sizeof prefix, ".qln-%016llx-", static_cast<unsigned long long>(inode));
    constexpr std::string_view kSuffix = ".tmp";
    if (name.size() != static_cast<std::size_t>(length) + 16 + kSuffix.size() || name.substr(0, length) != prefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return false;
    return BDRJournal::IsLowerHex(name.substr(length, 16));
}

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

// The room the file open at descriptor keeps a bound in, into room: false
// when the file ends before it.
bool ReadBoundRoom(int descriptor, std::vector<uint8_t>& room)
{
    room.resize(BDRWriteBound::kRoom);
    return KFile::ReadFully(descriptor, room.data(), room.size(), BDRWriteBound::kOffset) == 0;
}

// What a stopped job left beside an image, whatever library left it, in one
// record (see BDRStoppedJobs.h).
struct Leftover {
    std::string name;
    KFileIdentity identity;
    bool namedForThis = false;
    // It names the state its session began on (record.began) and, for this
    // library's journals, the state it commits (record.commits, 0 before).
    bool namesState = false;
    BDRJournal record;
    // Its temporary side file is beside it: its name, and which file it is.
    std::string side;
    KFileIdentity sideIdentity;
    // What its session may have written from the state it began on (every
    // cluster where that is torn).
    BDRWriteBound bound;
};

// Whether the state records clusters where a session bounded by bound
// began to write (the first cluster of a range, which the state that
// session began on left unrecorded): it continues that state. Not told by
// a bound of every cluster (one that was torn).
bool RecordsWhereItBegan(const BDRDiscState& state, const BDRWriteBound& bound)
{
    return std::any_of(bound.Ranges().begin(), bound.Ranges().end(), [&](const BDRWriteBound::Range& r) {
               return state.NextWritableFrom(r.first) > r.first;
           }) &&
           !bound.Covers(0);
}

// The other images in the folder beside a side file of their own, as the
// states that side file records (their Seal and Identity).
struct PresentState {
    uint64_t seal;
    uint64_t identity;
};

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
    int Descriptor() const { return descriptor_; }

private:
    std::string path_;  // with its last slash ("" for the current folder)
    int descriptor_;
};

// The record of the file of that name, open in file, whatever library left
// it: a journal, with the temporary side file beside it; the temporary side
// file of a library before this one kept under the journal's name, or of
// the oldest ones (earliest). False when it holds none (one of another name
// that holds no record).
bool ReadLeftover(const Folder& folder, KFile& file, Leftover& l, bool earliest, const std::string& imagePath,
                  int image, const BDRDiscState& state)
{
    const int descriptor = fileno(file.GetHandle());
    l.identity = file.GetIdentity();
    KFile side;
    if (!earliest && folder.Has(BDRJournal::SideNameOf(l.name)) &&
        folder.Open(side, BDRJournal::SideNameOf(l.name))) {
        l.side = BDRJournal::SideNameOf(l.name);
        l.sideIdentity = side.GetIdentity();
    }
    std::vector<uint8_t> head(BDRJournal::kRoom);
    const ssize_t got = pread(descriptor, head.data(), head.size(), 0);
    std::vector<uint8_t> room;
    const bool roomThere = ReadBoundRoom(descriptor, room);
    if (!earliest && got > 0 && l.record.Parse(head.data(), static_cast<std::size_t>(got))) {
        l.namesState = true;
        if (!(roomThere && l.bound.Add(room.data(), room.size(), l.record.began)))
            l.bound.TakeAll();
        return true;
    }
    if (!l.namedForThis)
        return false;
    // A temporary side file of a library before this one, or a journal
    // stopped before its record was there (no bound yet). Its bound names
    // the state it was kept for, but the oldest libraries' (none); without
    // a whole one, the oldest ones' bound every cluster, and the others': a
    // room of zeros nothing (its job was stopped before it wrote), a side
    // file whole there, its bound cut off as its session put it in place,
    // what that side file records beyond the one in place where the image
    // holds that and no later session copied its replacements
    // (BDRDiscState::CopiesReplacementsBeyond), anything else every cluster.
    uint64_t kept = 0;
    if (roomThere && l.bound.AddKept(room.data(), room.size(), &kept)) {
        l.namesState = kept != 0;
        l.record.began = kept;
        return true;
    }
    BDRDiscState cut;
    if (earliest || (roomThere && !BDRDiscState::IsZero(room)))
        l.bound.TakeAll();
    else if (!roomThere && image >= 0 && ReadCutSideFile(descriptor, cut) &&
             cut.DisagreementWith(image, BDRDiscState::ExtensionOf(imagePath)) == nullptr &&
             !cut.CopiesReplacementsBeyond(image, state))
        l.bound.TakeRecordedBy(cut, state);
    return true;
}

// The states of the other images in the folder, among names, beside the
// side file of their own (the one at image being this one).
std::vector<PresentState> OtherImagesIn(const Folder& folder, const std::set<std::string>& names, int image)
{
    struct stat own;
    const bool known = image >= 0 && fstat(image, &own) == 0;
    std::vector<PresentState> present;
    for (const std::string& name : names) {
        if (name == "." || name == ".." || name.rfind(".qln-", 0) == 0)
            continue;
        // Its side file under its own name, or the earlier one.
        const KString path = folder.PathOf(name);
        std::vector<std::string> sideNames;
        for (const KString& sidePath : BDRImageDevice::SidePathsOf(path)) {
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
                present.push_back({state.Seal(descriptor), state.Identity()});
                break;
            }
        }
    }
    return present;
}

}  // namespace

BDRStoppedJobs::Verdict BDRStoppedJobs::VerdictOf(bool namedForThis, Owner owner, bool tellsBegan,
                                                  bool recordedWithoutIt)
{
    switch (owner) {
    case Owner::This:
        return tellsBegan ? Verdict::Bounds : Verdict::Goes;
    case Owner::Another:
        return Verdict::Stays;
    case Owner::None:
    case Owner::Untold:
        break;
    }
    if (namedForThis && recordedWithoutIt)
        return Verdict::Bounds;
    return owner == Owner::None ? Verdict::Goes : Verdict::Stays;
}

BDRStoppedJobs BDRStoppedJobs::Find(const KString& imagePath, int folder, int image, const BDRDiscState& state)
{
    // The image's name as the file system names it; the journal's name is
    // made of its UTF-8 form, as the libraries before made it.
    const std::string path = imagePath.ToAnsi();
    const Folder there(BDRJournal::FolderOf(path), folder);
    const std::string utf8 = imagePath.ToUtf8();
    const std::string utf8Name = utf8.substr(BDRJournal::FolderOf(utf8).size());
    std::vector<std::string> ownNames;  // the image's journal names, slot by slot
    for (int slot = 0; slot < BDRJournal::kSlots; ++slot)
        ownNames.push_back(BDRJournal::NameOf(utf8Name, slot));
    const auto isOwn = [&](const std::string& name) {
        return std::find(ownNames.begin(), ownNames.end(), name) != ownNames.end();
    };
    // By listing: the journals of other names, the temporary side files, the
    // oldest libraries' temporary side files, and every name (the images
    // beside side files of their own, and the journal names of each).
    std::vector<std::string> own, journals, sides, earliest;
    std::set<std::string> names, named;
    struct stat info;
    const bool known = image >= 0 && fstat(image, &info) == 0;
    HeldDescriptor listing([&] {
        return folder >= 0 ? openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                           : open(there.Path().empty() ? "." : there.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    DIR* entries = listing.IsOpen() ? fdopendir(listing.Get()) : nullptr;
    while (const dirent* entry = entries != nullptr ? readdir(entries) : nullptr) {
        const std::string name = entry->d_name;
        names.insert(name);
        const std::string nameUtf8 = KString(name.c_str()).ToUtf8();
        for (int slot = 0; slot < BDRJournal::kSlots; ++slot)
            named.insert(BDRJournal::NameOf(nameUtf8, slot));
        if (BDRJournal::IsName(name))
            (isOwn(name) ? own : journals).push_back(name);
        else if (BDRJournal::IsName(name, true))
            sides.push_back(name);
        else if (known && IsEarliestTemporaryName(name, info.st_ino))
            earliest.push_back(name);
    }
    const bool listed = entries != nullptr;
    if (listed)
        listing.CloseWith([entries] { return closedir(entries); });
    else {
        // Not listed: the image's names, in every slot (one before may be
        // free again while a later one holds its journal).
        for (const std::string& name : ownNames) {
            if (there.Has(name))
                own.push_back(name);
            if (there.Has(BDRJournal::SideNameOf(name)))
                sides.push_back(BDRJournal::SideNameOf(name));
        }
    }
    std::sort(own.begin(), own.end(), [&](const std::string& a, const std::string& b) {
        return std::find(ownNames.begin(), ownNames.end(), a) < std::find(ownNames.begin(), ownNames.end(), b);
    });
    std::optional<uint64_t> seal;
    const auto sealInPlace = [&] {
        if (!seal)
            seal = image >= 0 ? state.Seal(image) : state.Identity();
        return *seal;
    };
    std::optional<std::vector<PresentState>> others;
    // Whose the state a file names is (see BDRStoppedJobs.h), and whether it
    // tells the one in place is the one its session began on.
    const auto ownerOf = [&](const Leftover& l, bool& tellsBegan) {
        tellsBegan = true;
        if (!l.namesState)
            return Owner::This;
        const bool writing = !l.side.empty();
        const BDRJournal::Tells tells = l.record.Of(sealInPlace(), state.Identity(), writing);
        tellsBegan = tells == BDRJournal::Tells::Began;
        if (tells != BDRJournal::Tells::Nothing)
            return Owner::This;
        // Whose it is cannot be told where the folder cannot be listed.
        if (!listed)
            return Owner::Untold;
        if (!others)
            others = OtherImagesIn(there, names, image);
        for (const PresentState& other : *others) {
            if (l.record.Of(other.seal, other.identity, writing) != BDRJournal::Tells::Nothing)
                return Owner::Another;
        }
        // Named for another image there, its state none's: that image's,
        // which may get the side file of that state back.
        return !l.namedForThis && named.count(l.name) != 0 ? Owner::Another : Owner::None;
    };
    // A state that records a session and whose mark the image does not hold.
    std::optional<bool> unmarked;
    const auto isUnmarked = [&] {
        if (!unmarked) {
            struct stat size;
            unmarked = image >= 0 && state.RecordsSession() && fstat(image, &size) == 0 &&
                       !state.HoldsMark(image, static_cast<uint64_t>(size.st_size));
        }
        return *unmarked;
    };
    // The state in place was recorded since the file's session was stopped,
    // before it put its side file in place, by a library that did not read
    // the file: it continues the state that session began on, and leaves no
    // mark (see BDRStoppedJobs.h).
    const auto recordedWithoutIt = [&](const Leftover& l) {
        return l.namesState && (l.record.commits == 0 || !l.side.empty()) && RecordsWhereItBegan(state, l.bound) &&
               isUnmarked();
    };

    BDRStoppedJobs stopped;
    std::set<std::string> staying;  // the names of the files that stay
    std::set<std::string> judged;   // the temporary side files judged with their journals
    const auto judge = [&](Leftover& l) {
        bool tellsBegan = true;
        const Owner owner = ownerOf(l, tellsBegan);
        const Verdict verdict = VerdictOf(l.namedForThis, owner, tellsBegan, recordedWithoutIt(l));
        if (!l.side.empty())
            judged.insert(l.side);
        if (verdict == Verdict::Stays) {
            staying.insert(l.name);
            if (!l.side.empty())
                staying.insert(l.side);
            return;
        }
        if (verdict == Verdict::Bounds)
            stopped.bound.Add(l.bound);
        // Each temporary side file before its journal.
        if (!l.side.empty())
            stopped.files.emplace_back(there.PathOf(l.side), l.sideIdentity);
        stopped.files.emplace_back(there.PathOf(l.name), l.identity);
    };
    // The files of the journals' names, then the oldest ones.
    const auto readAndJudge = [&](const std::string& name, bool namedForThis, bool oldest) {
        KFile file;
        Leftover l;
        l.name = name;
        l.namedForThis = namedForThis;
        const bool read = there.Open(file, name) && ReadLeftover(there, file, l, oldest, path, image, state);
        if (read)
            judge(l);
        return read;
    };
    for (const std::string& name : own) {
        if (!readAndJudge(name, true, false))
            staying.insert(name);  // no regular file: never removed
    }
    for (const std::string& name : journals)
        readAndJudge(name, false, false);
    for (const std::string& name : earliest)
        readAndJudge(name, true, true);
    // A temporary side file without its journal: this image's goes, and so
    // does one with neither its journal nor an image of the name it was made
    // for beside it (a stopped job's whose image was renamed since).
    for (const std::string& name : sides) {
        const std::string journal = BDRJournal::JournalNameOf(name);
        if (judged.count(name) != 0)
            continue;
        KFile file;
        if (!there.Has(journal) && there.Open(file, name) && (isOwn(journal) || named.count(journal) == 0))
            stopped.files.emplace_back(there.PathOf(name), file.GetIdentity());
        else
            staying.insert(name);
    }
    // The next session's journal: in the first slot no staying file holds.
    for (const std::string& name : ownNames) {
        if (staying.count(name) == 0 && staying.count(BDRJournal::SideNameOf(name)) == 0) {
            stopped.journalName = name;
            break;
        }
    }
    // What the stopped jobs wrote is all they wrote only while the image
    // holds the state as they left it.
    if (!stopped.bound.IsEmpty() && (image < 0 || !state.HoldsItsCopies(image)))
        stopped.bound.Clear();
    return stopped;
}

}  // namespace DrvLib
