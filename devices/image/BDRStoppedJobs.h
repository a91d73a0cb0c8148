// BDRStoppedJobs: what jobs stopped before their end (killed, a power loss)
// left beside a BD-R image, and what they may have written into it that the
// side file in place does not record, which the next job that takes the
// image frees (BDRImageDevice) and which until then tells what is there
// from a later state (BDRDiscState::WrittenPast).
//
// Every file a stopped job leaves beside an image is read into one record
// (Leftover), whatever library left it: this library's journal (BDRJournal)
// with the bound it keeps (BDRWriteBound); the temporary side file the
// libraries before this one kept under the journal's name, whose bound
// names the state it was kept for as the journal's does, or, without a
// whole bound, which state it was kept for is not told; the oldest
// libraries' temporary side files (".qln-", the image's inode number in 16
// hexadecimal digits, "-", 16 hexadecimal digits, ".tmp", found where the
// folder may be listed and the inode number is the same), which tell no
// state either; and the temporary side file (".bdi.new") a session writes
// its side file into, which follows the journal of its name. Each gets one
// verdict from one rule (VerdictOf) on three things:
// - whether it is named for this image: by one of the journal names of the
//   image's name (NameOf, in any of its kSlots slots, each looked for where
//   the folder cannot be listed), its inode number for the oldest ones;
//   else for another name, found where the folder may be listed;
// - whose the state it names is (Owner): this image's, when it tells
//   something beside the side file in place (BDRJournal::Of); another
//   image's in the folder (an image there beside the side file of its own,
//   which it tells something beside, or, naming none's, the image of the
//   name it is named for, there, which may get the side file of that state
//   back); none's. One that names no state is this image's when named for
//   it. Where the folder cannot be listed, no other image is seen: one
//   that names another state than this image's is untold's (it may be the
//   journal of a pair renamed from this image's name);
// - what it tells beside the side file in place.
// The verdicts, by owner:
// - this image's: beside the side file of the state its session began on,
//   it bounds what that session wrote (every cluster where its bound is
//   torn); beside the one its session committed, nothing. Then it goes,
//   whatever name it has (a pair renamed in its folder keeps its journal,
//   also when another image has its old name since);
// - another image's: it stays, for that image's next job, bounding nothing
//   here (and this image's session keeps its journal in another slot);
// - none's: it goes. Named for this image, where its session did not put
//   its side file in place (it names no state committed, or its temporary
//   side file is still there) and the side file in place was recorded
//   since by a library that did not read it (as the library two before
//   this one: it freed nothing of what that session wrote), it bounds what
//   that session wrote: where the later state records nothing, the stopped
//   session wrote there. That later state records a session, continues the
//   state the stopped one began on (it records the first cluster that one
//   wrote in some track or the spare area) and the image does not hold its
//   mark. Else it bounds nothing;
// - untold's: as none's, but where it bounds nothing it stays (and this
//   image's session keeps its journal in another slot), until a job that
//   may list the folder tells whose it is.
// A temporary side file with its journal goes with it; one with neither its
// journal nor an image of the name it was made for beside it goes. The
// temporary side files go before their journals: a journal that names the
// state its session commits bounds what that session wrote only while its
// temporary side file is there.
//
// Whatever left it, a bound counts only while the image holds the copies of
// the replaced clusters the state in place records (BDRDiscState::
// HoldsItsCopies: the stopped job made them when it took the image, and only
// a later session's copies change them).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "devices/image/BDRDiscState.h"
#include "devices/image/BDRWriteBound.h"
#include "foundation/KFile.h"
#include "foundation/KString.h"

namespace DrvLib {

struct BDRStoppedJobs {
    // Whose the state a file a stopped job left names is.
    enum class Owner {
        This,     // this image's (or named for it and naming no state)
        Another,  // another image's in the folder
        None,     // no image's there
        Untold,   // not this image's, in a folder that cannot be listed
    };
    // What becomes of the file.
    enum class Verdict {
        Bounds,  // it bounds what its session wrote, and goes
        Goes,    // it bounds nothing, and goes
        Stays,   // it bounds nothing here, and stays
    };
    // The one rule (see above): of a file named for this image or not,
    // naming a state of that owner, telling that the side file in place
    // records the state its session began on or not, beside a state
    // recorded since by a library that did not read it (recordedWithoutIt)
    // or not.
    static Verdict VerdictOf(bool namedForThis, Owner owner, bool tellsBegan, bool recordedWithoutIt);

    // The files that go, each with its identity, to be removed once what
    // they bound is freed.
    std::vector<std::pair<KString, KFileIdentity>> files;
    // What their sessions may have written beyond the state in place.
    BDRWriteBound bound;
    // The name under which the image's next session keeps its journal: the
    // first of the image's journal names that no file that stays holds
    // (with its temporary side file's); empty when each is held.
    std::string journalName;

    // Those beside the image at imagePath (in the open folder, when one is
    // given; image: the image open, -1 when it is not), for the state its
    // side file records.
    static BDRStoppedJobs Find(const KString& imagePath, int folder, int image, const BDRDiscState& state);
};

}  // namespace DrvLib
