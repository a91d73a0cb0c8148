#include "filesystems/tree/FSObjectImpl.h"

#include <cstring>
#include <memory>

#include "filesystems/tree/DirectoryAllocAttr.h"
#include "filesystems/tree/DirectoryImpl.h"
#include "filesystems/tree/RecordText.h"

namespace FileSys {

FSObjectImpl::FSObjectImpl(const FSTimes& times, std::uint32_t attributes) : times_(times), attributes_(attributes) {}

FSObjectImpl::~FSObjectImpl()
{
    for (auto& entry : attributeMap_)
        delete entry.second;
}

bool FSObjectImpl::SetAttribute(const AttributeKey& key, IAttribute* attr)
{
    if (attr == nullptr)
        return false;
    return attributeMap_.emplace(&key, attr).second;
}

bool FSObjectImpl::RemoveAttribute(const AttributeKey& key)
{
    auto it = attributeMap_.find(&key);
    if (it == attributeMap_.end())
        return false;
    IAttribute* attr = it->second;
    attributeMap_.erase(it);
    delete attr;
    return true;
}

IAttribute* FSObjectImpl::GetAttribute(const AttributeKey& key) const
{
    auto it = attributeMap_.find(&key);
    return it == attributeMap_.end() ? nullptr : it->second;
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
    auto map = std::move(attributeMap_);
    attributeMap_.clear();
    for (auto& entry : map)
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
    if (auto* directory = dynamic_cast<DirectoryImpl*>(parent_))
        directory->RefileChild(this, name);
    else
        name_ = name;
}

void FSObjectImpl::CloneAttributesTo(FSObject& target) const
{
    for (const auto& entry : attributeMap_) {
        std::unique_ptr<IAttribute> copy(entry.second->Clone());
        if (target.SetAttribute(*entry.first, copy.get()))
            copy.release();
    }
}

}  // namespace FileSys
