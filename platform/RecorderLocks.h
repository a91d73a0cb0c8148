// RecorderLocks: the in-process side of exclusive use. A job that takes a
// recorder marks its node here, so that the recorder registry's poll and a
// second job of this process leave it alone; the backend adds the system's
// own exclusive open (O_EXCL) for other programs.
#pragma once

#include <string>

namespace Platform {

class RecorderLocks {
public:
    // True when node was free and is now held by the caller.
    static bool TryTake(const std::string& node);
    static void Release(const std::string& node);
    static bool IsHeld(const std::string& node);
};

}  // namespace Platform
