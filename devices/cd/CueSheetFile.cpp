/*
 * Reads cue sheets into a ParsedCueSheet and writes one back as text. For reading, CueParser cuts
 * each line into tokens, and Command dispatches on the keyword and adds to the last FILE or TRACK,
 * so the order of the lines matters; a final pass works out track lengths from the INDEX 01 times
 * and the data file's size. For writing, FormatCueSheetText collects lines in a CueTextWriter and
 * WriteCueSheetFile puts the text on disk. Input that is refused throws KException, while a failed
 * write returns an error number.
 */
#include "devices/cd/CueSheetFile.h"

#include "devices/cd/CDCodeValidation.h"
#include "devices/cd/CDTextTrackInfo.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/KFileReplacement.h"
#include "foundation/ResultCode.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr int kMaxTracks = 99;
constexpr int kMaxIndex = 99;
// A cue sheet describes at most 99 tracks in a few lines each; anything far
// larger is not a cue sheet and is not read into memory.
constexpr uint64_t kMaxCueFileBytes = 1 << 20;

// The array also holds the terminating zero, so its users subtract one from sizeof to compare and
// skip three bytes.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

[[noreturn]] void Throw(Result::Code code) { throw KException(code); }
// Result::InvalidCueCommand (160) and Result::InvalidCueField (158) name what
// is wrong: the command or value, the field.
[[noreturn]] void Throw(Result::Code code, const std::string& what)
{
    throw KException::WithArgument(code, KString(what.c_str()));
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Also takes off the carriage return that a CR LF line end leaves, since Parse splits at the line
// feed alone.
std::string Trimmed(const std::string& line)
{
    size_t first = 0;
    size_t last = line.size();
    while (first < last && IsSpace(line[first]))
        ++first;
    while (last > first && IsSpace(line[last - 1]))
        --last;
    return line.substr(first, last - first);
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes from 80h on are where char is signed.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A token that begins with a quote runs to the next quote and keeps neither;
// any other token runs to the next blank. White space after a token is dropped.
std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < line.size()) {
        size_t end;
        // FILE "a b.bin" BINARY gives three tokens: FILE, a b.bin and BINARY. A quote inside a
        // token that began without one is an ordinary character, and "" gives an empty token, so
        // the commands must cope with empty values.
        if (line[at] == '"') {
            end = line.find('"', at + 1);
            if (end == std::string::npos)
                Throw(Result::UnexpectedEndOfLine);
            tokens.push_back(line.substr(at + 1, end - at - 1));
            ++end;
        } else {
            end = line.find(' ', at);
            if (end == std::string::npos)
                end = line.size();
            tokens.push_back(line.substr(at, end - at));
        }
        at = end;
        while (at < line.size() && IsSpace(line[at]))
            ++at;
    }
    return tokens;
}

// "MM:SS:FF" with seconds below 60 and frames below 75.
bool ParseTime(const std::string& token, MSF* time)
{
    // The fixed length makes both digits of each part mandatory: 1:02:03 is refused, 01:02:03 is
    // accepted. Minutes have no limit but their two digits, 99.
    if (token.size() != 8 || token[2] != ':' || token[5] != ':')
        return false;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        const char high = token[size_t(i) * 3];
        const char low = token[size_t(i) * 3 + 1];
        if (!std::isdigit(static_cast<unsigned char>(high)) || !std::isdigit(static_cast<unsigned char>(low)))
            return false;
        parts[i] = (high - '0') * 10 + (low - '0');
    }
    if (parts[1] >= 60 || parts[2] >= kFramesPerSecond)
        return false;
    *time = MSF(static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]), static_cast<uint8_t>(parts[2]));
    return true;
}

// Keeps the slash, so that a name can be appended directly. A path without a slash gives an empty
// string, and names are then relative to the working directory.
std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A backslash separates too, so that a name written with a Windows path still yields its file
// name.
std::string LastComponent(const std::string& name)
{
    const size_t separator = name.find_last_of("/\\");
    return separator == std::string::npos ? name : name.substr(separator + 1);
}

// Parses one text and is then spent, because Parse moves the sheet out. An exception drops the
// half-built sheet with the parser, so a caller gets a whole sheet or none.
class CueParser {
public:
    CueParser(const std::string& cuePath, CueFileLookup& files)
        : directory_(DirectoryOf(cuePath)), files_(files), sheet_(std::make_unique<ParsedCueSheet>())
    {
    }

    std::unique_ptr<ParsedCueSheet> Parse(const std::string& text)
    {
        // A UTF-8 byte-order mark in front of the first line is no text of it.
        size_t at = text.compare(0, sizeof kByteOrderMark - 1, kByteOrderMark) == 0 ? sizeof kByteOrderMark - 1 : 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = Trimmed(text.substr(at, end - at));
            at = end + 1;
            // Command reads tokens[0] unchecked; a trimmed line that is not empty has at least one
            // token.
            if (!line.empty())
                Command(Tokens(line));
        }
        // Has to wait for the last line, as a track's length depends on the INDEX 01 of the track
        // after it.
        LengthPass();
        return std::move(sheet_);
    }

private:
    void Command(const std::vector<std::string>& tokens)
    {
        const std::string keyword = Upper(tokens[0]);
        const size_t count = tokens.size();
        // Accepted with any number of tokens, and nothing of them is kept in the sheet.
        if (keyword == "REM" || keyword == "CDTEXTFILE")
            return;
        if (keyword == "FILE") {
            // The counts include the keyword itself, so 3 means two arguments.
            Expect(count == 3, keyword);
            File(tokens[1], Upper(tokens[2]));
        } else if (keyword == "TRACK") {
            Expect(count == 3, keyword);
            Track(tokens[1], Upper(tokens[2]));
        } else if (keyword == "INDEX") {
            Expect(count == 3, keyword);
            Index(tokens[1], tokens[2]);
        } else if (keyword == "FLAGS") {
            Expect(count >= 2, keyword);
            Flags(tokens);
        } else if (keyword == "TITLE" || keyword == "PERFORMER" || keyword == "SONGWRITER") {
            Expect(count == 2, keyword);
            Text(keyword, tokens[1]);
        } else if (keyword == "ISRC") {
            Expect(count == 2, keyword);
            const KString isrc(tokens[1].c_str());
            if (!IsValidISRC(isrc))
                Throw(Result::InvalidIsrc);
            LastTrack().isrc = isrc;
        } else if (keyword == "PREGAP" || keyword == "POSTGAP") {
            Expect(count == 2, keyword);
            MSF time;
            if (!ParseTime(tokens[1], &time))
                Throw(Result::InvalidCueField, tokens[1]);
            (keyword == "PREGAP" ? LastTrack().pregap : LastTrack().postgap) = time;
        } else if (keyword == "CATALOG") {
            Expect(count == 2, keyword);
            const KString catalog(tokens[1].c_str());
            if (!IsValidMCN(catalog))
                Throw(Result::InvalidUpcEan);
            sheet_->catalog = catalog;
        } else {
            Throw(Result::InvalidCueCommand, tokens[0]);
        }
    }

    // A command with a wrong number of tokens.
    static void Expect(bool condition, const std::string& keyword)
    {
        if (!condition)
            Throw(Result::InvalidCueCommand, keyword);
    }

    // The track that ISRC, FLAGS, INDEX, PREGAP and POSTGAP apply to. Only the last FILE is
    // searched: after a new FILE line these commands throw until its first TRACK, rather than
    // changing a track of the file before.
    ParsedCueTrack& LastTrack()
    {
        if (sheet_->files.empty() || sheet_->files.back().tracks.empty())
            Throw(Result::SenseCommandSequenceError);
        return sheet_->files.back().tracks.back();
    }

    // A relative name is looked up in the cue file's folder, then only its
    // last component there; an absolute name as given, then its last
    // component in the cue file's folder.
    void File(const std::string& name, const std::string& type)
    {
        ParsedCueFile file;
        if (type == "BINARY")
            file.type = CueFileType::kBinary;
        else if (type == "WAVE")
            file.type = CueFileType::kWave;
        else if (type == "MP3")
            file.type = CueFileType::kMp3;
        else
            Throw(Result::InvalidCueCommand, type);
        std::string path = !name.empty() && name[0] == '/' ? name : directory_ + name;
        // For C:\rip\disc.bin in a sheet in /music/, the first lookup is /music/C:\rip\disc.bin
        // and the second /music/disc.bin. An empty name, or one ending in a separator, has no last
        // component and is refused without asking for the folder itself.
        if (name.empty() || !files_.Exists(path)) {
            path = directory_ + LastComponent(name);
            if (LastComponent(name).empty() || !files_.Exists(path))
                Throw(Result::BinFileNotFound);
        }
        file.path = KString(path.c_str());
        sheet_->files.push_back(std::move(file));
    }

    void Track(const std::string& number, const std::string& mode)
    {
        const DrvLib::CueTrackTypeRow* type = DrvLib::FindCueTrackType(std::string_view(mode));
        if (type == nullptr)
            Throw(Result::InvalidCueField, mode);
        if (sheet_->files.empty())
            Throw(Result::SenseCommandSequenceError);
        // Counts across all FILE entries, as the limit is one of the disc. The number written in
        // the sheet only serves the error; a track's place in the list is what counts.
        if (++trackCount_ > kMaxTracks)
            Throw(Result::InvalidCueField, number);
        sheet_->files.back().tracks.emplace_back(type->type);
    }

    void Index(const std::string& numberText, const std::string& timeText)
    {
        // At most two digits, which also keeps the sum below from overflowing.
        if (numberText.empty() || numberText.size() > 2)
            Throw(Result::InvalidCueCommand, numberText);
        uint32_t number = 0;
        for (char c : numberText) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                Throw(Result::InvalidCueCommand, numberText);
            number = number * 10 + uint32_t(c - '0');
        }
        MSF time;
        if (number > kMaxIndex || !ParseTime(timeText, &time))
            Throw(Result::InvalidCueCommand, number > kMaxIndex ? numberText : timeText);
        ParsedCueTrack& track = LastTrack();
        // An index may appear once, and from 2 on needs its predecessor: 01, 02, 03 passes, while
        // 01, 03 is refused at 03. INDEX 01 needs no INDEX 00 before it.
        if (track.indexes.count(number) != 0 || (number >= 2 && track.indexes.count(number - 1) == 0))
            Throw(Result::InvalidCueField, numberText);
        track.indexes[number] = time;
    }

    void Flags(const std::vector<std::string>& tokens)
    {
        // All four start false and are stored together, so a second FLAGS line of a track replaces
        // the first instead of adding to it.
        bool dcp = false, fourChannel = false, pre = false, scms = false;
        for (size_t i = 1; i < tokens.size(); ++i) {
            const std::string word = Upper(tokens[i]);
            if (word == "DCP")
                dcp = true;
            else if (word == "4CH")
                fourChannel = true;
            else if (word == "PRE")
                pre = true;
            else if (word == "SCMS")
                scms = true;
            else
                Throw(Result::InvalidCueCommand, tokens[i]);
        }
        ParsedCueTrack& track = LastTrack();
        track.dcp = dcp;
        track.fourChannel = fourChannel;
        track.preEmphasis = pre;
        track.scms = scms;
    }

    void Text(const std::string& keyword, const std::string& value)
    {
        // Decoded from the raw bytes, as CDTextLine writes these texts in the single-byte code and
        // not in UTF-8.
        const KString text = CDTextOfBytes(value);
        // With no track yet in the last FILE, the text belongs to the disc. This is how one
        // keyword serves both the album and its tracks.
        const bool ofTrack = !sheet_->files.empty() && !sheet_->files.back().tracks.empty();
        if (keyword == "TITLE")
            (ofTrack ? sheet_->files.back().tracks.back().title : sheet_->title) = text;
        else if (keyword == "PERFORMER")
            (ofTrack ? sheet_->files.back().tracks.back().performer : sheet_->performer) = text;
        else
            (ofTrack ? sheet_->files.back().tracks.back().songwriter : sheet_->songwriter) = text;
    }

    // Lengths of the tracks of the first FILE entry: each runs to the next
    // one's INDEX 01, the last to the end of the data file.
    void LengthPass()
    {
        if (sheet_->files.empty())
            return;
        ParsedCueFile& file = sheet_->files.front();
        // Only raw sector data allows a length to be worked out from a byte count; tracks of WAVE
        // and MP3 files get none here.
        if (file.type != CueFileType::kBinary || file.tracks.empty())
            return;
        std::vector<ParsedCueTrack>& tracks = file.tracks;
        uint64_t bytes = 0;
        for (size_t i = 1; i < tracks.size(); ++i) {
            // With INDEX 01 of track 1 at 00:00:00 and of track 2 at 00:04:00, track 1 is 4 * 75 =
            // 300 sectors long. At 2352 bytes a sector that is 705600 bytes; a file of 1176000
            // bytes leaves 470400 for track 2, or 200 sectors.
            const int32_t length = CueTimeFrames(tracks[i].indexes[1]) - CueTimeFrames(tracks[i - 1].indexes[1]);
            if (length <= 0)
                Throw(Result::InvalidCueField, "INDEX 01");  // it must grow from track to track
            tracks[i - 1].length = length;
            // Each track counts with its own sector size, since one data file can mix track types.
            // The product is made in 64 bits.
            bytes += uint64_t(length) * tracks[i - 1].GetSectorSize();
        }
        const int64_t fileLength = files_.Length(file.path.ToAnsi());
        if (fileLength < 0)
            Throw(Result::BinFileNotFound);
        // Signed, so that a file shorter than the earlier tracks gives a negative rest and not a
        // huge one. The division below drops an incomplete last sector.
        const int64_t rest = fileLength - static_cast<int64_t>(bytes);
        // A data file too short for its last track leaves that track empty;
        // the image-file drive refuses such an image.
        tracks.back().length =
                rest > 0 ? static_cast<int32_t>(std::min<int64_t>(rest / tracks.back().GetSectorSize(), INT32_MAX)) : 0;
    }

    std::string directory_;
    // Not owned; the lookup must outlive the parser.
    CueFileLookup& files_;
    std::unique_ptr<ParsedCueSheet> sheet_;
    int trackCount_ = 0;
};

// --- writer ---

const char* const kFileTypes[] = {"BINARY", "MOTOROLA", "AIFF", "WAVE", "MP3"};

// Two digits: negative numbers give 00, anything above 99 gives 99.
std::string TwoDigits(int64_t number)
{
    // 7 gives 07 and 123 gives 99, so the result is two characters long for any input and the
    // columns of a TRACK or INDEX line hold.
    const int64_t clamped = std::clamp<int64_t>(number, 0, 99);
    const char text[3] = {char('0' + clamped / 10), char('0' + clamped % 10), 0};
    return text;
}

// A quoted value: a quote would end it early and a line end would start a
// line of the value's choosing, so both (and every other control character)
// are replaced.
std::string Quoted(std::string text)
{
    // 12" Mix becomes "12' Mix". The cast keeps bytes from 80h on out of the control range where
    // char is signed, so accented letters pass unchanged.
    for (char& c : text) {
        if (c == '"')
            c = '\'';
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return '"' + text + '"';
}

// Collects the lines of a sheet in memory. Callers hand over optional values without testing them,
// because an empty value writes no line.
class CueTextWriter {
public:
    void Line(const char* indent, const char* key, const std::string& value)
    {
        if (value.empty())
            return;
        text_ += indent;
        text_ += key;
        text_ += ' ';
        text_ += value;
        text_ += "\r\n";
    }
    void QuotedLine(const char* indent, const char* key, const KString& value)
    {
        // Tested before quoting, as the quoted form of an empty text is two quotes, which Line
        // would no longer see as empty.
        if (!value.IsEmpty())
            Line(indent, key, Quoted(value.ToAnsi()));
    }
    // A CD-Text line (TITLE, PERFORMER, SONGWRITER), in the code the disc's
    // CD-Text is written in, as the readers of cue sheets take such text.
    void CDTextLine(const char* indent, const char* key, const KString& value)
    {
        if (!value.IsEmpty())
            Line(indent, key, Quoted(CDTextBytes(value)));
    }
    // Moves the text out, so it is the last call on a writer.
    std::string Take() { return std::move(text_); }

private:
    std::string text_;
};

constexpr const char* kDisc = "";
constexpr const char* kTrack = "   ";

std::string TimeText(const MSF& time) { return FormatFramesAsMSF(CueTimeFrames(time)).ToAnsi(); }

void WriteTrack(CueTextWriter& out, const ParsedCueTrack& track, size_t number)
{
    std::string mode = TwoDigits(static_cast<int64_t>(number)) + ' ';
    if (const DrvLib::CueTrackTypeRow* type = DrvLib::FindCueTrackType(track.type))
        mode += type->keyword;
    out.Line(kTrack, "TRACK", mode);
    std::string flags;
    // The words Flags reads back, joined by single blanks: dcp and scms give DCP SCMS. With no
    // flag set the string stays empty and Line writes nothing.
    const std::pair<bool, const char*> words[] = {
            {track.dcp, "DCP"}, {track.fourChannel, "4CH"}, {track.preEmphasis, "PRE"}, {track.scms, "SCMS"}};
    for (const auto& [set, word] : words) {
        if (set)
            flags.append(flags.empty() ? "" : " ").append(word);
    }
    out.Line(kTrack, "FLAGS", flags);
    // Left out when invalid, as the parser refuses a whole sheet over one bad ISRC.
    if (IsValidISRC(track.isrc))
        out.Line(kTrack, "ISRC", track.isrc.ToAnsi());
    out.CDTextLine(kTrack, "PERFORMER", track.performer);
    out.CDTextLine(kTrack, "SONGWRITER", track.songwriter);
    out.CDTextLine(kTrack, "TITLE", track.title);
    if (track.pregap.IsNonZero())
        out.Line(kTrack, "PREGAP", TimeText(track.pregap));
    // Indexes must come out in ascending order, because the parser refuses an index from 2 on
    // whose predecessor has not been read.
    for (const auto& [index, time] : track.indexes)
        out.Line(kTrack, "INDEX", TwoDigits(index) + ' ' + TimeText(time));
    // A POSTGAP follows the track's indexes (the order cue readers accept).
    if (track.postgap.IsNonZero())
        out.Line(kTrack, "POSTGAP", TimeText(track.postgap));
}

// The lookup for sheets read from disk. Only a regular file exists in its sense, so a folder that
// bears the name of a data file sends the parser on to its second try.
class DiskLookup : public CueFileLookup {
public:
    bool Exists(const std::string& path) override
    {
        struct stat info;
        return KFile::Stat(KString(path.c_str()), &info) == 0 && S_ISREG(info.st_mode);
    }
    int64_t Length(const std::string& path) override
    {
        struct stat info;
        // The parser turns -1 into Result::BinFileNotFound; 0 would pass for an empty file.
        if (KFile::Stat(KString(path.c_str()), &info) != 0)
            return -1;
        return static_cast<int64_t>(info.st_size);
    }
};

}  // namespace

// LengthPass divides by this size, so it must not be 0.
uint32_t ParsedCueTrack::GetSectorSize() const
{
    // A number that is no track type (none the parser makes) counts as user data only.
    const DrvLib::CueTrackTypeRow* row = DrvLib::FindCueTrackType(type);
    return row != nullptr ? row->sectorSize : DrvLib::HostBytes::kUserData;
}

// Takes the CTL bits of a cue-sheet entry. The data bit (04h) has no field here, and scms is left
// as it is because CTL does not carry it.
void ParsedCueTrack::SetControlFlags(uint8_t control)
{
    dcp = (control & 0x02) != 0;
    fourChannel = (control & 0x08) != 0;
    preEmphasis = (control & 0x01) != 0;
}

// The inverse of SetControlFlags: four channels with copying permitted give 08h + 02h = 0Ah. The
// data bit is not set, even for a data track.
uint8_t ParsedCueTrack::ControlFlags() const
{
    return static_cast<uint8_t>((fourChannel ? 0x08 : 0) | (dcp ? 0x02 : 0) | (preEmphasis ? 0x01 : 0));
}

// 01:02:03 gives (60 + 2) * 75 + 3 = 4653. No lead-in offset is taken off: 00:00:00 is frame 0.
int32_t CueTimeFrames(const MSF& time) { return (time.minute * 60 + time.second) * kFramesPerSecond + time.frame; }

KString GetFileNameFromPath(const KString& path) { return KString(LastComponent(path.ToAnsi()).c_str()); }

// Values the parser would refuse, such as an invalid catalog number, are left out rather than
// written. Data files are named without their folder, so they are found again only beside the cue
// sheet.
std::string FormatCueSheetText(const ParsedCueSheet& sheet, const KString& remText)
{
    CueTextWriter out;
    if (IsValidMCN(sheet.catalog))
        out.Line(kDisc, "CATALOG", sheet.catalog.ToAnsi());
    out.QuotedLine(kDisc, "CDTEXTFILE", sheet.cdTextFile);
    out.CDTextLine(kDisc, "TITLE", sheet.title);
    out.CDTextLine(kDisc, "SONGWRITER", sheet.songwriter);
    out.CDTextLine(kDisc, "PERFORMER", sheet.performer);
    size_t number = 0;
    for (const ParsedCueFile& file : sheet.files) {
        std::string value = Quoted(GetFileNameFromPath(file.path).ToAnsi()) + ' ';
        // kFileTypes is indexed by the enum value, so its order must follow CueFileType; the range
        // test keeps other values from reading past the array.
        if (file.type >= CueFileType::kBinary && file.type <= CueFileType::kMp3)
            value += kFileTypes[file.type];
        out.Line(kDisc, "FILE", value);
        // Track numbers run on across FILE entries: a disc has one track 1.
        for (const ParsedCueTrack& track : file.tracks)
            WriteTrack(out, track, ++number);
    }
    // Written as one quoted value: line ends in the remark become blanks, so it cannot spill into
    // lines that would be read as commands.
    out.QuotedLine(kDisc, "REM", remText);
    return out.Take();
}

int WriteCueSheetFile(const KString& cuePath, const ParsedCueSheet& sheet, const KString& remText, int folder,
                      KFileIdentity* written)
{
    // Rewritten whole under a temporary name and renamed over the path: a
    // link or named pipe put at the path is replaced, never written through
    // or waited on.
    const std::string text = FormatCueSheetText(sheet, remText);
    KFileReplacement file;
    const bool begun = file.Begin(cuePath, false, folder) == KFileReplacement::Begun::Ok;
    // Cleared so that an errno left by an earlier call is not reported as the reason for this
    // write.
    errno = 0;
    const bool whole = begun && file.Write(text.data(), static_cast<int>(text.size())) == text.size();
    const int writeError = errno;
    const KFileIdentity identity = file.GetIdentity();
    // The replacement's own error goes first, then the errno of the write, then EIO. A short write
    // that sets neither thus still returns a number other than 0, which would mean success.
    if (!whole || file.Commit() != 0)
        return file.GetError() != 0 ? file.GetError() : writeError != 0 ? writeError : EIO;
    // The identity is handed out only after the commit; on failure the caller's value stays
    // untouched.
    if (written != nullptr)
        *written = identity;
    return 0;
}

// The path is not opened here; it only supplies the folder for data files. With a CueFileLookup of
// its own, a caller can parse a sheet that is not on disk.
std::unique_ptr<ParsedCueSheet> ParseCueSheetText(const std::string& text, const std::string& cuePath,
                                                  CueFileLookup& files)
{
    return CueParser(cuePath, files).Parse(text);
}

std::unique_ptr<ParsedCueSheet> ParseCueSheetFile(const KString& cuePath)
{
    // A named pipe or a device at the path is refused without waiting on it.
    std::string text;
    // Both refusals come before any parsing. A file above kMaxCueFileBytes (1048576 bytes) is
    // reported as an invalid command without an argument, since no line of it was read.
    switch (KFile::ReadRegular(cuePath, static_cast<size_t>(kMaxCueFileBytes), &text)) {
    case KFile::ReadResult::NotRegular:
        throw KException(Result::FileNotFound);
    case KFile::ReadResult::TooBig:
        throw KException(Result::InvalidCueCommand);
    case KFile::ReadResult::Read:
        break;
    }
    DiskLookup disk;
    return ParseCueSheetText(text, cuePath.ToAnsi(), disk);
}
