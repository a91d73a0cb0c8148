// KDiscPath: a KString normalised as a path inside a project (backslash
// separated; see KString's project-path operations, defined in KDiscPath.cpp).
// The project-path operations of the public functions take their paths as
// KDiscPath.
#pragma once

#include "foundation/KString.h"

class KDiscPath : public KString {
public:
    KDiscPath(const char* ansi);
    KDiscPath(const KString& text);
};
