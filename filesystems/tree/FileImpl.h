// FileImpl: a file node: its source, size and first sector on the disc.
//
// A file of a folder walk keeps its source as the folder's path, shared by
// every file of that folder, and its own name; while the node carries that
// name the source holds no copy of it. The whole path is built when it is
// asked for.
#pragma once

#include <memory>

#include "filesystems/tree/FSObjectImpl.h"

namespace FileSys {

class FileImpl : public File, public FSObjectImpl {
public:
    FileImpl(const KString& sourcePath, const FSTimes& times, std::uint32_t attributes, std::uint64_t size);
    // A file whose source is sourceName in sourceFolder (a path ending in '/').
    FileImpl(std::shared_ptr<const KString> sourceFolder, const KString& sourceName, const FSTimes& times,
             std::uint32_t attributes, std::uint64_t size);

    FileImpl* Clone() const override;
    std::uint64_t GetSize() const override { return size_; }
    int IsFile() const override { return 1; }
    File* AsFile() override { return this; }
    const File* AsFile() const override { return this; }
    void SetName(const KString& name) override;

    KString GetSourcePath() const override;
    KString GetStreamName() const override { return streamName_ != nullptr ? *streamName_ : KString(); }
    std::uint32_t GetLocation() const override { return location_; }
    bool HasNoSourcePath() const override;
    void SetLocation(std::uint32_t location) override { location_ = location; }
    void SetSize(std::uint64_t size) override { size_ = size; }

    // Makes this node stand for the named alternate data stream of its source.
    void SetStreamName(const KString& streamName) { streamName_ = std::make_unique<const KString>(streamName); }

private:
    // The source's last component: the node's name, or sourceName_.
    const KString& SourceName() const { return sourceIsName_ ? GetName() : sourceName_; }

    std::shared_ptr<const KString> sourceFolder_;  // null: SourceName() is the whole path
    KString sourceName_;                           // no text while sourceIsName_
    std::unique_ptr<const KString> streamName_;    // null for the main data, as nearly every file has
    std::uint64_t size_;
    std::uint32_t location_ = 0;
    bool sourceIsName_ = false;
};

}  // namespace FileSys
