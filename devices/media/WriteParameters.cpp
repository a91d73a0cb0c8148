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
            log.Log(LogLevel::Normal, KString("Unable to read last track information. Device reported error: ") +
                                              SenseCode(device.GetSenseData()).ToText());
            *address = 0;
            return Result::NextWritableAddressError;
        }
        if (!track.NextWritableValid()) {
            log.Log(LogLevel::Normal,
                    KString("Unable to get next writable address: NWA_V flag is not set in TDB for last track."));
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

// The write mode and track mode bytes of page 05h, chosen per medium.
struct PageFields {
    bool bufe = false, linkSizeValid = false, testWrite = false, fixedPacket = false, copy = false;
    uint8_t writeType = WriteParametersPage::kTrackAtOnce, multiSession = 0, trackMode = 0;
};

void Store(WriteParametersPage& page, const PageFields& f)
{
    page.SetWriteMode(f.bufe, f.linkSizeValid, f.testWrite, f.writeType);
    page.SetTrackMode(f.multiSession, f.fixedPacket, f.copy, f.trackMode);
}

bool RefuseTestWrite(bool* testUnsupported)
{
    KLogLevel(LogLevel::Normal, "Test writing is not supported for this medium in this recorder: nothing is written.");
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

    WriteParametersPage page;
    if (!device.GetWriteParams(page.raw))
        return false;
    const uint8_t blockType = dataBlockType & 0x0F;
    const MediumType::WritePage layout = type.GetWritePage();
    PageFields f;
    if (layout == MediumType::WritePage::DVDMinusR) {
        f.bufe = true;
        f.trackMode = 5;
        if (openSession) {
            f.writeType = WriteParametersPage::kPacket;
            f.multiSession = 3;
            f.fixedPacket = true;
        } else if (GetSessionCount(device) >= 1) {
            f.writeType = WriteParametersPage::kPacket;
            f.fixedPacket = true;
        } else {
            f.writeType = WriteParametersPage::kSessionAtOnce;
        }
    } else {
        f.writeType = WriteParametersPage::kTrackAtOnce;
        f.trackMode = blockType != 0 ? 4 : 0;
    }
    page.SetLinkSize(0);
    page.SetPacketSize(0);
    page.SetDataBlockType(blockType);

    switch (layout) {
    case MediumType::WritePage::NotSent:
        return true;  // written in place: the page is not sent
    case MediumType::WritePage::DVDMinusRWSequential:
        f = PageFields();
        f.bufe = true;
        f.trackMode = 5;
        f.writeType = openSession ? WriteParametersPage::kPacket : WriteParametersPage::kSessionAtOnce;
        f.linkSizeValid = openSession;
        f.multiSession = openSession ? 3 : 0;
        f.fixedPacket = openSession;
        break;
    case MediumType::WritePage::DVDRAM:
        f = PageFields();
        f.bufe = true;
        f.linkSizeValid = true;
        f.writeType = WriteParametersPage::kPacket;
        f.fixedPacket = true;
        f.trackMode = 5;
        f.multiSession = openSession ? 3 : 0;
        break;
    case MediumType::WritePage::DVDPlus:
        f = PageFields();
        f.writeType = WriteParametersPage::kSessionAtOnce;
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

    page.SetSessionFormat(0);
    page.ClearReservedAndApplicationCode();
    page.SetPacketSize(0);
    page.SetLinkSize(type.GetLinkSize());
    page.SetAudioPauseLength(kTrackAtOnceAudioPause);
    if (!page.SetMcn(mcn) || !page.SetIsrc(isrc))
        throw KException(Result::GeneralError);
    return device.SetWriteParams(page.raw);
}

}  // namespace DrvLib
