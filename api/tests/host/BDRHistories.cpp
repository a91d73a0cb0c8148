// Random histories of a BD-R image that the image recorder "#" continues
// session by session with its ".bdi" side file, driven through the exported
// functions only, as hosts drive it: sessions that add, replace and remove
// files, each in a process of its own, some killed (SIGKILL) at a random one
// of the system calls its burn makes on the image's folder and the files in
// it (opens, writes, syncs, truncations, allocations, renames, links and
// unlinks, as HostileSystemCalls.h watches them); the image and its side
// file moved, copied, renamed in their folder (what a killed session left
// beside them staying), or copied over themselves (new inode numbers, as a
// remount gives on exFAT); and any earlier side file of the image put back
// beside it (as this library wrote it, with the tag of the library before,
// without a tag, a blank BD-R's), alone or with a temporary side file a
// killed session left; sessions on a file system that neither renames
// without replacing nor links (FAT, exFAT, FUSE); beside the first image,
// two whose names differ only in a byte that is not UTF-8 ("caf\xE9.img",
// "caf\xE8.img"), sessions of two images of a folder at once (each in its
// process, one maybe held at a call until the other ended, either or both
// maybe killed), and the host deleting an image and its side file (what a
// killed session left beside them staying), after which a session at that
// name is a first session. After every step:
// - the next session continues the latest recorded state, or is refused
//   with 12 and writes nothing. Where the image has the side file of that
//   state beside it, it must continue it: but for a pair moved or copied
//   without the temporary side file a killed session left (until a session
//   succeeds), and a blank BD-R copied or given another extension. An image
//   a killed first session left empty is refused with 12 until the host
//   removes it;
// - a kill leaves one recorded state: the one before the session or the
//   session's;
// - every file of the recorded state (the last one a BurnDone reported
//   success for, or that a kill left) reads back exactly through the read
//   recorder ">" while the image has that state's side file beside it;
// - a session that succeeded leaves nothing beside the image but its side
//   file (and the other images of the folder, their side files and what
//   their killed sessions left), also one that ran at once with another
//   unless that one was killed; sessions at once do what each would do
//   alone.
// The model knows the recorded states and their files, nothing of the side
// file but its bytes (and where the two tags of the libraries before lie).
//
// Beside them, a sweep of every kill instant (EveryKillInstant): each
// session of a short history killed at each watched call in turn, from the
// state before it, after which the next session must continue the latest
// recorded state with every file read back; and a sweep of every instant
// of a session at which its pair may be renamed in its folder or replaced
// by a copy of itself, each followed by a kill at every later instant
// (EveryChangeInstant).
//
// CI runs histories from a fixed seed for a few seconds, the histories
// that found faults (kHistoriesThatFoundFaults), the sweep of
// kSweptHistory's kills and some of the sweep of its changes
// (EveryChangeInstant says which). By hand, longer and with other seeds,
// through the environment:
//   QLN_BDR_HISTORY_SEED=N     the seed of the first history (13); the
//                              run's history i has the seed N + i
//   QLN_BDR_HISTORY_SECONDS=S  for how long new histories are begun (5); a
//                              history begun is run whole
//   QLN_BDR_HISTORY_STEPS=K    the steps of a history (10)
//   QLN_BDR_HISTORY_EVENTS=L   the classes of events the histories hold,
//                              comma-separated: "all" (the default), or of
//                              kill, move, copy, inode, own, older,
//                              untagged and blank (the side files put back:
//                              this library's, tagged as the library
//                              before tagged them, without a tag, a blank
//                              BD-R's), nolink (sessions where neither
//                              renameat2(RENAME_NOREPLACE) nor links are)
//                              temporary (a killed session's temporary
//                              side file put back with a side file),
//                              rename (the pair renamed in its folder, what
//                              else is there left as it is), beside (the
//                              pair copied beside itself, in its folder)
//                              and encoding (the two images whose names
//                              differ only in a byte that is not UTF-8,
//                              sessions at once, the host deleting a pair;
//                              with kill, some of those sessions killed);
//                              "-name" leaves one out of those named before
//                              it ("all,-inode,-blank"; "all,-encoding"
//                              makes the histories of a seed that the test
//                              made before that class, "all,-beside,
//                              -encoding" before those two, "all,-nolink,
//                              -temporary,-rename,-beside,-encoding" before
//                              those five)
//   QLN_BDR_HISTORY_REPLAY=H   the one history H, as a failure writes it
//   QLN_BDR_HISTORY_TRACE=1    each session's watched calls on stderr, the
//                              number a kill names first
//   QLN_BDR_SWEEP=H            the history whose sessions the sweep kills
//                              (the fourth session's tests sweep those from
//                              the fourth on)
//   QLN_BDR_SWEEP_WHOLE=1      the sweep of changes at every instant, each
//                              followed by a kill at every later one (some
//                              minutes a change: run the test program, not
//                              ctest, whose limit is 300 s)
// e.g. QLN_BDR_HISTORY_SEED=1000 QLN_BDR_HISTORY_SECONDS=600 api_bdr_histories
// A failure names the history's seed and writes its steps up to the failing
// one as QLN_BDR_HISTORY_REPLAY takes them, steps parted by "; ":
//   s0 +f1:3000 =f2:70000 -f3 !17  a session on disc 0 that adds f1 (3000
//                               bytes), replaces f2, removes f3, and is
//                               killed at the 17th call (no "!": not killed);
//                               "nolink" behind: where neither renames
//                               without replacing nor links are;
//                               "@17 V.img" behind: the pair renamed in its
//                               folder to V.img at the 17th call, "@17
//                               pair-copied" (or image-copied): the pair (the
//                               image alone) replaced by a copy of itself
//                               there; "~17": held at the 17th call until
//                               the session at once with it ended
//   s1 +f1:100 ~5 & s2 -f1      the sessions of discs 1 and 2 at once
//                               (without "~" as they come, which a replay
//                               may not repeat)
//   u0            the host deletes disc 0's image and side file (what its
//                 killed sessions left stays): its next session is a first
//                 session
//   m0 d3/W.iso   disc 0 moved (image and side file) to that path
//   n0 V.iso      disc 0 renamed (image and side file) in its folder
//   c0 d4/W.img   disc 0 copied to that path: the next disc ("c0 d0/B.img":
//                 beside it, where a journal its killed session left stays)
//   a0 W.img      the next disc, no image yet, at that name in disc 0's
//                 folder (its first session "s1 ...")
//   i0            disc 0 copied over itself: new inode numbers
//   r0 2 older    the side file of disc 0's state 2 put back (own, older,
//                 untagged)
//   b0            the side file of disc 0's latest state put back
//   t0 1 2 own    the second temporary side file a killed session left
//                 beside disc 0 put back, with the side file of state 2
//   x0            the host removes the empty image a killed first session
//                 left (and its temporary side files, not other discs')
// A name's bytes past ASCII are written "\xE9", as in "a0 caf\xE9.img".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/tests/host/BDRHistoryModel.h"
#include "api/tests/host/BDRSessionProcess.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace bdrhistory;

std::string Environment(const char* name, const std::string& otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}

// ---- files ----------------------------------------------------------------

std::uint32_t LE32(const std::string& bytes, std::size_t at)
{
    if (at + 4 > bytes.size())
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

void StoreLE32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4 && at + i < bytes.size(); ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The side file's layout: a track count, 16 bytes a track (first cluster,
// clusters, last recorded sector, next writable cluster), the spare area's
// 16 bytes (whose last recorded sector holds the tag), the replacements
// (count, then pairs of clusters).
constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::size_t kCluster = 65536;

std::size_t TagOffset(const std::string& side) { return 4 + 16 * std::size_t{LE32(side, 0)} + 8; }

std::string Untagged(std::string side)
{
    if (LE32(side, 0) != 0)
        StoreLE32(side, TagOffset(side), kNone);
    return side;
}

// Tagged as the library before tagged it: FNV-1a (64 bits, its halves added
// bitwise) of the newest data of the first and last recorded clusters of
// the image.
std::string TaggedAsBefore(std::string side, const std::string& image)
{
    const std::uint32_t tracks = LE32(side, 0);
    std::uint32_t first = kNone, last = 0;
    for (std::uint32_t t = 0; t < tracks; ++t) {
        const std::uint32_t lastRecorded = LE32(side, 4 + 16 * t + 8);
        if (lastRecorded != kNone) {
            first = std::min(first, LE32(side, 4 + 16 * t));
            last = std::max(last, lastRecorded / 32);
        }
    }
    const std::size_t pairs = 24 + 16 * std::size_t{tracks};
    const auto newest = [&](std::uint32_t cluster) {
        for (std::uint32_t i = 0; i < LE32(side, pairs - 4); ++i) {
            if (LE32(side, pairs + 8 * i) == cluster)
                return LE32(side, pairs + 8 * i + 4);
        }
        return cluster;
    };
    std::uint64_t digest = 0xCBF29CE484222325ull;
    std::ifstream in(image, std::ios::binary);
    for (const std::uint32_t cluster : {first, last}) {
        std::string bytes(kCluster, '\0');
        in.clear();
        in.seekg(static_cast<std::streamoff>(std::uint64_t{newest(cluster)} * kCluster));
        in.read(bytes.data(), static_cast<std::streamsize>(kCluster));
        for (const char c : bytes)
            digest = (digest ^ static_cast<std::uint8_t>(c)) * 0x100000001B3ull;
    }
    StoreLE32(side, TagOffset(side), static_cast<std::uint32_t>(digest ^ (digest >> 32)));
    return side;
}

// What a file holds: its length and its data, where the file has data
// (holes passed over); "" when it is not there.
std::string Fingerprint(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return "";
    struct stat info;
    fstat(descriptor, &info);
    std::string print = std::to_string(info.st_size);
    std::string block(1 << 20, '\0');
    for (off_t at = lseek(descriptor, 0, SEEK_DATA); at >= 0 && at < info.st_size;) {
        const off_t end = lseek(descriptor, at, SEEK_HOLE);
        for (off_t done = at; done < end;) {
            const ssize_t got = pread(descriptor, block.data(),
                                      static_cast<std::size_t>(std::min<off_t>(end - done, block.size())), done);
            if (got <= 0)
                break;
            print += " " + std::to_string(done) + ":" +
                     std::to_string(std::hash<std::string_view>()(std::string_view(block.data(), got)));
            done += got;
        }
        at = lseek(descriptor, end, SEEK_DATA);
    }
    close(descriptor);
    return print;
}

// A copy of the file that keeps its holes.
void CopySparse(const std::string& from, const std::string& to)
{
    ASSERT_TRUE(CopyKeepingHoles(from, to)) << from << " " << to;
}

std::string Listing(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(Escaped(entry.path().filename().string()));
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

// What the image and its side file hold.
std::string PairPrint(const Disc& d) { return Fingerprint(d.image) + "|" + Fingerprint(d.Side()); }

// The differences between the files expected and those read, named ("" for
// none).
std::string Differences(const Files& expected, const Files& read)
{
    std::vector<std::string> found;
    for (const auto& [name, content] : expected) {
        const auto it = read.find(name);
        if (it == read.end()) {
            found.push_back(name + " (" + std::to_string(content.size()) + " bytes) is missing");
            continue;
        }
        const std::string& got = it->second;
        if (got == content)
            continue;
        const std::size_t at =
                std::mismatch(content.begin(), content.end(), got.begin(), got.end()).first - content.begin();
        found.push_back(name + " reads " + std::to_string(got.size()) + " bytes where " +
                        std::to_string(content.size()) + " are expected, differing from byte " + std::to_string(at) +
                        (got.find_first_not_of('\0', at) == std::string::npos ? " on (zeros)" : ""));
    }
    for (const auto& [name, content] : read) {
        if (expected.count(name) == 0)
            found.push_back(name + " (" + std::to_string(content.size()) + " bytes) is there too");
    }
    std::string text;
    for (const std::string& item : found)
        text += (text.empty() ? "" : "; ") + item;
    return text;
}

// ---- a session in a process of its own ------------------------------------

// A session in a process of its own, as BDRSessionProcess.h tells: started
// by posix_spawn, whose child execs at once; held at its call holdAt where
// the step names one.
struct Started {
    pid_t pid = -1;
    int report = -1, hold = -1;
};

Started Start(const std::string& image, const Step& step, const std::string& sources, const std::string& log)
{
    Started s;
    int channel[2], hold[2] = {-1, -1};
    if (pipe2(channel, O_CLOEXEC) != 0)
        return s;
    if (step.holdAt != 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, hold) != 0)
        hold[0] = hold[1] = -1;
    Step alone = step;
    alone.together.clear();
    const std::string text = alone.Text();
    const char* const argv[] = {QLN_BDR_SESSION, image.c_str(), sources.c_str(), log.c_str(), text.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], kReportDescriptor);
    if (hold[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, hold[1], kHoldDescriptor);
    pid_t child = -1;
    const bool started = posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    if (hold[1] >= 0)
        close(hold[1]);
    s.pid = started ? child : -1;
    s.report = channel[0];
    s.hold = hold[0];
    return s;
}

// Whether the session reached the call it is held at (not: it ended before
// it), and its release there.
bool Held(const Started& s)
{
    char byte = 0;
    return s.hold >= 0 && read(s.hold, &byte, 1) == 1;
}

void Release(const Started& s)
{
    const char byte = 'g';
    (void)!write(s.hold, &byte, 1);
}

Report Finish(const Started& s)
{
    Report r;
    const ssize_t got = s.pid > 0 ? read(s.report, &r, sizeof r) : -1;
    close(s.report);
    if (s.hold >= 0)
        close(s.hold);
    int status = 0;
    if (s.pid > 0)
        waitpid(s.pid, &status, 0);
    r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    r.status = got == static_cast<ssize_t>(sizeof r) ? status : (status != 0 ? status : -1);
    return r;
}

Report RunSession(const std::string& image, const Step& step, const std::string& sources, const std::string& log)
{
    return Finish(Start(image, step, sources, log));
}

// The error lines of the log at path, each on a line of its own.
std::string ErrorLines(const std::string& path)
{
    std::istringstream log(ScratchDir::ReadAll(path));
    std::string lines;
    for (std::string line; std::getline(log, line);) {
        if (line.find("Error") != std::string::npos)
            lines += "\n    log: " + line.substr(0, line.find_last_not_of("\r") + 1);
    }
    return lines;
}

// ---- reading through ">" ------------------------------------------------

struct Reading {
    std::string fault;  // empty: read
    bool blank = false;
    Files files;
};

Reading ReadThroughTheImageFileDrive(const std::string& image, const std::string& into)
{
    Reading reading;
    Host host;
    MediumInformation medium;
    std::memset(&medium, 0, sizeof medium);
    if (!host.Started() || SetReadDevice('>') != 0 || SetImageFilePath(image.c_str()) != 0) {
        reading.fault = "the read recorder could not be set";
        return reading;
    }
    if (const int code = GetMediumInformation(-2, &medium)) {
        reading.fault = "GetMediumInformation answered " + std::to_string(code);
        return reading;
    }
    if (medium.discStatus == 0) {
        reading.blank = true;
        return reading;
    }
    int session = 0;
    if (const int code = OpenDiskSession(-2, std::max(1, medium.lastSession), &session, 0)) {
        reading.fault = "OpenDiskSession answered " + std::to_string(code);
        return reading;
    }
    fs::remove_all(into);
    fs::create_directories(into);
    const int imported = ImportFile(session, "\\", into.c_str());
    const std::string error = imported == 0 ? host.WaitForJob() : "ImportFile answered " + std::to_string(imported);
    CloseDiskSession(session);
    if (!error.empty()) {
        reading.fault = "the import failed: " + error;
        return reading;
    }
    for (const auto& entry : fs::recursive_directory_iterator(into)) {
        if (entry.is_regular_file())
            reading.files[fs::relative(entry.path(), into).string()] = ScratchDir::ReadAll(entry.path().string());
    }
    fs::remove_all(into);
    return reading;
}

// ---- a history ------------------------------------------------------------

class History {
public:
    History(const fs::path& scratch, unsigned classes, std::uint64_t seed)
        : scratch_(scratch), classes_(classes), random_(seed)
    {
        fs::create_directories(scratch_ / "d0");
        Disc first;
        first.image = (scratch_ / "d0" / "W.img").string();
        discs_.push_back(first);
    }

    const std::vector<Step>& Steps() const { return steps_; }
    // The last session's report, whether it succeeded, its codes with its
    // log's error lines, and whether its log warns that its image left its
    // path.
    const Report& LastReport() const { return lastReport_; }
    bool LastSucceeded() const { return lastSucceeded_; }
    const std::string& LastCodes() const { return lastCodes_; }
    bool LastWarned() const { return lastWarned_; }
    // Whether the disc holds the empty image a killed first session left.
    bool LeftEmpty(int disc) const { return discs_.at(disc).kind == Image::Empty; }

    // The disc's pair renamed in its folder by the host, one file at a time
    // (done already): "" or what its side file there does not read as.
    std::string Renamed(int disc, const std::string& name)
    {
        LetGoOfItsJournals(disc, true);
        Disc& d = discs_.at(disc);
        d.image = (fs::path(d.Folder()) / name).string();
        return Recorded(d);
    }

    // A step of the model's choice.
    Step Next()
    {
        Step step;
        // Two images whose names differ only in a byte that is not UTF-8,
        // beside the first one.
        static const char* const kEncoded[] = {"caf\xE9.img", "caf\xE8.img"};
        if ((classes_ & kEncoding) != 0 && steps_.size() < 2) {
            step.kind = 'a';
            step.path = kEncoded[steps_.size()];
            return step;
        }
        step.disc = static_cast<int>(random_.Below(static_cast<std::uint32_t>(discs_.size())));
        const Disc& d = discs_[step.disc];
        std::vector<std::pair<char, std::uint32_t>> weights{{'s', 6}};
        const bool disc = d.kind == Image::Disc;
        if (d.kind == Image::Empty)
            weights.emplace_back('x', 4);
        if (disc && (classes_ & kMove) != 0)
            weights.emplace_back('m', 1);
        if (disc && (classes_ & kCopy) != 0 && discs_.size() < 3)
            weights.emplace_back('c', 1);
        if (disc && (classes_ & kInode) != 0)
            weights.emplace_back('i', 1);
        if (disc && (classes_ & kRename) != 0)
            weights.emplace_back('n', 1);
        if (disc && (classes_ & kBeside) != 0 && discs_.size() < 3)
            weights.emplace_back('C', 1);
        std::vector<int> beside;  // the other discs in its folder
        for (std::size_t k = 0; k < discs_.size(); ++k) {
            if (static_cast<int>(k) != step.disc && discs_[k].Folder() == d.Folder())
                beside.push_back(static_cast<int>(k));
        }
        if ((classes_ & kEncoding) != 0 && !beside.empty())
            weights.emplace_back('&', 3);
        if (disc && (classes_ & kEncoding) != 0)
            weights.emplace_back('u', 1);
        const std::vector<std::pair<int, std::string>> earlier = Restorable(d);
        if (disc && !earlier.empty())
            weights.emplace_back('r', 3);
        if (disc && !(d.sideState == d.Latest() && d.sideVariant == "own"))
            weights.emplace_back('b', 3);
        std::vector<int> kept;  // the temporary side files the image's name finds
        for (std::size_t k = 0; k < d.temporaries.size(); ++k) {
            if (d.temporaries[k].image == fs::path(d.image).filename().string())
                kept.push_back(static_cast<int>(k));
        }
        if (disc && (classes_ & kTemporary) != 0 && !kept.empty())
            weights.emplace_back('t', 2);
        std::uint32_t total = 0;
        for (const auto& w : weights)
            total += w.second;
        std::uint32_t pick = random_.Below(total);
        for (const auto& w : weights) {
            if (pick < w.second) {
                step.kind = w.first;
                break;
            }
            pick -= w.second;
        }
        switch (step.kind) {
        case 's':
            step = ASession(step.disc);
            break;
        case '&': {
            // Sessions of two discs at once, the first held at a call until
            // the other ended, or both run as they come.
            step = ASession(step.disc);
            step.together.push_back(ASession(beside[random_.Below(static_cast<std::uint32_t>(beside.size()))]));
            if (random_.OneIn(2))
                step.holdAt = 1 + random_.Below(maxCalls_);
            break;
        }
        case 'm':
        case 'c': {
            static const char* const kNames[] = {"W.img", "W.iso", "disc.img", "disc.iso"};
            step.path = "d" + std::to_string(++folders_) + "/" + kNames[random_.Below(4)];
            break;
        }
        case 'C': {
            // Beside it: a name no other disc's files have.
            step.kind = 'c';
            step.path = fs::relative(d.Folder(), scratch_).string() + "/B" + std::to_string(++folders_) +
                        (random_.OneIn(2) ? ".img" : ".iso");
            break;
        }
        case 'n': {
            // Not over another disc's image or side file in the folder.
            static const char* const kNames[] = {"W.img", "W.iso", "V.img", "V.iso"};
            static const char* const kEncodedNames[] = {"caf\xE7.img", "caf\xE9.iso"};
            std::vector<std::string> names;
            for (const char* name : kNames)
                names.push_back(name);
            if ((classes_ & kEncoding) != 0)
                names.insert(names.end(), std::begin(kEncodedNames), std::end(kEncodedNames));
            // Nor to the name of another disc's image or side file that is
            // not there (the host deleted it, or its first session is ahead).
            const auto untaken = [&](const std::string& name) {
                const fs::path to = fs::path(d.Folder()) / name;
                const fs::path side = fs::path(to).replace_extension(".bdi");
                const bool named = std::any_of(discs_.begin(), discs_.end(), [&](const Disc& other) {
                    return &other != &d && (fs::path(other.image) == to || fs::path(other.Side()) == side);
                });
                return !named && to != fs::path(d.image) && !fs::exists(to) &&
                       (side == fs::path(d.Side()) || !fs::exists(side));
            };
            names.erase(
                    std::remove_if(names.begin(), names.end(), [&](const std::string& name) { return !untaken(name); }),
                    names.end());
            if (names.empty())
                names.push_back("U" + std::to_string(++folders_) + ".img");
            step.path = names[random_.Below(static_cast<std::uint32_t>(names.size()))];
            break;
        }
        case 'r': {
            const auto& chosen = earlier[random_.Below(static_cast<std::uint32_t>(earlier.size()))];
            step.state = chosen.first;
            step.variant = chosen.second;
            break;
        }
        case 't': {
            // With any side file of the disc's: the latest one's too.
            std::vector<std::pair<int, std::string>> sides = earlier;
            sides.emplace_back(d.Latest(), "own");
            step.temporary = kept[random_.Below(static_cast<std::uint32_t>(kept.size()))];
            const auto& chosen = sides[random_.Below(static_cast<std::uint32_t>(sides.size()))];
            step.state = chosen.first;
            step.variant = chosen.second;
            break;
        }
        default:
            break;
        }
        return step;
    }

    // The step done and checked: "" or what failed, and what the disc was
    // before it.
    std::string Do(const Step& step)
    {
        steps_.push_back(step);
        std::vector<int> discs{step.disc};
        for (const Step& other : step.together)
            discs.push_back(other.disc);
        std::string before;
        for (const int disc : discs) {
            if (disc < 0 || static_cast<std::size_t>(disc) >= discs_.size() ||
                std::count(discs.begin(), discs.end(), disc) > 1)
                return "no disc " + std::to_string(disc) + " of its own";
            before += (before.empty() ? "" : "; ") + Situation(discs_[disc]);
        }
        if (step.kind != 'c' && step.kind != 'a') {
            for (const int disc : discs)
                LetGoOfItsJournals(disc, step.kind == 'n');
        }
        const std::string fault = step.together.empty() ? Done(discs_[step.disc], step) : SessionsAtOnce(step);
        return fault.empty() ? "" : fault + "\n  before the step: " + before;
    }

private:
    // A session of the disc: files added, replaced and removed, and maybe a
    // kill.
    Step ASession(int disc)
    {
        const Disc& d = discs_[disc];
        Step step;
        step.disc = disc;
        step.ops = Ops(d.kind == Image::Disc && !d.states.back().blank ? d.states.back().files : Files());
        // A first session is killed more often: its kills leave the
        // blank BD-Rs whose side files are put back.
        if ((classes_ & kKill) != 0 && random_.OneIn(d.kind == Image::None ? 2 : 3))
            step.kill = 1 + random_.Below(maxCalls_ + maxCalls_ / 4);
        step.noLink = (classes_ & kNoLink) != 0 && random_.OneIn(3);
        return step;
    }

    // A step of the disc may remove the journal its killed session left:
    // the copies that lean on it are then as copies made without it; and
    // where the disc is renamed, the journal is no longer named for it, so
    // that the first of them and the disc to continue takes it.
    void LetGoOfItsJournals(int disc, bool renamed)
    {
        for (Disc& copy : discs_) {
            if (copy.leansOn != disc)
                continue;
            copy.leansOn = -1;
            copy.leftItsKill = true;
            if (renamed)
                discs_[disc].leftItsKill = discs_[disc].leftItsKill || discs_[disc].killed;
        }
    }

    std::string Situation(const Disc& d) const
    {
        if (d.kind != Image::Disc)
            return Escaped(d.image) +
                   (d.kind == Image::None ? ": no image" : ": the empty image a killed first session left");
        const auto name = [&](int k) { return "state " + std::to_string(k) + (d.states[k].blank ? " (blank)" : ""); };
        return Escaped(d.image) + " holds " + name(d.Latest()) + ", beside it the side file of " + name(d.sideState) +
               " (" + d.sideVariant + ")";
    }

    std::string Done(Disc& d, const Step& step)
    {
        switch (step.kind) {
        case 's':
            return Session(d, step);
        case 'm':
        case 'c': {
            const fs::path to = scratch_ / step.path;
            fs::create_directories(to.parent_path());
            Disc moved = d;
            moved.image = to.string();
            moved.leftItsKill = d.killed;
            moved.leansOn = -1;
            // Copied beside it, it keeps the journal a killed session of the
            // disc left there.
            if (step.kind == 'c' && to.parent_path() == fs::path(d.Folder()) && d.killed && !d.leftItsKill) {
                moved.leftItsKill = false;
                moved.leansOn = d.leansOn >= 0 ? d.leansOn : step.disc;
            }
            if (step.kind == 'm') {
                fs::rename(d.image, moved.image);
                fs::rename(d.Side(), moved.Side());
                d = moved;
                return Recorded(d);
            }
            CopySparse(d.image, moved.image);
            CopySparse(d.Side(), moved.Side());
            moved.identity = ++identities_;
            discs_.push_back(moved);
            const std::string fault = Recorded(discs_[step.disc]);
            return fault.empty() ? Recorded(discs_.back()) : fault;
        }
        case 'n': {
            // The temporary side files a killed session left stay beside the
            // pair.
            Disc renamed = d;
            renamed.image = (fs::path(d.Folder()) / step.path).string();
            fs::rename(d.image, renamed.image);
            if (renamed.Side() != d.Side())
                fs::rename(d.Side(), renamed.Side());
            d = renamed;
            return Recorded(d);
        }
        case 'a': {
            // Another disc, no image yet, in the same folder.
            Disc other;
            other.image = (fs::path(d.Folder()) / step.path).string();
            other.identity = ++identities_;
            discs_.push_back(other);
            return "";
        }
        case 'i':
            for (const std::string& path : {d.image, d.Side()}) {
                CopySparse(path, path + ".copy");
                fs::rename(path + ".copy", path);
            }
            return Recorded(d);
        case 't':
            if (step.temporary < 0 || static_cast<std::size_t>(step.temporary) >= d.temporaries.size())
                return "no temporary side file " + std::to_string(step.temporary);
            qlntest::WriteFile((fs::path(d.Folder()) / d.temporaries[step.temporary].name).string(),
                               d.temporaries[step.temporary].bytes);
            // What the killed session wrote may read as a later state now.
            d.leftItsKill = true;
            [[fallthrough]];
        case 'r':
        case 'b': {
            const int state = step.kind == 'b' ? d.Latest() : step.state;
            const std::string variant = step.kind == 'b' ? "own" : step.variant;
            if (state < 0 || state > d.Latest())
                return "no state " + std::to_string(state);
            const SideFiles& side = d.states[state].side;
            const std::string& bytes = variant == "older"      ? side.older
                                       : variant == "untagged" ? side.untagged
                                                               : side.own;
            qlntest::WriteFile(d.Side(), bytes);
            d.sideState = state;
            d.sideVariant = variant;
            return Recorded(d);
        }
        case 'x': {
            // As the header tells: the empty image, maybe with its temporary
            // side file, not what other discs' killed sessions left.
            const std::set<std::string> theirs = TheirsBeside(d);
            for (const auto& entry : fs::directory_iterator(d.Folder())) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(".qln-", 0) == 0 && theirs.count(name) == 0)
                    fs::remove(entry.path());
            }
            fs::remove(d.image);
            d.kind = Image::None;
            d.killed = d.leftItsKill = false;
            return "";
        }
        case 'u': {
            // The image and its side file deleted, what its killed sessions
            // left staying: a first session is next at that name.
            fs::remove(d.image);
            fs::remove(d.Side());
            Disc deleted;
            deleted.image = d.image;
            deleted.identity = ++identities_;
            deleted.temporaries = d.temporaries;
            d = deleted;
            return "";
        }
        default:
            return "no step " + step.Text();
        }
    }

    // The files of the other discs in the disc's folder: their images, side
    // files and what their killed sessions left there as they left it.
    std::set<std::string> TheirsBeside(const Disc& d) const
    {
        std::set<std::string> theirs;
        for (const Disc& other : discs_) {
            if (&other == &d || other.Folder() != d.Folder())
                continue;
            theirs.insert(fs::path(other.image).filename().string());
            theirs.insert(fs::path(other.Side()).filename().string());
            for (const Disc::Temporary& t : other.temporaries) {
                if (ScratchDir::ReadAll((fs::path(d.Folder()) / t.name).string()) == t.bytes)
                    theirs.insert(t.name);
            }
        }
        return theirs;
    }

    // The files in the disc's folder but its image and side file and the
    // other discs' files ("" for none).
    std::string LeftBeside(const Disc& d) const
    {
        std::set<std::string> theirs;
        for (const std::string& name : TheirsBeside(d))
            theirs.insert(Escaped(name));
        // A journal of a name the disc no longer has stays, as its killed
        // session left it, until a job of an image at that name decides it.
        const std::string current = fs::path(d.image).filename().string();
        for (const Disc::Temporary& t : d.temporaries) {
            if (t.image != current && ScratchDir::ReadAll((fs::path(d.Folder()) / t.name).string()) == t.bytes)
                theirs.insert(Escaped(t.name));
        }
        std::string text;
        std::istringstream names(Listing(d.Folder()));
        for (std::string name; names >> name;) {
            if (theirs.count(name) == 0)
                text += (text.empty() ? "" : " ") + name;
        }
        const std::string image = Escaped(fs::path(d.image).filename().string());
        const std::string side = Escaped(fs::path(d.Side()).filename().string());
        return text == std::min(image, side) + " " + std::max(image, side) ? "" : text;
    }

    // Whether the names LeftBeside told are the disc's pair and files a
    // session keeps beside it (".qln-").
    bool OnlyItsPairAndJournalFiles(const Disc& d, const std::string& left) const
    {
        const std::string image = Escaped(fs::path(d.image).filename().string());
        const std::string side = Escaped(fs::path(d.Side()).filename().string());
        std::istringstream names(left);
        for (std::string name; names >> name;) {
            if (name != image && name != side && name.rfind(".qln-", 0) != 0)
                return false;
        }
        return true;
    }

    // The side files of a disc's states that may be put back beside it (not
    // the one there): of the classes of the run.
    std::vector<std::pair<int, std::string>> Restorable(const Disc& d) const
    {
        std::vector<std::pair<int, std::string>> found;
        for (int k = 0; k <= d.Latest(); ++k) {
            const State& s = d.states[k];
            const bool blank = s.blank;
            for (const char* variant : {"own", "older", "untagged"}) {
                const unsigned needs = blank                                ? kBlank
                                       : std::strcmp(variant, "own") == 0   ? kOwn
                                       : std::strcmp(variant, "older") == 0 ? kOlder
                                                                            : kUntagged;
                const bool there = d.sideState == k && d.sideVariant == variant;
                const bool latestOwn = k == d.Latest() && std::strcmp(variant, "own") == 0;
                if ((classes_ & needs) != 0 && !there && !latestOwn && !(blank && std::strcmp(variant, "older") == 0))
                    found.emplace_back(k, variant);
            }
        }
        return found;
    }

    std::vector<Op> Ops(const Files& files)
    {
        std::vector<Op> ops;
        std::vector<std::string> names;
        for (const auto& entry : files)
            names.push_back(entry.first);
        std::vector<std::string> used;
        const std::uint32_t count = 1 + random_.Below(3);
        for (std::uint32_t i = 0; i < count; ++i) {
            Op op;
            std::vector<std::string> left;
            for (const std::string& name : names) {
                if (std::find(used.begin(), used.end(), name) == used.end())
                    left.push_back(name);
            }
            // Never an empty disc: a project without files is not burned.
            op.kind = left.empty() || random_.OneIn(2) ? '+' : random_.OneIn(2) ? '=' : '-';
            const auto removed = std::count_if(ops.begin(), ops.end(), [](const Op& o) { return o.kind == '-'; });
            if (op.kind == '-' && files.size() <= 1 + static_cast<std::size_t>(removed))
                op.kind = '=';
            if (op.kind == '+') {
                for (int n = 1; op.name.empty(); ++n) {
                    const std::string name = "f" + std::to_string(n);
                    if (files.count(name) == 0 && std::find(used.begin(), used.end(), name) == used.end())
                        op.name = name;
                }
            } else
                op.name = left[random_.Below(static_cast<std::uint32_t>(left.size()))];
            if (op.kind != '-') {
                op.size = random_.OneIn(8)   ? (1u << 20) + random_.Below(3u << 20)
                          : random_.OneIn(3) ? 20000 + random_.Below(200000)
                                             : random_.Below(6000);
            }
            used.push_back(op.name);
            ops.push_back(op);
        }
        return ops;
    }

    // The latest state's side file as it is now, as the libraries before
    // would have written it too.
    void KeepSideFile(Disc& d)
    {
        State& latest = d.states.back();
        latest.side.own = ScratchDir::ReadAll(d.Side());
        latest.side.older = latest.blank ? "" : TaggedAsBefore(latest.side.own, d.image);
        latest.side.untagged = Untagged(latest.side.own);
        d.sideState = d.Latest();
        d.sideVariant = "own";
    }

    // Where the image has its side file of the latest state beside it, ">"
    // reads that state, every file exactly.
    std::string Recorded(Disc& d)
    {
        if (!d.HasItsSideFile())
            return "";
        const Reading read = ReadThroughTheImageFileDrive(d.image, (scratch_ / "read").string());
        const State& latest = d.states.back();
        if (!read.fault.empty())
            return "\">\" does not read the latest recorded state: " + read.fault;
        if (read.blank != latest.blank)
            return read.blank ? "\">\" reads a blank BD-R where a session is recorded"
                              : "\">\" reads a session where a blank BD-R is recorded";
        const std::string differences = Differences(latest.files, read.files);
        if (!differences.empty())
            return "\">\" does not read the latest recorded state: " + differences;
        if (d.sideVariant == "own")
            KeepSideFile(d);
        return "";
    }

    // A new recorded state of the disc: what ">" read, its side file there.
    void Record(Disc& d, const Files& files, bool blank)
    {
        State state;
        state.files = files;
        state.blank = blank;
        state.identity = d.identity;
        state.extension = fs::path(d.image).extension().string();
        d.states.push_back(state);
        d.kind = Image::Disc;
        KeepSideFile(d);
    }

    // What a session's checks take from before it: what the next session
    // must do, the files of the latest state and those the session plans,
    // what the pair and its folder hold, where its sources and log are.
    struct Before {
        Expected expected = Expected::Continue;
        Files files, planned;
        std::string pair, listing, sources, log;
    };

    Before Begin(const Disc& d, const Step& step, const std::string& tag)
    {
        Before b;
        const std::size_t index = steps_.size();
        b.expected = ExpectedOf(d);
        const bool none = d.kind != Image::Disc || d.states.back().blank;
        b.files = none ? Files() : d.states.back().files;
        b.planned = Applied(b.files, step.ops, index);
        b.sources = (scratch_ / ("sources" + tag)).string();
        fs::remove_all(b.sources);
        for (const Op& op : step.ops) {
            if (op.kind != '-')
                qlntest::WriteFile(b.sources + "/" + op.name, ContentOf(op, index));
        }
        b.pair = PairPrint(d);
        b.listing = Listing(d.Folder());
        b.log = (scratch_ / ("session" + tag + ".log")).string();
        fs::remove(b.log);
        return b;
    }

    std::string Session(Disc& d, const Step& step)
    {
        const Before b = Begin(d, step, "");
        return End(d, step, b, RunSession(d.image, step, b.sources, b.log), nullptr);
    }

    // Sessions of two discs at once: each must do what it would alone, but
    // for what the other does in the folder meanwhile.
    std::string SessionsAtOnce(const Step& step)
    {
        const Step& second = step.together[0];
        Disc& d = discs_[step.disc];
        Disc& other = discs_[second.disc];
        const Before b = Begin(d, step, "0"), otherBefore = Begin(other, second, "1");
        const Started s = Start(d.image, step, b.sources, b.log);
        Report r, otherReport;
        if (step.holdAt != 0) {
            const bool held = Held(s);
            otherReport = Finish(Start(other.image, second, otherBefore.sources, otherBefore.log));
            if (held)
                Release(s);
            r = Finish(s);
        } else {
            const Started t = Start(other.image, second, otherBefore.sources, otherBefore.log);
            r = Finish(s);
            otherReport = Finish(t);
        }
        // The killed one first: what it left is its own where the other is
        // checked.
        const bool otherFirst = otherReport.killed && !r.killed;
        const std::string fault =
                otherFirst ? End(other, second, otherBefore, otherReport, &r) : End(d, step, b, r, &otherReport);
        if (!fault.empty())
            return "the session of disc " + std::to_string(otherFirst ? second.disc : step.disc) + ": " + fault;
        const std::string then =
                otherFirst ? End(d, step, b, r, &otherReport) : End(other, second, otherBefore, otherReport, &r);
        return then.empty()
                       ? ""
                       : "the session of disc " + std::to_string(otherFirst ? step.disc : second.disc) + ": " + then;
    }

    // The session's checks once it ended; other: the report of the session
    // that ran at once with it (nullptr: none). What is left beside it is
    // checked where no other session was killed meanwhile (that one may
    // have held what it would remove).
    std::string End(Disc& d, const Step& step, const Before& b, const Report& r, const Report* other)
    {
        const Expected expected = b.expected;
        const Files& before = b.files;
        const Files& planned = b.planned;
        lastSucceeded_ = false;
        lastReport_ = r;
        // The pair renamed during the session is where it went from then on
        // (a killed session reports nothing: it was changed if it was killed
        // at that call or later).
        const bool changed = r.changedAt[0] != '\0' || (r.killed && step.changeAt != 0 && step.changeAt <= step.kill);
        // The name the files the session keeps beside the image are named for.
        const std::string began = fs::path(d.image).filename().string();
        if (changed && step.copied.empty())
            d.image = (fs::path(d.Folder()) / step.path).string();
        if (!r.killed && r.status != 0)
            return "the session's process ended with status " + std::to_string(r.status);
        maxCalls_ = std::max(maxCalls_, r.calls);
        lastCodes_ = r.Codes() + ErrorLines(b.log);
        lastWarned_ = ScratchDir::ReadAll(b.log).find("Warning: The BD-R image left its path") != std::string::npos;
        const bool unchanged = PairPrint(d) == b.pair && (other != nullptr || Listing(d.Folder()) == b.listing);
        const bool checksLeft = other == nullptr || !other->killed;
        if (r.killed)
            return Killed(d, before, planned, unchanged, began);
        const std::string codes = lastCodes_;
        if (changed && !r.Succeeded()) {
            // Not recorded: the pair holds the state before the session, and
            // nothing is left at its former name nor beside it; but a copy
            // that replaced the image may hold what the session wrote before
            // it was made, which the session's journal, left beside it as a
            // killed session leaves it, bounds for the next session.
            const std::string left = LeftBeside(d);
            const bool journalLeft = !step.copied.empty() && OnlyItsPairAndJournalFiles(d, left);
            if (!left.empty() && !journalLeft)
                return "the session whose pair was renamed or replaced failed and left in its folder: " + left + ": " +
                       codes;
            d.killed = d.killed || journalLeft;
            return Recorded(d);
        }
        if (expected == Expected::Refused12 && !r.Refused())
            return "the image a killed first session left empty is not refused with 12: " + codes;
        if (r.Refused() && !r.Succeeded()) {
            if (expected == Expected::Continue)
                return "the image with the side file of its latest state beside it is refused: " + codes;
            return unchanged ? "" : "the session refused with 12 changed the image, its side file or its folder";
        }
        if (!r.Succeeded())
            return "the session failed: " + codes;
        // Continued: the state before it with its files, and nothing beside
        // the image but its side file.
        const Reading read = ReadThroughTheImageFileDrive(d.image, (scratch_ / "read").string());
        if (!read.fault.empty() || read.blank)
            return "after the session succeeded, \">\" does not read it: " + (read.blank ? "blank" : read.fault);
        const std::string differences = Differences(planned, read.files);
        if (!differences.empty())
            return "the session succeeded, but does not continue the latest recorded state with its files: " +
                   differences;
        const std::string left = checksLeft ? LeftBeside(d) : "";
        if (!left.empty())
            return "the session succeeded and left beside the image: " + left;
        Record(d, planned, false);
        d.killed = d.leftItsKill = false;
        d.leansOn = -1;
        lastSucceeded_ = true;
        return "";
    }

    // The session was killed: one recorded state, the one before it or its
    // own, as ">" reads it.
    std::string Killed(Disc& d, const Files& before, const Files& planned, bool unchanged, const std::string& began)
    {
        const bool image = fs::exists(d.image);
        const bool side = fs::exists(d.Side());
        d.killed = true;
        for (const auto& entry : fs::directory_iterator(d.Folder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".qln-", 0) == 0)
                d.temporaries.push_back({began, name, ScratchDir::ReadAll(entry.path().string())});
        }
        // A side file the session put at the name it began with, beside no
        // image (the pair left as it went in place), stays there.
        const fs::path former = (fs::path(d.Folder()) / began).replace_extension(".bdi");
        if (former != fs::path(d.Side()) && fs::exists(former))
            d.temporaries.push_back({began, former.filename().string(), ScratchDir::ReadAll(former.string())});
        if (d.kind == Image::None && !side) {
            if (image && fs::file_size(d.image) != 0)
                return "the killed first session left an image that is not empty without its side file";
            d.kind = image ? Image::Empty : Image::None;
            return "";
        }
        if (d.kind == Image::None && !image)
            return "the killed first session left a side file without its image";
        if (d.kind != Image::None && (!image || !side))
            return "the killed session took the image or its side file away";
        if (unchanged)
            return Recorded(d);
        if (d.kind == Image::Empty)
            return "a killed session changed the image a killed first session left, which it must refuse";
        const Reading read = ReadThroughTheImageFileDrive(d.image, (scratch_ / "read").string());
        if (!read.fault.empty())
            return "after the kill, \">\" reads neither the state before the session nor its own: " + read.fault;
        const bool wasBlank = d.kind == Image::None || d.states.back().blank;
        if (read.blank) {
            if (!wasBlank)
                return "after the kill, \">\" reads a blank BD-R where a session was recorded";
            if (d.kind == Image::None)
                Record(d, Files(), true);
            else
                KeepSideFile(d);
            return "";
        }
        if (Differences(planned, read.files).empty()) {
            Record(d, planned, false);
            return "";
        }
        if (!wasBlank && Differences(before, read.files).empty()) {
            KeepSideFile(d);
            return "";
        }
        return "after the kill, \">\" reads neither the state before the session (" +
               (wasBlank ? std::string("blank") : Differences(before, read.files)) + ") nor the session's (" +
               Differences(planned, read.files) + ")";
    }

    fs::path scratch_;
    unsigned classes_;
    Random random_;
    std::vector<Disc> discs_;
    std::vector<Step> steps_;
    int folders_ = 0;
    int identities_ = 0;
    std::uint32_t maxCalls_ = 40;
    Report lastReport_;
    bool lastSucceeded_ = false;
    std::string lastCodes_;
    bool lastWarned_ = false;
};

// Histories that found faults, run whole on every run: the fault each
// found. A kill names a call of this library's sessions as it makes them
// (the calls of the libraries that found them fell elsewhere: each was
// moved to the call of the same file in the same place, where a library
// made more or fewer calls before it).
const char* const kHistoriesThatFoundFaults[] = {
        // A session that only removed a file wrote zeros first, then
        // rewrote only clusters the state before had replaced already: with
        // the side file of that state put back, the next session continued
        // it, and the removed file returned.
        "s0 +f1:5777; s0 +f2:65812; s0 -f1; r0 1 own; s0 =f2:121324",
        // The same, the side file put back untagged, after a kill, moves and
        // a copy: the next session took it and its layout failed.
        ("s0 +f1:2428711 !21; r0 0 untagged; b0; s0 +f1:5600 +f2:2616; m0 d1/W.iso; s0 -f1; r0 1 untagged; "
         "m0 d2/W.img; c0 d3/disc.img; s0 =f2:4212 +f1:49236 +f3:582"),
        // A session killed before it kept its bound (here: its journal
        // opened, before its record) left a file without one: put back with
        // the blank BD-R's side file, it took every cluster, and the next
        // session freed the later states.
        "s0 +f1:25809 +f2:4896 !11; s0 +f1:1646; s0 =f1:54667 !22; s0 =f1:200640; t0 1 0 untagged; s0 =f2:1497",
        // A session killed as it put its side file in place (here: its
        // journal naming the state it commits, its temporary side file cut
        // to it): beside the side file of a state two sessions before, what
        // that side file records was taken as what the killed session wrote,
        // and the state was continued.
        "s0 +f1:115332; s0 +f2:115977 +f3:3692 =f1:2567; s0 =f1:3936626 -f3; s0 +f3:3542291 -f2 !96; r0 0 untagged; "
        "s0 =f2:4279 =f1:99698",
        // A second session killed as it put its side file in place had
        // rewritten the first cluster with the data it held: taken as a
        // later session's copy, the image was refused for ever, where the
        // side file in place is the state the session began on.
        "s0 +f1:873 +f2:31754; s0 +f3:1079497 -f2 !53; s0 +f3:2769777",
        // A third session that only adds a file, killed after it cut its
        // bound off and before its side file was in place (here: its
        // journal naming the state it commits, its temporary side file cut
        // to it): told from the image alone, the image was refused for ever.
        "s0 +f1:100; s0 +f2:100; s0 +f3:100 !40; s0 +f4:100",
        // The same beside an untagged side file, where neither renames
        // without replacing nor links are.
        "s0 +f1:873 +f2:31754; r0 0 untagged; s0 +f3:1079497 -f2 !53 nolink; s0 +f3:2769777",
        // A session killed as it wrote, the pair then renamed in its folder:
        // the temporary side file named by the old name was not found, and
        // what the killed session wrote made the image refused for ever;
        // so too for the blank BD-R a first session killed as it wrote
        // left.
        "s0 +f1:100; s0 +f2:100; s0 +f3:100 !29; n0 V.img; s0 +f4:100",
        "s0 +f1:100 !70; n0 V.img; s0 +f2:100",
        // The temporary side file a killed first session left put back, the
        // pair then renamed: with no journal beside it, nothing removed it.
        "s0 +f1:874 !16; s0 +f1:5143; t0 0 0 untagged; r0 1 older; b0; n0 W.iso; s0 =f1:3481939",
        // A session killed as it wrote, the pair then renamed in its folder,
        // and another image at the old name: a first session burned there,
        // or another pair renamed there and continued, removed the journal
        // named for that name as its own, and the renamed image was refused
        // for ever.
        "s0 +f1:100; s0 +f2:100; s0 +f3:100 !29; n0 V.img; a0 W.img; s1 +f1:100; s1 +f2:100; s0 +f4:100",
        "s0 +f1:100; s0 +f2:100; s0 +f3:100 !29; n0 V.img; a0 U.img; s1 +f1:100; n1 W.img; s1 +f2:100; s0 +f4:100",
        // The journal of a killed first session put back, the pair renamed:
        // named for a name no image has, naming no image's state, it stayed
        // beside the image for ever.
        ("s0 +f1:5369 +f2:132901 +f3:3543 !52; s0 +f1:5268 nolink; t0 1 1 own; n0 W.iso; r0 0 own; "
         "s0 =f1:4831 +f2:214553; r0 1 older; s0 +f2:2405795 =f1:951 +f3:211978"),
        // A session killed as it wrote, with a copy of the pair beside it,
        // made before the kill (a backup) or after it: the copy's session
        // took the journal named for the image as its own, since it names a
        // state the copy holds too, and removed it, and the image was
        // refused for ever.
        "s0 +f1:100; s0 +f2:100; c0 d0/B.img; s0 +f3:100 !29; s1 +f4:100; s0 +f5:100",
        "s0 +f1:100; s0 +f2:100; s0 +f3:100 !29; c0 d0/V.img; s1 +f4:100; s0 +f5:100; s1 +f6:100",
        // A first session killed once it created its journal, before its
        // record was written (or once its bound was, naming the blank BD-R),
        // the pair then renamed: a file of another name without a record
        // was never read, and it stayed beside the image for ever.
        "s0 +f1:100 !12; n0 W.iso; s0 +f2:100",
        "s0 +f1:100 !13; n0 W.iso; s0 +f2:100",
        // Two images whose names differ only in a byte that is not UTF-8
        // shared their journal names: a killed session's journal, its pair
        // deleted, stayed beside the other image through all its sessions;
        // a session held once it listed the folder found the journal name
        // it chose taken by the other's, killed, and failed with 140; one
        // that started while the other's journal held no record removed it
        // as its own, so that the other, killed, was refused for ever; and
        // a first session held with its side file half written found it
        // gone once the other's ran.
        "a0 caf\\xE9.img; a0 caf\\xE8.img; s1 +f1:100 !32; u1; s2 +f1:100",
        "a0 caf\\xE9.img; a0 caf\\xE8.img; s1 +f1:100 ~10 & s2 +f1:100 !12",
        "a0 caf\\xE9.img; a0 caf\\xE8.img; s2 +f1:100; s2 +f2:100 !30 ~15 & s1 +f1:100; s2 +f3:100",
        "a0 caf\\xE9.img; a0 caf\\xE8.img; s2 +f1:100 ~6 & s1 +f1:100",
        // A session whose pair was renamed in its folder as its burn began,
        // before its job took the image, went on to make a new image and
        // side file at the former name: killed there, it left them beside
        // the renamed pair.
        "s0 +f1:100; s0 +f2:100 !15 @4 V.img; s0 +f3:100",
};

class HistoryThatFoundAFault : public ::testing::TestWithParam<const char*> {};

TEST_P(HistoryThatFoundAFault, LeavesOneRecordedStateThatReadsBack)
{
    ScratchDir dir;
    History history(dir.Path(), kAll, 0);
    for (const Step& step : StepsOf(GetParam())) {
        const std::string fault = history.Do(step);
        ASSERT_EQ("", fault) << "Step " << step.Text() << " of the history " << GetParam();
    }
}

INSTANTIATE_TEST_SUITE_P(BDRImageHistories, HistoryThatFoundAFault, ::testing::ValuesIn(kHistoriesThatFoundFaults),
                         [](const auto& info) { return "Found" + std::to_string(info.index + 1); });

// ---- every kill instant -----------------------------------------------------

// The history whose sessions the sweep kills at each watched call in turn,
// unless QLN_BDR_SWEEP gives another: four sessions that add, replace and
// remove files, small enough for the sweep to run whole in CI.
constexpr const char* kSweptHistory = "s0 +f1:3000 +f2:70000; s0 =f1:5000 +f3:200; s0 -f2 +f4:100; s0 =f3:130000 -f1";
// The tests the sweep is parted into: kSweepParts a session, each killing
// the session at every kSweepParts'th call from its own on; the last
// session's sweep the rest of a longer history.
constexpr int kSweptSessions = 4;
constexpr int kSweepParts = 3;

// A copy of the folder from at to (made anew), the files' holes kept.
void CopyTree(const fs::path& from, const fs::path& to)
{
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path there = to / fs::relative(entry.path(), from);
        if (entry.is_directory())
            fs::create_directories(there);
        else if (entry.is_regular_file())
            CopySparse(entry.path().string(), there.string());
    }
}

// What the files below the folder hold, their names and their data.
std::string TreePrint(const fs::path& folder)
{
    std::vector<std::string> prints;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            prints.push_back(fs::relative(entry.path(), folder).string() + "=" + Fingerprint(entry.path().string()));
    }
    std::sort(prints.begin(), prints.end());
    std::string text;
    for (const std::string& print : prints)
        text += print + "\n";
    return text;
}

class EveryKillInstant : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Session i of the history run from the state before it and killed at its
// first watched call, then from that state again killed at its second, and
// so on to its last (part j of kSweepParts: the calls j + 1, j + 1 +
// kSweepParts, ...); after each kill the next session of
// the history (after the last one, a session that adds a file) must
// continue the latest recorded state, every file of which reads back, and
// the empty image a killed first session left is refused until the host
// removes it.
TEST_P(EveryKillInstant, LeavesAStateTheNextSessionContinues)
{
    const std::string text = Environment("QLN_BDR_SWEEP", kSweptHistory);
    const std::vector<Step> steps = StepsOf(text);
    std::vector<std::size_t> sessions;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind == 's')
            sessions.push_back(i);
    }
    const auto [swept, part] = GetParam();
    const std::size_t first = static_cast<std::size_t>(swept) - 1;
    if (first >= sessions.size()) {
        std::printf("The history has no session %d: %s\n", swept, text.c_str());
        return;
    }
    const std::size_t last = swept == kSweptSessions ? sessions.size() : first + 1;
    // In memory where it can be: what a kill leaves does not hang on the
    // file system, and the sessions' syncs then cost no disc writes.
    ScratchDir dir(access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path());
    const fs::path work = dir.Path() / "work", before = dir.Path() / "before", after = dir.Path() / "after";
    History history(work, kAll, 0);
    std::size_t done = 0;
    std::vector<std::string> faults;
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t k = first; k < last; ++k) {
        while (done < sessions[k]) {
            const std::string fault = history.Do(steps[done++]);
            ASSERT_EQ("", fault) << TextOf(history.Steps());
        }
        const History kept = history;
        CopyTree(work, before);
        Step session = steps[done++];
        session.kill = 0;
        ASSERT_EQ("", history.Do(session)) << TextOf(history.Steps());
        ASSERT_TRUE(history.LastSucceeded()) << history.LastCodes() << "\n  " << TextOf(history.Steps());
        const std::uint32_t calls = history.LastReport().calls;
        CopyTree(work, after);
        Step next = Step::Parse("s" + std::to_string(session.disc) + " +next:3000");
        if (done < steps.size() && steps[done].kind == 's' && steps[done].disc == session.disc)
            next = steps[done];
        next.kill = 0;
        std::string killedAt;
        // What the kills left that the next session continued: a kill that
        // leaves the same files (as one before the session's first change
        // does) leaves the same next session.
        std::set<std::string> continued;
        int same = 0;
        for (std::uint32_t call = 1 + part; call <= calls; call += kSweepParts) {
            CopyTree(before, work);
            History h = kept;
            Step killed = session;
            killed.kill = call;
            std::string fault = h.Do(killed);
            const std::string left = TreePrint(work);
            if (fault.empty() && continued.count(left) != 0) {
                ++same;
                continue;
            }
            if (fault.empty() && h.LeftEmpty(session.disc))
                fault = h.Do(Step::Parse("x" + std::to_string(session.disc)));
            if (fault.empty())
                fault = h.Do(next);
            if (fault.empty() && h.LastSucceeded())
                continued.insert(left);
            if (fault.empty() && !h.LastSucceeded())
                fault = "the next session does not continue the latest recorded state: " + h.LastCodes();
            if (fault.empty())
                continue;
            killedAt += " !" + std::to_string(call);
            faults.push_back("Session " + std::to_string(k + 1) + " killed at call " + std::to_string(call) + ":\n  " +
                             fault + "\n  QLN_BDR_HISTORY_REPLAY='" + TextOf(h.Steps()) + "'");
        }
        std::printf("Session %zu: calls %d, %d, ... of its %u killed in turn (%d leaving files as an earlier kill left "
                    "them);%s\n",
                    k + 1, part + 1, part + 1 + kSweepParts, calls, same,
                    killedAt.empty() ? " every one continued" : (" not continued after" + killedAt).c_str());
        CopyTree(after, work);
    }
    std::printf("%.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(BDRImageHistories, EveryKillInstant,
                         ::testing::Combine(::testing::Range(1, kSweptSessions + 1), ::testing::Range(0, kSweepParts)),
                         [](const auto& info) {
                             return "Session" + std::to_string(std::get<0>(info.param)) + "Calls" +
                                    std::to_string(std::get<1>(info.param) + 1) + "By" + std::to_string(kSweepParts);
                         });

// ---- every instant of a change of the pair ----------------------------------

// How the pair changes at a call of a session: renamed in its folder, or
// replaced by a copy of itself (the pair, or the image alone), as a sync or
// backup tool replaces a file; the calls at which CI changes it (the
// first, then every every'th), and whether CI kills the first session
// refused after such a change at each phase.
struct PairChange {
    const char* name;
    const char* path;    // renamed to
    const char* copied;  // "pair", "image": replaced by a copy of itself
    std::uint32_t first, every;
    bool phases;
};

// The copies at a fourth of the calls each, the two at different fourths.
const PairChange kPairChanges[] = {{"Renamed", "V.img", "", 1, 1, true},
                                   {"ReplacedByACopy", "", "pair", 3, 4, false},
                                   {"ImageReplacedByACopy", "", "image", 1, 4, false}};

void PrintTo(const PairChange& change, std::ostream* out) { *out << change.name; }

class EveryChangeInstant : public ::testing::TestWithParam<PairChange> {};

// The second session of kSweptHistory run from the state before it with its
// pair changed at a watched call, each time from that state again, and
// each of those changes followed by a kill at every later call (and by
// none), as QLN_BDR_SWEEP_WHOLE=1 runs it. CI changes the pair at the calls
// kPairChanges names and kills at the next call after each change whose
// outcome differs from the one before or after it; where kPairChanges says
// so, it kills the first session refused after a change also at each
// phase: after the last of each run of calls that may change what the
// folder holds (a kill after a call that does not leaves what a kill one
// call earlier leaves). A kill or change that leaves the files an earlier
// one left is not continued again. In the order of the calls, the session
// not killed is recorded (where its job then takes a copy of the image,
// which is the same BD-R) or fails with 12 before its job holds the image;
// once it holds it, it is refused with 12 (BurnDone "The file already
// exists.: the image is no longer at its path"), what it wrote freed; once
// its side file is in place, it is recorded, and since its image is then
// no longer at its path, its log says so ("Warning: The BD-R image left its
// path"). A kill leaves one recorded state. The next session continues the
// pair where it is, every file read back, and leaves nothing beside it but
// its side file.
TEST_P(EveryChangeInstant, IsRecordedOrRefusedAndTheNextSessionContinues)
{
    const PairChange change = GetParam();
    const bool whole = Environment("QLN_BDR_SWEEP_WHOLE", "") == "1";
    const std::vector<Step> steps = StepsOf(kSweptHistory);
    ScratchDir dir(access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path());
    const fs::path work = dir.Path() / "work", before = dir.Path() / "before";
    History history(work, kAll, 0);
    ASSERT_EQ("", history.Do(steps[0]));
    const History kept = history;
    CopyTree(work, before);
    Step session = steps[1];
    ASSERT_EQ("", history.Do(session)) << TextOf(history.Steps());
    ASSERT_TRUE(history.LastSucceeded()) << history.LastCodes();
    const std::uint32_t calls = history.LastReport().calls;
    session.path = change.path;
    session.copied = change.copied;
    const std::string refused = "BurnDone \"The file already exists.: the image is no longer at its path\"";
    const auto began = std::chrono::steady_clock::now();
    // What the sessions left that the next session continued: another that
    // leaves the same files leaves the same next session.
    std::set<std::string> continued;
    int sessions = 0, same = 0;
    std::vector<std::string> faults;
    // The session changed at the call at and killed at kill (0: not), from
    // the state before it, then the next session; its outcome: f failed, 1
    // refused with 12, r recorded (w: its log warning that its image left
    // its path), k killed.
    const auto run = [&](std::uint32_t at, std::uint32_t kill) {
        CopyTree(before, work);
        History h = kept;
        Step changed = session;
        changed.changeAt = at;
        changed.kill = kill;
        std::string fault = h.Do(changed);
        ++sessions;
        const Report r = h.LastReport();
        const std::string codes = h.LastCodes();
        const char outcome = r.killed                                   ? 'k'
                             : h.LastSucceeded()                        ? (h.LastWarned() ? 'w' : 'r')
                             : codes.find(refused) != std::string::npos ? '1'
                                                                        : 'f';
        if (fault.empty() && outcome == 'f' && r.burned != kFileExists && r.done != kFileExists)
            fault = "the session fails before its job holds the image, but not with 12";
        const std::string left = TreePrint(work / "d0");
        if (fault.empty() && continued.count(left) != 0) {
            ++same;
            return std::pair(outcome, r);
        }
        if (fault.empty()) {
            fault = h.Do(Step::Parse("s0 =f2:9000 +f5:300"));
            if (fault.empty() && !h.LastSucceeded())
                fault = "the next session does not continue the pair where it is: " + h.LastCodes();
        }
        if (fault.empty())
            continued.insert(left);
        else
            faults.push_back(std::string(change.name) + " at call " + std::to_string(at) + " (" + r.changedAt + ")" +
                             (kill != 0 ? ", killed at call " + std::to_string(kill) : "") + ":\n  " + fault +
                             "\n  the session: " + codes + "\n  QLN_BDR_HISTORY_REPLAY='" + TextOf(h.Steps()) + "'");
        return std::pair(outcome, r);
    };
    std::vector<std::uint32_t> instants;
    std::string outcomes;
    std::vector<Report> reports;
    for (std::uint32_t call = whole ? 1 : change.first; call <= calls; call += whole ? 1 : change.every) {
        const auto [outcome, r] = run(call, 0);
        instants.push_back(call);
        outcomes += outcome;
        reports.push_back(r);
        // Recorded after a change that made it fail: its image left its path.
        const bool left = outcomes.find_first_of("1f") != std::string::npos;
        if ((outcome == 'r' && left) || (outcome == 'w' && !left))
            faults.push_back(std::string(change.name) + " at call " + std::to_string(call) + " (" + r.changedAt +
                             "): the session is recorded, " +
                             (left ? "but its log does not warn that its image left its path"
                                   : "its image at its path, but its log warns that it left it"));
    }
    std::string killedAfter;
    const std::size_t firstRefused = outcomes.find('1');
    for (std::size_t i = 0; i < instants.size(); ++i) {
        const auto kind = [&](std::size_t j) { return outcomes[j] == 'w' ? 'r' : outcomes[j]; };
        const bool edge = (i > 0 && kind(i - 1) != kind(i)) || (i + 1 < instants.size() && kind(i + 1) != kind(i));
        if (!whole && !edge)
            continue;
        const Report& r = reports[i];
        killedAfter += " " + std::to_string(instants[i]);
        for (std::uint32_t kill = instants[i] + 1; kill <= r.calls; ++kill) {
            const bool phase = change.phases && i == firstRefused && r.Changes(kill - 1) && !r.Changes(kill);
            if (whole || kill == instants[i] + 1 || phase)
                run(instants[i], kill);
        }
    }
    std::string at;
    for (const std::uint32_t call : instants)
        at += (at.empty() ? "" : " ") + std::to_string(call);
    std::printf("%s at the calls %s of the session's %u: %s; killed later after%s; %d sessions (%d leaving files as an "
                "earlier one left them), %.1f s\n",
                change.name, whole ? "1 to the last" : at.c_str(), calls, outcomes.c_str(), killedAfter.c_str(),
                sessions, same, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    // r* f* 1+ then r or w to the end.
    const std::size_t failed = outcomes.find_first_not_of('r'), refusals = outcomes.find_first_not_of('f', failed),
                      recorded = outcomes.find_first_not_of('1', refusals);
    EXPECT_TRUE(refusals != std::string::npos && outcomes[refusals] == '1' && recorded != std::string::npos &&
                recorded > refusals && outcomes.find_first_not_of("rw", recorded) == std::string::npos)
            << "the outcomes in the order of the calls: " << outcomes;
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(BDRImageHistories, EveryChangeInstant, ::testing::ValuesIn(kPairChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- every kill instant, then the pair renamed one file at a time -----------

// The host's renames of the pair one file at a time, as a file manager
// renames it (the image first, or its side file first), and when a first
// session of another image of the folder runs: before the first rename (0),
// between the two (1), or after the second (2).
struct RenameOneAtATime {
    const char* name;
    bool imageFirst;
    int otherAt;
};

const RenameOneAtATime kRenamesOneAtATime[] = {
        {"ImageFirstOtherBefore", true, 0},      {"ImageFirstOtherBetween", true, 1},
        {"ImageFirstOtherAfter", true, 2},       {"SideFileFirstOtherBefore", false, 0},
        {"SideFileFirstOtherBetween", false, 1}, {"SideFileFirstOtherAfter", false, 2},
};

void PrintTo(const RenameOneAtATime& r, std::ostream* out) { *out << r.name; }

class EveryKillInstantThenARename : public ::testing::TestWithParam<RenameOneAtATime> {};

// The second session of kSweptHistory run from the state before it and
// killed at each watched call in turn (and not killed); then the host
// renames the pair W.img, W.bdi to V.img, V.bdi one file at a time, and a
// first session of X.img, another image of the folder, runs before, between
// or after the renames: that session succeeds, and the next session of the
// pair at V.img continues its latest recorded state, every file read back,
// leaving nothing beside it but its side file and the journal a killed
// session kept under the name W.img, which stays until a job of an image
// at that name decides it. A kill that leaves the files an earlier one left
// is not continued again.
TEST_P(EveryKillInstantThenARename, EveryRecordedSessionReadsBackAndThePairIsContinued)
{
    const RenameOneAtATime order = GetParam();
    const std::vector<Step> steps = StepsOf(kSweptHistory);
    ScratchDir dir(access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path());
    const fs::path work = dir.Path() / "work", before = dir.Path() / "before";
    History history(work, kAll, 0);
    ASSERT_EQ("", history.Do(steps[0]));
    ASSERT_EQ("", history.Do(Step::Parse("a0 X.img")));
    const History kept = history;
    CopyTree(work, before);
    Step session = steps[1];
    ASSERT_EQ("", history.Do(session)) << TextOf(history.Steps());
    const std::uint32_t calls = history.LastReport().calls;
    const fs::path folder = work / "d0", sources = dir.Path() / "sources-x";
    qlntest::WriteFile((sources / "g1").string(), std::string(3000, 'x'));
    const std::pair<const char*, const char*> renames[] = {{"W.img", "V.img"}, {"W.bdi", "V.bdi"}};
    std::set<std::string> continued;
    std::vector<std::string> faults;
    int same = 0;
    const auto began = std::chrono::steady_clock::now();
    for (std::uint32_t kill = 0; kill <= calls; ++kill) {
        CopyTree(before, work);
        History h = kept;
        Step killed = session;
        killed.kill = kill;
        std::string fault = h.Do(killed);
        const std::string left = TreePrint(work);
        if (fault.empty() && continued.count(left) != 0) {
            ++same;
            continue;
        }
        if (fault.empty() && h.LeftEmpty(0))
            fault = h.Do(Step::Parse("x0"));
        for (int i = 0; i <= 2 && fault.empty(); ++i) {
            if (i == order.otherAt) {
                const Report r = RunSession((folder / "X.img").string(), Step::Parse("s1 +g1:3000"), sources.string(),
                                            (dir.Path() / "x.log").string());
                if (!r.Succeeded())
                    fault = "the session of the other image failed: " + r.Codes() +
                            ErrorLines((dir.Path() / "x.log").string());
                fs::remove_all(folder / "X.img");
                fs::remove_all(folder / "X.bdi");
            }
            if (i < 2) {
                const auto& [from, to] = renames[order.imageFirst ? i : 1 - i];
                if (fs::exists(folder / from))
                    fs::rename(folder / from, folder / to);
            }
        }
        if (fault.empty())
            fault = h.Renamed(0, "V.img");
        if (fault.empty())
            fault = h.Do(Step::Parse("s0 =f2:9000 +f5:300"));
        if (fault.empty() && !h.LastSucceeded() && !h.LeftEmpty(0))
            fault = "the next session does not continue the pair where it ended: " + h.LastCodes();
        if (fault.empty()) {
            continued.insert(left);
            continue;
        }
        faults.push_back("Killed at call " + std::to_string(kill) + ":\n  " + fault + "\n  QLN_BDR_HISTORY_REPLAY='" +
                         TextOf(h.Steps()) + "'");
    }
    std::printf("%s: the session killed at each of its %u calls (and not killed), %d leaving files as an earlier kill "
                "left them, %.1f s\n",
                order.name, calls, same,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(BDRImageHistories, EveryKillInstantThenARename, ::testing::ValuesIn(kRenamesOneAtATime),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BDRImageHistories, EveryStepLeavesOneRecordedStateThatReadsBack)
{
    const std::uint64_t seed = std::stoull(Environment("QLN_BDR_HISTORY_SEED", "13"));
    const double seconds = std::stod(Environment("QLN_BDR_HISTORY_SECONDS", "5"));
    const int length = std::stoi(Environment("QLN_BDR_HISTORY_STEPS", "10"));
    const std::string events = Environment("QLN_BDR_HISTORY_EVENTS", "all");
    const unsigned classes = ClassesOf(events);
    const std::string replay = Environment("QLN_BDR_HISTORY_REPLAY", "");
    const auto began = std::chrono::steady_clock::now();
    const auto timeLeft = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() < seconds;
    };
    int histories = 0, steps = 0;
    for (std::uint64_t h = seed; histories == 0 || (replay.empty() && timeLeft()); ++h) {
        ScratchDir dir;
        History history(dir.Path(), classes, h);
        const std::vector<Step> given = StepsOf(replay);
        for (int i = 0; i < (replay.empty() ? length : static_cast<int>(given.size())); ++i) {
            const Step step = replay.empty() ? history.Next() : given[i];
            const std::string fault = history.Do(step);
            ++steps;
            if (!fault.empty()) {
                FAIL() << "Step " << i + 1 << " of the history "
                       << (replay.empty() ? "of seed " + std::to_string(h) : "replayed") << ": " << step.Text()
                       << "\n  " << fault << "\n  The history (QLN_BDR_HISTORY_SEED=" << h
                       << " QLN_BDR_HISTORY_EVENTS=" << events << "):\n  QLN_BDR_HISTORY_REPLAY='"
                       << TextOf(history.Steps()) << "'";
            }
        }
        std::printf("History of seed %llu: %s\n", static_cast<unsigned long long>(h), TextOf(history.Steps()).c_str());
        ++histories;
    }
    std::printf("%d histories of %d steps from seed %llu\n", histories, steps, static_cast<unsigned long long>(seed));
}

}  // namespace
