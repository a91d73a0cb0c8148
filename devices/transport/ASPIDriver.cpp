/*
 * Loads the first ASPI layer of a variant that offers both entry points, checks its status, and
 * uses its send function to find CD/DVD devices. Scan fills a table, and the count, descriptor and
 * device calls work by index into it, so they find nothing until a scan has run. The table is
 * guarded by tableMutex_ and replaced as a whole, so an index is only meaningful for the latest
 * scan. Created devices get the layer's send function and hold a reference on the driver.
 */
#include "devices/transport/ASPIDriver.h"

#include "devices/mmc/MmcCommand.h"
#include "devices/transport/ASPIDevice.h"
#include "events/sink/CallBacks.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "platform/DriveLetters.h"
#include "platform/RecorderBackend.h"

#include <cstring>

namespace DrvLib {

namespace Aspi = Platform::Aspi;

namespace {

struct LayerNames {
    const char* library;
    const char* send;
    const char* supportInfo;
};

constexpr LayerNames kVariant1[] = {
        {"WNASPI32.DLL", "SendASPI32Command", "GetASPI32SupportInfo"},
        {"ASAPI.DLL", "SendASAPI32Command", "GetASAPI32SupportInfo"},
};
constexpr LayerNames kVariant2[] = {
        {"FROGASPI.DLL", "SendASPI32Command", "GetASPI32SupportInfo"},
};

}  // namespace

ASPIDriver::ASPIDriver(CallBacks* events, ILogger* logger, Platform::LibraryLoader& loader, int variant)
    : Driver(events), logger_(logger), variant_(variant)
{
    // Any variant other than 2 selects the first list. The loop stops once layer_ is set, so the
    // order in the list is the order of preference.
    const LayerNames* names = variant == 2 ? kVariant2 : kVariant1;
    const size_t count = variant == 2 ? std::size(kVariant2) : std::size(kVariant1);
    for (size_t i = 0; i < count && !layer_; ++i) {
        std::unique_ptr<Platform::LoadedLibrary> layer = loader.Load(KString(names[i].library));
        if (!layer)
            continue;
        void* send = layer->GetSymbol(names[i].send);
        void* info = layer->GetSymbol(names[i].supportInfo);
        if (send == nullptr || info == nullptr)
            continue;  // unloaded as it goes out of scope
        // The library has to stay loaded as long as either function pointer is in use, so layer_
        // takes ownership before they are stored.
        layer_ = std::move(layer);
        layerName_ = KString(names[i].library);
        send_ = reinterpret_cast<Aspi::SendCommandFunction>(send);
        supportInfoFunction_ = reinterpret_cast<Aspi::SupportInfoFunction>(info);
    }
    if (!layer_)
        throw KException(Result::GeneralError, KString("ASPI library not found!"));
    supportInfo_ = supportInfoFunction_();
    // The status is the second-lowest byte of the support information: 0x0102 gives 0x01.
    const uint8_t status = static_cast<uint8_t>(supportInfo_ >> 8);
    if (status == Aspi::kNoAdapters) {
        layer_.reset();
        throw KException(Result::GeneralError, KString("No host adapters found"));
    }
    if (status != Aspi::kCompleted) {
        layer_.reset();
        throw KException(Result::GeneralError, KString("Error initializing ASPI library"));
    }
}

ASPIDriver::~ASPIDriver() = default;

ASPIDriver* ASPIDriver::Create(CallBacks* events, ILogger* logger, Platform::LibraryLoader& loader, int variant)
{
    // Turns a constructor failure into a null result for both factories. A KException's message is
    // logged, through the KLogger instance if no logger was given; other exceptions end in null
    // without a message.
    try {
        return new ASPIDriver(events, logger, loader, variant);
    } catch (const KException& e) {
        ILogger* log = logger != nullptr ? logger : KLogger::Instance();
        log->Log(LogLevel::Normal, e.GetMessage());
    } catch (...) {
    }
    return nullptr;
}

ASPIDriver* ASPIDriver::CreateVariant1(CallBacks* events, ILogger* logger, Platform::LibraryLoader& loader)
{
    return Create(events, logger, loader, 1);
}

ASPIDriver* ASPIDriver::CreateVariant2(CallBacks* events, ILogger* logger, Platform::LibraryLoader& loader)
{
    return Create(events, logger, loader, 2);
}

KString ASPIDriver::DrivePathOf(uint8_t adapter, uint8_t target, uint8_t lun)
{
    Aspi::SrbGetDiskInfo info{};
    info.header.command = Aspi::kGetDiskInfo;
    info.header.adapter = adapter;
    info.target = target;
    info.lun = lun;
    send_(&info);
    // Drive number 3 becomes "D:". Numbers from 26 up have no letter and fall through to the
    // search below.
    if (info.header.status == Aspi::kCompleted && info.driveNumber != Aspi::kNoDriveNumber && info.driveNumber < 26)
        return KString(static_cast<char>('A' + info.driveNumber)) + ":";

    // The recorders by letter, matched on their whole SCSI address.
    const std::vector<Platform::RecorderDescriptor> all = Platform::RecorderBackends::EnumerateAll();
    // The position in the list selects the letter, so entries without an address must still be
    // counted. A letter of 0 ends the search.
    for (size_t position = 0; position < all.size(); ++position) {
        const char letter = Platform::DriveLetters::LetterAt(position);
        if (letter == 0)
            break;
        const Platform::RecorderDescriptor& d = all[position];
        if (d.hasAddress && d.address.host == adapter && d.address.target == target && d.address.lun == lun)
            return KString(letter) + ":";
    }
    // No letter: the path is the character 0 and ":", which a text holds as ":" alone.
    return KString(":");
}

bool ASPIDriver::Scan()
{
    std::vector<DeviceInfo> found;
    Aspi::SrbHostAdapterInquiry inquiry{};
    inquiry.header.command = Aspi::kHostAdapterInquiry;
    send_(&inquiry);
    // A failed inquiry counts as no adapters: the scan still returns true and leaves an empty
    // table.
    const int adapters = inquiry.header.status == Aspi::kCompleted ? inquiry.adapterCount : 0;

    // One probe is moved from address to address. With a null driver it takes no reference on this
    // object.
    ASPIDevice probe(nullptr, DeviceInfo(), send_, GetCallBacks(), logger_);
    const MmcCommandSpec& spec = GetCommandSpec(MmcCommand::Inquiry);
    for (int a = 0; a < adapters; ++a) {
        // Each adapter costs 64 inquiries, so two adapters cost 128, and every one that gets no
        // answer can hold up the scan for its full time-out.
        for (uint8_t t = 0; t < 8; ++t) {
            for (uint8_t l = 0; l < 8; ++l) {
                probe.SetAddress(static_cast<uint8_t>(a), t, l);
                CommandBlock block(spec);
                // Byte 4 of the INQUIRY block is the allocation length and must match the size of
                // reply.
                block.bytes[4] = 56;
                uint8_t reply[56] = {};
                CommandBuffer buffer(reply, sizeof(reply));
                // A failed inquiry only means that this address yields no device, so the scan
                // moves on.
                if (!probe.Execute(block, kScanInquiryTimeoutMs, &buffer, 0))
                    continue;
                // SPC-4 6.6.2: peripheral device type 5 (CD/DVD) or 4 (write-once), byte compared whole.
                if (buffer.transferred == 0 || (reply[0] != 5 && reply[0] != 4))
                    continue;
                DeviceInfo info;
                info.adapter = static_cast<uint8_t>(a);
                info.target = t;
                info.lun = l;
                info.SetIdentity(reply, buffer.transferred);
                info.path = DrivePathOf(static_cast<uint8_t>(a), t, l);
                found.push_back(info);
            }
        }
    }
    // The lock is taken only after all bus traffic, so other threads can read the previous table
    // while a scan runs.
    std::lock_guard<std::mutex> lock(tableMutex_);
    table_ = std::move(found);
    return true;
}

int ASPIDriver::GetDeviceCount()
{
    std::lock_guard<std::mutex> lock(tableMutex_);
    return static_cast<int>(table_.size());
}

DeviceInfo ASPIDriver::GetDeviceDescriptor(int index)
{
    std::lock_guard<std::mutex> lock(tableMutex_);
    if (index < 0 || static_cast<size_t>(index) >= table_.size())
        return DeviceInfo();
    return table_[index];
}

// Copies the entry under the lock and builds the device outside it, so a later scan does not
// affect the new device. A bad index or an exception during construction gives null.
MMDevice* ASPIDriver::CreateDevice(int index)
{
    DeviceInfo info;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        if (index < 0 || static_cast<size_t>(index) >= table_.size())
            return nullptr;
        info = table_[index];
    }
    try {
        return new ASPIDevice(this, info, send_, GetCallBacks(), logger_);
    } catch (...) {
        return nullptr;
    }
}

// Returns the path stored when the device was scanned, without asking the layer again. Null or a
// device of another type gives an empty text.
KString ASPIDriver::GetDeviceID(MMDevice* device)
{
    auto* aspi = dynamic_cast<ASPIDevice*>(device);
    return aspi != nullptr ? aspi->GetDeviceInfo().path : KString();
}

}  // namespace DrvLib
