#include "filesystems/tree/IStreamLister.h"

#include <atomic>

namespace FileSys {

namespace {

// Files on this platform carry no alternate data streams.
class NoStreamLister : public IStreamLister {
public:
    bool ListStreams(const KString&, std::vector<StreamEntry>& streams) override
    {
        streams.clear();
        return false;
    }
};

// Never destroyed: a walk on another thread may still ask it while the
// process exits and runs the static destructors.
IStreamLister& NoStreams()
{
    static IStreamLister* const lister = new NoStreamLister;
    return *lister;
}

// The installed lister; null for the default one.
constinit std::atomic<IStreamLister*> g_lister{nullptr};

}  // namespace

IStreamLister& GetStreamLister()
{
    IStreamLister* installed = g_lister.load();
    return installed != nullptr ? *installed : NoStreams();
}

void SetStreamLister(IStreamLister* lister) { g_lister.store(lister); }

}  // namespace FileSys
