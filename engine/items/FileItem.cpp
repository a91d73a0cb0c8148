#include "engine/items/FileItem.h"

#include <memory>

#include "engine/items/CachedAttr.h"
#include "engine/items/FileReaders.h"
#include "engine/items/PregapItem.h"
#include "filesystems/image/IImage.h"
#include "filesystems/tree/FSObject.h"
#include "filesystems/tree/PartialFileAttr.h"

namespace Projects {

IReader* FileItem::CreateReader(std::int32_t)
{
    // An empty file has no bytes to read but holds one sector of the layout.
    if (length_ == 0)
        return new BlankReader(kImageSectorSize, 1);
    return CreateFileReader(node_, sink_, offset_, length_);
}

std::uint32_t FileItem::GetSectorCount() { return static_cast<std::uint32_t>(FileDataSectors(length_)); }

KString FileItem::GetName() { return node_->GetName(); }

IReader* FileItem::CreateReaderAhead(std::int32_t)
{
    if (length_ == 0 || !node_->GetStreamName().IsEmpty() ||
        node_->GetAttributeAs<FileSys::CachedAttr>(FileSys::CachedAttr::Key()) != nullptr)
        return nullptr;
    // A file that cannot be opened is opened again in its turn, which
    // reports it where the item's events are.
    auto reader = std::make_unique<KFileReader>(node_->GetSourcePath(), offset_, length_, sink_, KFileReader::kAhead);
    return reader->IsOpen() ? reader.release() : nullptr;
}

}  // namespace Projects

IBurnItem* CreateFileItem(FileSys::File* node, CallBacks* sink)
{
    return new Projects::FileItem(node, 0, node->GetSize(), sink);
}

IBurnItem* CreateFileItemRange(FileSys::File* node, CallBacks* sink, std::uint64_t offset, std::uint64_t length)
{
    return new Projects::FileItem(node, offset, length, sink);
}

IReader* CreateFileReader(FileSys::File* node, CallBacks* sink, std::uint64_t offset, std::uint64_t length)
{
    if (length == kWholeFile)
        length = node->GetSize();
    if (auto* cached = node->GetAttributeAs<FileSys::CachedAttr>(FileSys::CachedAttr::Key()))
        return new Projects::KMemReader(cached->GetData(), cached->GetSize(), offset, length);
    // A stream's bytes are not in its file's main data; reading that would
    // burn the wrong content, so the stream counts as a source that cannot
    // be opened.
    const KString path = node->GetStreamName().IsEmpty() ? node->GetSourcePath() : KString();
    return new Projects::KFileReader(path, offset, length, sink);
}

bool HasLocalBytes(const FileSys::File& node)
{
    return !node.HasNoSourcePath() || node.GetAttributeAs<FileSys::CachedAttr>(FileSys::CachedAttr::Key()) != nullptr;
}

IReader* CreateNodeReader(FileSys::File* node, CallBacks* sink)
{
    const auto* part = node->GetAttributeAs<FileSys::PartialFileAttr>(FileSys::AttrKeys::PartialFileAttr);
    return CreateFileReader(node, sink, part != nullptr ? part->GetOffset() : 0, node->GetSize());
}
