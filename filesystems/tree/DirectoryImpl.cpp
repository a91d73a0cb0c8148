/*
 * Keeps a directory's children twice: in an index sorted by name, which answers name lookups, and
 * in a vector holding the order callers iterate. While the vector follows the name order it may
 * lag behind the index, and Children() rebuilds it on the next read; once Sort sets another order,
 * it stands alone and new children go to its end. The index relies on the children's current
 * names, so a child must leave it before its name changes and return afterwards. The directory
 * owns its children and deletes them with itself.
 */
#include "filesystems/tree/DirectoryImpl.h"

#include <algorithm>
#include <memory>

namespace FileSys {

namespace {

// Case-blind name order of KString; a name without text equals the empty name.
int CompareNoCase(const KString& a, const KString& b)
{
    // An empty name sorts before any other: "" against "a" gives 0 - 1 = -1.
    if (a.IsEmpty() || b.IsEmpty())
        return (a.IsEmpty() ? 0 : 1) - (b.IsEmpty() ? 0 : 1);
    return a.CompareNoCase(b);
}

// The index order: case-blind, then exact.
bool NameLess(const KString& a, const KString& b)
{
    const int blind = CompareNoCase(a, b);
    // The exact comparison only breaks ties, so "Case.txt" comes just before "case.txt" ('C' is
    // 0x43, 'c' is 0x63) and case variants stay neighbours.
    return blind != 0 ? blind < 0 : a.View() < b.View();
}

}  // namespace

bool DirectoryImpl::NameOrder::operator()(const FSObject* a, const FSObject* b) const
{
    return NameLess(a->GetName(), b->GetName());
}

bool DirectoryImpl::NameOrder::operator()(const FSObject* a, const KString& b) const
{
    return NameLess(a->GetName(), b);
}

bool DirectoryImpl::NameOrder::operator()(const KString& a, const FSObject* b) const
{
    return NameLess(a, b->GetName());
}

bool DirectoryImpl::NameOrder::operator()(const FSObject* a, const CaseBlindName& b) const
{
    // Leaving out the exact tie-break makes all case variants of a name equal to the key, so
    // equal_range returns them as one run.
    return CompareNoCase(a->GetName(), b.name) < 0;
}

bool DirectoryImpl::NameOrder::operator()(const CaseBlindName& a, const FSObject* b) const
{
    return CompareNoCase(a.name, b->GetName()) < 0;
}

DirectoryImpl::DirectoryImpl(const FSTimes& times, std::uint32_t attributes)
    : FSObjectImpl(times, attributes | kAttrDirectory)
{
}

DirectoryImpl::~DirectoryImpl() { DeleteChildren(); }

void DirectoryImpl::DeleteChildren()
{
    // The directory is emptied before the first child is deleted, so nothing that runs during the
    // deletions can reach a dangling pointer through it.
    Index children = std::move(index_);
    index_.clear();
    children_.clear();
    nameOrdered_ = true;
    stale_.store(false, std::memory_order_relaxed);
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

std::vector<FSObject*>& DirectoryImpl::Children() const
{
    // Double-checked: the acquire load pairs with the release store below, so a reader that sees
    // false also sees the finished vector. The second test stops a reader that waited for the lock
    // from rebuilding it. The lock covers only this rebuild, not changes to the directory.
    if (stale_.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(layoutLock_);
        if (stale_.load(std::memory_order_relaxed)) {
            children_.assign(index_.begin(), index_.end());
            stale_.store(false, std::memory_order_release);
        }
    }
    return children_;
}

std::size_t DirectoryImpl::PositionOf(const FSObject* child) const
{
    const std::vector<FSObject*>& children = Children();
    auto it = children.begin();
    if (nameOrdered_) {
        // The binary search lands on the first child of that name; the loop then steps through
        // equal names, which renaming can produce, until it meets this very pointer.
        it = std::lower_bound(children.begin(), children.end(), child->GetName(), NameOrder());
        while (it != children.end() && *it != child && !NameOrder()(child->GetName(), *it))
            ++it;
    }
    // An arranged order can't be searched by name, so it is scanned. A child that isn't found
    // yields the vector's size.
    if (it == children.end() || *it != child)
        it = std::find(children.begin(), children.end(), child);
    return static_cast<std::size_t>(it - children.begin());
}

// Puts child into the index, and into the stored order: at the end of an
// arranged order; in the name order at its end when it sorts last, else by
// laying the order out again when it is next asked for.
void DirectoryImpl::IndexChild(FSObject* child)
{
    // With a and c stored in name order, adding d appends it, while adding b marks the vector
    // stale.
    const auto at = index_.insert(child);
    if (!nameOrdered_)
        children_.push_back(child);
    else if (stale_.load(std::memory_order_relaxed))
        return;  // laid out with the others
    else if (std::next(at) == index_.end())
        children_.push_back(child);
    else
        stale_.store(true, std::memory_order_release);
}

// Removes child from the name index, and from the stored order while that
// equals the index.
void DirectoryImpl::Unfile(const FSObject* child)
{
    auto range = index_.equal_range(child->GetName());
    auto it = std::find(range.first, range.second, child);
    // Falls back to comparing pointers over the whole index when the child isn't filed under its
    // current name.
    if (it == range.second)
        it = std::find(index_.begin(), index_.end(), child);
    if (it == index_.end())
        return;
    if (nameOrdered_) {
        std::vector<FSObject*>& children = Children();
        // This must precede the erase from the index: a stale vector is rebuilt from the index
        // here, and the child has to be in it for PositionOf to find it.
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(PositionOf(child)));
    }
    index_.erase(it);
}

FSObject* DirectoryImpl::RemoveChild(iterator it)
{
    if (it == Children().end())
        return nullptr;
    FSObject* child = *it;
    // Unfile leaves an arranged order alone, so the entry is erased here.
    if (!nameOrdered_)
        children_.erase(it);
    Unfile(child);
    // The child is detached but not deleted; it now belongs to the caller.
    child->SetParent(nullptr);
    return child;
}

bool DirectoryImpl::AddChild(const KString& name, FSObject* child)
{
    if (child == nullptr)
        return false;
    // The directory takes over the child even on failure: if no name can be found, it is deleted.
    std::unique_ptr<FSObject> owned(child);
    KString candidate = name;
    int pathLength = -1;
    // A taken name gets prefixes until it is free: "a.txt", "New_a.txt", "New_New_a.txt". Names
    // that differ only in case don't clash.
    while (FindExact(candidate) != nullptr) {
        // The path length is worked out at the first clash only; -1 means not yet known. A name
        // that is free at once is not measured at all.
        if (pathLength < 0)
            pathLength = GetFullPath().GetLength();
        if (candidate.GetLength() >= kMaxPathForNewName - pathLength)
            return false;  // the child is deleted with owned
        candidate = KString(u"New_") + candidate;
    }
    // Renaming a child that has a parent makes that parent refile it, so the parent is cleared
    // first. The name must be final before IndexChild sorts by it.
    child->SetParent(nullptr);
    child->SetName(candidate);
    IndexChild(child);
    child->SetParent(this);
    owned.release();
    return true;
}

FSObject* DirectoryImpl::FindExact(const KString& name) const
{
    const auto exact = index_.find(name);
    return exact != index_.end() ? *exact : nullptr;
}

FSObject* DirectoryImpl::FindChild(const KString& name) const
{
    if (FSObject* exact = FindExact(name))
        return exact;
    // Without an exact match, a name that matches one child ignoring case
    // finds it; one that matches several that way finds none.
    const auto range = index_.equal_range(CaseBlindName{name});
    // With "Case.txt" and "case.txt" present, "CASE.TXT" finds neither.
    if (range.first == range.second || std::next(range.first) != range.second)
        return nullptr;
    return *range.first;
}

DirectoryImpl::iterator DirectoryImpl::Find(const KString& name)
{
    FSObject* found = FindChild(name);
    std::vector<FSObject*>& children = Children();
    if (found == nullptr)
        return children.end();
    return children.begin() + static_cast<std::ptrdiff_t>(PositionOf(found));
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
    // The added separator ends the last component too, so each pass finds one. "\docs\deep"
    // becomes "docs\deep\" and is taken as "docs", then "deep".
    path += u'\\';
    Directory* current = this;
    while (!path.IsEmpty()) {
        int separator = path.Find(u'\\');
        KString component = path.Left(separator);
        FSObject* found = current->FindChild(component);
        path = path.Mid(separator + 1);
        if (found == nullptr || path.IsEmpty())
            return found;
        // A file in the middle of the path ends the search with null.
        current = found->AsDirectory();
        if (current == nullptr)
            return nullptr;
    }
    return nullptr;
}

File* DirectoryImpl::FindFile(const KString& name)
{
    FSObject* found = FindChild(name);
    return found == nullptr ? nullptr : found->AsFile();
}

Directory* DirectoryImpl::FindDirectory(const KString& name)
{
    // The name is resolved before the kind is checked, so a file with the exact name hides a
    // directory that matches only ignoring case.
    FSObject* found = FindChild(name);
    return found == nullptr ? nullptr : found->AsDirectory();
}

void DirectoryImpl::Sort(const Ordering& less)
{
    std::vector<FSObject*>& children = Children();
    std::stable_sort(children.begin(), children.end(), less);
    // If the result happens to equal the index order, later children are sorted in again instead
    // of appended.
    nameOrdered_ = std::equal(children.begin(), children.end(), index_.begin(), index_.end());
}

FSObject* DirectoryImpl::GetChild(std::size_t index) const
{
    const std::vector<FSObject*>& children = Children();
    return index < children.size() ? children[index] : nullptr;
}

void DirectoryImpl::RefileChild(FSObject* child, const KString& newName)
{
    // The child keeps its place in an arranged order; only the index moves it.
    Unfile(child);
    // Without a parent, SetName doesn't lead back into this method. No clash test is made here, so
    // the caller must pass a name that is free.
    child->SetParent(nullptr);
    child->SetName(newName);
    child->SetParent(this);
    if (nameOrdered_)
        IndexChild(child);
    else
        index_.insert(child);
}

void DirectoryImpl::CloneChildrenTo(Directory& target) const
{
    // Children join the target through AddChild, so a new directory holds them in name order even
    // if this one was arranged.
    for (const FSObject* child : Children())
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
