// BDRNames: the names of the files a BD-R image has beside it, made from
// the image's path: its side file (".bdi", BDRDiscState), and the journal a
// session keeps and the temporary side file it writes its side file into
// (BDRJournal).
#pragma once

#include <string>
#include <vector>

#include "foundation/KString.h"

namespace DrvLib {

class BDRNames {
public:
    // The side file's path for an image path: the path with the extension
    // of its last component replaced by ".bdi" (appended when it has none),
    // the image's name's own bytes.
    static KString SidePathOf(const KString& imagePath);
    // The name an earlier format gave it, the bytes of the image's name
    // that are no UTF-8 read as U+FFFD (in the image's folder); empty where
    // that is SidePathOf.
    static KString EarlierSidePathOf(const KString& imagePath);
    // Where the side file is looked for: SidePathOf, then the earlier name
    // (when there is one), which is the side file of an image that is there
    // where the image agrees with it, or where nothing is at SidePathOf.
    static std::vector<KString> SidePathsOf(const KString& imagePath);
    // The name of the journal a session keeps beside the image at imagePath,
    // in its folder (BDRJournal::NameOf its name's bytes, in the first
    // slot), and of the temporary side file it writes its side file into
    // (BDRJournal::SideNameOf). Only the job that holds the image makes
    // them, so that they are found without listing the folder, whatever the
    // image's inode number.
    static std::string JournalNameOf(const KString& imagePath);
    static std::string TemporarySideNameOf(const KString& imagePath);
    // Their paths.
    static KString JournalPathOf(const KString& imagePath);
    static KString TemporarySidePathOf(const KString& imagePath);
    // The journal names of an image's name in its folder (its bytes), slot
    // by slot: its own, and those the formats before made of its UTF-8 form
    // (empty where they are the same).
    struct JournalNames {
        std::vector<std::string> own, earlier;
    };
    static JournalNames JournalNamesOf(const std::string& imageName);
};

}  // namespace DrvLib
