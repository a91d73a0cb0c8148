/*
 * Moves UDF settings between a host's record and the one a project stores, and turns the stored
 * one into builder options. The caller's field mask decides what is copied in both directions; the
 * stored record's own mask is not consulted.
 */
#include "projects/udf/UDFOptionsRecord.h"

#include <cstring>

#include "filesystems/udf/UDFOptions.h"

namespace Projects {

UDFOptionsEx DefaultUDFOptions()
{
    UDFOptionsEx record;
    // Zeroing gives each field not set below its default, including an empty mask and application
    // name.
    std::memset(&record, 0, sizeof record);
    record.Size = sizeof record;
    record.Revision = 0x0102;
    return record;
}

namespace {

// The fields that mask names, from one record into another.
void CopyMaskedFields(const UDFOptionsEx& from, UDFOptionsEx& to, std::uint32_t mask)
{
    // A field whose bit is clear keeps its value in to, so a mask of 0 changes nothing.
    if (mask & QLN_UDF_FIELD_REVISION)
        to.Revision = from.Revision;
    if (mask & QLN_UDF_FIELD_PARTITION_TYPE)
        to.PartitionType = from.PartitionType;
    if (mask & QLN_UDF_FIELD_WRITE_STREAMS)
        to.WriteStreams = from.WriteStreams;
    if (mask & QLN_UDF_FIELD_ALLOW_DVD)
        to.AllowDVDMedia = from.AllowDVDMedia;
    if (mask & QLN_UDF_FIELD_APPLICATION_NAME)
        std::memcpy(to.ApplicationName, from.ApplicationName, sizeof to.ApplicationName);
}

}  // namespace

UDFOptionsEx MergeUDFOptions(const UDFOptionsEx& stored, const UDFOptionsEx& record)
{
    // Works on a copy, so a caller can validate the result and drop it without touching stored.
    UDFOptionsEx merged = stored;
    CopyMaskedFields(record, merged, record.FieldMask);
    merged.Size = sizeof merged;
    // The mask belongs to one request and is not kept.
    merged.FieldMask = 0;
    return merged;
}

void FillUDFOptions(const UDFOptionsEx& stored, UDFOptionsEx& record)
{
    CopyMaskedFields(stored, record, record.FieldMask);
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
    // Copies as many bytes as the builder's field holds, terminated or not.
    std::memcpy(options.applicationName, record.ApplicationName, sizeof options.applicationName);
    options.volumeLabel = volumeLabel;
    options.sixteenBitNames = true;
    return options;
}

KString VolumeLabelOf(const ProjectOptions& options)
{
    // strnlen stops at the end of the array, so a label that fills it without a terminator is
    // still read within bounds.
    return KString::FromUtf8(options.VolumeLabel, strnlen(options.VolumeLabel, sizeof options.VolumeLabel));
}

}  // namespace Projects
