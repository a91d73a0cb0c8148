/*
 * Turns a directory tree into a sector plan and fills an image from it. The builder is asked for
 * the sizes of the head parts first, because every later address is a sum of them; then the files
 * get their sectors, which gives the volume size, and only then does the builder write. The burn
 * items follow in the order in which the addresses were given out. Sums that can pass 32 bits are
 * made in 64 and checked before they are narrowed.
 */
#include "filesystems/iso9660/ISOSessionLayout.h"

#include "foundation/KException.h"

namespace FileSys::ISOLib {

namespace {

void Collect(Directory* directory, std::vector<File*>& files)
{
    for (FSObject* child : *directory) {
        if (File* file = child->AsFile())
            files.push_back(file);
        else if (Directory* sub = child->AsDirectory())
            Collect(sub, files);
    }
}

}  // namespace

std::vector<File*> CollectFiles(Directory* root)
{
    std::vector<File*> files;
    Collect(root, files);
    return files;
}

std::uint32_t AssignFileLocations(const std::vector<File*>& files, std::uint32_t first)
{
    // With first = 300, files of 5000, 0 and 2048 bytes get sectors 300, 303 and 304, and the
    // answer is 5.
    std::uint64_t next = first;
    for (File* file : files) {
        if (file->HasNoSourcePath())
            continue;
        if (next >= 0xFFFFFFFFull)
            throw KException(Result::GeneralError, "File data beyond the last sector address: " + file->GetFullPath());
        file->SetLocation(static_cast<std::uint32_t>(next));
        next += FileDataSectors(file->GetSize());
    }
    // next is now one past the last used sector, so unlike a start address it may equal
    // 0xFFFFFFFF.
    if (next > 0xFFFFFFFFull)
        throw KException(Result::GeneralError, "File data beyond the last sector address");
    return static_cast<std::uint32_t>(next - first);
}

ISOSessionLayout LayOutISOSession(Directory* root, const ISOImageParams& params, std::uint32_t firstSector,
                                  FileSysImage& image, const FileItemFactory& makeItem)
{
    image.Reset();
    image.SetBegin(firstSector);
    ISOImageBuilder builder(root, params);
    ISOSessionLayout layout;
    layout.descriptors = static_cast<std::uint32_t>(builder.GetDescriptorCount());
    layout.pathTableSectors = static_cast<std::uint32_t>(builder.GetPathTableSectors());
    layout.directorySectors = static_cast<std::uint32_t>(builder.GetDirectorySectors());
    const std::uint32_t headSectors =
            FileSysImage::kSystemAreaSectors + layout.descriptors + layout.pathTableSectors + layout.directorySectors;
    // From sector 0 with 3 descriptors, 4 path table and 10 directory sectors, the path tables
    // start at 19, the directories at 23 and the file data at 33.
    const std::uint32_t pathTables = firstSector + FileSysImage::kSystemAreaSectors + layout.descriptors;
    builder.SetPathTableLocation(pathTables);
    builder.SetDirectoryLocation(pathTables + layout.pathTableSectors);

    const std::vector<File*> files = CollectFiles(root);
    const std::uint64_t dataStart = std::uint64_t{firstSector} + headSectors;
    if (dataStart >= 0xFFFFFFFFull)
        throw KException(Result::GeneralError, "File data beyond the last sector address");
    layout.fileSectors = AssignFileLocations(files, static_cast<std::uint32_t>(dataStart));
    const std::uint64_t volume = dataStart + layout.fileSectors;
    if (volume >= 0xFFFFFFFFull)
        throw KException(Result::GeneralError, "File data beyond the last sector address");
    layout.volumeSpaceSize = static_cast<std::uint32_t>(volume);
    builder.SetVolumeSpaceSize(0, layout.volumeSpaceSize);

    image.ReserveHead(headSectors);
    builder.Write(image, true);
    image.SetEnd(layout.volumeSpaceSize);
    // Uses the same test as AssignFileLocations, so exactly the files that were given sectors get
    // an item.
    for (File* file : files)
        if (!file->HasNoSourcePath())
            image.AddItem(makeItem(*file));
    return layout;
}

}  // namespace FileSys::ISOLib
