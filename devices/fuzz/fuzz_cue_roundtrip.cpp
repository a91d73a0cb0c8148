// Cue sheets through the writer and back: whatever sheet the parser makes of
// the input, the text written for it parses to the same tracks and indexes,
// and writing that again gives the same text (no value adds or ends a line;
// but for a CD-Text value whose ISO-8859-1 bytes happen to form UTF-8, which
// reads back as that UTF-8).
// Seeds: testdata/fuzz/fuzz_cue_roundtrip (copies of the parser's cue sheets).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/cd/CDTextTrackInfo.h"
#include "devices/cd/CueSheetFile.h"
#include "foundation/KException.h"

namespace {

// Every data file is there and 40 raw sectors long.
class AnyFile : public CueFileLookup {
public:
    bool Exists(const std::string&) override { return true; }
    int64_t Length(const std::string&) override { return 40 * 2352; }
};

bool SameTracks(const ParsedCueSheet& a, const ParsedCueSheet& b)
{
    if (a.files.size() != b.files.size())
        return false;
    for (size_t f = 0; f < a.files.size(); ++f) {
        const auto& x = a.files[f].tracks;
        const auto& y = b.files[f].tracks;
        if (x.size() != y.size())
            return false;
        for (size_t t = 0; t < x.size(); ++t) {
            if (x[t].type != y[t].type || x[t].indexes.size() != y[t].indexes.size() || x[t].isrc != y[t].isrc)
                return false;
        }
    }
    return true;
}

// Whether a CD-Text value is written as bytes that read back as other text.
bool ReadsAsOtherText(const KString& value)
{
    const std::string bytes = CDTextBytes(value);
    return CDTextBytes(CDTextOfBytes(bytes)) != bytes;
}

bool AnyTextReadsAsOther(const ParsedCueSheet& sheet)
{
    if (ReadsAsOtherText(sheet.title) || ReadsAsOtherText(sheet.performer) || ReadsAsOtherText(sheet.songwriter))
        return true;
    for (const ParsedCueFile& file : sheet.files) {
        for (const ParsedCueTrack& track : file.tracks) {
            if (ReadsAsOtherText(track.title) || ReadsAsOtherText(track.performer) ||
                ReadsAsOtherText(track.songwriter))
                return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AnyFile files;
    std::unique_ptr<ParsedCueSheet> sheet;
    try {
        sheet = ParseCueSheetText(std::string(reinterpret_cast<const char*>(data), size), "/discs/a.cue", files);
    } catch (const KException&) {
        return 0;
    }
    // A path without a name (the parser keeps what the lookup accepts) has
    // no FILE line to give back.
    for (const ParsedCueFile& file : sheet->files) {
        if (GetFileNameFromPath(file.path).IsEmpty())
            return 0;
    }
    // The input also goes into the REM text.
    const KString remText(std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 200)).c_str());
    const std::string text = FormatCueSheetText(*sheet, remText);
    std::unique_ptr<ParsedCueSheet> again;
    try {
        again = ParseCueSheetText(text, "/discs/a.cue", files);
    } catch (const KException&) {
        std::abort();  // what the writer wrote must parse
    }
    if (!SameTracks(*sheet, *again))
        std::abort();
    if (!AnyTextReadsAsOther(*sheet) && FormatCueSheetText(*again, remText) != text)
        std::abort();
    return 0;
}
