#include "filesystems/tree/ISOJolAttribs.h"

namespace FileSys::ISOLib {

namespace {

KString NameIn(const FSObject* node, const AttributeKey& key)
{
    if (auto* attribs = node->GetAttributeAs<ISOJolAttribs>(key))
        return attribs->name;
    return node->GetName();
}

}  // namespace

KString GetISOName(const FSObject* node) { return NameIn(node, AttrKeys::ISOAttributes); }

KString GetJolietName(const FSObject* node) { return NameIn(node, AttrKeys::JolietAttributes); }

}  // namespace FileSys::ISOLib
