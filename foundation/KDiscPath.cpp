// Project paths: backslash-separated paths inside a project. The operations on
// such paths are methods of KString (declared in foundation/KString.h) and are
// defined here, beside KDiscPath.
#include "foundation/KDiscPath.h"

#include "foundation/PathHelpers.h"

bool KString::IsValidDiscPath() const
{
    if (!IsValidPathName(*this, false))
        return false;
    std::u16string_view v = View();
    // An empty path is accepted here; any other must start with a backslash.
    if (!v.empty() && v.front() != u'\\')
        return false;
    return v.find(u"\\\\") == std::u16string_view::npos && v.find(u':') == std::u16string_view::npos;
}

void KString::SplitDiscPath(KString* parent, KString* name) const
{
    int slash = ReverseFind(u'\\');
    if (slash < 0) {
        if (parent != nullptr)
            *parent = *this;
        if (name != nullptr)
            *name = *this;
        return;
    }
    // Both parts are copied before either output is written, so parent or name may point at this
    // string. "\a\b" gives "\a" and "b"; "\a" gives an empty parent.
    KString before = Left(slash);
    KString after = Mid(slash + 1);
    if (parent != nullptr)
        *parent = before;
    if (name != nullptr)
        *name = after;
}

KString KString::GetFirstComponent() const
{
    if (UnitAt(0) != u'\\') {
        int slash = Find(u'\\');
        return slash < 0 ? *this : Left(slash);
    }
    // The search starts past the leading backslash: in "\a\b" it finds index 2, so Mid(1, 1) gives
    // "a".
    int next = Find(u'\\', 1);
    return next < 0 ? Mid(1) : Mid(1, next - 1);
}

KString& KString::RemoveFirstComponent()
{
    // What remains keeps its leading backslash: "\a\b" and "a\b" both become "\b", while "\a" and
    // "a" become empty.
    bool leading = UnitAt(0) == u'\\';
    int slash = Find(u'\\', leading ? 1 : 0);
    if (leading && slash < 0) {
        Empty();
        return *this;
    }
    if (slash < 0)
        *this = KString(u"");
    else
        Delete(0, slash);
    return *this;
}

KString& KString::NormalizeDiscPath()
{
    // At most one backslash goes from each end, the trailing one first, so "\" becomes empty and
    // "\\" becomes "\".
    if (GetLength() > 0 && text_[GetLength() - 1] == u'\\')
        Truncate(GetLength() - 1);
    if (GetLength() >= 2 && text_[0] == u'\\' && text_[1] == u'\\')
        Delete(0, 1);
    return *this;
}

KDiscPath::KDiscPath(const char* ansi) : KString(ansi) { NormalizeDiscPath(); }
KDiscPath::KDiscPath(const KString& text) : KString(text) { NormalizeDiscPath(); }
