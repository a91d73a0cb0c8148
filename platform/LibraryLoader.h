// LibraryLoader: loading a layer by name and finding its entry points, the
// way the transports and the audio bindings expect of the system's library
// loader. On this platform the names the library asks for map as follows
// (compared without case):
//  - the three ASPI layer names ("WNASPI32.DLL", "ASAPI.DLL", "FROGASPI.DLL")
//    are the built-in stand-in ASPI layer (AspiLayer.h) under the entry-point
//    names each of them exports;
//  - the outside player library "QlnPlayer32.dll" is the shared library
//    libQlnPlayer32.so in the module folder "quillon" inside the folder of
//    the module that holds this code (libQlnSDK32c.so, or a program linked
//    with it): <libdir>/quillon/ once installed; where that folder has no
//    such file, the one beside the module (the build tree). It is loaded by
//    that absolute path and never through the search order
//    (LD_LIBRARY_PATH, the current folder), so that no other file of that
//    name is picked up;
//  - the outside encoder library "QlnEncLib32.dll" likewise is
//    libQlnEncLib32.so in those folders.
// Any other name loads nothing.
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

// Looks name up in module into *function: whether it was found.
template <typename F>
bool BindSymbol(const LoadedLibrary& module, const char* name, F* function)
{
    *function = reinterpret_cast<F>(module.GetSymbol(name));
    return *function != nullptr;
}

}  // namespace Platform
