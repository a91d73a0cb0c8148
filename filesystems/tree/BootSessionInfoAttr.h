// BootSessionInfoAttr: on the boot tree read from an El Torito session: the
// boot record volume descriptor's sector and the boot settings read.
#pragma once

#include <cstdint>

#include "filesystems/tree/BootInfoExDefaults.h"
#include "filesystems/tree/IAttribute.h"
#include "records/BootInfoEx.h"

namespace FileSys::ISOLib {

class BootSessionInfoAttr : public IAttribute {
public:
    BootSessionInfoAttr* Clone() const override { return new BootSessionInfoAttr(*this); }

    std::uint32_t address = 0;              // sector of the boot record volume descriptor read
    BootInfoEx boot = DefaultBootInfoEx();  // the boot record and the further byte
};

}  // namespace FileSys::ISOLib
