// SupportBootInfoExImpl: the boot settings part of the projects that write an
// El Torito boot record. It keeps the host's record as it was given.
#pragma once

#include "filesystems/tree/BootInfoExDefaults.h"
#include "projects/core/SideInterfaces.h"
#include "records/BootInfoEx.h"

namespace Projects {

class SupportBootInfoExImpl : public ISupportBootInfoEx {
public:
    // Copies all 89 bytes; 0.
    int SetBootInfoEx(const BootInfoEx& record) override
    {
        bootInfo_ = record;
        return 0;
    }
    int GetBootInfoEx(BootInfoEx& record) override
    {
        record = bootInfo_;
        return 0;
    }

protected:
    BootInfoEx bootInfo_ = DefaultBootInfoEx();
};

}  // namespace Projects
