/*
 * Derives the paths and names of the files beside an image from its path alone, without looking at
 * the disk. Side paths swap the image's extension for ".bdi", while journal names come from
 * BDRJournal, which hashes the image's name. Each is made from the name's raw bytes, and a second
 * form made through UTF-8 serves to find files that earlier formats named.
 */
#include "devices/image/BDRNames.h"

#include "devices/image/BDRJournal.h"
#include "devices/image/ImageFiles.h"

namespace DrvLib {

KString BDRNames::SidePathOf(const KString& imagePath)
{
    if (imagePath.IsEmpty())
        return KString();
    // The image's name as the file system names it, byte for byte.
    return KString((ImageBasePath(imagePath.ToAnsi()) + ".bdi").c_str());
}

KString BDRNames::EarlierSidePathOf(const KString& imagePath)
{
    // The bytes of the name that are no UTF-8 read as U+FFFD, in the
    // image's folder.
    const std::string path = imagePath.ToAnsi();
    const std::string folder = BDRJournal::FolderOf(path);
    // Only the last component goes through UTF-8; the folder keeps its own bytes, so the result
    // still points into the image's folder.
    const std::string earlier = folder + ImageBasePath(KString(path.substr(folder.size()).c_str()).ToUtf8()) + ".bdi";
    return imagePath.IsEmpty() || earlier == SidePathOf(imagePath).ToAnsi() ? KString() : KString(earlier.c_str());
}

std::vector<KString> BDRNames::SidePathsOf(const KString& imagePath)
{
    std::vector<KString> paths{SidePathOf(imagePath)};
    const KString earlier = EarlierSidePathOf(imagePath);
    if (!earlier.IsEmpty())
        paths.push_back(earlier);
    return paths;
}

std::string BDRNames::JournalNameOf(const KString& imagePath)
{
    const std::string path = imagePath.ToAnsi();
    // The folder is stripped before hashing, so "/a/x.iso" and "x.iso" give the same name.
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

BDRNames::JournalNames BDRNames::JournalNamesOf(const std::string& imageName)
{
    JournalNames names;
    const std::string utf8 = KString(imageName.c_str()).ToUtf8();
    for (int slot = 0; slot < BDRJournal::kSlots; ++slot) {
        names.own.push_back(BDRJournal::NameOf(imageName, slot));
        // The earlier list is thus either empty or holds kSlots names, at the same indexes as own.
        if (utf8 != imageName)
            names.earlier.push_back(BDRJournal::NameOf(utf8, slot));
    }
    return names;
}

}  // namespace DrvLib
