/*
 * Looks up a node's ISO 9660 and Joliet identifiers and lets one that equals the node's name
 * borrow it instead of holding a copy.
 */
#include "filesystems/tree/ISOJolAttribs.h"

namespace FileSys::ISOLib {

namespace {

KString NameIn(const FSObject* node, const AttributeKey& key)
{
    if (auto* attribs = node->GetAttributeAs<ISOJolAttribs>(key))
        return attribs->NameOf(node);
    // Reached only without a record under key; a record not yet named gives its empty name
    // instead.
    return node->GetName();
}

}  // namespace

void ISOJolAttribs::ShareNodeName(const FSObject* node)
{
    if (!sharesNodeName && name == node->GetName()) {
        name = KString();
        sharesNodeName = true;
    }
}

void ISOJolAttribs::KeepOwnName(const FSObject* node)
{
    // A second call does nothing, so the name copied by the first is not overwritten by a later
    // one.
    if (sharesNodeName) {
        name = node->GetName();
        sharesNodeName = false;
    }
}

void KeepIdentifiers(const FSObject* node)
{
    for (const AttributeKey* key : {&AttrKeys::ISOAttributes, &AttrKeys::JolietAttributes})
        if (auto* attribs = node->GetAttributeAs<ISOJolAttribs>(*key))
            attribs->KeepOwnName(node);
}

KString GetISOName(const FSObject* node) { return NameIn(node, AttrKeys::ISOAttributes); }

KString GetJolietName(const FSObject* node) { return NameIn(node, AttrKeys::JolietAttributes); }

}  // namespace FileSys::ISOLib
