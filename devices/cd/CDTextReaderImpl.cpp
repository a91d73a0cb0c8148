/*
 * Reads a disc's CD-Text into discs_ and serves its strings by handle. A handle is the index of
 * its entry in discs_, and openHandles_ lists those still open; Close and GetString both go
 * through IsOpen first.
 */
#include "devices/cd/CDTextReaderImpl.h"

#include <algorithm>
#include <memory>

#include "devices/cd/ReadDiscCDText.h"
#include "devices/recorder/IDeviceOpener.h"
#include "devices/recorder/MMDevice.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

int CDTextReaderImpl::Read(int recorder)
{
    if (registry_ == nullptr)
        return -1;
    const std::unique_ptr<DrvLib::MMDevice> device(registry_->OpenDevice(recorder));
    if (device == nullptr)
        return -1;
    // The index is taken before the entry is added, so it names the new last entry.
    const int handle = static_cast<int>(discs_.size());
    discs_.emplace_back();
    int result = Result::GeneralError;
    try {
        result = ReadDiscCDText(device.get(), discs_.back());
    } catch (const KException& e) {
        result = e.GetCode();
    }
    if (result != 0) {
        KLogLevel(LogLevel::Normal, "CD-Text of recorder %d cannot be read (%d)", recorder, result);
        // Removing the entry added above keeps discs_ free of failed reads, and the next Read gets
        // the same index.
        discs_.pop_back();
        return -1;
    }
    openHandles_.push_back(handle);
    return handle;
}

bool CDTextReaderImpl::IsOpen(int handle) const
{
    return handle >= 0 && handle < static_cast<int>(discs_.size()) &&
           std::find(openHandles_.begin(), openHandles_.end(), handle) != openHandles_.end();
}

void CDTextReaderImpl::Close(int handle)
{
    if (!IsOpen(handle))
        return;
    // The swap releases the memory, but the empty entry stays so that later handles keep their
    // index: after closing 1 of 0-2, handle 2 still finds discs_[2] and the next Read returns 3.
    std::vector<CDTextTrackInfo>().swap(discs_[static_cast<std::size_t>(handle)]);
    openHandles_.erase(std::find(openHandles_.begin(), openHandles_.end(), handle));
}

KString& CDTextReaderImpl::GetString(KString& out, int handle, int element, int field)
{
    if (!IsOpen(handle))
        throw CDTextUserInterface::CDTextProviderError();
    const std::vector<CDTextTrackInfo>& records = discs_[static_cast<std::size_t>(handle)];
    if (element < 0 || element >= static_cast<int>(records.size()))
        throw CDTextUserInterface::CDTextProviderError();
    const CDTextTrackInfo& r = records[static_cast<std::size_t>(element)];
    // These numbers are the provider's own field order, not the pack type order: title is 2 here
    // but type 0x80 in a pack.
    switch (field) {
    case 0:
        out = r.arranger;
        break;
    case 1:
        out = r.composer;
        break;
    case 2:
        out = r.title;
        break;
    case 3:
        out = r.message;
        break;
    case 4:
        out = r.performer;
        break;
    case 5:
        out = r.songwriter;
        break;
    default:
        throw CDTextUserInterface::CDTextProviderError();
    }
    return out;
}
