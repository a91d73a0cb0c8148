// FileImpl: a file node: its source, size and first sector on the disc.
#pragma once

#include "filesystems/tree/FSObjectImpl.h"

namespace FileSys {

class FileImpl : public File, public FSObjectImpl {
public:
    FileImpl(const KString& sourcePath, const FSTimes& times, std::uint32_t attributes, std::uint64_t size);

    FileImpl* Clone() const override;
    std::uint64_t GetSize() const override { return size_; }
    int IsFile() const override { return 1; }
    File* AsFile() override { return this; }
    const File* AsFile() const override { return this; }

    const KString& GetSourcePath() const override { return sourcePath_; }
    const KString& GetStreamName() const override { return streamName_; }
    std::uint32_t GetLocation() const override { return location_; }
    bool HasNoSourcePath() const override { return sourcePath_.IsEmpty(); }
    void SetLocation(std::uint32_t location) override { location_ = location; }
    void SetSize(std::uint64_t size) override { size_ = size; }

    // Makes this node stand for the named alternate data stream of its source.
    void SetStreamName(const KString& streamName) { streamName_ = streamName; }

private:
    KString sourcePath_;
    KString streamName_;
    std::uint64_t size_;
    std::uint32_t location_ = 0;
};

}  // namespace FileSys
