// BDRStoppedJobs: what jobs stopped before their end (killed, a power loss)
// left beside a BD-R image, what they may have written into it that the
// side file in place does not record, which the next job that takes the
// image frees (BDRImageDevice), and which until then tells what is there
// from a later state (BDRDiscState::WrittenPast).
//
// It works as a journaling file system's recovery does, in four steps:
// - find: the files a stopped session may have left in the image's folder,
//   by listing it, or, where it cannot be listed, by the names the image's
//   sessions give them (BDRNames::JournalNamesOf);
// - read: each into one record (Leftover), whatever format it was written
//   in: the image it is kept for, the states its session began on and
//   commits, whether it put its side file in place, whether it still runs;
// - decide: each by one rule (Decide), from where it stands (Standing): only
//   the files of the image's own names are the image's to remove, every
//   other one is only read for what it bounds here. The rule's cases are
//   written out once, beside Decide in BDRStoppedJobs.cpp, with the formats
//   each file is read in;
// - act: the image's job (BDRImageDevice) frees what those that count bound
//   (bound), then removes those that go (files); those that stay hold their
//   names, and the image's next session keeps its journal under the first
//   of its journal names that none holds (journalName).
#pragma once

#include <cstdint>
#include <optional>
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
    // A file in the image's folder, by its name there and the file it is.
    struct File {
        std::string name;
        KFileIdentity identity;
    };

    // One file a stopped job left beside an image, as read: facts only,
    // which Decide decides from.
    struct Leftover {
        File file;
        // The temporary side file its session writes its side file into,
        // read with it: it goes and stays with it.
        std::vector<File> companions;
        // It bears one of the image's own names: its journal names and
        // their temporary side files' and drafts' (made from its name's
        // bytes, and the earlier form's), or the oldest temporary side
        // file's made from its inode number. The image's job decides only
        // those; every other file of the folder it only reads.
        bool ours = false;
        // The image it is kept for, by its name in the folder: the one its
        // record names; for a file of a format without a record, the one
        // its name is made from, where a file of the folder has that name
        // (or this image); none where neither tells.
        std::optional<std::string> keptFor;
        // The states its session began on (by its Seal, BDRDiscState) and
        // commits (by its Identity), where it names them.
        std::optional<uint64_t> began;
        std::optional<uint64_t> commits;
        // Its session put the side file of the state it commits in place
        // beside its image: it names that state, its temporary side file is
        // gone (or holds the whole side file of another state, one put back
        // from another session), and that side file does not lie beside no
        // image (at the side file name of the image it is kept for, which
        // is not there: the image left its path as the side file went in
        // place).
        bool putBesideItsImage = false;
        // Its session still runs (its files are locked).
        bool running = false;
        // What its session may have written from the state it began on.
        BDRWriteBound bound;

        // What it tells beside the side file of the state of that Seal and
        // Identity (BDRJournal::Of); Nothing where it names no state.
        BDRJournal::Tells TellsBeside(uint64_t seal, uint64_t identity) const;
    };

    // Where a leftover stands: what Decide decides from.
    struct Standing {
        bool running = false;
        // It is this image's to decide: one of its own names, kept for no
        // other file of the folder.
        bool ours = false;
        // What it tells beside this image's side file (a leftover of this
        // image's that names no state: Began, its bound being for whatever
        // state is in place).
        BDRJournal::Tells here = BDRJournal::Tells::Nothing;
        // Whether another image of the folder, beside a side file of its
        // own, holds the state it names: Untold where the folder cannot be
        // listed.
        enum class Elsewhere { No, Yes, Untold } elsewhere = Elsewhere::No;
        // This image's, its session did not put its side file in place, and
        // the side file in place records a session continuing the state it
        // began on, without the mark: recorded since without reading it.
        bool recordedOver = false;
    };

    // The cases of the rule, each named for what it is (BDRStoppedJobs.cpp).
    enum class Case {
        Running,
        Anothers,
        BeganHere,
        CommittedHere,
        HeldElsewhere,
        RecordedOver,
        Untold,
        Nobodys,
    };
    enum class Fate { Goes, Stays };
    struct Verdict {
        Case which;
        bool bounds;  // its bound counts here: what its session wrote is freed
        Fate fate;
    };
    // The one rule.
    static Verdict Decide(const Standing& standing);

    // The files that go (each leftover's companions before it), to be
    // removed once what they bound is freed.
    std::vector<File> files;
    // What their sessions may have written beyond the state in place.
    BDRWriteBound bound;
    // The name under which the image's next session keeps its journal: the
    // first of the image's journal names that no file that stays holds
    // (with its temporary side file's and its draft's); empty when each is
    // held.
    std::string journalName;
    // The files that stay under the image's journal names (or those of
    // their temporary side files and drafts), slot by slot, each with the
    // image it stays for ("" where none is told).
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
