// Rewrite32Task: copies the first 32 sectors of the session just written to
// the start of an overwritable disc (DVD-RAM, DVD-RW restricted overwrite,
// DVD+RW, BD-RE), so that readers find the volume recognition sectors of the
// newest session there.
#pragma once

#include <cstdint>

#include "engine/postburn/IPostBurnTask.h"

class FileSysImage;

namespace Projects {

class Rewrite32Task : public IPostBurnTask {
public:
    static constexpr std::uint16_t kSectors = 32;

    explicit Rewrite32Task(std::int32_t sessionStart) : sessionStart_(sessionStart) {}

    // Nothing on other media. False when the session's sectors could not be
    // read (nothing is written then) or the write failed.
    bool Run(DrvLib::MMDevice* device) override;

private:
    std::int32_t sessionStart_;
};

}  // namespace Projects

// The step for the session that image lays out, or null when the session
// starts at 0 (there is nothing to copy).
Projects::Rewrite32Task* CreateRewrite32Task(FileSysImage* image);
