// SupportISOInfoExImpl: the ISO 9660 volume settings part of the projects
// that write an ISO 9660 file system. Set takes a host record field by field
// (unset texts and flags, and levels outside 1-4, leave the setting alone; the
// four dates are always taken); Get writes every field.
#pragma once

#include "filesystems/tree/ISOSessionInfo.h"
#include "projects/core/SideInterfaces.h"

namespace FileSys::ISOLib {

class SupportISOInfoExImpl : public Projects::ISupportISOInfoEx {
public:
    int SetISOInfoEx(const ISOInfoEx& record) override
    {
        isoInfo_.FromISOInfoEx(record);
        return 0;
    }
    int GetISOInfoEx(ISOInfoEx& record) override
    {
        isoInfo_.ToISOInfoEx(record);
        return 0;
    }

protected:
    ISOSessionInfo isoInfo_;
};

}  // namespace FileSys::ISOLib
