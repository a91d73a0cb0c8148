/*
 * Recognises the lines of an entry one kind at a time and collects what they hold in a shared
 * draft. Prefix readers get the text after their prefix; single values such as the year go
 * straight into the entry, while fields that may span lines pile up raw until Finish decodes them.
 * The frame offsets have to come before the track title and track info lines, since they create
 * the tracks those lines refer to. The order of the chain decides which reader sees a line first.
 */
#include "cddb/parser/EntryReaders.h"

#include <cstring>

#include "cddb/client/FreeDBError.h"
#include "cddb/parser/TextOperations.h"

namespace Readers {

namespace {

[[noreturn]] void Malformed() { throw FDBException(FreeDBErrorCode::IllegalAnswer); }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// value without the blanks and TABs at its start.
KString SkipBlanks(const KString& value)
{
    int i = 0;
    while (i < value.GetLength() && IsBlank(value.UnitAt(i)))
        ++i;
    return value.Mid(i);
}

// value up to its first blank or TAB.
KString FirstWord(const KString& value)
{
    int i = 0;
    while (i < value.GetLength() && !IsBlank(value.UnitAt(i)))
        ++i;
    return value.Left(i);
}

// The number of a comment line such as "# Disc length: 2520 seconds".
std::int32_t CommentNumber(const KString& value)
{
    // For " 2520 seconds" the word is "2520". A word such as "12abc" still reads as 12, since
    // ReadDecimal ignores what follows the digits.
    const KString word = FirstWord(SkipBlanks(value));
    std::int32_t number = 0;
    if (word.IsEmpty() || !ReadDecimal(word, &number))
        Malformed();
    return number;
}

// An xmcd value as the entry shows it: trimmed, then decoded.
KString Decoded(const KString& raw)
{
    // Trimming comes first, so a TAB or line feed written as an escape at either end of the value
    // survives.
    KString text = TrimBlanks(raw);
    DecodeEscapes(text);
    return text;
}

}  // namespace

void EntryDraft::AddTrack(std::int32_t frameOffset)
{
    // Checked before adding, so the 99th track is accepted and the 100th throws.
    if (entry.tracks.size() >= static_cast<std::size_t>(DiscEntry::kMaxTracks))
        Malformed();
    TrackEntry track;
    track.frameOffset = frameOffset;
    entry.tracks.push_back(track);
    // These three lists grow together with entry.tracks, so one track index is valid in all of
    // them.
    trackTitles.emplace_back("");
    trackInfos.emplace_back("");
    trackTitled.push_back(false);
}

void EntryDraft::Finish()
{
    // Has to run before the loop, because entry.artist is the fallback for the titled tracks
    // there.
    SplitArtistTitle(Decoded(discTitle), &entry.title, &entry.artist);
    entry.genre = Decoded(genre);
    entry.extendedInfo = Decoded(extendedInfo);
    for (std::size_t i = 0; i < entry.tracks.size(); ++i) {
        TrackEntry& track = entry.tracks[i];
        track.extendedInfo = Decoded(trackInfos[i]);
        if (!trackTitled[i])
            continue;
        SplitArtistTitle(Decoded(trackTitles[i]), &track.title, &track.artist);
        if (track.artist.IsEmpty())
            track.artist = entry.artist;
    }
}

bool ISimpleReader::Read(LineIterator& current, LineIterator end, EntryDraft& draft)
{
    return current != end && DoRead(current, end, draft);
}

bool PrefixReader::DoRead(LineIterator& current, LineIterator, EntryDraft& draft)
{
    if (!StartsWith(*current, prefix_))
        return false;
    ReadValue(current->Mid(static_cast<int>(std::strlen(prefix_))), draft);
    ++current;
    return true;
}

void CategoryReader::ReadValue(const KString& value, EntryDraft& draft)
{
    // In a status line such as "210 rock 0c07ce02" the value starts at "rock", which is its first
    // word.
    draft.entry.category = Decoded(FirstWord(value));
}

bool OffsetReader::DoRead(LineIterator& current, LineIterator end, EntryDraft& draft)
{
    if (!StartsWith(*current, "# Track frame offsets:"))
        return false;
    // A line of at most one character, such as a bare "#", ends the list. Otherwise the first
    // character is taken for the "#" and dropped, so "#", a TAB and "150" add a track at 150.
    for (++current; current != end && current->GetLength() > 1; ++current) {
        std::int32_t offset = 0;
        // A line that does not read as a number ends the list without an error; current stays on
        // it, so the chain gets to see it next.
        if (!ReadDecimal(TrimBlanks(current->Mid(1)), &offset))
            break;
        draft.AddTrack(offset);
    }
    return true;
}

void DiscLengthReader::ReadValue(const KString& value, EntryDraft& draft)
{
    draft.entry.discLength = CommentNumber(value);
}

void RevisionReader::ReadValue(const KString& value, EntryDraft& draft) { draft.entry.revision = CommentNumber(value); }

void SubmittedViaReader::ReadValue(const KString& value, EntryDraft& draft)
{
    // Repeated lines are joined by a blank, so each is decoded on its own here and Finish leaves
    // the field alone.
    KString text = SkipBlanks(value);
    DecodeEscapes(text);
    AppendWithBlank(draft.entry.submittedVia, text);
}

void DiscIdReader::ReadValue(const KString& value, EntryDraft& draft)
{
    const KString id = TrimBlanks(value);
    // Keeps the first id of a list: "0c07ce02,0d07ce02" gives "0c07ce02". Fewer than 8 characters
    // give an empty id.
    draft.entry.discId = id.GetLength() < 8 ? KString("") : id.Left(8);
}

// The value is added untrimmed, as a blank at the split belongs to the title: "DTITLE=The " and
// "DTITLE=Band / Live" end up as artist "The Band" and title "Live".
void DiscTitleReader::ReadValue(const KString& value, EntryDraft& draft) { draft.discTitle += value; }

void DiscYearReader::ReadValue(const KString& value, EntryDraft& draft)
{
    const KString text = TrimBlanks(value);
    // An empty year is no error; the field keeps its value, 0 unless an earlier line set it.
    if (text.IsEmpty())
        return;
    std::int32_t year = 0;
    if (!ReadDecimal(text, &year))
        Malformed();
    draft.entry.year = static_cast<std::int16_t>(year);
}

void DiscGenreReader::ReadValue(const KString& value, EntryDraft& draft) { draft.genre += value; }

void DiscExtendedInfoReader::ReadValue(const KString& value, EntryDraft& draft) { draft.extendedInfo += value; }

void TrackFieldReader::ReadValue(const KString& value, EntryDraft& draft)
{
    // "n=": n is one or more decimal digits (xmcd), a track read from the
    // frame offsets comment.
    const int equals = value.Find(u'=');
    // Covers a missing "=" and one with no digits before it, as in "TTITLE=x".
    if (equals <= 0)
        Malformed();
    int track = 0;
    for (int i = 0; i < equals; ++i) {
        const char16_t c = value.UnitAt(i);
        if (c < u'0' || c > u'9')
            Malformed();
        track = track * 10 + (c - u'0');
        // Testing after each digit keeps track below the track count, so a long run of digits
        // cannot overflow it. With 12 tracks "11" passes and "12" throws at its second digit; with
        // no tracks any number throws.
        if (track >= static_cast<int>(draft.entry.tracks.size()))
            Malformed();
    }
    ReadTrackValue(track, value.Mid(equals + 1), draft);
}

void TrackTitleReader::ReadTrackValue(int track, const KString& value, EntryDraft& draft)
{
    draft.trackTitles[static_cast<std::size_t>(track)] += value;
    // Set even for an empty value, so a track with a bare "TTITLE3=" still gets the disc artist in
    // Finish.
    draft.trackTitled[static_cast<std::size_t>(track)] = true;
}

void TrackExtendedInfoReader::ReadTrackValue(int track, const KString& value, EntryDraft& draft)
{
    draft.trackInfos[static_cast<std::size_t>(track)] += value;
}

bool EmptyLineSkipper::DoRead(LineIterator& current, LineIterator, EntryDraft&)
{
    if (!current->IsEmpty())
        return false;
    ++current;
    return true;
}

bool UnknownLineSkipper::DoRead(LineIterator& current, LineIterator, EntryDraft&)
{
    // Takes whatever is left. Without it an unrecognised line would not move current, and
    // ParseEntry would loop on it forever.
    ++current;
    return true;
}

}  // namespace Readers

std::vector<std::unique_ptr<Readers::ISimpleReader>> MakeEntryReaders()
{
    using namespace Readers;
    std::vector<std::unique_ptr<ISimpleReader>> chain;
    chain.push_back(std::make_unique<CategoryReader>());
    chain.push_back(std::make_unique<OffsetReader>());
    chain.push_back(std::make_unique<DiscLengthReader>());
    chain.push_back(std::make_unique<RevisionReader>());
    chain.push_back(std::make_unique<SubmittedViaReader>());
    // Has to follow the readers of the known comments: "# Disc length:" also starts with "#" and
    // would be swallowed here.
    chain.push_back(std::make_unique<StringSkipper>("#"));
    chain.push_back(std::make_unique<DiscIdReader>());
    chain.push_back(std::make_unique<DiscTitleReader>());
    chain.push_back(std::make_unique<DiscYearReader>());
    chain.push_back(std::make_unique<DiscGenreReader>());
    chain.push_back(std::make_unique<DiscExtendedInfoReader>());
    chain.push_back(std::make_unique<TrackTitleReader>());
    chain.push_back(std::make_unique<TrackExtendedInfoReader>());
    chain.push_back(std::make_unique<EmptyLineSkipper>());
    chain.push_back(std::make_unique<UnknownLineSkipper>());
    return chain;
}
