#include "projects/udf/UDFOptionsRecord.h"

#include <cstring>

#include "filesystems/udf/UDFOptions.h"

namespace Projects {

UDFOptionsEx DefaultUDFOptions()
{
    UDFOptionsEx record;
    std::memset(&record, 0, sizeof record);
    record.Size = sizeof record;
    record.Revision = 0x0102;
    return record;
}

UDFOptionsEx MergeUDFOptions(const UDFOptionsEx& stored, const UDFOptionsEx& record)
{
    UDFOptionsEx merged = stored;
    const std::uint32_t mask = record.FieldMask;
    if (mask & QLN_UDF_FIELD_REVISION)
        merged.Revision = record.Revision;
    if (mask & QLN_UDF_FIELD_PARTITION_TYPE)
        merged.PartitionType = record.PartitionType;
    if (mask & QLN_UDF_FIELD_WRITE_STREAMS)
        merged.WriteStreams = record.WriteStreams;
    if (mask & QLN_UDF_FIELD_ALLOW_DVD)
        merged.AllowDVDMedia = record.AllowDVDMedia;
    if (mask & QLN_UDF_FIELD_APPLICATION_NAME)
        std::memcpy(merged.ApplicationName, record.ApplicationName, sizeof merged.ApplicationName);
    merged.Size = sizeof merged;
    merged.FieldMask = 0;
    return merged;
}

void FillUDFOptions(const UDFOptionsEx& stored, UDFOptionsEx& record)
{
    const std::uint32_t mask = record.FieldMask;
    if (mask & QLN_UDF_FIELD_REVISION)
        record.Revision = stored.Revision;
    if (mask & QLN_UDF_FIELD_PARTITION_TYPE)
        record.PartitionType = stored.PartitionType;
    if (mask & QLN_UDF_FIELD_WRITE_STREAMS)
        record.WriteStreams = stored.WriteStreams;
    if (mask & QLN_UDF_FIELD_ALLOW_DVD)
        record.AllowDVDMedia = stored.AllowDVDMedia;
    if (mask & QLN_UDF_FIELD_APPLICATION_NAME)
        std::memcpy(record.ApplicationName, stored.ApplicationName, sizeof record.ApplicationName);
}

int ValidateUDFRecord(const UDFOptionsEx& record)
{
    return FileSys::UDFLib::ValidateUDFOptions(static_cast<std::int32_t>(record.Revision),
                                               static_cast<std::int32_t>(record.PartitionType),
                                               record.WriteStreams != 0);
}

FileSys::UDFLib::UDFBuildOptions MakeUDFBuildOptions(const UDFOptionsEx& record, const KString& volumeLabel)
{
    FileSys::UDFLib::UDFBuildOptions options;
    options.revision = static_cast<std::int32_t>(record.Revision);
    options.partitionType = static_cast<std::int32_t>(record.PartitionType);
    options.writeStreams = record.WriteStreams != 0;
    std::memcpy(options.applicationName, record.ApplicationName, sizeof options.applicationName);
    options.volumeLabel = volumeLabel;
    options.sixteenBitNames = true;
    return options;
}

KString VolumeLabelOf(const ProjectOptions& options)
{
    return KString::FromUtf8(options.VolumeLabel, strnlen(options.VolumeLabel, sizeof options.VolumeLabel));
}

}  // namespace Projects
