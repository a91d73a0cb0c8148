// BDRStoppedJobs: what jobs stopped before their end (killed, a power loss)
// left beside a BD-R image, and what they may have written into it that the
// side file in place does not record, which the next job that takes the
// image frees (BDRImageDevice) and which until then tells what is there
// from a later state (BDRDiscState::WrittenPast).
//
// This library's sessions leave their journal (BDRJournal), found by the
// image's name, and where the folder may be listed by what it holds: beside
// the side file of the state it began on, it bounds what its session wrote
// by the bound it holds (every cluster where that is torn); beside the one
// it committed, or any other state, nothing. A journal found under another
// image's name is the image's own where no other image of that name is in
// the folder (the pair was renamed since, or the name is another case of
// it): it goes with the image's own journal; one of another image there is
// read, but left to that image. A temporary side file of this library's with
// neither its journal nor an image of the name it was made for beside it
// goes too. The temporary side files go before their journals.
//
// The libraries before this one left temporary side files instead. One
// found by the image's name (where this library keeps its journal) holds
// their bound at the same place: a whole one is taken for the state it was
// kept for as above; without one, one whose room holds only zeros bounds
// nothing (its job was stopped before it wrote), one that holds a side file
// whole, its bound cut off as its session put it in place, bounds what that
// side file records beyond the one in place where the image holds that and
// no later session copied its replacements (BDRDiscState::
// CopiesReplacementsBeyond), and any other every cluster. The oldest ones
// (".qln-", the image's inode number in 16 hexadecimal digits, "-", 16
// hexadecimal digits, ".tmp") are found where the folder may be listed and
// the inode number is the same, and bound what their record holds, every
// cluster without one.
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
    // The files found, each with its identity, to be removed once what they
    // bound is freed.
    std::vector<std::pair<KString, KFileIdentity>> files;
    // What their sessions may have written beyond the state in place.
    BDRWriteBound bound;

    // Those beside the image at imagePath (in the open folder, when one is
    // given; image: the image open, -1 when it is not), for the state its
    // side file records.
    static BDRStoppedJobs Find(const KString& imagePath, int folder, int image, const BDRDiscState& state);
};

}  // namespace DrvLib
