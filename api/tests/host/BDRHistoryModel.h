// The steps of a random history of a BD-R image (api_bdr_histories, see
// BDRHistories.cpp) as the test writes and replays them, and the model the
// test checks the library against: the recorded states of each disc, their
// files, and which state's side file lies beside the image.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support/ScratchDir.h"

namespace bdrhistory {

namespace fs = std::filesystem;

// ---- the classes of events ------------------------------------------------

enum : unsigned {
    kKill = 1u << 0,
    kMove = 1u << 1,
    kCopy = 1u << 2,
    kInode = 1u << 3,
    kOwn = 1u << 4,
    kOlder = 1u << 5,
    kUntagged = 1u << 6,
    kBlank = 1u << 7,
    kNoLink = 1u << 8,
    kTemporary = 1u << 9,
    kRename = 1u << 10,
    kBeside = 1u << 11,
    kEncoding = 1u << 12,
    kAll = (1u << 13) - 1,
};

const std::pair<const char*, unsigned> kClassNames[] = {
        {"all", kAll},       {"kill", kKill},         {"move", kMove},           {"copy", kCopy},
        {"inode", kInode},   {"own", kOwn},           {"older", kOlder},         {"untagged", kUntagged},
        {"blank", kBlank},   {"nolink", kNoLink},     {"temporary", kTemporary}, {"rename", kRename},
        {"beside", kBeside}, {"encoding", kEncoding},
};

inline unsigned ClassesOf(const std::string& text)
{
    unsigned classes = 0;
    std::istringstream in(text);
    for (std::string word; std::getline(in, word, ',');) {
        const bool off = !word.empty() && word[0] == '-';
        const std::string name = off ? word.substr(1) : word;
        unsigned mask = 0;
        for (const auto& [known, bits] : kClassNames)
            mask = name == known ? bits : mask;
        if (mask == 0)
            ADD_FAILURE() << "QLN_BDR_HISTORY_EVENTS: no class " << name;
        classes = off ? classes & ~mask : classes | mask;
    }
    return classes;
}

// splitmix64: the same numbers from a seed on every machine.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t Below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(Next() % n); }
    bool OneIn(std::uint32_t n) { return Below(n) == 0; }

private:
    std::uint64_t state_;
};

// ---- the steps ------------------------------------------------------------

struct Op {
    char kind;  // '+' added, '=' replaced, '-' removed
    std::string name;
    std::uint32_t size = 0;
};

// A name in a step's text: its bytes past ASCII (a name that is not UTF-8)
// and its backslashes as \xHH, so that a history is written and replayed
// in plain ASCII.
inline std::string Escaped(const std::string& name)
{
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        static const char kHex[] = "0123456789ABCDEF";
        if (byte < 0x80 && c != '\\')
            text += c;
        else
            text += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
    }
    return text;
}

inline std::string Unescaped(const std::string& text)
{
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\x") == 0 && i + 4 <= text.size()) {
            name += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else
            name += text[i];
    }
    return name;
}

struct Step {
    char kind = 's';  // see the comment at the top
    int disc = 0;
    std::vector<Op> ops;     // s
    std::uint32_t kill = 0;  // s: the call at which the session is killed; 0 none
    // s: the call at which the pair is renamed in its folder to path, or
    // replaced by a copy of itself ("pair" or "image" copied: the image
    // alone); 0 none.
    std::uint32_t changeAt = 0;
    std::string copied;
    bool noLink = false;  // s: on a file system that neither renames without replacing nor links
    std::string path;     // m, c, n, a; s with changeAt and no copy
    int temporary = 0;    // t: the temporary side file kept
    int state = 0;        // r, t
    std::string variant;  // r, t: own, older, untagged
    // s: the session of another disc started with it (at most one), and the
    // call at which this one waits until that one ended (0: they run as
    // they come).
    std::vector<Step> together;
    std::uint32_t holdAt = 0;

    std::string Text() const
    {
        std::string text = kind + std::to_string(disc);
        if (kind == 't')
            text += " " + std::to_string(temporary);
        for (const Op& op : ops)
            text += " " + (op.kind + op.name) + (op.kind == '-' ? "" : ":" + std::to_string(op.size));
        if (kill != 0)
            text += " !" + std::to_string(kill);
        if (holdAt != 0)
            text += " ~" + std::to_string(holdAt);
        if (changeAt != 0)
            text += " @" + std::to_string(changeAt);
        if (!copied.empty())
            text += " " + copied + "-copied";
        if (noLink)
            text += " nolink";
        if (!path.empty())
            text += " " + Escaped(path);
        if (kind == 'r' || kind == 't')
            text += " " + std::to_string(state) + " " + variant;
        for (const Step& other : together)
            text += " & " + other.Text();
        return text;
    }

    static Step Parse(const std::string& text)
    {
        const std::size_t with = text.find('&');
        Step step;
        if (with != std::string::npos)
            step.together.push_back(Parse(text.substr(with + 1)));
        std::istringstream in(text.substr(0, with));
        std::string word;
        in >> word;
        step.kind = word.empty() ? '?' : word[0];
        step.disc = word.size() > 1 ? std::atoi(word.c_str() + 1) : 0;
        if (step.kind == 't')
            in >> step.temporary;
        if (step.kind == 'r' || step.kind == 't')
            in >> step.state >> step.variant;
        while (in >> word) {
            if (word == "nolink")
                step.noLink = true;
            else if (word == "pair-copied" || word == "image-copied")
                step.copied = word.substr(0, word.find('-'));
            else if (word[0] == '!')
                step.kill = static_cast<std::uint32_t>(std::stoul(word.substr(1)));
            else if (word[0] == '~')
                step.holdAt = static_cast<std::uint32_t>(std::stoul(word.substr(1)));
            else if (word[0] == '@')
                step.changeAt = static_cast<std::uint32_t>(std::stoul(word.substr(1)));
            else if (word[0] == '+' || word[0] == '=' || word[0] == '-') {
                const std::size_t colon = word.find(':');
                step.ops.push_back({word[0], word.substr(1, colon - 1),
                                    colon == std::string::npos
                                            ? 0u
                                            : static_cast<std::uint32_t>(std::stoul(word.substr(colon + 1)))});
            } else
                step.path = Unescaped(word);
        }
        return step;
    }
};

inline std::string TextOf(const std::vector<Step>& steps)
{
    std::string text;
    for (const Step& step : steps)
        text += (text.empty() ? "" : "; ") + step.Text();
    return text;
}

inline std::vector<Step> StepsOf(const std::string& text)
{
    std::vector<Step> steps;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = std::min(text.find(';', from), text.size());
        if (text.find_first_not_of(' ', from) < end)
            steps.push_back(Step::Parse(text.substr(from, end - from)));
        from = end + 1;
    }
    return steps;
}

// ---- the model ------------------------------------------------------------

using Files = std::map<std::string, std::string>;  // name in the root: content

// A state's side file as this library wrote it, and as the libraries before
// would have: tagged with the newest data of the first and last recorded
// clusters, or not tagged.
struct SideFiles {
    std::string own, older, untagged;
};

struct State {
    Files files;
    bool blank = false;  // a BD-R that records no session
    // A blank state's: the image file it was made for, and its extension.
    int identity = 0;
    std::string extension;
    SideFiles side;
};

enum class Image { None, Empty, Disc };

struct Disc {
    std::string image;
    Image kind = Image::None;
    std::vector<State> states;  // recorded in turn: the last one is the latest
    int identity = 0;           // of the image file: a copy is another file
    int sideState = 0;          // the state whose side file is beside the image
    std::string sideVariant = "own";
    // A session was killed since the last one that succeeded: its temporary
    // side file may lie beside the image; the pair was moved or copied
    // without it since, or a temporary side file kept from a kill put back.
    bool killed = false;
    bool leftItsKill = false;
    // A copy made in the folder of a disc whose killed session's journal
    // lies there (that disc's index; -1 for none): the journal bounds what
    // that session wrote into the copy too, as long as it is there. A step
    // of that disc may remove it: the copy is then one made without it.
    int leansOn = -1;
    // The temporary side files killed sessions left, as they were.
    struct Temporary {
        std::string image;  // the image's name then, which gives the file's
        std::string name, bytes;
    };
    std::vector<Temporary> temporaries;

    std::string Side() const { return fs::path(image).replace_extension(".bdi").string(); }
    std::string Folder() const { return fs::path(image).parent_path().string(); }
    int Latest() const { return static_cast<int>(states.size()) - 1; }
    // The image has the side file of its latest state beside it (as any
    // library wrote it), which the library must take: the image is that
    // BD-R. Not so certain where a copy or move left a killed session's
    // temporary side file behind (what that session wrote may be read as a
    // later state), nor for a blank BD-R copied or given another extension.
    bool HasItsSideFile() const
    {
        const State& latest = states.back();
        return kind == Image::Disc && sideState == Latest() && !leftItsKill &&
               !(latest.blank &&
                 (latest.identity != identity || latest.extension != fs::path(image).extension().string()));
    }
};

// What the next session on a disc must do.
enum class Expected { Continue, ContinueOr12, Refused12 };

inline Expected ExpectedOf(const Disc& d)
{
    if (d.kind == Image::None || d.HasItsSideFile())
        return Expected::Continue;
    return d.kind == Image::Empty ? Expected::Refused12 : Expected::ContinueOr12;
}

inline std::string ContentOf(const Op& op, std::size_t step)
{
    unsigned seed = static_cast<unsigned>(step * 7919 + op.size);
    for (const char c : op.name)
        seed = seed * 31 + static_cast<unsigned char>(c);
    return qlntest::PatternBytes(op.size, seed);
}

inline Files Applied(Files files, const std::vector<Op>& ops, std::size_t step)
{
    for (const Op& op : ops) {
        if (op.kind == '-')
            files.erase(op.name);
        else
            files[op.name] = ContentOf(op, step);
    }
    return files;
}

// A copy of the file that keeps its holes (as the test and a session's
// process make one): false where it could not be made whole.
inline bool CopyKeepingHoles(const std::string& from, const std::string& to)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    struct stat info;
    bool whole = in >= 0 && out >= 0 && fstat(in, &info) == 0;
    std::vector<char> block(1 << 20);
    for (off_t at = whole ? lseek(in, 0, SEEK_DATA) : -1; at >= 0 && at < info.st_size;) {
        const off_t end = lseek(in, at, SEEK_HOLE);
        while (whole && at < end) {
            const ssize_t got =
                    pread(in, block.data(), static_cast<std::size_t>(std::min<off_t>(end - at, block.size())), at);
            whole = got > 0 && pwrite(out, block.data(), static_cast<std::size_t>(got), at) == got;
            at += got;
        }
        at = whole ? lseek(in, end, SEEK_DATA) : -1;
    }
    whole = whole && ftruncate(out, info.st_size) == 0;
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    return whole;
}

}  // namespace bdrhistory
