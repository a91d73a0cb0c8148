// Readers of raw CD images described by a text file: a cue sheet (beside a
// BIN, or named itself), IMG with a CloneCD control file (or a cue sheet).
#include "devices/cd/CueSheetFile.h"
#include "devices/image/readers/ImageReaders.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

namespace DrvLib {

namespace {

// Control files are a few kilobytes; a larger one is not read into memory.
constexpr int64_t kMaxTextBytes = 1 << 20;
// Frames of the pregap in front of the first track of a disc (ECMA-130 22.3.2).
constexpr int32_t kFirstPregap = 150;

// The row of a track's type; a number that is no type (none the parser
// makes) is read as CDI/2352, its form found from the data.
const CueTrackTypeRow& FormOf(int32_t type)
{
    const CueTrackTypeRow* row = FindCueTrackType(type);
    return row != nullptr ? *row : *FindCueTrackType(CueTrackType::kCdi2352);
}

// Cue sheets name their data files; the names resolve as the files on disk
// (or in memory) say.
class ImageFilesLookup : public CueFileLookup {
public:
    explicit ImageFilesLookup(ImageFiles& files) : files_(files) {}
    bool Exists(const std::string& path) override { return files_.FileExists(path); }
    int64_t Length(const std::string& path) override { return files_.FileLength(path); }

private:
    ImageFiles& files_;
};

bool ReadSideText(ImageFiles& files, const std::string& extension, std::string* text)
{
    std::unique_ptr<ImageSource> side = files.OpenSide(extension);
    if (!side)
        return false;
    std::vector<uint8_t> bytes;
    if (!side->ReadAll(&bytes, kMaxTextBytes))
        return false;
    text->assign(bytes.begin(), bytes.end());
    return true;
}

// Frames of a track's pregap (its INDEX 00 up to its INDEX 01) that its file
// holds in the track's own sector size: where the sector size changes from
// the track before, the pregap belongs to the new size (the cue sheet's
// mode applies from its TRACK line on). -1 for an INDEX 00 behind INDEX 01.
int32_t OwnSizedPregap(const ParsedCueTrack& before, const ParsedCueTrack& track)
{
    const auto zero = track.indexes.find(0);
    if (FormOf(before.type).sectorSize == FormOf(track.type).sectorSize || zero == track.indexes.end())
        return 0;
    const auto one = track.indexes.find(1);
    const int32_t frames = (one != track.indexes.end() ? CueTimeFrames(one->second) : 0) - CueTimeFrames(zero->second);
    return frames >= 0 ? frames : -1;
}

// One FILE entry's tracks, its data read from the data file n. base is the
// disc address of the file's first frame. A PREGAP or POSTGAP is silence the
// file does not hold: it moves the addresses of what follows without taking
// bytes. Each track runs to the next one's INDEX 01 in the file (or to its
// INDEX 00 where the sector size changes), the last one to the file's end;
// the frames in front of the first track's INDEX 01 are its pregap (index
// 0), held in the file.
bool LayoutFromCueFile(const ParsedCueFile& file, int n, int64_t fileSize, int32_t* base, DiscLayout& layout)
{
    const std::vector<ParsedCueTrack>& cueTracks = file.tracks;
    if (file.type != CueFileType::kBinary || cueTracks.empty() || n < 0 || n > UINT16_MAX)
        return false;
    int64_t fileBytes = 0;  // where the current track's data begin
    int64_t shift = *base;  // address of the file's frame 0, silence so far included
    for (size_t i = 0; i < cueTracks.size(); ++i) {
        const ParsedCueTrack& cue = cueTracks[i];
        const CueTrackTypeRow& form = FormOf(cue.type);
        const auto first = cue.indexes.find(1);
        const int32_t indexOne = first != cue.indexes.end() ? CueTimeFrames(first->second) : 0;
        shift += CueTimeFrames(cue.pregap);
        TrackLayout track;
        track.session = 1;
        track.file = static_cast<uint16_t>(n);
        SetCueTrackType(track, form);
        track.heldPregap = i == 0 ? indexOne : OwnSizedPregap(cueTracks[i - 1], cue);
        if (track.heldPregap < 0)
            return false;
        track.gapBytes = static_cast<uint32_t>(track.heldPregap) * form.sectorSize;
        fileBytes += track.gapBytes;
        int64_t size;
        if (i + 1 < cueTracks.size()) {
            const ParsedCueTrack& following = cueTracks[i + 1];
            const auto next = following.indexes.find(1);
            size = (next != following.indexes.end() ? CueTimeFrames(next->second) : 0) - indexOne -
                   std::max(0, OwnSizedPregap(cue, following));
        } else {
            size = (fileSize - fileBytes) / form.sectorSize;
        }
        if (size <= 0 || size > INT32_MAX || shift + indexOne + size > INT32_MAX)
            return false;
        track.startSector = static_cast<int32_t>(shift + indexOne);
        track.size = static_cast<int32_t>(size);
        fileBytes += size * form.sectorSize;
        // Index positions as disc addresses; index 0 defaults to the pregap
        // silence in front of the track, or the disc's first pregap.
        const auto zero = cue.indexes.find(0);
        int32_t pregapStart = track.startSector - CueTimeFrames(cue.pregap);
        if (zero != cue.indexes.end())
            pregapStart = static_cast<int32_t>(CueTimeFrames(zero->second) + shift);
        else if (layout.tracks.empty() && CueTimeFrames(cue.pregap) == 0)
            pregapStart = track.startSector - kFirstPregap;
        const uint32_t last = cue.indexes.empty() ? 1 : std::max<uint32_t>(1, cue.indexes.rbegin()->first);
        track.indexes.assign(last + 1, track.startSector);
        track.indexes[0] = pregapStart;
        for (const auto& [number, time] : cue.indexes)
            if (number >= 1)
                track.indexes[number] = static_cast<int32_t>(CueTimeFrames(time) + shift);
        track.flags = cue.ControlFlags();
        track.isrc = cue.isrc;
        shift += CueTimeFrames(cue.postgap);
        layout.tracks.push_back(std::move(track));
    }
    // The next FILE's frames follow this one's last track and its postgap.
    const TrackLayout& last = layout.tracks.back();
    const int64_t next = int64_t{last.startSector} + last.size + CueTimeFrames(cueTracks.back().postgap);
    if (next > INT32_MAX)
        return false;
    *base = static_cast<int32_t>(next);
    return true;
}

// Every FILE entry of the sheet, each from the data file it names (resolved
// by the parser against the cue sheet's folder); one session.
bool LayoutFromCueSheet(const ParsedCueSheet& sheet, ImageFiles& files, DiscLayout& layout)
{
    if (sheet.files.empty())
        return false;
    int32_t base = 0;
    for (const ParsedCueFile& file : sheet.files) {
        const int n = files.OpenData(file.path.ToAnsi());
        const ImageSource* data = n >= 0 ? files.Data(n) : nullptr;
        if (data == nullptr || !LayoutFromCueFile(file, n, data->Size(), &base, layout))
            return false;
    }
    if (layout.tracks.size() > kMaxTracks)
        return false;
    layout.catalog = sheet.catalog;
    layout.sessions.push_back({1, static_cast<uint16_t>(layout.tracks.size())});
    return true;
}

// --- CloneCD control files -------------------------------------------------

using Section = std::map<std::string, std::string>;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// "[name]" sections of "key=value" lines; names and keys in lower case.
std::vector<std::pair<std::string, Section>> Sections(const std::string& text)
{
    std::vector<std::pair<std::string, Section>> sections;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(at, end - at));
        at = end + 1;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.emplace_back(Lower(Trim(line.substr(1, line.size() - 2))), Section());
        } else if (const size_t eq = line.find('='); eq != std::string::npos && !sections.empty()) {
            sections.back().second[Lower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
        }
    }
    return sections;
}

// A decimal number (with sign) or a "0x" hexadecimal one, within 32 bits.
std::optional<int64_t> Number(const Section& section, const std::string& key)
{
    const auto found = section.find(key);
    if (found == section.end() || found->second.empty())
        return std::nullopt;
    const std::string& text = found->second;
    size_t at = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        at = 1;
    }
    int base = 10;
    if (text.size() > at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    if (at >= text.size())
        return std::nullopt;
    int64_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return negative ? -value : value;
}

struct CcdTrack {
    int session = 0;
    int64_t start = 0;
    uint8_t control = 0;
    std::optional<int64_t> mode;
};

}  // namespace

bool ParseCcdLayout(const std::string& text, DiscLayout& layout)
{
    std::optional<int64_t> version, sessionCount;
    std::map<int, CcdTrack> tracks;     // by track number
    std::map<int, int64_t> leadOuts;    // by session
    std::map<int, int64_t> trackModes;  // [TRACK n] MODE
    for (const auto& [name, section] : Sections(text)) {
        if (name == "clonecd") {
            version = Number(section, "version");
        } else if (name == "disc") {
            sessionCount = Number(section, "sessions");
        } else if (name.rfind("entry", 0) == 0) {
            const auto session = Number(section, "session");
            const auto point = Number(section, "point");
            const auto plba = Number(section, "plba");
            if (!session || !point || !plba || *session < 1 || *session > kMaxSessions)
                return false;
            if (*point == 0xA2) {
                leadOuts[int(*session)] = *plba;
            } else if (*point >= 1 && *point <= kMaxTracks) {
                CcdTrack& track = tracks[int(*point)];
                track.session = int(*session);
                track.start = *plba;
                track.control = static_cast<uint8_t>(Number(section, "control").value_or(0) & 0x0F);
            }
        } else if (name.rfind("track ", 0) == 0) {
            const auto number = Number(Section{{"n", Trim(name.substr(6))}}, "n");
            const auto mode = Number(section, "mode");
            if (number && mode)
                trackModes[int(*number)] = *mode;
        }
    }
    if (version != 3 || !sessionCount || *sessionCount < 1 || *sessionCount > kMaxSessions || tracks.empty())
        return false;
    // Tracks 1..n, each once, sessions in order from 1 without a hole.
    int expected = 1;
    int session = 0;
    for (const auto& [number, track] : tracks) {
        if (number != expected++)
            return false;
        if (track.session != session) {
            if (track.session != session + 1)
                return false;
            session = track.session;
            layout.sessions.push_back({static_cast<uint16_t>(number), static_cast<uint16_t>(number)});
        }
        layout.sessions.back().lastTrack = static_cast<uint16_t>(number);
        if (leadOuts.count(track.session) == 0 || track.start < 0 || track.start > INT32_MAX)
            return false;
        TrackLayout out;
        out.startSector = static_cast<int32_t>(track.start);
        out.session = track.session;
        const auto next = tracks.find(number + 1);
        const int64_t end = next != tracks.end() && next->second.session == track.session ? next->second.start
                                                                                          : leadOuts[track.session];
        if (end - track.start <= 0 || end - track.start > INT32_MAX)
            return false;
        out.size = static_cast<int32_t>(end - track.start);
        out.flags = static_cast<uint8_t>(track.control & 0x0B);
        const auto mode = trackModes.find(number);
        const int64_t m = mode != trackModes.end() ? mode->second : ((track.control & 0x04) ? -1 : 0);
        // A CloneCD image holds whole sectors: those of Mode 2 are Form 1
        // or Form 2 as each sub-header says.
        if (m == 0) {
            SetCueTrackType(out, FormOf(CueTrackType::kAudio));
        } else if (m == 1) {
            SetCueTrackType(out, FormOf(CueTrackType::kMode1_2352));
        } else if (m == 2) {
            SetCueTrackType(out, FormOf(CueTrackType::kCdi2352));
        } else {
            out.probe = true;
        }
        layout.tracks.push_back(out);
    }
    return session == *sessionCount;
}

namespace {

bool ReadCueSheetLayout(ImageFiles& files, const std::string& text, const std::string& cuePath, DiscLayout& layout)
{
    ImageFilesLookup lookup(files);
    const std::unique_ptr<ParsedCueSheet> sheet = ParseCueSheetText(text, cuePath, lookup);
    return LayoutFromCueSheet(*sheet, files, layout);
}

}  // namespace

bool ReadBinLayout(ImageFiles& files, DiscLayout& layout)
{
    std::string text;
    if (!ReadSideText(files, ".cue", &text)) {
        if (files.OpenSide(".cue"))
            return false;  // there, but unreadable or far too large
        AddSingleTrack(layout, 0, kProbedSector, 0, true);
        return true;
    }
    return ReadCueSheetLayout(files, text, files.SidePath(".cue"), layout);
}

bool ReadCueLayout(ImageFiles& files, DiscLayout& layout)
{
    std::vector<uint8_t> bytes;
    if (!files.Image().ReadAll(&bytes, kMaxTextBytes))
        return false;
    return ReadCueSheetLayout(files, std::string(bytes.begin(), bytes.end()), files.ImagePath(), layout);
}

bool ReadImgLayout(ImageFiles& files, DiscLayout& layout)
{
    std::string text;
    if (ReadSideText(files, ".ccd", &text))
        return ParseCcdLayout(text, layout);
    if (files.OpenSide(".ccd"))
        return false;
    if (files.OpenSide(".cue"))
        return ReadBinLayout(files, layout);
    AddSingleTrack(layout, 0, kProbedSector, 0, true);
    return true;
}

}  // namespace DrvLib
