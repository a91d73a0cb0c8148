#include "devices/image/BDRNames.h"

#include "devices/image/BDRJournal.h"
#include "devices/image/ImageFiles.h"

namespace DrvLib {

KString BDRNames::SidePathOf(const KString& imagePath)
{
    if (imagePath.IsEmpty())
        return KString();
    return KString::FromUtf8((ImageBasePath(imagePath.ToUtf8()) + ".bdi").c_str());
}

std::string BDRNames::JournalNameOf(const KString& imagePath)
{
    const std::string path = imagePath.ToUtf8();
    return BDRJournal::NameOf(path.substr(BDRJournal::FolderOf(path).size()));
}

std::string BDRNames::TemporarySideNameOf(const KString& imagePath)
{
    return BDRJournal::SideNameOf(JournalNameOf(imagePath));
}

KString BDRNames::JournalPathOf(const KString& imagePath)
{
    return KString((BDRJournal::FolderOf(imagePath.ToAnsi()) + JournalNameOf(imagePath)).c_str());
}

KString BDRNames::TemporarySidePathOf(const KString& imagePath)
{
    return KString((BDRJournal::FolderOf(imagePath.ToAnsi()) + TemporarySideNameOf(imagePath)).c_str());
}

}  // namespace DrvLib
