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

NoStreamLister g_noStreams;
std::atomic<IStreamLister*> g_lister{&g_noStreams};

}  // namespace

IStreamLister& GetStreamLister() { return *g_lister.load(); }

void SetStreamLister(IStreamLister* lister) { g_lister.store(lister != nullptr ? lister : &g_noStreams); }

}  // namespace FileSys
