// Small helpers of the file-tree and sector-image tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filesystems/image/IBurnItem.h"
#include "filesystems/tree/FileTree.h"

namespace treetest {

// An attribute that counts its live copies, to see what a node deletes.
class CountingAttr : public FileSys::IAttribute {
public:
    explicit CountingAttr(int* live, int value = 0) : live_(live), value(value) { ++*live_; }
    CountingAttr(const CountingAttr& other) : live_(other.live_), value(other.value) { ++*live_; }
    ~CountingAttr() override { --*live_; }
    CountingAttr* Clone() const override { return new CountingAttr(*this); }

private:
    int* live_;

public:
    int value;
};

// A burn item of a fixed size that counts its live copies.
class CountingItem : public IBurnItem {
public:
    CountingItem(std::uint32_t sectors, int* live) : sectors_(sectors), live_(live) { ++*live_; }
    ~CountingItem() override { --*live_; }
    IReader* CreateReader(std::int32_t) override { return nullptr; }
    std::uint32_t GetSectorCount() override { return sectors_; }
    IBurnItem* Clone() override { return new CountingItem(sectors_, live_); }
    KString GetName() override { return KString(u"counting"); }

private:
    std::uint32_t sectors_;
    int* live_;
};

inline FileSys::FileImpl* MakeFile(std::uint64_t size = 0, const char* source = "/src/file")
{
    return FileSys::NewFile(KString(source), FSTimes(1, 2, 3), 0x20, size);
}

inline FileSys::DirectoryImpl* MakeDirectory() { return FileSys::NewDirectory(FSTimes(1, 2, 3), 0); }

// Child names in stored order, as UTF-8.
inline std::vector<std::string> Names(const FileSys::Directory& directory)
{
    std::vector<std::string> names;
    for (const FileSys::FSObject* child : directory)
        names.push_back(child->GetName().ToUtf8());
    return names;
}

}  // namespace treetest
