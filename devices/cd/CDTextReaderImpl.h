// CDTextReaderImpl: the CD-Text provider of the session. One entry per
// successful read holds the disc's CD-Text records; a handle is the index of
// its entry. Entries are never removed (closing empties one), so a handle is
// not reused while the reader lives. Called under the session's lock; no
// lock of its own.
#pragma once

#include <vector>

#include "devices/cd/CDTextProvider.h"
#include "devices/cd/CDTextTrackInfo.h"

namespace DrvLib {
class IDeviceOpener;
}

class CDTextReaderImpl : public CDTextUserInterface::CDTextProvider {
public:
    // The registry opens the recorders; it is not owned.
    explicit CDTextReaderImpl(DrvLib::IDeviceOpener* registry) : registry_(registry) {}

    int Read(int recorder) override;
    void Close(int handle) override;
    KString& GetString(KString& out, int handle, int element, int field) override;
    // True for a handle that Read gave and Close has not closed.
    bool IsOpen(int handle) const;

private:
    std::vector<std::vector<CDTextTrackInfo>> discs_;
    std::vector<int> openHandles_;
    DrvLib::IDeviceOpener* registry_;
};
