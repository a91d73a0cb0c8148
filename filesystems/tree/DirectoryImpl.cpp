#include "filesystems/tree/DirectoryImpl.h"

#include <algorithm>
#include <memory>

namespace FileSys {

namespace {

// Case-blind name order of KString; a name without text equals the empty name.
int CompareNames(const KString& a, const KString& b)
{
    if (a.IsEmpty() || b.IsEmpty())
        return (a.IsEmpty() ? 0 : 1) - (b.IsEmpty() ? 0 : 1);
    return a.CompareNoCase(b);
}

}  // namespace

DirectoryImpl::DirectoryImpl(const FSTimes& times, std::uint32_t attributes)
    : FSObjectImpl(times, attributes | kAttrDirectory)
{
}

DirectoryImpl::~DirectoryImpl() { DeleteChildren(); }

void DirectoryImpl::DeleteChildren()
{
    std::vector<FSObject*> children = std::move(children_);
    children_.clear();
    index_.clear();
    nameOrdered_ = true;
    for (FSObject* child : children)
        delete child;
}

bool DirectoryImpl::SetAttributes(std::uint32_t attributes)
{
    return FSObjectImpl::SetAttributes(attributes | kAttrDirectory);
}

void DirectoryImpl::Clear()
{
    FSObjectImpl::Clear();
    DeleteChildren();
}

std::vector<FSObject*>::const_iterator DirectoryImpl::IndexLowerBound(const KString& name) const
{
    return std::lower_bound(index_.begin(), index_.end(), name, [](const FSObject* child, const KString& key) {
        return CompareNames(child->GetName(), key) < 0;
    });
}

std::size_t DirectoryImpl::PositionOf(const FSObject* child) const
{
    return static_cast<std::size_t>(std::find(children_.begin(), children_.end(), child) - children_.begin());
}

// Removes child from the name index, and from the stored order while that
// equals the index.
void DirectoryImpl::Unfile(const FSObject* child)
{
    auto it = IndexLowerBound(child->GetName());
    while (it != index_.end() && *it != child && CompareNames((*it)->GetName(), child->GetName()) == 0)
        ++it;
    if (it == index_.end() || *it != child)
        it = std::find(index_.begin(), index_.end(), child);
    if (it == index_.end())
        return;
    std::size_t position = static_cast<std::size_t>(it - index_.begin());
    index_.erase(index_.begin() + position);
    if (nameOrdered_)
        children_.erase(children_.begin() + position);
}

FSObject* DirectoryImpl::RemoveChild(iterator it)
{
    if (it == children_.end())
        return nullptr;
    FSObject* child = *it;
    if (!nameOrdered_)
        children_.erase(it);
    Unfile(child);
    child->SetParent(nullptr);
    return child;
}

bool DirectoryImpl::AddChild(const KString& name, FSObject* child)
{
    if (child == nullptr)
        return false;
    std::unique_ptr<FSObject> owned(child);
    KString candidate = name;
    int pathLength = -1;
    for (;;) {
        auto it = IndexLowerBound(candidate);
        if (it == index_.end() || CompareNames((*it)->GetName(), candidate) != 0) {
            std::size_t position = static_cast<std::size_t>(it - index_.begin());
            child->SetParent(nullptr);
            child->SetName(candidate);
            index_.insert(index_.begin() + position, child);
            if (nameOrdered_)
                children_.insert(children_.begin() + position, child);
            else
                children_.push_back(child);
            child->SetParent(this);
            owned.release();
            return true;
        }
        if (pathLength < 0)
            pathLength = GetFullPath().GetLength();
        if (candidate.GetLength() >= kMaxPathForNewName - pathLength)
            return false;  // the child is deleted with owned
        candidate = KString(u"New_") + candidate;
    }
}

DirectoryImpl::iterator DirectoryImpl::Find(const KString& name)
{
    auto it = IndexLowerBound(name);
    if (it == index_.end() || CompareNames((*it)->GetName(), name) != 0)
        return children_.end();
    if (nameOrdered_)
        return children_.begin() + (it - index_.begin());
    return children_.begin() + PositionOf(*it);
}

DirectoryImpl::const_iterator DirectoryImpl::Find(const KString& name) const
{
    return const_cast<DirectoryImpl*>(this)->Find(name);
}

FSObject* DirectoryImpl::FindByPath(KString path)
{
    if (path.IsEmpty())
        return this;
    // Drop the leading separator, end with one, then take component by component.
    path = path.Mid(1);
    path += u'\\';
    Directory* current = this;
    while (!path.IsEmpty()) {
        int separator = path.Find(u'\\');
        KString component = path.Left(separator);
        auto it = current->Find(component);
        FSObject* found = it == current->end() ? nullptr : *it;
        path = path.Mid(separator + 1);
        if (found == nullptr || path.IsEmpty())
            return found;
        current = found->AsDirectory();
        if (current == nullptr)
            return nullptr;
    }
    return nullptr;
}

File* DirectoryImpl::FindFile(const KString& name)
{
    auto it = Find(name);
    return it == children_.end() ? nullptr : (*it)->AsFile();
}

Directory* DirectoryImpl::FindDirectory(const KString& name)
{
    auto it = Find(name);
    return it == children_.end() ? nullptr : (*it)->AsDirectory();
}

void DirectoryImpl::Sort(const Ordering& less)
{
    std::stable_sort(children_.begin(), children_.end(), less);
    nameOrdered_ = children_ == index_;
}

FSObject* DirectoryImpl::GetChild(std::size_t index) const
{
    return index < children_.size() ? children_[index] : nullptr;
}

void DirectoryImpl::RefileChild(FSObject* child, const KString& newName)
{
    // The child keeps its place in an arranged order; only the index moves it.
    Unfile(child);
    child->SetParent(nullptr);
    child->SetName(newName);
    child->SetParent(this);
    auto it = IndexLowerBound(newName);
    std::size_t position = static_cast<std::size_t>(it - index_.begin());
    index_.insert(index_.begin() + position, child);
    if (nameOrdered_)
        children_.insert(children_.begin() + position, child);
}

void DirectoryImpl::CloneChildrenTo(Directory& target) const
{
    for (const FSObject* child : children_)
        target.AddChild(child->GetName(), child->Clone());
}

DirectoryImpl* DirectoryImpl::Clone() const
{
    auto copy = std::make_unique<DirectoryImpl>(*GetTimes(), GetAttributes());
    copy->SetUserValue(GetUserValue());
    CloneChildrenTo(*copy);
    CloneAttributesTo(*copy);
    return copy.release();
}

}  // namespace FileSys
