#include "platform/LibraryLoader.h"

#include "platform/AspiLayer.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Platform {

namespace {

using Symbol = std::pair<const char*, void*>;

class BuiltInLibrary : public LoadedLibrary {
public:
    explicit BuiltInLibrary(std::vector<Symbol> symbols) : symbols_(std::move(symbols)) {}

    void* GetSymbol(const char* name) const override
    {
        if (name == nullptr)
            return nullptr;
        for (const Symbol& s : symbols_) {
            if (std::strcmp(s.first, name) == 0)
                return s.second;
        }
        return nullptr;
    }

private:
    std::vector<Symbol> symbols_;
};

// A shared library loaded from a file, unloaded with the object.
class SharedLibrary : public LoadedLibrary {
public:
    explicit SharedLibrary(void* module) : module_(module) {}
    ~SharedLibrary() override { dlclose(module_); }

    void* GetSymbol(const char* name) const override { return name != nullptr ? dlsym(module_, name) : nullptr; }

private:
    void* module_;
};

// The outside libraries by the names the library asks for, and their files.
struct OutsideLibrary {
    const char* name;
    const char* file;
};
constexpr OutsideLibrary kOutsideLibraries[] = {
        {"QlnPlayer32.dll", "libQlnPlayer32.so"},
        {"QlnEncLib32.dll", "libQlnEncLib32.so"},
};

// The folder of the module that holds this code, with a trailing '/'; empty
// when the system cannot tell. The main program's file comes from
// /proc/self/exe (the loader knows it only by the name it was started
// under); a library's is the path it was loaded by.
std::string ModuleFolder()
{
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&LibraryLoader::System), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        map == nullptr || map->l_name == nullptr)
        return std::string();
    char resolved[PATH_MAX];
    if (map->l_name[0] == '\0') {
        const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
        if (n <= 0)
            return std::string();
        resolved[n] = '\0';
    } else if (realpath(map->l_name, resolved) == nullptr) {
        return std::string();
    }
    const std::string path = resolved;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The installed layout keeps the outside libraries in the module folder
// "quillon" below the SDK's own folder; the build tree writes them beside it.
constexpr const char* kModuleSubfolder = "quillon/";

std::unique_ptr<LoadedLibrary> LoadFromOwnFolder(const char* file)
{
    const std::string folder = ModuleFolder();
    if (folder.empty() || folder[0] != '/')
        return nullptr;
    for (const std::string& path : {folder + kModuleSubfolder + file, folder + file}) {
        if (access(path.c_str(), F_OK) != 0)
            continue;
        // Once loaded a module stays: its handle tables outlive every binding
        // (a play may end while the process exits), so it is never unmapped.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        return module != nullptr ? std::make_unique<SharedLibrary>(module) : nullptr;
    }
    return nullptr;
}

void* Entry(Aspi::SendCommandFunction f) { return reinterpret_cast<void*>(f); }
void* Entry(Aspi::SupportInfoFunction f) { return reinterpret_cast<void*>(f); }

class SystemLoader : public LibraryLoader {
public:
    std::unique_ptr<LoadedLibrary> Load(const KString& name) override
    {
        if (name.CompareNoCase("WNASPI32.DLL") == 0 || name.CompareNoCase("FROGASPI.DLL") == 0) {
            return std::make_unique<BuiltInLibrary>(std::vector<Symbol>{
                    {"SendASPI32Command", Entry(&Aspi::SendASPI32Command)},
                    {"GetASPI32SupportInfo", Entry(&Aspi::GetASPI32SupportInfo)},
            });
        }
        if (name.CompareNoCase("ASAPI.DLL") == 0) {
            return std::make_unique<BuiltInLibrary>(std::vector<Symbol>{
                    {"SendASAPI32Command", Entry(&Aspi::SendASPI32Command)},
                    {"GetASAPI32SupportInfo", Entry(&Aspi::GetASPI32SupportInfo)},
            });
        }
        for (const OutsideLibrary& library : kOutsideLibraries) {
            if (name.CompareNoCase(library.name) == 0)
                return LoadFromOwnFolder(library.file);
        }
        return nullptr;
    }
};

}  // namespace

LibraryLoader& LibraryLoader::System()
{
    // Never destroyed: a job may use it while the process exits.
    static SystemLoader* loader = new SystemLoader;
    return *loader;
}

}  // namespace Platform
