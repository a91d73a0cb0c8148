// FSObjectImpl: the common part of both node kinds (name, parent, times,
// attribute word, attribute map, user value).
#pragma once

#include <utility>
#include <vector>

#include "filesystems/tree/FSObject.h"
#include "foundation/NonCopyableMix.h"

namespace FileSys {

class FSObjectImpl : public virtual FSObject, private NonCopyableMix {
public:
    ~FSObjectImpl() override;

    bool SetAttribute(const AttributeKey& key, IAttribute* attr) override;
    bool RemoveAttribute(const AttributeKey& key) override;
    IAttribute* GetAttribute(const AttributeKey& key) const override;
    std::uint32_t GetAttributes() const override { return attributes_; }
    bool SetAttributes(std::uint32_t attributes) override;
    const FSTimes* GetTimes() const override { return &times_; }
    void SetTimes(const FSTimes& times) override { times_ = times; }
    void SetUserValue(std::uint32_t value) override { userValue_ = value; }
    std::uint32_t GetUserValue() const override { return userValue_; }
    const KString& GetName() const override { return name_; }
    KString GetFullPath() const override;
    Directory* GetParent() override { return parent_; }
    const Directory* GetParent() const override { return parent_; }
    void Clear() override;
    Directory* AsDirectory() override { return nullptr; }
    const Directory* AsDirectory() const override { return nullptr; }
    File* AsFile() override { return nullptr; }
    const File* AsFile() const override { return nullptr; }
    void GetFileInfo(FileInfo* info) const override;
    void SetParent(Directory* parent) override { parent_ = parent; }
    void SetName(const KString& name) override;

protected:
    FSObjectImpl(const FSTimes& times, std::uint32_t attributes);

    // Gives target a clone of every attribute under the same key.
    void CloneAttributesTo(FSObject& target) const;

private:
    KString name_;
    Directory* parent_ = nullptr;
    FSTimes times_;
    std::uint32_t attributes_ = 0;
    std::uint32_t userValue_ = 0;  // beside attributes_: no padding in every node
    // A node carries a handful of attributes: a short list, searched in
    // order, costs less memory and time than a tree.
    std::vector<std::pair<const AttributeKey*, IAttribute*>> attributeList_;
};

}  // namespace FileSys
