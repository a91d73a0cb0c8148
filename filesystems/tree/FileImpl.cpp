#include "filesystems/tree/FileImpl.h"

#include <memory>

namespace FileSys {

FileImpl::FileImpl(const KString& sourcePath, const FSTimes& times, std::uint32_t attributes, std::uint64_t size)
    : FSObjectImpl(times, attributes), sourcePath_(sourcePath), size_(size)
{
}

FileImpl* FileImpl::Clone() const
{
    auto copy = std::make_unique<FileImpl>(sourcePath_, *GetTimes(), GetAttributes(), size_);
    copy->streamName_ = streamName_;
    copy->location_ = location_;
    copy->SetUserValue(GetUserValue());
    CloneAttributesTo(*copy);
    return copy.release();
}

}  // namespace FileSys
