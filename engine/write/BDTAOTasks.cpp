/*
 * Supplies the Blu-ray steps of track-at-once writing that the base task calls through its virtual
 * methods. For BD-R, PrepareTrack asks the drive whether it can write without verification,
 * SendWrite uses that answer for each packet, and CloseMedium ends the session or the disc. For
 * BD-RE, CheckMedium logs the disc information and formats an empty disc before it is written.
 * Failures to read optional information are tolerated, while a failed disc check or format throws
 * KException.
 */
#include "engine/write/BDTAOTasks.h"

#include <vector>

#include "devices/media/MediaInfo.h"
#include "devices/media/MediumFormatter.h"
#include "devices/mmc/PhysicalDevice.h"
#include "formats/mmc/ConfigurationReply.h"
#include "foundation/KException.h"

namespace Projects {

namespace {

constexpr std::uint16_t kBDWriteFeature = 0x0041;

KString Characters(const std::uint8_t* p, int n) { return KString(reinterpret_cast<const char*>(p), n); }

}  // namespace

bool BDRTask::SendWrite(std::uint32_t lba, std::uint32_t count, std::uint8_t* data, std::uint32_t bytes)
{
    DrvLib::CommandBuffer buffer(data, bytes);
    // Both trailing flags follow the one answer from PrepareTrack, so that must run before the
    // first write; until then they are false.
    return device_->Write12(lba, count, &buffer, withoutVerify_, withoutVerify_);
}

void BDRTask::PrepareTrack(std::uint32_t speed)
{
    SetTrackSpeed(speed);
    // Only a physical drive can be asked for its features. Any other device keeps withoutVerify_
    // as it is, initially false.
    auto* drive = dynamic_cast<DrvLib::PhysicalDevice*>(device_);
    if (drive == nullptr)
        return;
    std::uint8_t reply[32] = {};
    DrvLib::CommandBuffer buffer(reply, sizeof reply);
    if (!drive->GetFeature(kBDWriteFeature, &buffer))
        return;
    // MMC-6 5.3.19: BD Write feature, data byte 0 bit 0 SVNR.
    using DrvLib::ConfigurationReply;
    // The view is cut to the bytes really transferred, so a short reply fails the Has check below
    // instead of yielding a zero from the cleared buffer.
    const DrvLib::ReplyView feature = ConfigurationReply(DrvLib::ReplyView(reply, buffer.transferred)).Feature();
    if (feature.Has(ConfigurationReply::kFeatureData, 1))
        withoutVerify_ = feature.Bit(ConfigurationReply::kFeatureData, 0);
}

void BDRTask::CloseMedium()
{
    std::uint8_t function = 2;
    if (params_.finalize) {
        Log(KString("Finalizing BD-R disc. No more writing to disc will be allowed."));
        function = 6;
    } else {
        Log(KString("Closing BD-R disc's last session. Disc will be appendable."));
    }
    // The function code alone separates the two cases: 2 closes the session, 6 finalizes the disc;
    // the track number is 0 in both.
    CloseTrackDVD(function, 0, "Error closing session: ");
}

void BDRETask::CheckMedium()
{
    LogDiscInformation();
    bool notEmpty = false;
    const int result = DrvLib::IsDiscNotEmpty(*device_, &notEmpty);
    if (result != 0)
        throw KException(result);
    // A disc with content is taken as formatted already; only an empty one goes on to the format.
    if (notEmpty)
        return;
    Log(KString("BD-RE disc is not formatted."));
    DrvLib::MediumFormatter formatter(sink_);
    // The formatter polls this check, so an abort of the task also reaches a running format. The
    // lambda captures this, which outlives the local formatter.
    formatter.SetAbortCheck([this] { return aborted_.load(); });
    const int formatted = formatter.FormatBDRE(*device_, Speed(params_.writeSpeed));
    if (formatted != 0) {
        LogFormat(LogLevel::Error, "Formatting the BD-RE disc failed (%d)", formatted);
        throw KException(formatted);
    }
}

void BDRETask::LogDiscInformation()
{
    Log(KString("Retreiving disc information."));
    std::vector<std::uint8_t> reply(4100, 0);
    DrvLib::CommandBuffer buffer(reply.data(), static_cast<std::uint32_t>(reply.size()));
    // READ DISC STRUCTURE, media type 1 (BD), format 0: disc information. A
    // recorder without it (an image file) has none to show: not a problem.
    if (!device_->ReadDVDStructure(1, 0, 0, &buffer)) {
        Log(KString("Error getting DI for BD disc."), LogLevel::Hidden);
        return;
    }
    // The reply starts with a 4-byte header; the offsets below count from the unit after it.
    const std::uint8_t* unit = reply.data() + 4;
    // The last byte read below is unit[111], hence at least 4 + 112 = 116 bytes must have arrived.
    if (buffer.transferred < 4 + 112 || unit[0] != 'D' || unit[1] != 'I') {
        Log(KString("Invalid DI Unit encountered."), LogLevel::Hidden);
        return;
    }
    // Byte 11 packs three fields: 0x52 gives size 1, class 1 and version 2. The time stamp is
    // big-endian: bytes 0x07 and 0xD8 give 7 * 256 + 216 = 2008.
    LogBlock({KString("BD disc information"), KString("Disc type : ") + Characters(unit + 8, 3),
              KString::FromFormat("Size : %d", unit[11] >> 6), KString::FromFormat("Class : %d", (unit[11] >> 4) & 3),
              KString::FromFormat("Version : %d", unit[11] & 0x0F), KString::FromFormat("Layers : %d", unit[12] >> 4),
              KString("Manufacturer : ") + Characters(unit + 100, 6),
              KString("Media Type ID : ") + Characters(unit + 106, 3),
              KString::FromFormat("Time stamp : %d", unit[109] * 256 + unit[110]),
              KString::FromFormat("Product revision : %d", unit[111])});
}

}  // namespace Projects
