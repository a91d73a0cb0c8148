// The option records of the session: the general options, the options file and
// the records of the projects' side interfaces. Two setters are refused with
// Result::NotAllowedWhileBurning (27) while a job runs: SetOptionsFromFile and
// SetCompressEncrypt. The others reach the project at any time: a job works
// from what the project copied when it laid the disc out and built the job's
// tasks (its image, items, write parameters and verifier), never from the
// records themselves, and a changed record only asks for a new layout before
// the next burn.
#include "api/session/Quillon.h"
#include "foundation/ILogger.h"
#include "foundation/KTime.h"
#include "foundation/ResultCode.h"
#include "foundation/Utf8Codec.h"
#include "projects/core/IProject.h"
#include "projects/core/SideInterfaces.h"
#include "projects/options/OptionsFile.h"

namespace NewSDK {

namespace {

// Password given with encryption switched on (the flag exactly 1).
bool HasPassword(const CompressEncrypt& record) { return record.Password != nullptr && record.Password[0] != 0; }

// The key is the password's UTF-8 bytes: bytes that are not UTF-8 make none.
bool IsUtf8Password(const CompressEncrypt& record)
{
    return record.Password == nullptr || IsWellFormedUtf16(KString(record.Password).View());
}

// The four dates of the volume record in their ranges: each becomes digits
// of the volume descriptor (ECMA-119 8.4.26.1), which readers take as they
// are. True when one was changed.
bool ClampVolumeDates(ISOInfoEx& record)
{
    bool changed = false;
    const struct {
        std::uint8_t flag;
        std::uint8_t* date;
    } dates[] = {{record.creationDateSet, record.creationDate},
                 {record.modificationDateSet, record.modificationDate},
                 {record.expirationDateSet, record.expirationDate},
                 {record.effectiveDateSet, record.effectiveDate}};
    for (const auto& d : dates) {
        if (d.flag != 0)
            changed = ClampCalendarFields(d.date) || changed;
    }
    return changed;
}

}  // namespace

int Quillon::SetOptions(const ProjectOptions& options)
{
    return LockedOnProject([&] { return project_->SetOptions(options); });
}

int Quillon::GetOptions(ProjectOptions* options)
{
    return LockedOnProject<Reentry::Allowed>([&] {
        project_->GetOptions(*options);
        return 0;
    });
}

int Quillon::SaveOptionsToFile(const KString& path)
{
    // The record is read under the session's lock; the file is written
    // after it, so that a slow file system holds up no other export.
    ProjectOptions record;
    const int read = LockedOnProject<Reentry::Allowed>([&] {
        project_->GetOptions(record);
        return 0;
    });
    return read != 0 ? read : Projects::WriteOptionsFile(path, record, Logger());
}

int Quillon::SetOptionsFromFile(const KString& path)
{
    return LockedOnIdleProject([&] { return project_->LoadOptionsFile(path); });
}

int Quillon::SetISOInfoEx(const ISOInfoEx& record)
{
    ISOInfoEx clamped = record;
    if (ClampVolumeDates(clamped) && !IsReenteredFromCallback())
        Logger()->Log(LogLevel::Normal, KString("A volume date out of range was brought into range (SetISOInfoEx)."));
    return SetSideRecord(&Projects::ISupportISOInfoEx::SetISOInfoEx, clamped);
}

int Quillon::GetISOInfoEx(ISOInfoEx* record)
{
    return GetSideRecord(&Projects::ISupportISOInfoEx::GetISOInfoEx, record);
}

int Quillon::SetUDFOptions(const UDFOptionsEx& record)
{
    return SetSideRecord(&Projects::ISupportUDFOptions::SetUDFOptions, record);
}

int Quillon::GetUDFOptions(UDFOptionsEx* record)
{
    return GetSideRecord(&Projects::ISupportUDFOptions::GetUDFOptions, record);
}

int Quillon::SetBootInfoEx(const BootInfoEx& record)
{
    return SetSideRecord(&Projects::ISupportBootInfoEx::SetBootInfoEx, record);
}

int Quillon::GetBootInfoEx(BootInfoEx* record)
{
    return GetSideRecord(&Projects::ISupportBootInfoEx::GetBootInfoEx, record);
}

int Quillon::SetCompressEncrypt(const CompressEncrypt& record)
{
    return LockedOnIdleProject([&]() -> int {
        if (record.Encrypt == 1 && !HasPassword(record))
            return Result::EmptyPassword;
        if (record.Encrypt != QLN_UNSET_BYTE && !IsUtf8Password(record)) {
            Logger()->Log(LogLevel::Normal, KString("Error: the password is not UTF-8 text."));
            return Result::BadParameter;
        }
        return OnSide<Projects::ISupportCompressEncrypt>(
                [&](Projects::ISupportCompressEncrypt& side) { return side.SetCompressEncrypt(record); });
    });
}

int Quillon::GetCompressEncrypt(CompressEncrypt* record)
{
    return GetSideRecord(&Projects::ISupportCompressEncrypt::GetCompressEncrypt, record);
}

int Quillon::SetDVDVideoOptions(const DVDVideoOptions& record)
{
    return SetSideRecord(&Projects::ISupportDVDVideoOptions::SetDVDVideoOptions, record);
}

int Quillon::GetDVDVideoOptions(DVDVideoOptions* record)
{
    return GetSideRecord(&Projects::ISupportDVDVideoOptions::GetDVDVideoOptions, record);
}

}  // namespace NewSDK
