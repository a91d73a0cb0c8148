// The option records of the session: the general options, the options file
// and the records of the projects' side interfaces. Every setter is refused
// with 27 while a job runs, since the job reads the project's records.
#include "api/session/Quillon.h"
#include "projects/core/IProject.h"
#include "projects/core/SideInterfaces.h"

namespace NewSDK {

namespace {

// Password given with encryption switched on (the flag exactly 1).
bool HasPassword(const CompressEncrypt& record) { return record.Password != nullptr && record.Password[0] != 0; }

}  // namespace

int Quillon::SetOptions(const ProjectOptions& options)
{
    return Locked([&] {
        if (!project_)
            return 1;
        if (IsBusy())
            return 27;
        return project_->SetOptions(options);
    });
}

int Quillon::GetOptions(ProjectOptions* options)
{
    return Locked([&] {
        if (!project_)
            return 1;
        project_->GetOptions(*options);
        return 0;
    });
}

int Quillon::SaveOptionsToFile(const KString& path)
{
    return Locked([&] { return project_ ? project_->SaveOptionsFile(path) : 1; });
}

int Quillon::SetOptionsFromFile(const KString& path)
{
    return Locked([&] {
        if (!project_)
            return 1;
        if (IsBusy())
            return 27;
        return project_->LoadOptionsFile(path);
    });
}

int Quillon::SetISOInfoEx(const ISOInfoEx& record)
{
    return Locked([&] {
        if (!project_)
            return 1;
        if (IsBusy())
            return 27;
        auto* side = ProjectAs<Projects::ISupportISOInfoEx>();
        return side != nullptr ? side->SetISOInfoEx(record) : 20;
    });
}

int Quillon::GetISOInfoEx(ISOInfoEx* record)
{
    return Locked([&] {
        if (!project_)
            return 1;
        auto* side = ProjectAs<Projects::ISupportISOInfoEx>();
        return side != nullptr ? side->GetISOInfoEx(*record) : 20;
    });
}

int Quillon::SetUDFOptions(const UDFOptionsEx& record)
{
    return Locked([&] {
        if (!project_)
            return 1;
        if (IsBusy())
            return 27;
        auto* side = ProjectAs<Projects::ISupportUDFOptions>();
        return side != nullptr ? side->SetUDFOptions(record) : 20;
    });
}

int Quillon::GetUDFOptions(UDFOptionsEx* record)
{
    return Locked([&] {
        if (!project_)
            return 1;
        auto* side = ProjectAs<Projects::ISupportUDFOptions>();
        return side != nullptr ? side->GetUDFOptions(*record) : 20;
    });
}

int Quillon::SetBootInfoEx(const BootInfoEx& record)
{
    return Locked([&] {
        if (!project_)
            return 1;
        if (IsBusy())
            return 27;
        auto* side = ProjectAs<Projects::ISupportBootInfoEx>();
        return side != nullptr ? side->SetBootInfoEx(record) : 20;
    });
}

int Quillon::GetBootInfoEx(BootInfoEx* record)
{
    return Locked([&] {
        if (!project_)
            return 1;
        auto* side = ProjectAs<Projects::ISupportBootInfoEx>();
        return side != nullptr ? side->GetBootInfoEx(*record) : 20;
    });
}

int Quillon::SetCompressEncrypt(const CompressEncrypt& record)
{
    return Locked([&] {
        if (!project_)
            return 1;
        if (IsBusy())
            return 27;
        if (record.Encrypt == 1 && !HasPassword(record))
            return 29;
        auto* side = ProjectAs<Projects::ISupportCompressEncrypt>();
        return side != nullptr ? side->SetCompressEncrypt(record) : 20;
    });
}

int Quillon::GetCompressEncrypt(CompressEncrypt* record)
{
    return Locked([&] {
        if (!project_)
            return 1;
        auto* side = ProjectAs<Projects::ISupportCompressEncrypt>();
        return side != nullptr ? side->GetCompressEncrypt(*record) : 20;
    });
}

int Quillon::SetDVDVideoOptions(const DVDVideoOptions& record)
{
    return Locked([&] {
        if (!project_)
            return 1;
        if (IsBusy())
            return 27;
        auto* side = ProjectAs<Projects::ISupportDVDVideoOptions>();
        return side != nullptr ? side->SetDVDVideoOptions(record) : 20;
    });
}

int Quillon::GetDVDVideoOptions(DVDVideoOptions* record)
{
    return Locked([&] {
        if (!project_)
            return 1;
        auto* side = ProjectAs<Projects::ISupportDVDVideoOptions>();
        return side != nullptr ? side->GetDVDVideoOptions(*record) : 20;
    });
}

}  // namespace NewSDK
