// The key objects of the attribute kinds; their addresses are the map keys.
#include "filesystems/tree/IAttribute.h"

namespace FileSys::AttrKeys {

// Defines one shared object per attribute kind, so that storing and looking up an attribute meet
// at the same address. The text passed in plays no part in that identity: a second key built from
// the same text, or a copy of one, would count as a different key.
const AttributeKey ISOAttributes("ISOAttributes");
const AttributeKey JolietAttributes("JolietAttributes");
const AttributeKey RRAttribs("RRAttribs");
const AttributeKey ISOSystemUseAttributes("ISOSystemUseAttributes");
const AttributeKey DirectoryAllocAttr("DirectoryAllocAttr");
const AttributeKey ISOSessionInfoAttr("ISOSessionInfoAttr");
const AttributeKey BootSessionInfoAttr("BootSessionInfoAttr");
const AttributeKey StreamDirectory("StreamDirectory");
const AttributeKey UDFBuildAttributes("UDFBuildAttributes");
const AttributeKey UDFAllocAttributes("UDFAllocAttributes");
const AttributeKey UDFSessionInfo("UDFSessionInfo");
const AttributeKey SizeOnDiscAttr("SizeOnDiscAttr");
const AttributeKey PartialFileAttr("PartialFileAttr");
const AttributeKey AudioAttribs("AudioAttribs");
const AttributeKey VCDAttributes("VCDAttributes");

}  // namespace FileSys::AttrKeys
