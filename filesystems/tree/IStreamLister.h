// IStreamLister: lists the alternate data streams of a local file. Linux file
// systems have none, so the lister in use answers "no streams" unless a
// platform layer or a test installs another one.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/KString.h"

namespace FileSys {

struct StreamEntry {
    KString fullName;        // as the system names it: ":name:$DATA"; "::$DATA" is the main data
    std::uint64_t size = 0;  // bytes
};

class IStreamLister {
public:
    // Fills streams with every stream of the file (the main data included).
    // False when the file cannot be opened or asked.
    virtual bool ListStreams(const KString& sourcePath, std::vector<StreamEntry>& streams) = 0;
    virtual ~IStreamLister() = default;
};

// The lister in use; never null.
IStreamLister& GetStreamLister();
// Installs a lister (not owned; it must outlive its use); null restores the
// default one that finds no streams. Call it before files are added.
void SetStreamLister(IStreamLister* lister);

}  // namespace FileSys
