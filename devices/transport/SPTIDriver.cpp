/*
 * Builds and serves the table of recorders reachable through the pass-through transport. Scan
 * walks the platform's list, has FillEntry identify each recorder that no job of this process
 * holds, sorts the rows by drive letter and then swaps the new table in. The other methods work on
 * copies of rows taken under tableMutex_, so a table index is valid only until the next Scan,
 * while a device already created keeps its own copy of its row.
 */
#include "devices/transport/SPTIDriver.h"

#include "devices/mmc/MmcCommand.h"
#include "platform/DriveLetters.h"
#include "platform/RecorderLocks.h"

#include <algorithm>
#include <cstring>

namespace DrvLib {

namespace {

constexpr uint8_t kNoAddressLun = 0xFA;

}  // namespace

SPTIDriver* SPTIDriver::Create(CallBacks* events, ILogger* logger) { return new SPTIDriver(events, logger); }

// On false the entry may be partly filled, so the caller must drop it. noAddressCount is shared by
// all calls of one scan and numbers the drives that have no address.
bool SPTIDriver::FillEntry(const Platform::RecorderDescriptor& recorder, size_t position, uint8_t* noAddressCount,
                           SPTIEntry* entry)
{
    const char letter = Platform::DriveLetters::LetterAt(position);
    if (letter == 0)
        return false;
    std::unique_ptr<Platform::RecorderLink> link = Platform::RecorderBackends::Open(recorder.node);
    if (!link)
        return false;

    // Standard INQUIRY, 56 bytes (SPC-4 6.6).
    const MmcCommandSpec& spec = GetCommandSpec(MmcCommand::Inquiry);
    uint8_t cdb[6] = {spec.opcode, 0, 0, 0, 56, 0};
    Platform::ScsiCommand inquiry;
    inquiry.cdb = cdb;
    inquiry.cdbLength = sizeof(cdb);
    inquiry.data = entry->inquiry;
    inquiry.transferLength = 56;
    inquiry.direction = Platform::DataDirection::FromDevice;
    inquiry.timeoutMs = kScanInquiryTimeoutMs;
    const Platform::ScsiOutcome outcome = link->Execute(inquiry);
    if (!outcome.Succeeded())
        return false;

    // Bytes the drive did not send are zeroed up to the end of the 96-byte field: a residual of 20
    // means 36 bytes received, so bytes 36 to 95 become 0.
    const uint32_t received = 56 - std::min<uint32_t>(outcome.residual, 56);
    std::memset(entry->inquiry + received, 0, sizeof(entry->inquiry) - received);
    entry->info.SetIdentity(entry->inquiry, received);
    entry->interfacePath = recorder.node;
    entry->info.path = KString(letter) + ":";
    // Adapter numbers stop at 254 because Scan gives 0xFF to drives without an address.
    if (recorder.hasAddress) {
        // Host numbers can exceed what the record holds; the node names the drive.
        entry->info.adapter = static_cast<uint8_t>(std::min(recorder.address.host, 254));
        entry->info.target = static_cast<uint8_t>(std::min(recorder.address.target, 255));
        entry->info.lun = static_cast<uint8_t>(std::min(recorder.address.lun, 255));
    } else {
        // Drives without an address get targets 0, 1, 2 and so on in list order. The LUN is a
        // provisional mark that Scan looks for and replaces after sorting.
        entry->info.adapter = 0;
        entry->info.target = (*noAddressCount)++;
        entry->info.lun = kNoAddressLun;
    }
    return true;
}

bool SPTIDriver::Scan()
{
    // The old table is copied and the lock dropped at once, because the INQUIRYs below may each
    // wait up to 10 seconds. Until the swap at the end, other callers read the old table.
    std::vector<SPTIEntry> previous;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        previous = table_;
    }
    std::vector<SPTIEntry> found;
    uint8_t noAddressCount = 0;
    const std::vector<Platform::RecorderDescriptor> recorders = Platform::RecorderBackends::EnumerateAll();
    // The position counts recorders that fail to answer too, so one silent drive does not shift
    // the letters of those after it.
    for (size_t position = 0; position < recorders.size(); ++position) {
        const Platform::RecorderDescriptor& recorder = recorders[position];
        // A recorder a job of this process holds is not disturbed: it keeps its row.
        if (Platform::RecorderLocks::IsHeld(recorder.node.ToAnsi())) {
            // A held recorder that had no row in the previous table is left out of the new one.
            auto same = std::find_if(previous.begin(), previous.end(),
                                     [&](const SPTIEntry& e) { return e.interfacePath == recorder.node; });
            if (same != previous.end())
                found.push_back(*same);
            continue;
        }
        SPTIEntry entry;
        if (FillEntry(recorder, position, &noAddressCount, &entry))
            found.push_back(std::move(entry));
    }
    std::stable_sort(found.begin(), found.end(), [](const SPTIEntry& a, const SPTIEntry& b) {
        return static_cast<signed char>(a.info.path.GetAt(0)) < static_cast<signed char>(b.info.path.GetAt(0));
    });
    // Rows carried over from the previous table were already rewritten by the scan that made them.
    if (noAddressCount != 0) {
        for (SPTIEntry& e : found) {
            if (e.info.lun == kNoAddressLun) {
                e.info.lun = 0;
                e.info.adapter = 0xFF;
            }
        }
    }
    std::lock_guard<std::mutex> lock(tableMutex_);
    table_ = std::move(found);
    return true;
}

int SPTIDriver::GetDeviceCount()
{
    std::lock_guard<std::mutex> lock(tableMutex_);
    return static_cast<int>(table_.size());
}

bool SPTIDriver::GetEntry(int index, SPTIEntry* entry)
{
    std::lock_guard<std::mutex> lock(tableMutex_);
    if (index < 0 || static_cast<size_t>(index) >= table_.size())
        return false;
    *entry = table_[index];
    return true;
}

DeviceInfo SPTIDriver::GetDeviceDescriptor(int index)
{
    SPTIEntry entry;
    return GetEntry(index, &entry) ? entry.info : DeviceInfo();
}

MMDevice* SPTIDriver::CreateDevice(int index)
{
    SPTIEntry entry;
    if (!GetEntry(index, &entry))
        return nullptr;
    // The device's constructor retains this driver. If Open fails, the unique_ptr destroys the
    // device and so gives that reference back; exceptions become a null result.
    try {
        std::unique_ptr<SPTIDevice> device(new SPTIDevice(this, entry, logger_));
        if (!device->Open())
            return nullptr;
        return device.release();
    } catch (...) {
        return nullptr;
    }
}

KString SPTIDriver::GetDeviceID(MMDevice* device)
{
    // A null device or one of another transport gives an empty id.
    auto* pass = dynamic_cast<SPTIDevice*>(device);
    return pass != nullptr ? pass->GetEntry().interfacePath : KString();
}

}  // namespace DrvLib
