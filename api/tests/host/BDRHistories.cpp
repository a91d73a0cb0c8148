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
// without replacing nor links (FAT, exFAT, FUSE). After every step:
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
//   file.
// The model knows the recorded states and their files, nothing of the side
// file but its bytes (and where the two tags of the libraries before lie).
//
// Beside them, a sweep of every kill instant (EveryKillInstant): each
// session of a short history killed at each watched call in turn, from the
// state before it, after which the next session must continue the latest
// recorded state with every file read back; and a sweep of every instant
// of a session at which its pair may be renamed in its folder.
//
// CI runs histories from a fixed seed for a few seconds, the histories
// that found faults (kHistoriesThatFoundFaults) and the sweep of
// kSweptHistory. By hand, longer and with other seeds, through the
// environment:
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
//                              else is there left as it is) and beside (the
//                              pair copied beside itself, in its folder);
//                              "-name" leaves one out of those named before
//                              it ("all,-inode,-blank"; "all,-beside" makes
//                              the histories of a seed that the test made
//                              before that class, "all,-nolink,-temporary,
//                              -rename,-beside" before those four)
//   QLN_BDR_HISTORY_REPLAY=H   the one history H, as a failure writes it
//   QLN_BDR_HISTORY_TRACE=1    each session's watched calls on stderr, the
//                              number a kill names first
//   QLN_BDR_SWEEP=H            the history whose sessions the sweep kills
//                              (the fourth session's tests sweep those from
//                              the fourth on)
// e.g. QLN_BDR_HISTORY_SEED=1000 QLN_BDR_HISTORY_SECONDS=600 api_bdr_histories
// A failure names the history's seed and writes its steps up to the failing
// one as QLN_BDR_HISTORY_REPLAY takes them, steps parted by "; ":
//   s0 +f1:3000 =f2:70000 -f3 !17  a session on disc 0 that adds f1 (3000
//                               bytes), replaces f2, removes f3, and is
//                               killed at the 17th call (no "!": not killed);
//                               "nolink" behind: where neither renames
//                               without replacing nor links are;
//                               "@17 V.img" behind: the pair renamed in its
//                               folder to V.img at the 17th call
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
//                 left (and the temporary side files beside it)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    struct stat info;
    ASSERT_TRUE(in >= 0 && out >= 0 && fstat(in, &info) == 0) << from << " " << to;
    std::vector<char> block(1 << 20);
    for (off_t at = lseek(in, 0, SEEK_DATA); at >= 0 && at < info.st_size;) {
        const off_t end = lseek(in, at, SEEK_HOLE);
        while (at < end) {
            const ssize_t got =
                    pread(in, block.data(), static_cast<std::size_t>(std::min<off_t>(end - at, block.size())), at);
            ASSERT_GT(got, 0);
            ASSERT_EQ(got, pwrite(out, block.data(), static_cast<std::size_t>(got), at));
            at += got;
        }
        at = lseek(in, end, SEEK_DATA);
    }
    ASSERT_EQ(0, ftruncate(out, info.st_size));
    close(in);
    close(out);
}

std::string Listing(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

// What the image, its side file and its folder hold.
std::string Snapshot(const Disc& d)
{
    return Fingerprint(d.image) + "|" + Fingerprint(d.Side()) + "|" + Listing(d.Folder());
}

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

// The session in a process of its own, as BDRSessionProcess.h tells:
// started by posix_spawn, whose child execs at once.
Report RunSession(const std::string& image, const Step& step, const std::string& sources, const std::string& log)
{
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return {};
    const std::string text = step.Text();
    const char* const argv[] = {QLN_BDR_SESSION, image.c_str(), sources.c_str(), log.c_str(), text.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], kReportDescriptor);
    pid_t child = -1;
    const bool started = posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    Report r;
    const ssize_t got = started ? read(channel[0], &r, sizeof r) : -1;
    close(channel[0]);
    int status = 0;
    if (started)
        waitpid(child, &status, 0);
    r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    r.status = got == static_cast<ssize_t>(sizeof r) ? status : (status != 0 ? status : -1);
    return r;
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
    // The watched calls of the last session, whether it succeeded, and the
    // call its pair was renamed at ("" for none).
    std::uint32_t LastCalls() const { return lastCalls_; }
    const std::string& LastRenamedAt() const { return lastRenamedAt_; }
    bool LastSucceeded() const { return lastSucceeded_; }
    const std::string& LastCodes() const { return lastCodes_; }
    // Whether the disc holds the empty image a killed first session left.
    bool LeftEmpty(int disc) const { return discs_.at(disc).kind == Image::Empty; }

    // A step of the model's choice.
    Step Next()
    {
        Step step;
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
        case 's': {
            const Files files = disc && !d.states.back().blank ? d.states.back().files : Files();
            step.ops = Ops(files);
            // A first session is killed more often: its kills leave the
            // blank BD-Rs whose side files are put back.
            if ((classes_ & kKill) != 0 && random_.OneIn(d.kind == Image::None ? 2 : 3))
                step.kill = 1 + random_.Below(maxCalls_ + maxCalls_ / 4);
            step.noLink = (classes_ & kNoLink) != 0 && random_.OneIn(3);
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
            std::vector<std::string> names;
            for (const char* name : kNames) {
                const fs::path to = fs::path(d.Folder()) / name;
                const fs::path side = fs::path(to).replace_extension(".bdi");
                if (name != fs::path(d.image).filename().string() && !fs::exists(to) &&
                    (side == fs::path(d.Side()) || !fs::exists(side)))
                    names.push_back(name);
            }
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
        if (step.disc < 0 || static_cast<std::size_t>(step.disc) >= discs_.size())
            return "no disc " + std::to_string(step.disc);
        const std::string before = Situation(discs_[step.disc]);
        if (step.kind != 'c' && step.kind != 'a')
            LetGoOfItsJournals(step.disc, step.kind == 'n');
        const std::string fault = Done(discs_[step.disc], step);
        return fault.empty() ? "" : fault + "\n  before the step: " + before;
    }

private:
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
            return d.kind == Image::None ? "no image" : "the empty image a killed first session left";
        const auto name = [&](int k) { return "state " + std::to_string(k) + (d.states[k].blank ? " (blank)" : ""); };
        return d.image + " holds " + name(d.Latest()) + ", beside it the side file of " + name(d.sideState) + " (" +
               d.sideVariant + ")";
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
        case 'x':
            // As the header tells: the empty image, maybe with its temporary
            // side file.
            for (const auto& entry : fs::directory_iterator(d.Folder())) {
                if (entry.path().filename().string().rfind(".qln-", 0) == 0)
                    fs::remove(entry.path());
            }
            fs::remove(d.image);
            d.kind = Image::None;
            d.killed = d.leftItsKill = false;
            return "";
        default:
            return "no step " + step.Text();
        }
    }

    // The files in the disc's folder, those of the other discs there left
    // out: their images, side files and what their killed sessions left
    // there as they left it.
    std::string LeftBeside(const Disc& d) const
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
        std::string text;
        std::istringstream names(Listing(d.Folder()));
        for (std::string name; names >> name;) {
            if (theirs.count(name) == 0)
                text += (text.empty() ? "" : " ") + name;
        }
        return text;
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

    std::string Session(Disc& d, const Step& step)
    {
        const std::size_t index = steps_.size();
        const Expected expected = ExpectedOf(d);
        const bool none = d.kind != Image::Disc || d.states.back().blank;
        const Files before = none ? Files() : d.states.back().files;
        const Files planned = Applied(before, step.ops, index);
        const std::string sources = (scratch_ / "sources").string();
        fs::remove_all(sources);
        for (const Op& op : step.ops) {
            if (op.kind != '-')
                qlntest::WriteFile(sources + "/" + op.name, ContentOf(op, index));
        }
        const std::string snapshot = Snapshot(d);
        const std::string log = (scratch_ / "session.log").string();
        fs::remove(log);
        const Report r = RunSession(d.image, step, sources, log);
        lastSucceeded_ = false;
        lastCalls_ = r.calls;
        lastRenamedAt_ = r.renamedAt;
        // The pair renamed during the session is where it went from then on.
        const bool renamed = !lastRenamedAt_.empty();
        if (renamed)
            d.image = (fs::path(d.Folder()) / step.path).string();
        if (!r.killed && r.status != 0)
            return "the session's process ended with status " + std::to_string(r.status);
        maxCalls_ = std::max(maxCalls_, r.calls);
        lastCodes_ = r.Codes() + ErrorLines(log);
        const bool unchanged = Snapshot(d) == snapshot;
        if (r.killed)
            return Killed(d, before, planned, unchanged);
        const std::string codes = r.Codes() + ErrorLines(log);
        if (renamed && !r.Succeeded()) {
            // Not recorded: the pair holds the state before the session, and
            // nothing is left at its former name nor beside it.
            const std::string left = LeftBeside(d);
            const std::string image = fs::path(d.image).filename().string();
            const std::string side = fs::path(d.Side()).filename().string();
            if (left != std::min(image, side) + " " + std::max(image, side))
                return "the session whose pair was renamed failed and left in its folder: " + left + ": " + codes;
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
        const std::string left = LeftBeside(d);
        const std::string image = fs::path(d.image).filename().string();
        const std::string side = fs::path(d.Side()).filename().string();
        if (left != std::min(image, side) + " " + std::max(image, side))
            return "the session succeeded and left beside the image: " + left;
        Record(d, planned, false);
        d.killed = d.leftItsKill = false;
        d.leansOn = -1;
        lastSucceeded_ = true;
        return "";
    }

    // The session was killed: one recorded state, the one before it or its
    // own, as ">" reads it.
    std::string Killed(Disc& d, const Files& before, const Files& planned, bool unchanged)
    {
        const bool image = fs::exists(d.image);
        const bool side = fs::exists(d.Side());
        d.killed = true;
        for (const auto& entry : fs::directory_iterator(d.Folder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".qln-", 0) == 0)
                d.temporaries.push_back(
                        {fs::path(d.image).filename().string(), name, ScratchDir::ReadAll(entry.path().string())});
        }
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
    std::uint32_t lastCalls_ = 0;
    std::string lastRenamedAt_;
    bool lastSucceeded_ = false;
    std::string lastCodes_;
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
        "s0 +f1:25809 +f2:4896 !11; s0 +f1:1646; s0 =f1:54667 !15; s0 =f1:200640; t0 1 0 untagged; s0 =f2:1497",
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
        ("s0 +f1:5369 +f2:132901 +f3:3543 !49; s0 +f1:5268 nolink; t0 1 1 own; n0 W.iso; r0 0 own; "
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
        const std::uint32_t calls = history.LastCalls();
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

// ---- every rename instant ---------------------------------------------------

// The second session of kSweptHistory run from the state before it with its
// pair renamed in its folder (to V.img) at its first watched call, then from
// that state again renamed at its second, and so on to its last. The
// session fails, or is recorded under the new name, and leaves nothing at
// the former name either way; the next session continues the pair under its
// new name, every file read back. In the order of the calls: the session
// fails as its job cannot take the image it was prepared for (any code);
// once the job holds it, with 12 (BurnDone "The file already exists.: the
// image is no longer at its path"), what it wrote freed; it is recorded once
// its side file is in place.
TEST(BDRImageHistories, APairRenamedAtAnyInstantOfASessionIsContinuedUnderItsNewName)
{
    const std::vector<Step> steps = StepsOf(kSweptHistory);
    ScratchDir dir(access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path());
    const fs::path work = dir.Path() / "work", before = dir.Path() / "before";
    History history(work, kAll, 0);
    ASSERT_EQ("", history.Do(steps[0]));
    const History kept = history;
    CopyTree(work, before);
    const Step session = steps[1];
    ASSERT_EQ("", history.Do(session)) << TextOf(history.Steps());
    ASSERT_TRUE(history.LastSucceeded()) << history.LastCodes();
    const std::uint32_t calls = history.LastCalls();
    const std::string refused = "BurnDone \"The file already exists.: the image is no longer at its path\"";
    // Each instant's outcome: f failed before the job held the image, 1
    // refused with 12, r recorded.
    std::string outcomes;
    std::vector<std::string> faults;
    for (std::uint32_t call = 1; call <= calls; ++call) {
        CopyTree(before, work);
        History h = kept;
        Step renamed = session;
        renamed.renameAt = call;
        renamed.path = "V.img";
        std::string fault = h.Do(renamed);
        const std::string at = h.LastRenamedAt();
        outcomes += h.LastSucceeded() ? 'r' : h.LastCodes().find(refused) != std::string::npos ? '1' : 'f';
        if (fault.empty())
            fault = h.Do(Step::Parse("s0 =f2:9000 +f5:300"));
        if (fault.empty() && !h.LastSucceeded())
            fault = "the next session does not continue the pair under its new name: " + h.LastCodes();
        if (!fault.empty())
            faults.push_back("Renamed at call " + std::to_string(call) + " (" + at + "):\n  " + fault +
                             "\n  QLN_BDR_HISTORY_REPLAY='" + TextOf(h.Steps()) + "'");
    }
    std::printf("The pair renamed at each of the %u calls of the session: %s\n", calls, outcomes.c_str());
    const std::size_t refusals = outcomes.find('1'), recorded = outcomes.find('r');
    EXPECT_TRUE(refusals != std::string::npos && recorded != std::string::npos &&
                outcomes.find_first_not_of('f') == refusals && outcomes.find_first_not_of('1', refusals) == recorded &&
                outcomes.find_first_not_of('r', recorded) == std::string::npos)
            << outcomes;
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}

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
