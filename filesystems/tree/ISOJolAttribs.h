// ISOJolAttribs: the per-node working record of the ISO 9660 builder, one kind
// for the ISO 9660 tree (ISOAttributes) and one for the Joliet tree
// (JolietAttributes). Also the look-ups of a node's on-disc names.
#pragma once

#include <cstdint>

#include "filesystems/tree/FSObject.h"
#include "filesystems/tree/IAttribute.h"
#include "foundation/KString.h"

namespace FileSys::ISOLib {

class ISOJolAttribs : public IAttribute {
public:
    ISOJolAttribs* Clone() const override = 0;

    // The node's identifier in that tree; empty until named. An identifier
    // equal to the node's own name is not kept twice (SharesNodeName): read
    // it through NameOf.
    KString name;
    std::int16_t depth = -1;  // root 0, its children 1
    bool sharesNodeName = false;
    int number = -1;  // directories: path-table number (root 1)
    int extent = 0;   // directories: first sector, from the start of the tree's directory area
    int sectors = 0;  // directories: sectors of its records

    const KString& NameOf(const FSObject* node) const { return sharesNodeName ? node->GetName() : name; }
    // Drops the copy of an identifier that equals the node's own name.
    void ShareNodeName(const FSObject* node);
    // Takes the identifier back as a copy of its own, before the node's own
    // name changes.
    void KeepOwnName(const FSObject* node);
};

class ISOAttributes : public ISOJolAttribs {
public:
    ISOAttributes* Clone() const override { return new ISOAttributes(*this); }
};

class JolietAttributes : public ISOJolAttribs {
public:
    JolietAttributes* Clone() const override { return new JolietAttributes(*this); }
};

// Before a node takes another own name: its identifiers keep the old one.
void KeepIdentifiers(const FSObject* node);
// The node's name in the ISO 9660 tree (its ISOAttributes), else its own name.
KString GetISOName(const FSObject* node);
// The node's name in the Joliet tree (its JolietAttributes), else its own name.
KString GetJolietName(const FSObject* node);

}  // namespace FileSys::ISOLib
