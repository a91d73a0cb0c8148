/*
 * Keeps track of a file's source independently of the node's name, without holding the same text
 * twice. A file starts with its source name as text of its own. SetName drops that text once the
 * node has the same name, and restores it before the two part.
 */
#include "filesystems/tree/FileImpl.h"

#include <utility>

namespace FileSys {

FileImpl::FileImpl(const KString& sourcePath, const FSTimes& times, std::uint32_t attributes, std::uint64_t size)
    : FSObjectImpl(times, attributes), sourceName_(sourcePath), size_(size)
{
}

FileImpl::FileImpl(std::shared_ptr<const KString> sourceFolder, const KString& sourceName, const FSTimes& times,
                   std::uint32_t attributes, std::uint64_t size)
    : FSObjectImpl(times, attributes), sourceFolder_(std::move(sourceFolder)), sourceName_(sourceName), size_(size)
{
}

FileImpl* FileImpl::Clone() const
{
    // SourceName() gives the text in both states, which matters because the copy has no name yet
    // to share.
    auto copy = std::make_unique<FileImpl>(sourceFolder_, SourceName(), *GetTimes(), GetAttributes(), size_);
    if (streamName_ != nullptr)
        copy->SetStreamName(*streamName_);
    copy->location_ = location_;
    copy->SetUserValue(GetUserValue());
    CloneAttributesTo(*copy);
    return copy.release();
}

void FileImpl::SetName(const KString& name)
{
    // The source keeps the old name before the node takes another, and lets
    // go of its copy once the node is named as its source is.
    if (sourceIsName_ && name != GetName()) {
        sourceName_ = GetName();
        sourceIsName_ = false;
    }
    FSObjectImpl::SetName(name);
    // Needs a folder, since without one sourceName_ is the whole path. With folder /d/ and source
    // a.txt, naming the node a.txt drops the text; a later rename to b.txt still gives /d/a.txt.
    if (!sourceIsName_ && sourceFolder_ != nullptr && sourceName_ == GetName()) {
        sourceName_.Empty();
        sourceIsName_ = true;
    }
}

KString FileImpl::GetSourcePath() const
{
    if (sourceFolder_ == nullptr)
        return SourceName();
    return *sourceFolder_ + SourceName();
}

bool FileImpl::HasNoSourcePath() const
{
    return (sourceFolder_ == nullptr || sourceFolder_->IsEmpty()) && SourceName().IsEmpty();
}

}  // namespace FileSys
