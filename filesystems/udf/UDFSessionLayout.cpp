#include "filesystems/udf/UDFSessionLayout.h"

#include "formats/udf/UDFLayout.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

namespace {

// First sector of the ISO 9660 structures a bridge disc keeps in the UDF
// partition's reserved sectors: the one behind the first anchor.
constexpr std::uint32_t kBridgeStructures = kAnchorSector + 1;

// The sectors of file data that must go for the session whose data end at
// dataEnd to end by limit; when not even a session without data would (the
// data start at dataStart), what it passes the limit by.
std::uint64_t SectorsOver(const SessionTail& tail, std::uint64_t dataStart, std::uint64_t dataEnd, std::uint64_t limit)
{
    const std::uint64_t largest = tail.LargestDataEnd(limit);
    return largest >= dataStart ? dataEnd - largest : tail.EndFor(dataEnd) - limit;
}

// Sees that the session ends by limit, allocates the files, sizes the head
// and builds; answers the layout.
UDFSessionLayout Place(UDFBuilder& builder, std::uint32_t firstSector, FileSysImage& image, std::vector<File*>& files,
                       std::uint32_t pad, std::uint32_t limit)
{
    builder.PrepareFiles(files);
    // Behind the files' data the pad, then the structures that end the
    // session.
    SessionTail tail;
    tail.Add(pad);
    builder.AddTail(tail);
    const std::uint64_t dataStart = firstSector + builder.GetDataPartitionSize();
    const std::uint64_t dataEnd = builder.DataEnd(files);
    const std::uint64_t end = tail.EndFor(dataEnd);
    if (end > limit)
        throw KException::TooMuchData(SectorsOver(tail, dataStart, dataEnd, limit));
    UDFSessionLayout layout;
    layout.dataStart = static_cast<std::uint32_t>(dataStart);
    layout.dataEnd = static_cast<std::uint32_t>(builder.AllocateFiles(files));
    image.ReserveHead(layout.dataStart - firstSector);
    image.SetEnd(layout.dataEnd + pad);
    builder.Build();
    // The pad is blank sectors of the image only: the partition's own
    // structures are allocated behind the data, within it.
    if (pad == 0 && std::uint64_t{image.StartLba()} + image.SectorCount() != end)
        throw KException(Result::GeneralError, "The session's end differs from where its structures put it");
    if (std::unique_ptr<UDFEntrySectors> entries = builder.TakeEntrySource()) {
        const std::uint32_t first = entries->FirstLba();
        image.AttachSource(first, std::move(entries));
    }
    layout.fileCount = builder.GetFileCount();
    layout.directoryCount = builder.GetDirectoryCount();
    return layout;
}

void AddItems(const std::vector<File*>& files, FileSysImage& image, const ISOLib::FileItemFactory& makeItem)
{
    for (File* file : files)
        if (!file->HasNoSourcePath())
            image.AddItem(makeItem(*file));
}

}  // namespace

UDFSessionLayout PlaceUDFSession(Directory* root, const UDFBuildOptions& options, std::uint32_t firstSector,
                                 FileSysImage& image, std::vector<File*>& files, std::uint32_t pad,
                                 std::uint32_t limit)
{
    image.Reset();
    image.SetBegin(firstSector);
    std::unique_ptr<UDFBuilder> builder = CreateUDFBuilder(root, image, options);
    builder->SetVRSLocation(firstSector + FileSysImage::kSystemAreaSectors);
    return Place(*builder, firstSector, image, files, pad, limit);
}

UDFSessionLayout PlaceBridgeSession(Directory* root, const ISOLib::ISOImageParams& iso, UDFBuildOptions udf,
                                    std::uint32_t firstSector, FileSysImage& image, std::vector<File*>& files,
                                    std::uint32_t pad, std::uint32_t limit)
{
    if (iso.bootable != 0 && !iso.bootImagePath.IsEmpty())
        throw KException(Result::BadParameter, "A bridge disc carries no boot image");
    image.Reset();
    image.SetBegin(firstSector);
    ISOLib::ISOImageBuilder isoBuilder(root, iso);
    const auto descriptors = static_cast<std::uint32_t>(isoBuilder.GetDescriptorCount());
    const auto pathTables = static_cast<std::uint32_t>(isoBuilder.GetPathTableSectors());
    udf.reservedSectors = pathTables + static_cast<std::uint32_t>(isoBuilder.GetDirectorySectors());
    std::unique_ptr<UDFBuilder> builder = CreateUDFBuilder(root, image, udf);
    builder->SetVRSLocation(firstSector + FileSysImage::kSystemAreaSectors + descriptors);
    const UDFSessionLayout layout = Place(*builder, firstSector, image, files, pad, limit);
    isoBuilder.SetPathTableLocation(firstSector + kBridgeStructures);
    isoBuilder.SetDirectoryLocation(firstSector + kBridgeStructures + pathTables);
    // The ISO 9660 volume covers the whole session, the closing UDF anchor
    // in its last sector included.
    isoBuilder.SetVolumeSpaceSize(0, image.StartLba() + image.SectorCount());
    isoBuilder.Write(image);
    return layout;
}

UDFSessionLayout LayOutUDFSession(Directory* root, const UDFBuildOptions& options, std::uint32_t firstSector,
                                  FileSysImage& image, const ISOLib::FileItemFactory& makeItem)
{
    std::vector<File*> files = ISOLib::CollectFiles(root);
    const UDFSessionLayout layout = PlaceUDFSession(root, options, firstSector, image, files);
    AddItems(files, image, makeItem);
    return layout;
}

UDFSessionLayout LayOutBridgeSession(Directory* root, const ISOLib::ISOImageParams& iso, UDFBuildOptions udf,
                                     std::uint32_t firstSector, FileSysImage& image,
                                     const ISOLib::FileItemFactory& makeItem)
{
    std::vector<File*> files = ISOLib::CollectFiles(root);
    const UDFSessionLayout layout = PlaceBridgeSession(root, iso, udf, firstSector, image, files);
    AddItems(files, image, makeItem);
    return layout;
}

}  // namespace FileSys::UDFLib
