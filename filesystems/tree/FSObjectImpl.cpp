/*
 * Holds what files and directories have in common and fills the host's FileInfo record from a
 * node. The node owns its attributes through a list of key and pointer pairs. The path is not
 * stored but built from the parent links on request, so it follows a rename or a move. A rename
 * first lets the ISO 9660 and Joliet records copy the old name, then goes through the parent
 * directory if there is one.
 */
#include "filesystems/tree/FSObjectImpl.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "filesystems/tree/DirectoryAllocAttr.h"
#include "filesystems/tree/DirectoryImpl.h"
#include "filesystems/tree/ISOJolAttribs.h"
#include "filesystems/tree/RecordText.h"

namespace FileSys {

FSObjectImpl::FSObjectImpl(const FSTimes& times, std::uint32_t attributes) : times_(times), attributes_(attributes) {}

FSObjectImpl::~FSObjectImpl()
{
    for (auto& entry : attributeList_)
        delete entry.second;
}

namespace {

template <class List>
auto FindKey(List& list, const AttributeKey& key)
{
    // Keys match by address, not by text: two AttributeKey objects with the same name are
    // different keys.
    return std::find_if(list.begin(), list.end(), [&key](const auto& entry) { return entry.first == &key; });
}

}  // namespace

bool FSObjectImpl::SetAttribute(const AttributeKey& key, IAttribute* attr)
{
    if (attr == nullptr || FindKey(attributeList_, key) != attributeList_.end())
        return false;
    // Grown by one entry: a node keeps two or three attributes, and a
    // doubled list would leave a slot unused on most nodes of a large tree.
    attributeList_.reserve(attributeList_.size() + 1);
    // Only the key's address is stored, so the key object has to outlive the node.
    attributeList_.emplace_back(&key, attr);
    return true;
}

bool FSObjectImpl::RemoveAttribute(const AttributeKey& key)
{
    auto it = FindKey(attributeList_, key);
    if (it == attributeList_.end())
        return false;
    IAttribute* attr = it->second;
    // The entry goes before the object, so the list holds no dangling pointer while the
    // attribute's destructor runs.
    attributeList_.erase(it);
    delete attr;
    return true;
}

IAttribute* FSObjectImpl::GetAttribute(const AttributeKey& key) const
{
    auto it = FindKey(attributeList_, key);
    return it == attributeList_.end() ? nullptr : it->second;
}

bool FSObjectImpl::SetAttributes(std::uint32_t attributes)
{
    attributes_ = attributes;
    return true;
}

KString FSObjectImpl::GetFullPath() const
{
    if (parent_ == nullptr)
        return KString(u"\\");
    // Names from this node up to the child of the root, joined in reverse.
    std::vector<const FSObject*> chain;
    // The walk stops at the node without a parent, so the root's own name stays out: for b in the
    // root's child a the chain is b, a.
    for (const FSObject* node = this; node->GetParent() != nullptr; node = node->GetParent())
        chain.push_back(node);
    KString path(u"");
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += u'\\';
        path += (*it)->GetName();
    }
    return path;
}

void FSObjectImpl::Clear()
{
    auto list = std::move(attributeList_);
    attributeList_.clear();
    for (auto& entry : list)
        delete entry.second;
}

void FSObjectImpl::GetFileInfo(FileInfo* info) const
{
    std::memset(info, 0, sizeof *info);
    WriteRecordText(info->name, sizeof info->name, name_, true);
    WriteRecordText(info->path, sizeof info->path, GetFullPath().Mid(1), true);
    std::uint32_t attributes = attributes_;
    if (const File* file = AsFile()) {
        WriteRecordText(info->sourcePath, sizeof info->sourcePath, file->GetSourcePath(), true);
        info->location = file->GetLocation();
        info->size = file->GetSize();
    } else {
        // Set only in the record; the node's own attribute word is not changed. Without a
        // DirectoryAllocAttr, location and size stay 0 from the memset.
        attributes |= kAttrDirectory;
        if (auto* extent = GetAttributeAs<DirectoryAllocAttr>(AttrKeys::DirectoryAllocAttr)) {
            info->location = extent->location;
            info->size = extent->length;
        }
    }
    MakeDateRecord(times_.modification, info->modified);
    info->attributes = attributes;
    MakeDateRecord(times_.creation, info->created);
    MakeDateRecord(times_.access, info->accessed);
    info->userValue = userValue_;
}

void FSObjectImpl::SetName(const KString& name)
{
    if (name != name_)
        ISOLib::KeepIdentifiers(this);  // an identifier laid out stays as it was
    if (auto* directory = dynamic_cast<DirectoryImpl*>(parent_))
        directory->RefileChild(this, name);
    else
        name_ = name;
}

void FSObjectImpl::CloneAttributesTo(FSObject& target) const
{
    for (const auto& entry : attributeList_) {
        // The copy stays with the unique_ptr until target accepts it; if the key is already taken
        // there, the copy is deleted and target keeps its own.
        std::unique_ptr<IAttribute> copy(entry.second->Clone());
        if (target.SetAttribute(*entry.first, copy.get()))
            copy.release();
    }
}

}  // namespace FileSys
