#include "platform/LibraryLoader.h"

#include "platform/AspiLayer.h"

#include <cstring>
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
        return nullptr;
    }
};

}  // namespace

LibraryLoader& LibraryLoader::System()
{
    static SystemLoader loader;
    return loader;
}

}  // namespace Platform
