// UDF volumes of hostile shapes, for the tests and benchmarks of the UDF
// reader: a directory whose identifiers come in descending name order, one
// whose identifiers all carry one name, and many directories that share one
// data extent. Each starts as a volume of this project's builder (UDF 2.01,
// physical partition) whose root holds "data.bin" (the room for the hostile
// directory data, zeros), an empty file "f" and empty directories "d0",
// "d1", ...; the shapes then rewrite directory entries to point into
// data.bin, and fill it with identifiers that all name the entry of "f".
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "filesystems/tree/FileTree.h"
#include "filesystems/udf/AllocAttributes.h"
#include "filesystems/udf/UDFPrimitives.h"
#include "filesystems/udf/UDFSessionLayout.h"
#include "filesystems/udfread/UDFSessionParser.h"
#include "foundation/ByteOrder.h"
#include "testing/devices/ImageDiscRig.h"
#include "testing/filesystems/ISOTestSupport.h"

namespace udfhostile {

constexpr std::uint32_t kSector = 2048;

struct Volume {
    std::vector<std::uint8_t> image;
    std::uint32_t partitionStart = 0;  // LBA of block 0 of the partition
    std::uint32_t dataLba = 0;         // the first sector of data.bin
    std::uint32_t fileEntryLba = 0;    // the entry of "f"
    std::vector<std::uint32_t> directoryEntryLbas;  // the entries of d0, d1, ...
};

inline std::uint32_t EntryLbaOf(const FileSys::FSObject* node)
{
    const auto* a = node->GetAttributeAs<FileSys::UDFLib::AllocAttributes>(FileSys::AttrKeys::UDFAllocAttributes);
    return a != nullptr ? a->entryLba : 0;
}

// The base volume, laid out in folder (data.bin is made there, sparse).
inline Volume MakeVolume(const std::string& folder, std::uint64_t dataBytes, int directories)
{
    using namespace FileSys;
    const std::string dataPath = folder + "/data.bin";
    std::ofstream(dataPath, std::ios::binary | std::ios::trunc).close();
    std::filesystem::resize_file(dataPath, dataBytes);
    std::unique_ptr<DirectoryImpl> root(NewDirectory(FSTimes::Now(), 0));
    root->AddChild(KString("data.bin"), NewFile(KString(dataPath.c_str()), FSTimes::Now(), 0, dataBytes));
    root->AddChild(KString("f"), NewFile(KString(dataPath.c_str()), FSTimes::Now(), 0, 0));
    for (int i = 0; i < directories; ++i)
        root->AddChild(KString::FromFormat("d%d", i), NewDirectory(FSTimes::Now(), 0));
    UDFLib::UDFBuildOptions options;
    options.revision = 0x0201;
    FileSysImage layout;
    UDFLib::LayOutUDFSession(root.get(), options, 0, layout, isotest::MakeLocalFileItem);
    const std::string imagePath = folder + "/base.img";
    Volume v;
    if (!isotest::WriteImageFile(layout, imagePath))
        return v;
    v.image = qlntest::ReadFileBytes(imagePath);

    // Where the builder put everything, as the reader sees it.
    qlntest::ImageDiscRig rig;
    rig.Insert(v.image, Testing::MediumKind::BdRe);
    std::unique_ptr<Directory> read(UDFLib::ParseUDFSession(&rig.Device(), -1));
    if (read == nullptr)
        return Volume();
    const auto* info = read->GetAttributeAs<UDFLib::UDFSessionInfo>(AttrKeys::UDFSessionInfo);
    v.partitionStart = info->partitionStart;
    const FSObject* data = read->FindByPath(KString("\\data.bin"));
    v.dataLba = data->AsFile()->GetLocation();
    v.fileEntryLba = EntryLbaOf(read->FindByPath(KString("\\f")));
    for (int i = 0; i < directories; ++i)
        v.directoryEntryLbas.push_back(EntryLbaOf(read->FindByPath(KString::FromFormat("\\d%d", i))));
    return v;
}

// Rewrites the (extended) file entry at entryLba to hold bytes of data in
// one short allocation descriptor from dataLba.
inline void PointEntryAt(Volume& v, std::uint32_t entryLba, std::uint32_t dataLba, std::uint32_t bytes)
{
    using namespace FileSys::UDFLib;
    std::uint8_t* e = v.image.data() + std::size_t{entryLba} * kSector;
    const FileEntryFields fields = *DecodeFileEntry(e, kSector);
    auto rewrite = [&](auto head) {
        // One short allocation descriptor.
        head.icbTag.flags = static_cast<std::uint16_t>(head.icbTag.flags.Get() & ~kIcbAllocationMask);
        head.informationLength = bytes;
        head.allocationDescriptorsLength = sizeof(ShortAd);
        if constexpr (requires { head.objectSize; })
            head.objectSize = bytes;
        PutRecord(e, 0, head);
    };
    if (fields.extended)
        rewrite(*GetRecord<ExtendedFileEntryHead>(e, kSector));
    else
        rewrite(*GetRecord<FileEntryHead>(e, kSector));
    const std::uint32_t at = fields.headSize + fields.extendedAttributesLength;
    ShortAd ad{};
    ad.length = bytes;
    ad.position = dataLba - v.partitionStart;
    const std::uint32_t end = PutRecord(e, at, ad);
    std::memset(e + end, 0, kSector - end);
    UDFDescriptorTag::SetCRC(e, end);
    UDFDescriptorTag::SetChecksum(e);
}

// Writes one file identifier per name (16-bit names), in this order, into
// data.bin, each naming the entry of "f"; answers their bytes.
inline std::uint32_t WriteIdentifiers(Volume& v, const std::vector<std::u16string>& names)
{
    using namespace FileSys::UDFLib;
    std::size_t at = std::size_t{v.dataLba} * kSector;
    const std::size_t start = at;
    for (const std::u16string& name : names) {
        FileIdentifierHead h{};
        h.tag.identifier = kTagFileIdentifier;
        h.tag.version = 2;
        h.tag.location = static_cast<std::uint32_t>(at / kSector - v.partitionStart);
        h.fileVersionNumber = 1;
        h.identifierLength = static_cast<std::uint8_t>(WriteCompressedName(nullptr, KString(name), true));
        h.icb.length = kSector;  // the entry of "f"
        h.icb.location.block = v.fileEntryLba - v.partitionStart;
        const std::size_t length = FileIdentifierLength(h);
        if (at + length > v.image.size())
            break;
        std::uint8_t* fid = v.image.data() + at;
        std::memset(fid, 0, length);
        WriteCompressedName(fid + PutRecord(fid, 0, h), KString(name), true);
        UDFDescriptorTag::SetCRC(fid, static_cast<std::uint32_t>(length));
        UDFDescriptorTag::SetChecksum(fid);
        at += length;
    }
    return static_cast<std::uint32_t>(at - start);
}

inline std::u16string Numbered(std::size_t i)
{
    const std::string text = std::to_string(i);
    return u"name " + std::u16string(10 - text.size(), u'0') + std::u16string(text.begin(), text.end());
}

// Directory d0 holds count identifiers named in descending order.
inline std::vector<std::uint8_t> DescendingNames(const std::string& folder, std::size_t count)
{
    std::vector<std::u16string> names;
    for (std::size_t i = count; i > 0; --i)
        names.push_back(Numbered(i - 1));
    Volume v = MakeVolume(folder, std::uint64_t{count} * 80 + kSector, 1);
    PointEntryAt(v, v.directoryEntryLbas.at(0), v.dataLba, WriteIdentifiers(v, names));
    return std::move(v.image);
}

// Directory d0 holds count identifiers that all carry one name.
inline std::vector<std::uint8_t> EqualNames(const std::string& folder, std::size_t count)
{
    const std::vector<std::u16string> names(count, u"same name.txt");
    Volume v = MakeVolume(folder, std::uint64_t{count} * 80 + kSector, 1);
    PointEntryAt(v, v.directoryEntryLbas.at(0), v.dataLba, WriteIdentifiers(v, names));
    return std::move(v.image);
}

// Directories d0 .. d(directories - 1) all hold the same extent of
// extentBytes: a few identifiers, then zeros.
inline std::vector<std::uint8_t> SharedExtent(const std::string& folder, int directories, std::uint32_t extentBytes)
{
    Volume v = MakeVolume(folder, extentBytes, directories);
    WriteIdentifiers(v, {u"a", u"b", u"c"});
    for (const std::uint32_t entry : v.directoryEntryLbas)
        PointEntryAt(v, entry, v.dataLba, extentBytes);
    return std::move(v.image);
}

}  // namespace udfhostile
