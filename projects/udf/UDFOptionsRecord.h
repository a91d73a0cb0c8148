// The UDF options record inside the projects: the library's own record, how
// a host record's masked fields are taken into it and handed back, and the
// UDF builder's options made from it.
#pragma once

#include "filesystems/udf/UDFBuilder.h"
#include "foundation/KString.h"
#include "records/OptionRecords.h"

namespace Projects {

// Size 41, revision 1.02, physical partition, no streams, no application name.
UDFOptionsEx DefaultUDFOptions();
// stored with the fields that record's field mask names taken from record.
UDFOptionsEx MergeUDFOptions(const UDFOptionsEx& stored, const UDFOptionsEx& record);
// Fills the fields of record that its field mask names from stored.
void FillUDFOptions(const UDFOptionsEx& stored, UDFOptionsEx& record);
// 0, Result::InvalidUdfOption or Result::InvalidUdfVersion for the record's
// revision, partition type and streams (FileSys::UDFLib::ValidateUDFOptions).
int ValidateUDFRecord(const UDFOptionsEx& record);
// The builder's options: revision, partition type, streams and application
// name of the record, the volume label, sixteen-bit names.
FileSys::UDFLib::UDFBuildOptions MakeUDFBuildOptions(const UDFOptionsEx& record, const KString& volumeLabel);
// The options' volume label as text.
KString VolumeLabelOf(const ProjectOptions& options);

}  // namespace Projects
