// BDRJournal: the record a BD-R session keeps beside its image from before
// it writes until its side file is in place and its copies are made, so
// that the job that takes the image after it was stopped (killed, a power
// loss) reads from it, not from the image, what that session may have
// written and whether its side file was put in place (BDRStoppedJobs).
//
// It names two states of the image: the one the session began on, by its Seal
// (BDRDiscState: the Identity of what its side file records and what the
// image held of it), and, from just before the session puts its side file in
// place, the one it commits, by its Identity. Beside the side file of the
// state it began on, the session's bound (BDRWriteBound) tells what it may
// have written, while it did not put its side file in place: until it names
// the state it commits, or while the temporary side file it renames into
// place is still there (holding no whole side file of another state: one that
// does is another session's). Beside the one it commits, it wrote nothing
// that side file does not record. Beside any other state (an older side file
// put back, a later session's, or the state it began on put back after it put
// its own in place) it bounds nothing.
//
// The journal file is named by the image's name (NameOf: ".qln-", 16
// hexadecimal digits of a digest of the name's bytes and its slot,
// ".bdi.tmp"; the first slot's digest is the name's alone), so that it is
// found without listing the folder; where the folder may be listed it is
// found whatever the image is named now (a pair renamed together, a name in
// another case on a file system that folds case), and it is its image's by
// its record alone. It holds the record at its start (Bytes: "QLNJ", the
// Seal begun on, the Identity committed or 0, the length and bytes of the
// image's name as the file system names it, a digest, FNV-1a 64 bits, of
// what precedes it, all little-endian), and the bound at
// BDRWriteBound::kOffset, where the temporary side files of formats 4 and 5
// kept theirs under the same name, so that a program that writes those
// reads the journal's bound as its own. It has its name only once its
// record and bound are whole: they are written and synced under its draft's
// name (DraftNameOf: the journal's name and ".new"), which no image's
// journal takes, and the draft is put at the journal's name without
// replacing. The side file being written goes into a file of its own
// (SideNameOf: the same name, ".bdi.new"), renamed over the side file.
// While its session runs, it holds both locked (FileLock). This is format 8 of
// the files a session leaves beside its image (formats 6 and 7, named from
// the name's UTF-8 form, are read alike; docs/bd-r-formats.md numbers them):
// the record carries no number of its own, "QLNJ" and its layout tell it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DrvLib {

class BDRJournal {
public:
    // The record's room at the start of the journal file.
    static constexpr std::size_t kRoom = 4096;

    // What the record tells beside the side file in place.
    enum class Tells {
        Began,      // it records the state the session began on: the bound counts
        Committed,  // it records the state the session committed: nothing to free
        Nothing,    // another state: the record bounds nothing
    };

    uint64_t began = 0;    // the Seal of the state the session began on
    uint64_t commits = 0;  // the Identity of the state it puts in place; 0 before
    std::string image;     // the image's name in its folder when the session began (its bytes)

    // The record.
    std::vector<uint8_t> Bytes() const;
    // Takes the record at the start of bytes: false when none is whole there
    // (a journal stopped before its record was written, or a temporary side
    // file of formats 1 to 5).
    bool Parse(const uint8_t* bytes, std::size_t size);
    // What it tells beside the side file of the state of that Seal and
    // Identity, the temporary side file beside it there or not (writing).
    Tells Of(uint64_t seal, uint64_t identity, bool writing) const;

    // The journal names an image's name has: one in each slot. A session
    // keeps its journal under the first one that no file another image's
    // session left holds (BDRStoppedJobs), which is slot 0 but where a pair
    // was renamed from the name and another image took it since.
    static constexpr int kSlots = 4;

    // The journal's name for an image's name (its bytes; the formats
    // before gave it from the name's UTF-8 form), in a slot.
    static std::string NameOf(std::string_view imageName, int slot = 0);
    // The folder part of an image's path, with its last slash ("" for a
    // bare name): where its journal lies.
    static std::string FolderOf(const std::string& imagePath);
    // The files that bear a journal's name: the journal, the temporary
    // side file beside it, the draft it is written under before it has its
    // name.
    enum class Kind { Journal, Side, Draft };
    // Whether a name is that of a file of that kind.
    static bool IsName(std::string_view name, Kind kind = Kind::Journal);
    // Whether digits are all lower-case hexadecimal digits, as the names of
    // the files beside an image write their numbers.
    static bool IsLowerHex(std::string_view digits);
    // The name of the file of that kind beside the journal of that name,
    // and the journal's name of a file of that kind.
    static std::string SideNameOf(std::string_view journalName) { return NameBeside(journalName, Kind::Side); }
    static std::string DraftNameOf(std::string_view journalName) { return NameBeside(journalName, Kind::Draft); }
    static std::string NameBeside(std::string_view journalName, Kind kind);
    static std::string JournalNameOf(std::string_view name, Kind kind);
};

}  // namespace DrvLib
