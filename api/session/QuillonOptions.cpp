// The option records of the session: the general options, the options file
// and the records of the projects' side interfaces. Every setter is refused
// with 27 while a job runs, since the job reads the project's records.
#include "api/session/Quillon.h"
#include "foundation/ResultCode.h"
#include "projects/core/IProject.h"
#include "projects/core/SideInterfaces.h"

namespace NewSDK {

namespace {

// Password given with encryption switched on (the flag exactly 1).
bool HasPassword(const CompressEncrypt& record) { return record.Password != nullptr && record.Password[0] != 0; }

}  // namespace

int Quillon::SetOptions(const ProjectOptions& options)
{
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        return project_->SetOptions(options);
    });
}

int Quillon::GetOptions(ProjectOptions* options)
{
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        project_->GetOptions(*options);
        return 0;
    });
}

int Quillon::SaveOptionsToFile(const KString& path)
{
    return Locked([&] { return project_ ? project_->SaveOptionsFile(path) : Result::NotAllowed; });
}

int Quillon::SetOptionsFromFile(const KString& path)
{
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        return project_->LoadOptionsFile(path);
    });
}

int Quillon::SetISOInfoEx(const ISOInfoEx& record)
{
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        auto* side = ProjectAs<Projects::ISupportISOInfoEx>();
        return side != nullptr ? side->SetISOInfoEx(record) : Result::NotAllowedForBurner;
    });
}

int Quillon::GetISOInfoEx(ISOInfoEx* record)
{
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        auto* side = ProjectAs<Projects::ISupportISOInfoEx>();
        return side != nullptr ? side->GetISOInfoEx(*record) : Result::NotAllowedForBurner;
    });
}

int Quillon::SetUDFOptions(const UDFOptionsEx& record)
{
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        auto* side = ProjectAs<Projects::ISupportUDFOptions>();
        return side != nullptr ? side->SetUDFOptions(record) : Result::NotAllowedForBurner;
    });
}

int Quillon::GetUDFOptions(UDFOptionsEx* record)
{
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        auto* side = ProjectAs<Projects::ISupportUDFOptions>();
        return side != nullptr ? side->GetUDFOptions(*record) : Result::NotAllowedForBurner;
    });
}

int Quillon::SetBootInfoEx(const BootInfoEx& record)
{
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        auto* side = ProjectAs<Projects::ISupportBootInfoEx>();
        return side != nullptr ? side->SetBootInfoEx(record) : Result::NotAllowedForBurner;
    });
}

int Quillon::GetBootInfoEx(BootInfoEx* record)
{
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        auto* side = ProjectAs<Projects::ISupportBootInfoEx>();
        return side != nullptr ? side->GetBootInfoEx(*record) : Result::NotAllowedForBurner;
    });
}

int Quillon::SetCompressEncrypt(const CompressEncrypt& record)
{
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        if (record.Encrypt == 1 && !HasPassword(record))
            return Result::EmptyPassword;
        auto* side = ProjectAs<Projects::ISupportCompressEncrypt>();
        return side != nullptr ? side->SetCompressEncrypt(record) : Result::NotAllowedForBurner;
    });
}

int Quillon::GetCompressEncrypt(CompressEncrypt* record)
{
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        auto* side = ProjectAs<Projects::ISupportCompressEncrypt>();
        return side != nullptr ? side->GetCompressEncrypt(*record) : Result::NotAllowedForBurner;
    });
}

int Quillon::SetDVDVideoOptions(const DVDVideoOptions& record)
{
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        auto* side = ProjectAs<Projects::ISupportDVDVideoOptions>();
        return side != nullptr ? side->SetDVDVideoOptions(record) : Result::NotAllowedForBurner;
    });
}

int Quillon::GetDVDVideoOptions(DVDVideoOptions* record)
{
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        auto* side = ProjectAs<Projects::ISupportDVDVideoOptions>();
        return side != nullptr ? side->GetDVDVideoOptions(*record) : Result::NotAllowedForBurner;
    });
}

}  // namespace NewSDK
