// BDRStoppedJobs: what jobs stopped before their end (killed, a power loss)
// left beside a BD-R image, what they may have written into it that the
// side file in place does not record, which the next job that takes the
// image frees (BDRImageDevice), and which until then tells what is there
// from a later state (BDRDiscState::WrittenPast).
//
// It works as a journaling file system's recovery does, in four steps:
// - find: the files a stopped session may have left in the image's folder,
//   by listing it, or, where it cannot be listed, by the image's journal
//   names (BDRJournal::NameOf, each of its kSlots slots);
// - read: each into one record (Leftover), whatever format it was written
//   in (Format): the image it is named for, the state its session began on
//   and the one it commits, its temporary side file, its bound;
// - decide: each by one rule (Decide), from where it stands (Standing):
//   what it tells beside this image's side file, beside the side file of
//   the image it is named for, and beside those of the folder's other
//   images;
// - act: the image's job frees what those that count bound (bound), then
//   removes those that go (files); those that stay hold their names, and
//   the image's next session keeps its journal under the first of its
//   journal names that none holds (journalName).
//
// The formats a file is read in (numbered as docs/bd-r-formats.md numbers
// them): 2 and 3, the oldest temporary side file (".qln-", the image's inode
// number in 16 hexadecimal digits, "-", 16 hexadecimal digits, ".tmp",
// found where the folder may be listed and the inode number is the same),
// its bound ("QLNW", no state) or none; 4 and 5, the temporary side file
// kept under the journal's name, its bound at the journal's place without
// a state ("QLNW") or naming the state it was kept for ("QLNS"), or none
// whole; 6 and 7, the journal (BDRJournal: its record, its bound) with the
// temporary side file its session writes its side file into (".bdi.new"),
// which follows it. A journal stopped before its record was written reads
// as format 5. What is named for this image and has no bound whole: a room
// of zeros bounds nothing (its job was stopped before it wrote), a side
// file whole in its place cut off as its session put it in place bounds
// what that side file records beyond the one in place (where the image
// holds that and no later session copied its replacements, BDRDiscState::
// CopiesReplacementsBeyond), anything else every cluster; what is named
// for another image and has none bounds nothing.
//
// A file is named for an image by its name: one of the image's journal
// names (for formats 2 and 3 its inode number); a journal by its record too: the
// image's name the record holds, one of whose journal names is the file's.
// The rule (Decide), the first case that holds:
// - BesideAJournalNotRead: a temporary side file alone (not read with its
//   journal) whose journal is there (one that is no regular file, say): it
//   stays;
// - WithoutItsJournal: a temporary side file alone whose journal is not
//   there, named for this image or for a name no file in the folder has (a
//   stopped job's whose image was renamed since): it goes;
// - NamesNoState: named for this image, naming no state: its bound counts
//   here; it goes;
// - NamedImagesState: named for another image of the folder, which holds
//   the state it names (it tells something beside that image's side file):
//   it is that image's, and stays for that image's next job; where this
//   image holds that state too (a copy of the pair, made before the kill
//   or after it), its bound counts here, so that this image frees its own
//   copy of what the stopped session wrote;
// - BeganOnThisState: it tells that the side file in place records the
//   state its session began on: its bound counts; it goes, whatever it is
//   named where the image it is named for is not there to hold that state
//   (a pair renamed in its folder keeps its journal);
// - CommittedThisState: the side file in place records the state its
//   session committed: nothing to free; it goes;
// - AnotherImagesState: another image in the folder, beside a side file of
//   its own, holds the state it names: it stays, for that image's next job,
//   bounding nothing here;
// - NamedForAnImageHere: its name (a temporary side file's, its journal's)
//   is one of the journal names of another file in the folder (an image
//   that may get the side file of that state back, or the journal): it
//   stays;
// - RecordedWithoutIt: named for this image, its session did not put its side
//   file in place (it names no state committed, or its temporary side file is
//   still there: Leftover::notInPlace), and the side file in place records a
//   session that continues the state that session began on (it records the
//   first cluster that one wrote in some track or the spare area) without the
//   mark: a build that reads no journal recorded it since and freed nothing of
//   what the stopped session wrote. Its bound counts; it goes;
// - Untold: the folder cannot be listed, so no other image is seen (it may
//   be the journal of a pair renamed from this image's name): it stays,
//   until a job that may list the folder decides it;
// - NoImagesState: it goes, bounding nothing.
// A temporary side file read with its journal goes and stays with it, and
// goes before it: a journal that names the state its session commits
// bounds what that session wrote only while its temporary side file is
// there. A file under one of the image's journal names (or their temporary
// side files') that is no regular file stays, never removed.
//
// Whatever left them, the bounds count only while the image holds the
// copies of the replaced clusters the state in place records (BDRDiscState::
// HoldsItsCopies: the stopped job made them when it took the image, and only
// a later session's copies change them).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devices/image/BDRDiscState.h"
#include "devices/image/BDRJournal.h"
#include "devices/image/BDRWriteBound.h"
#include "foundation/KFile.h"
#include "foundation/KString.h"

namespace DrvLib {

struct BDRStoppedJobs {
    // The format a file a stopped job left is read in (see above).
    enum class Format {
        InodeNamed,  // 2 and 3: the oldest temporary side file
        Temporary,   // 4 and 5: a temporary side file under the journal's name
        Journal,     // 6 and 7: the journal, its record whole
        Writing,     // 6 and 7: the temporary side file a session writes its side file into, alone
    };

    // One file a stopped job left beside the image, as read.
    struct Leftover {
        std::string name;        // in the image's folder
        KFileIdentity identity;  // the file read: removed only while its name is still it
        Format format = Format::Journal;
        // The name of the image it is named for: a journal's, the one its
        // record holds where its own name is one of that name's journal
        // names ("" where they disagree); the other formats', the image's
        // where they are named for it (by one of its journal names, or its
        // inode number), else "".
        std::string namedFor;
        bool namedForThis = false;
        // The state its session began on, by its Seal (BDRDiscState), when
        // it names one: a journal's record, or the state the bound of
        // format 5 was kept for.
        bool namesState = false;
        uint64_t began = 0;
        // The state its session commits, by its Identity: 0 until it names
        // one, and in the formats before the journal.
        uint64_t commits = 0;
        // Its temporary side file beside it: its name ("" for none), and
        // the file read.
        std::string writing;
        KFileIdentity writingIdentity;
        // Its session did not put its side file in place: its temporary
        // side file is there, and holds no whole side file of another state
        // than the one it commits (one that does is another session's, put
        // back beside it).
        bool notInPlace = false;
        // Of a temporary side file alone (Format::Writing): whether the
        // journal of its name is there all the same (one not read with it).
        bool journalThere = false;
        // What its session may have written from the state it began on.
        BDRWriteBound bound;

        // What it tells beside the side file of the state of that Seal and
        // Identity (BDRJournal::Of); Nothing where it names no state.
        BDRJournal::Tells TellsBeside(uint64_t seal, uint64_t identity) const;
    };

    // Where a leftover stands in the folder: what Decide decides from.
    struct Standing {
        // A temporary side file alone (Format::Writing), and whether the
        // journal of its name is there.
        bool writingAlone = false;
        bool journalThere = false;
        BDRJournal::Tells here = BDRJournal::Tells::Nothing;  // beside this image's side file
        bool namesState = false;                              // it names the state its session began on
        bool namedForThis = false;
        // What it tells beside the side file of the image it is named for,
        // where that is another image of the folder beside a side file of
        // its own: Nothing where it is not.
        BDRJournal::Tells named = BDRJournal::Tells::Nothing;
        // Whether another image of the folder holds the state it names (an
        // image beside a side file of its own that it tells something
        // beside): Untold where the folder cannot be listed.
        enum class Elsewhere { No, AnotherImage, Untold } elsewhere = Elsewhere::No;
        // Named for another name that a file in the folder has.
        bool namedForAnImageHere = false;
        // Recorded since without it (see RecordedWithoutIt above).
        bool recordedWithoutIt = false;
        // The image it stays for where it stays for one: the image it is
        // named for, or the other image that holds its state ("" where none
        // is told). Not a part of the rule.
        std::string stayingFor;
    };

    // The cases of the rule, each named for what it is (see above).
    enum class Case {
        BesideAJournalNotRead,
        WithoutItsJournal,
        NamesNoState,
        NamedImagesState,
        BeganOnThisState,
        CommittedThisState,
        AnotherImagesState,
        NamedForAnImageHere,
        RecordedWithoutIt,
        Untold,
        NoImagesState,
    };
    enum class Fate { Goes, Stays };
    struct Verdict {
        Case which;
        bool bounds;  // its bound counts here: what its session wrote is freed
        Fate fate;
    };
    // The one rule.
    static Verdict Decide(const Standing& standing);

    // The files that go, each with its identity, to be removed once what
    // they bound is freed.
    std::vector<std::pair<KString, KFileIdentity>> files;
    // What their sessions may have written beyond the state in place.
    BDRWriteBound bound;
    // The name under which the image's next session keeps its journal: the
    // first of the image's journal names that no file that stays holds
    // (with its temporary side file's); empty when each is held.
    std::string journalName;
    // The files that stay under the image's journal names (or those of
    // their temporary side files), slot by slot, each with the image it
    // stays for ("" where none is told).
    struct Holder {
        std::string file;
        std::string image;
    };
    std::vector<Holder> holders;

    // Those beside the image at imagePath (in the open folder, when one is
    // given; image: the image open, -1 when it is not), for the state its
    // side file records.
    static BDRStoppedJobs Find(const KString& imagePath, int folder, int image, const BDRDiscState& state);
};

}  // namespace DrvLib
