// BDRNames: the names of the files a BD-R image has beside it, made from
// the image's path: its side file (".bdi", BDRDiscState), and the journal a
// session keeps and the temporary side file it writes its side file into
// (BDRJournal).
#pragma once

#include <string>

#include "foundation/KString.h"

namespace DrvLib {

class BDRNames {
public:
    // The side file's path for an image path: the path with the extension
    // of its last component replaced by ".bdi" (appended when it has none).
    static KString SidePathOf(const KString& imagePath);
    // The name of the journal a session keeps beside the image at imagePath,
    // in its folder (BDRJournal::NameOf its name, in the first slot), and of
    // the temporary side file it writes its side file into (BDRJournal::
    // SideNameOf). Only the job that holds the image makes them, so that
    // they are found without listing the folder, whatever the image's inode
    // number.
    static std::string JournalNameOf(const KString& imagePath);
    static std::string TemporarySideNameOf(const KString& imagePath);
    // Their paths.
    static KString JournalPathOf(const KString& imagePath);
    static KString TemporarySidePathOf(const KString& imagePath);
};

}  // namespace DrvLib
