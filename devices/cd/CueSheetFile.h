// Cue sheet files: the text that describes a BIN (or WAVE, MP3) file as CD
// tracks, and its in-memory model: the writer the CD image recorders and the
// read-back jobs use, and the parser the image-file drive, the cue project and
// disc copying work from.
//
// Writer: CRLF lines in the ANSI code page, the disc's lines first, then per
// FILE entry its tracks (numbered from 1 in each entry), then REM; the
// CD-Text lines (TITLE, PERFORMER, SONGWRITER) in the code the disc's CD-Text
// is written in, ISO-8859-1 ('?' for a character it cannot hold,
// CDTextBytes), as cd-info and cuetools read such lines. A value that is
// empty gives no line. Quoted values cannot hold a quote or a line end
// (the format has no escape), so such characters are written as an apostrophe
// or a blank; an ISRC or catalogue number that is not valid is left out, so no
// value ever adds a line of its own. Failures: KException
// Result::NotAllowed (1) "Can't open file." when the file cannot be created,
// Result::NotAllowed (1) "Can't write file." when it cannot be written whole.
//
// The parser reads the cue file as UTF-8 text (a byte-order mark in front is
// skipped), a CD-Text line as UTF-8 where its bytes are UTF-8, else as
// ISO-8859-1 (CDTextOfBytes), so the sheets this writer writes read back. Parser results (thrown as KException with the code and an empty
// message): Result::FileNotFound (159) the cue file cannot be opened,
// Result::UnexpectedEndOfLine (157) a quoted value without its closing quote,
// Result::InvalidCueCommand (160) an unknown keyword or a wrong token count or
// value, Result::InvalidCueField (158) an invalid field (track mode, index
// number or time); Result::InvalidCueCommand (160) and
// Result::InvalidCueField (158) carry the keyword or the value that is wrong
// as their text's argument (a file far too large for a cue sheet gives
// Result::InvalidCueCommand (160) without one);
// Result::SenseCommandSequenceError (325) a command before its FILE or TRACK,
// Result::InvalidUpcEan (169) an invalid catalogue number,
// Result::InvalidIsrc (170) an invalid ISRC, Result::BinFileNotFound (18) the
// data file was not found.
#pragma once

#include "devices/cd/MSF.h"
#include "formats/cd/CueTrackTypes.h"
#include "foundation/KFile.h"
#include "foundation/KString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Types of a FILE entry.
namespace CueFileType {
constexpr int32_t kBinary = 0;
constexpr int32_t kMotorola = 1;
constexpr int32_t kAiff = 2;
constexpr int32_t kWave = 3;
constexpr int32_t kMp3 = 4;
}  // namespace CueFileType

struct ParsedCueTrack {
    explicit ParsedCueTrack(int32_t trackType) : type(trackType) {}

    // Bytes per sector of the track in its file (its type's row).
    uint32_t GetSectorSize() const;
    // The flags of a Q sub-channel control nibble (ECMA-130 22.3.2.2):
    // 08h four channels, 02h digital copy permitted, 01h pre-emphasis;
    // ControlFlags gives them back as such a nibble.
    void SetControlFlags(uint8_t control);
    uint8_t ControlFlags() const;

    bool dcp = false;  // digital copy permitted
    bool fourChannel = false;
    bool preEmphasis = false;
    bool scms = false;
    int32_t type;
    int32_t length = 0;  // sectors, from the length pass
    std::map<uint32_t, MSF> indexes;
    KString isrc;
    KString performer;
    KString songwriter;
    KString title;
    MSF pregap;
    MSF postgap;
};

struct ParsedCueFile {
    int32_t type = CueFileType::kBinary;
    KString path;
    std::vector<ParsedCueTrack> tracks;
};

struct ParsedCueSheet {
    KString catalog;
    KString cdTextFile;
    KString title;
    KString songwriter;
    KString performer;
    std::vector<ParsedCueFile> files;
};

// How the parser sees the files a sheet names: whether a path names a file,
// and its length in bytes (-1 when it cannot be read).
class CueFileLookup {
public:
    virtual bool Exists(const std::string& path) = 0;
    virtual int64_t Length(const std::string& path) = 0;

protected:
    ~CueFileLookup() = default;
};

// Writes sheet as a cue file at cuePath, replacing whatever is there whole
// (KFileReplacement: never written through a link or into a pipe); remText,
// when not empty, becomes the last line. folder: the open folder the cue
// file goes into (by the last component of cuePath, wherever that folder
// was moved), -1 the folder of cuePath. 0 with the file put in place in
// *written (when given), or the system's error of the step that failed
// (the file could not be created, written, synced or renamed): the path is
// then left as it was, and the caller reports it as its own write error.
int WriteCueSheetFile(const KString& cuePath, const ParsedCueSheet& sheet, const KString& remText, int folder = -1,
                      KFileIdentity* written = nullptr);
// The text WriteCueSheetFile writes.
std::string FormatCueSheetText(const ParsedCueSheet& sheet, const KString& remText);

// Parses the cue file at cuePath; throws KException on any error.
std::unique_ptr<ParsedCueSheet> ParseCueSheetFile(const KString& cuePath);

// Parses cue text that was read from cuePath (whose folder resolves relative
// FILE names), asking files about the data files.
std::unique_ptr<ParsedCueSheet> ParseCueSheetText(const std::string& text, const std::string& cuePath,
                                                  CueFileLookup& files);

// Frames of a cue sheet time ("MM:SS:FF"), counted from the start of its
// file: no 150-frame offset, and minutes 90-99 are no lead-in times.
int32_t CueTimeFrames(const MSF& time);

// The text after the last path separator ('/' or '\'), the whole path when
// there is none.
KString GetFileNameFromPath(const KString& path);
