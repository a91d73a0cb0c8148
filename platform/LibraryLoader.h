// LibraryLoader: loading a layer by name and finding its entry points, the
// way the transports expect of the system's library loader. On this platform
// the layers the library asks for by name are built in: the three ASPI layer
// names ("WNASPI32.DLL", "ASAPI.DLL", "FROGASPI.DLL", compared without case)
// are the stand-in ASPI layer (AspiLayer.h) under the entry-point names each
// of them exports. Any other name loads nothing.
//
// Tests inject their own loader to see which names are asked for and to offer
// layers that lack entry points.
#pragma once

#include "foundation/KString.h"

#include <memory>

namespace Platform {

// A loaded layer; unloaded when destroyed.
class LoadedLibrary {
public:
    virtual ~LoadedLibrary() = default;
    // The entry point of that name, or null.
    virtual void* GetSymbol(const char* name) const = 0;
};

class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // The layer of that name, or null when there is none.
    virtual std::unique_ptr<LoadedLibrary> Load(const KString& name) = 0;

    // The loader of this platform.
    static LibraryLoader& System();
};

}  // namespace Platform
