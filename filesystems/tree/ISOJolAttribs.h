// ISOJolAttribs: the per-node working record of the ISO 9660 builder, one kind
// for the ISO 9660 tree (ISOAttributes) and one for the Joliet tree
// (JolietAttributes). Also the look-ups of a node's on-disc names.
#pragma once

#include "filesystems/tree/FSObject.h"
#include "filesystems/tree/IAttribute.h"
#include "foundation/KString.h"

namespace FileSys::ISOLib {

class ISOJolAttribs : public IAttribute {
public:
    ISOJolAttribs* Clone() const override = 0;

    KString name;     // the node's identifier in that tree; empty until named
    int depth = -1;   // root 0, its children 1
    int number = -1;  // directories: path-table number (root 1)
    int extent = 0;   // directories: first sector, from the start of the tree's directory area
    int sectors = 0;  // directories: sectors of its records
};

class ISOAttributes : public ISOJolAttribs {
public:
    ISOAttributes* Clone() const override { return new ISOAttributes(*this); }
};

class JolietAttributes : public ISOJolAttribs {
public:
    JolietAttributes* Clone() const override { return new JolietAttributes(*this); }
};

// The node's name in the ISO 9660 tree (its ISOAttributes), else its own name.
KString GetISOName(const FSObject* node);
// The node's name in the Joliet tree (its JolietAttributes), else its own name.
KString GetJolietName(const FSObject* node);

}  // namespace FileSys::ISOLib
