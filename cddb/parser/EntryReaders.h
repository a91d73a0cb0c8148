// The line readers of an xmcd database entry (the answer to "cddb read").
//
// ParseEntry offers each line to the chain that MakeEntryReaders builds, in
// its order; the first reader that takes the line consumes it (the offset
// reader also the offset lines after it). The last reader takes any line.
//
// xmcd joins repeated lines of one field (DTITLE, DGENRE, EXTD, TTITLEn,
// EXTTn) as they are, without a separator, since a long value is split over
// several lines anywhere, even inside a word. So those readers only gather
// the raw values; EntryDraft::Finish then trims, decodes the escapes and
// splits artist and title once per field.
//
// A malformed line (a number that does not read, a track number outside the
// tracks of the frame offsets comment, more tracks than a CD holds) throws
// FDBException with the client's error 5.
#pragma once

#include <memory>
#include <vector>

#include "cddb/records/TagRecords.h"
#include "foundation/KString.h"

namespace Readers {

using LineIterator = std::vector<KString>::const_iterator;

// The entry while its lines are read.
class EntryDraft {
public:
    DiscEntry entry;
    KString discTitle;  // the DTITLE values joined
    KString genre;
    KString extendedInfo;
    std::vector<KString> trackTitles;  // per track of entry.tracks
    std::vector<KString> trackInfos;
    std::vector<bool> trackTitled;  // a TTITLE line was read for the track

    // Adds a track at a frame offset (error 5 past 99 tracks).
    void AddTrack(std::int32_t frameOffset);
    // The gathered fields into the entry: trimmed, decoded, the titles split
    // into artist and title; a titled track without an artist of its own
    // gets the disc artist.
    void Finish();
};

class ISimpleReader {
public:
    // Takes the line at current when it is this reader's: consumes it (and
    // any lines that belong to it), fills the draft and returns true.
    virtual bool DoRead(LineIterator& current, LineIterator end, EntryDraft& draft) = 0;
    // False when no line is left, else DoRead.
    virtual bool Read(LineIterator& current, LineIterator end, EntryDraft& draft);
    virtual ~ISimpleReader() = default;
};

// A reader of the lines that begin with a prefix (case and all).
class PrefixReader : public ISimpleReader {
public:
    explicit PrefixReader(const char* prefix) : prefix_(prefix) {}
    bool DoRead(LineIterator& current, LineIterator end, EntryDraft& draft) override;

protected:
    // The rest of the line after the prefix.
    virtual void ReadValue(const KString& value, EntryDraft& draft) = 0;

private:
    const char* prefix_;  // a literal
};

// "210 ": the category of the answer's status line.
class CategoryReader : public PrefixReader {
public:
    CategoryReader() : PrefixReader("210 ") {}

protected:
    void ReadValue(const KString& value, EntryDraft& draft) override;
};

// "# Track frame offsets:" and the offset lines after it: one track each.
class OffsetReader : public ISimpleReader {
public:
    bool DoRead(LineIterator& current, LineIterator end, EntryDraft& draft) override;
};

class DiscLengthReader : public PrefixReader {
public:
    DiscLengthReader() : PrefixReader("# Disc length:") {}

protected:
    void ReadValue(const KString& value, EntryDraft& draft) override;
};

class RevisionReader : public PrefixReader {
public:
    RevisionReader() : PrefixReader("# Revision:") {}

protected:
    void ReadValue(const KString& value, EntryDraft& draft) override;
};

class SubmittedViaReader : public PrefixReader {
public:
    SubmittedViaReader() : PrefixReader("# Submitted via:") {}

protected:
    void ReadValue(const KString& value, EntryDraft& draft) override;
};

// Skips the lines that begin with its prefix.
class StringSkipper : public PrefixReader {
public:
    explicit StringSkipper(const char* prefix) : PrefixReader(prefix) {}

protected:
    void ReadValue(const KString&, EntryDraft&) override {}
};

class DiscIdReader : public PrefixReader {
public:
    DiscIdReader() : PrefixReader("DISCID=") {}

protected:
    void ReadValue(const KString& value, EntryDraft& draft) override;
};

class DiscTitleReader : public PrefixReader {
public:
    DiscTitleReader() : PrefixReader("DTITLE=") {}

protected:
    void ReadValue(const KString& value, EntryDraft& draft) override;
};

class DiscYearReader : public PrefixReader {
public:
    DiscYearReader() : PrefixReader("DYEAR=") {}

protected:
    void ReadValue(const KString& value, EntryDraft& draft) override;
};

class DiscGenreReader : public PrefixReader {
public:
    DiscGenreReader() : PrefixReader("DGENRE=") {}

protected:
    void ReadValue(const KString& value, EntryDraft& draft) override;
};

class DiscExtendedInfoReader : public PrefixReader {
public:
    DiscExtendedInfoReader() : PrefixReader("EXTD=") {}

protected:
    void ReadValue(const KString& value, EntryDraft& draft) override;
};

// "TTITLEn=" and "EXTTn=": n a track of the frame offsets comment.
class TrackFieldReader : public PrefixReader {
public:
    using PrefixReader::PrefixReader;

protected:
    void ReadValue(const KString& value, EntryDraft& draft) override;
    virtual void ReadTrackValue(int track, const KString& value, EntryDraft& draft) = 0;
};

class TrackTitleReader : public TrackFieldReader {
public:
    TrackTitleReader() : TrackFieldReader("TTITLE") {}

protected:
    void ReadTrackValue(int track, const KString& value, EntryDraft& draft) override;
};

class TrackExtendedInfoReader : public TrackFieldReader {
public:
    TrackExtendedInfoReader() : TrackFieldReader("EXTT") {}

protected:
    void ReadTrackValue(int track, const KString& value, EntryDraft& draft) override;
};

class EmptyLineSkipper : public ISimpleReader {
public:
    bool DoRead(LineIterator& current, LineIterator end, EntryDraft& draft) override;
};

class UnknownLineSkipper : public ISimpleReader {
public:
    bool DoRead(LineIterator& current, LineIterator end, EntryDraft& draft) override;
};

}  // namespace Readers

// The reader chain in its order, owned by the caller.
std::vector<std::unique_ptr<Readers::ISimpleReader>> MakeEntryReaders();
