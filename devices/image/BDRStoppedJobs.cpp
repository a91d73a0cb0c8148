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
#include <strings.h>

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

// What a temporary side file of a library before this one, open at
// descriptor, bounds (see BDRStoppedJobs.h); named by the image's name
// (byName), or by its inode number.
void AddEarlierBound(BDRWriteBound& bound, int descriptor, bool byName, uint64_t seal, const std::string& imagePath,
                     int image, const BDRDiscState& state)
{
    std::vector<uint8_t> room;
    const bool roomThere = ReadBoundRoom(descriptor, room);
    if (roomThere && bound.Add(room.data(), room.size(), seal))
        return;
    BDRDiscState cut;
    if (!byName || (roomThere && !BDRDiscState::IsZero(room)))
        bound.TakeAll();
    else if (!roomThere && image >= 0 && ReadCutSideFile(descriptor, cut) &&
             cut.DisagreementWith(image, BDRDiscState::ExtensionOf(imagePath)) == nullptr &&
             !cut.CopiesReplacementsBeyond(image, state))
        bound.TakeRecordedBy(cut, state);
}

}  // namespace

BDRStoppedJobs BDRStoppedJobs::Find(const KString& imagePath, int folder, int image, const BDRDiscState& state)
{
    const std::string path = imagePath.ToUtf8();
    const std::string folderPath = BDRJournal::FolderOf(path);
    const std::string own = BDRJournal::NameOf(path.substr(folderPath.size()));
    // By listing: the journals of other names, and the oldest libraries'
    // temporary side files.
    std::vector<std::string> journals{own}, sides, earliest;
    std::set<std::string> named;  // the journal names of the files there
    struct stat info;
    const bool known = image >= 0 && fstat(image, &info) == 0;
    HeldDescriptor listing([&] {
        return folder >= 0 ? openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                           : open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (DIR* entries = listing.IsOpen() ? fdopendir(listing.Get()) : nullptr) {
        while (const dirent* entry = readdir(entries)) {
            const std::string name = entry->d_name;
            named.insert(BDRJournal::NameOf(name));
            if (name != own && BDRJournal::IsName(name))
                journals.push_back(name);
            else if (name != BDRJournal::SideNameOf(own) && BDRJournal::IsName(name, true))
                sides.push_back(name);
            else if (known && IsEarliestTemporaryName(name, info.st_ino))
                earliest.push_back(name);
        }
        listing.CloseWith([entries] { return closedir(entries); });
    }
    BDRStoppedJobs stopped;
    std::optional<uint64_t> seal;
    const auto sealInPlace = [&] {
        if (!seal)
            seal = image >= 0 ? state.Seal(image) : state.Identity();
        return *seal;
    };
    // A regular file only, named as one this library's job makes.
    const auto open = [&](KFile& file, const std::string& name) {
        file.HoldFromForks();
        return file.OpenRegular(KString::FromUtf8((folderPath + name).c_str()), folder);
    };
    const auto note = [&](const std::string& name, const KFile& file) {
        stopped.files.emplace_back(KString::FromUtf8((folderPath + name).c_str()), file.GetIdentity());
    };
    // The name of no other image there: none is there, or this one (by
    // another name where the file system folds case; where it gives each
    // name an inode number of its own, as FUSE mounts of exFAT do, the same
    // file shows the same times to the nanosecond).
    const auto isThisImage = [&](const std::string& name) {
        struct stat there;
        const int found = folder >= 0 ? fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW)
                                      : lstat((folderPath + name).c_str(), &there);
        if (found != 0)
            return errno == ENOENT;
        const std::string ownName = path.substr(folderPath.size());
        const bool sameName = strcasecmp(name.c_str(), ownName.c_str()) == 0;
        return known && there.st_dev == info.st_dev &&
               (there.st_ino == info.st_ino ||
                (sameName && there.st_size == info.st_size && there.st_mtim.tv_sec == info.st_mtim.tv_sec &&
                 there.st_mtim.tv_nsec == info.st_mtim.tv_nsec && there.st_ctim.tv_sec == info.st_ctim.tv_sec &&
                 there.st_ctim.tv_nsec == info.st_ctim.tv_nsec));
    };
    // Each temporary side file before its journal: one removed without the
    // other leaves a journal that names the state it commits but no longer
    // bounds what its session wrote, which is freed by then.
    KFile side;
    if (open(side, BDRJournal::SideNameOf(own)))
        note(BDRJournal::SideNameOf(own), side);
    for (const std::string& name : journals) {
        KFile file;
        if (!open(file, name))
            continue;
        const int descriptor = fileno(file.GetHandle());
        std::vector<uint8_t> head(BDRJournal::kRoom);
        const ssize_t got = pread(descriptor, head.data(), head.size(), 0);
        BDRJournal journal;
        if (got <= 0 || !journal.Parse(head.data(), static_cast<std::size_t>(got))) {
            // A temporary side file of a library before this one, or a
            // journal stopped before its record was there (no bound yet).
            if (name == own) {
                AddEarlierBound(stopped.bound, descriptor, true, sealInPlace(), path, image, state);
                note(name, file);
            }
            continue;
        }
        KFile beside;
        const bool writing = open(beside, BDRJournal::SideNameOf(name));
        const BDRJournal::Tells tells = journal.Of(sealInPlace(), state.Identity(), writing);
        if (name != own && tells == BDRJournal::Tells::Nothing)
            continue;
        // Its bound, every cluster where that is torn.
        std::vector<uint8_t> room;
        if (tells == BDRJournal::Tells::Began &&
            !(ReadBoundRoom(descriptor, room) && stopped.bound.Add(room.data(), room.size(), journal.began)))
            stopped.bound.TakeAll();
        if (name == own || isThisImage(journal.image)) {
            if (writing && name != own)
                note(BDRJournal::SideNameOf(name), beside);
            note(name, file);
        }
    }
    // A temporary side file with neither its journal nor an image of the
    // name it was made for beside it is a stopped job's whose image was
    // renamed since.
    for (const std::string& name : sides) {
        const std::string journal = BDRJournal::JournalNameOf(name);
        KFile file;
        if (std::find(journals.begin(), journals.end(), journal) == journals.end() && named.count(journal) == 0 &&
            open(file, name))
            note(name, file);
    }
    for (const std::string& name : earliest) {
        KFile file;
        if (!open(file, name))
            continue;
        AddEarlierBound(stopped.bound, fileno(file.GetHandle()), false, sealInPlace(), path, image, state);
        note(name, file);
    }
    // What the stopped jobs wrote is all they wrote only while the image
    // holds the state as they left it.
    if (!stopped.bound.IsEmpty() && (image < 0 || !state.HoldsItsCopies(image)))
        stopped.bound.Clear();
    return stopped;
}

}  // namespace DrvLib
