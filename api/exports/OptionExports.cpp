// Exported functions: the project's option records.
#include <cstring>

#include "api/exports/ExportSupport.h"
#include "foundation/ILogger.h"
#include "foundation/ResultCode.h"

using namespace NewSDK;
using namespace NewSDK::Exports;

namespace {

// The size the library itself works with; records from the host are measured against it.
constexpr std::uint32_t kUDFRecordSize = sizeof(UDFOptionsEx);

// A full UDF record of the library's own size carrying the fields of mask.
UDFOptionsEx FullUDFRecord(std::uint32_t mask)
{
    UDFOptionsEx record;
    // The whole record is cleared first, so fields outside the mask and any padding are 0 rather
    // than stray stack content.
    std::memset(&record, 0, sizeof(record));
    record.Size = kUDFRecordSize;
    record.FieldMask = mask;
    return record;
}

// A larger record passes too; a smaller one is refused because reading or filling it would run
// past its end. The null test must come first, as Size is read through the pointer.
bool IsUDFRecordUsable(const UDFOptionsEx* options) { return options != nullptr && options->Size >= kUDFRecordSize; }

// Whether the values of a boot record fit the El Torito fields they land in:
// the load segment and the sector count are 16-bit fields of the default
// entry, the platform an 8-bit field of the validation entry, and the boot
// media type 0 (no emulation) to 4 (hard disk) (El Torito 1.0, 2.1 and 2.2).
bool BootValuesFit(const BootInfoEx& info)
{
    // The record's values are wider than their fields: a load segment of 0x10000 would be cut to
    // 0, so it is refused. The limits are inclusive, so 0xFFFF passes; the sector count starts at
    // 1, so 0 does not.
    return info.loadSegment >= 0 && info.loadSegment <= 0xFFFF && info.platformId >= 0 && info.platformId <= 0xFF &&
           info.mediaType >= 0 && info.mediaType <= 4 && info.sectorCount >= 1 && info.sectorCount <= 0xFFFF;
}

}  // namespace

int SetOptions(ProjectOptions options)
{
    return WithSession([&](Quillon& session) { return session.SetOptions(options); });
}

int GetOptions(ProjectOptions* options)
{
    return WithSession(
            [&](Quillon& session) { return options == nullptr ? Result::BadParameter : session.GetOptions(options); });
}

int SaveOptionsToFile(const char* path)
{
    return WithSession([&](Quillon& session) {
        return path == nullptr ? Result::BadParameter : session.SaveOptionsToFile(KString(path));
    });
}

int SetOptionsFromFile(const char* path)
{
    return WithSession([&](Quillon& session) {
        return path == nullptr ? Result::BadParameter : session.SetOptionsFromFile(KString(path));
    });
}

int SetISOInfoEx(ISOInfoEx info)
{
    return WithSession([&](Quillon& session) { return session.SetISOInfoEx(info); });
}

int GetISOInfoEx(ISOInfoEx* info)
{
    return WithSession(
            [&](Quillon& session) { return info == nullptr ? Result::BadParameter : session.GetISOInfoEx(info); });
}

// The last four parameters have no names because their values are ignored.
int SetUDFOptions(int revision, int partitionType, int streams, int, int, int, int)
{
    return WithSession([&](Quillon& session) {
        // The mask names the four fields set below, so the session can tell them from the ones
        // that are merely 0.
        UDFOptionsEx record = FullUDFRecord(QLN_UDF_FIELD_REVISION | QLN_UDF_FIELD_PARTITION_TYPE |
                                            QLN_UDF_FIELD_WRITE_STREAMS | QLN_UDF_FIELD_ALLOW_DVD);
        record.Revision = static_cast<std::uint32_t>(revision);
        record.PartitionType = static_cast<std::uint32_t>(partitionType);
        // The streams argument carries two values: its low byte is WriteStreams and the next byte
        // AllowDVDMedia. 0x0100 gives 0 and 1, 0x0001 gives 1 and 0.
        record.WriteStreams = static_cast<std::uint8_t>(streams & 0xFF);
        record.AllowDVDMedia = static_cast<std::uint8_t>((streams >> 8) & 0xFF);
        return session.SetUDFOptions(record);
    });
}

int GetUDFOptions(UDFOptionsShort* options)
{
    return WithSession([&](Quillon& session) -> int {
        if (options == nullptr)
            return Result::BadParameter;
        // The session works on a full record, of which the short one takes four fields. All mask
        // bits are set to ask for every field.
        UDFOptionsEx record = FullUDFRecord(0xFFFFFFFFu);
        const int code = session.GetUDFOptions(&record);
        // Copied whatever the code is; a failed call that fills nothing gives zeros, as the record
        // was cleared.
        options->Revision = record.Revision;
        options->PartitionType = record.PartitionType;
        options->WriteStreams = record.WriteStreams;
        options->AllowDVDMedia = record.AllowDVDMedia;
        return code;
    });
}

int SetUDFOptionsEx(const UDFOptionsEx* options)
{
    return WithSession([&](Quillon& session) {
        return IsUDFRecordUsable(options) ? session.SetUDFOptions(*options) : Result::BadParameter;
    });
}

int GetUDFOptionsEx(UDFOptionsEx* options)
{
    return WithSession([&](Quillon& session) {
        // Size is an input even here: the host must set it before the call, or a large enough
        // record is refused as well.
        return IsUDFRecordUsable(options) ? session.GetUDFOptions(options) : Result::BadParameter;
    });
}

int SetBootInfoEx(BootInfoEx info)
{
    return WithSession([&](Quillon& session) -> int {
        // Checked before the session operation sees the record, so a refused one leaves the stored
        // boot settings as they were.
        if (!BootValuesFit(info)) {
            // BadParameter alone does not tell which value was wrong, so all four go to the log.
            session.GetCallBacks()->GetLogger()->LogFormat(
                    LogLevel::Normal,
                    "Error: a boot record value does not fit its El Torito field (load segment %d, platform %d, "
                    "media type %d, sector count %d).",
                    info.loadSegment, info.platformId, info.mediaType, info.sectorCount);
            return Result::BadParameter;
        }
        return session.SetBootInfoEx(info);
    });
}

int GetBootInfoEx(BootInfoEx* info)
{
    return WithSession(
            [&](Quillon& session) { return info == nullptr ? Result::BadParameter : session.GetBootInfoEx(info); });
}

int SetCompressEncrypt(CompressEncrypt record)
{
    return WithSession([&](Quillon& session) { return session.SetCompressEncrypt(record); });
}

int GetCompressEncrypt(CompressEncrypt* record)
{
    return WithSession([&](Quillon& session) {
        return record == nullptr ? Result::BadParameter : session.GetCompressEncrypt(record);
    });
}

int SetDVDVideoOptions(DVDVideoOptions options)
{
    return WithSession([&](Quillon& session) { return session.SetDVDVideoOptions(options); });
}

int GetDVDVideoOptions(DVDVideoOptions* options)
{
    return WithSession([&](Quillon& session) {
        return options == nullptr ? Result::BadParameter : session.GetDVDVideoOptions(options);
    });
}
