#include "devices/media/WriteParameters.h"

#include "devices/media/DiscReplies.h"
#include "devices/media/DiscStructure.h"
#include "devices/media/VolumeEnd.h"
#include "devices/recorder/IMultiDevice.h"
#include "devices/recorder/SenseCode.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

#include <cstring>

namespace DrvLib {

namespace {

ILogger& LogOf(ILogger* logger) { return logger != nullptr ? *logger : *KLogger::Instance(); }

// Media written in place, where the end of the file system already there
// tells where new data goes. A DVD-RW in restricted overwrite is one of them:
// its formatted area is a single track as large as the disc (MMC-6),
// so a new disc is written from sector 0 and a continued one after the end
// of its last session's volume, never at that track's end.
int SingleAddress(MMDevice& device, uint32_t* address, ILogger& log, bool member)
{
    device.WaitForReady(10000, 500);
    const MediumType type = device.GetMediumType();
    if (!type.IsWrittenInPlace()) {
        TrackInformation track;
        if (!ReadNextWritableTrack(device, &track)) {
            log.Log(1, KString("Unable to read last track information. Device reported error: ") +
                               SenseCode(device.GetSenseData()).ToText());
            *address = 0;
            return Result::NextWritableAddressError;
        }
        if (!track.NextWritableValid()) {
            log.Log(1, KString("Unable to get next writable address: NWA_V flag is not set in TDB for last track."));
            return Result::NextWritableAddressError;
        }
        *address = track.NextWritable();
        return 0;
    }
    // A member of a multi-recorder device is asked for its volume end
    // directly, whatever its disc status says; a blank disc, which has
    // nothing to read (an unformatted DVD+RW refuses every read), is written
    // from sector 0 as a single recorder's is.
    DiscInformation disc;
    if (member) {
        const int result = GetExistingVolumeEnd(device, address);
        if (result != 0 && ReadDiscInfo(device, &disc) && disc.DiscStatus() == 0) {
            *address = 0;
            return 0;
        }
        return result;
    }
    if (!ReadDiscInfo(device, &disc))
        return LastSenseResult(device);
    if (disc.DiscStatus() != 0)
        return GetExistingVolumeEnd(device, address);
    *address = 0;
    return 0;
}

// Page 05h fields (MMC-6 7.5.4), offsets from the page code.
constexpr size_t kByteWriteType = 2;  // BUFE 6, LS_V 5, Test Write 4, Write Type 3-0
constexpr size_t kByteTrackMode = 3;  // Multi-session 7-6, FP 5, Copy 4, Track Mode 3-0
constexpr size_t kByteDataBlockType = 4;
constexpr size_t kByteLinkSize = 5;
constexpr size_t kByteSessionFormat = 8;
constexpr size_t kBytePacketSize = 10;
constexpr size_t kByteAudioPause = 14;
constexpr size_t kByteMcn = 16;
constexpr size_t kByteIsrc = 32;

struct PageFields {
    bool bufe = false, linkSizeValid = false, testWrite = false, fixedPacket = false, copy = false;
    uint8_t writeType = 1, multiSession = 0, trackMode = 0;
};

void Store(uint8_t* page, const PageFields& f)
{
    page[kByteWriteType] = static_cast<uint8_t>((f.bufe ? 0x40 : 0) | (f.linkSizeValid ? 0x20 : 0) |
                                                (f.testWrite ? 0x10 : 0) | (f.writeType & 0x0F));
    page[kByteTrackMode] = static_cast<uint8_t>((f.multiSession & 0x03) << 6 | (f.fixedPacket ? 0x20 : 0) |
                                                (f.copy ? 0x10 : 0) | (f.trackMode & 0x0F));
}

// A text field of the page: validity bit, the characters, the rest zero.
void PutCode(uint8_t* field, const KString& text, int length)
{
    std::memset(field, 0, 16);
    if (text.IsEmpty())
        return;
    if (text.GetLength() != length)
        throw KException(Result::GeneralError);
    for (int i = 0; i < length; ++i) {
        if (text.UnitAt(i) < 0x20 || text.UnitAt(i) > 0x7E)
            throw KException(Result::GeneralError);
    }
    field[0] = 0x80;  // MCVal / TCVal
    for (int i = 0; i < length; ++i)
        field[1 + i] = static_cast<uint8_t>(text.UnitAt(i));
}

bool RefuseTestWrite(bool* testUnsupported)
{
    KLogLevel(1, "Test writing is not supported for this medium in this recorder: nothing is written.");
    if (testUnsupported)
        *testUnsupported = true;
    return false;
}

}  // namespace

int GetNextWritableAddress(MMDevice& device, uint32_t* address, ILogger* logger)
{
    if (address == nullptr)
        return Result::BadParameter;
    ILogger& log = LogOf(logger);
    auto* multi = dynamic_cast<IMultiDevice*>(&device);
    if (multi == nullptr)
        return SingleAddress(device, address, log, false);
    for (int i = 0; i < multi->GetDeviceCount(); ++i) {
        MMDevice* member = multi->GetDevice(i);
        if (member == nullptr)
            continue;
        uint32_t b = 0;
        const int result = SingleAddress(*member, &b, log, true);
        if (result != 0)
            return result;
        if (i == 0)
            *address = b;
        else if (b != *address)
            return Result::SenseTheDiscsAreNotIdentical;
    }
    return 0;
}

bool CanTestWrite(MMDevice& device, MediumType type)
{
    if (type.IsTestWritableDVD())
        return true;
    if (!type.IsCD())
        return false;
    uint64_t caps = 0;
    return device.GetCapabilities(&caps, Capability::kTestWrite) && (caps & Capability::kTestWrite) != 0;
}

bool SetupWriteParameters(MMDevice& device, bool testWrite, bool underrunProtection, bool openSession, MediumType type,
                          uint8_t dataBlockType, const KString& mcn, const KString& isrc, bool* testUnsupported)
{
    if (testUnsupported)
        *testUnsupported = false;
    // Neither the page nor the drive can simulate writing on these media.
    if (testWrite && !type.IsCD() && !type.IsTestWritableDVD())
        return RefuseTestWrite(testUnsupported);

    uint8_t page[kWriteParamsPageSize] = {};
    if (!device.GetWriteParams(page))
        return false;
    const uint8_t blockType = dataBlockType & 0x0F;
    const MediumType::WritePage layout = type.GetWritePage();
    PageFields f;
    if (layout == MediumType::WritePage::DVDMinusR) {
        f.bufe = true;
        f.trackMode = 5;
        if (openSession) {
            f.writeType = 0;
            f.multiSession = 3;
            f.fixedPacket = true;
        } else if (GetSessionCount(device) >= 1) {
            f.writeType = 0;
            f.fixedPacket = true;
        } else {
            f.writeType = 2;
        }
    } else {
        f.writeType = 1;
        f.trackMode = blockType != 0 ? 4 : 0;
    }
    page[kByteLinkSize] = 0;
    std::memset(page + kBytePacketSize, 0, 4);
    page[kByteDataBlockType] = blockType;

    switch (layout) {
    case MediumType::WritePage::NotSent:
        return true;  // written in place: the page is not sent
    case MediumType::WritePage::DVDMinusRWSequential:
        f = PageFields();
        f.bufe = true;
        f.trackMode = 5;
        f.writeType = openSession ? 0 : 2;
        f.linkSizeValid = openSession;
        f.multiSession = openSession ? 3 : 0;
        f.fixedPacket = openSession;
        break;
    case MediumType::WritePage::DVDRAM:
        f = PageFields();
        f.bufe = true;
        f.linkSizeValid = true;
        f.writeType = 0;
        f.fixedPacket = true;
        f.trackMode = 5;
        f.multiSession = openSession ? 3 : 0;
        break;
    case MediumType::WritePage::DVDPlus:
        f = PageFields();
        f.writeType = 2;
        f.trackMode = 4;
        f.multiSession = openSession ? 3 : 0;
        break;
    case MediumType::WritePage::CD: {
        if (!testWrite)
            f.multiSession = openSession ? 3 : 0;
        uint64_t caps = 0;
        if (!device.GetCapabilities(&caps, Capability::kTestWrite | Capability::kUnderrunProtection))
            return false;
        if (testWrite && (caps & Capability::kTestWrite) == 0)
            return RefuseTestWrite(testUnsupported);
        f.bufe = underrunProtection && (caps & Capability::kUnderrunProtection) != 0;
        f.testWrite = testWrite;
        break;
    }
    case MediumType::WritePage::DVDMinusR:
    case MediumType::WritePage::TrackAtOnce:
        break;
    }
    if (type.IsTestWritableDVD())
        f.testWrite = testWrite;
    Store(page, f);

    page[kByteSessionFormat] = 0;
    page[kByteWriteType] &= 0x7F;
    page[kByteDataBlockType] &= 0x0F;
    page[6] = 0;
    page[7] = 0;
    page[9] = 0;
    std::memset(page + kBytePacketSize, 0, 4);
    page[kByteLinkSize] = type.GetLinkSize();
    page[kByteAudioPause] = 0x00;
    page[kByteAudioPause + 1] = 0x96;  // 150 frames, big-endian
    PutCode(page + kByteMcn, mcn, 13);
    PutCode(page + kByteIsrc, isrc, 12);
    return device.SetWriteParams(page);
}

}  // namespace DrvLib
