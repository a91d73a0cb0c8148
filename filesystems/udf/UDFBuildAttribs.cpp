/*
 * Creates, finds and copies the UDF build attribute kept on a tree node, and decides whether a
 * node's named streams are recorded.
 */
#include "filesystems/udf/UDFBuildAttribs.h"

#include "filesystems/tree/StreamDirectory.h"

namespace FileSys::UDFLib {

// Both cleared members are plain pointers tied to the original node, so a copy starts without
// them.
UDFBuildAttribs* UDFBuildAttribs::Clone() const
{
    auto* copy = new UDFBuildAttribs(*this);
    copy->parent = nullptr;
    copy->alloc = nullptr;
    return copy;
}

UDFBuildAttribs* GetOrCreateBuildAttribs(FSObject* node)
{
    if (UDFBuildAttribs* present = GetBuildAttribs(node))
        return present;
    auto* created = new UDFBuildAttribs;
    node->SetAttribute(AttrKeys::UDFBuildAttributes, created);
    return created;
}

UDFBuildAttribs* GetBuildAttribs(const FSObject* node)
{
    return node->GetAttributeAs<UDFBuildAttribs>(AttrKeys::UDFBuildAttributes);
}

KString GetUDFName(const FSObject* node)
{
    const UDFBuildAttribs* attribs = GetBuildAttribs(node);
    return attribs != nullptr ? attribs->name : node->GetName();
}

StreamDirectory* StreamsOf(const FSObject* node)
{
    return node->GetAttributeAs<StreamDirectory>(AttrKeys::StreamDirectory);
}

// Leaves the streams on the owner and removes just the stream directory's build attribute;
// UDFBuilder::AllocateStreams takes its absence as streams not to record.
StreamDirectory* StreamsToRecord(const FSObject* owner, bool writeStreams)
{
    StreamDirectory* streams = StreamsOf(owner);
    if (streams != nullptr && !writeStreams) {
        streams->RemoveAttribute(AttrKeys::UDFBuildAttributes);
        return nullptr;
    }
    return streams;
}

}  // namespace FileSys::UDFLib
