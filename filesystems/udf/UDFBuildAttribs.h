// UDFBuildAttribs: what the UDF builder decided for one tree node (its name
// on the disc, unique ID, file entry location and data extents), kept on the
// node under "UDFBuildAttributes".
#pragma once

#include <cstdint>

#include "filesystems/tree/FSObject.h"
#include "filesystems/udf/AllocAttributes.h"
#include "filesystems/udf/ExtentList.h"
#include "foundation/KString.h"
#include "foundation/KUniqueNameGenerator.h"

namespace FileSys {
class StreamDirectory;
}

namespace FileSys::UDFLib {

// A file identifier holds 255 bytes of name: 127 sixteen-bit characters.
inline constexpr NameLengthLimits kUDFNameLimits{127, 127, 127};
// UDF names are case-sensitive on every reader and kept whole, trailing dots included.
inline constexpr KUniqueNameGenerator::Form kUDFNameForm = KUniqueNameGenerator::Form::kWhole;

class UDFBuildAttribs : public IAttribute {
public:
    // Copies everything but the parent and the allocation attribute.
    UDFBuildAttribs* Clone() const override;

    KString name;
    std::uint64_t uniqueId = 0;
    LogicalAddress icb;  // the node's file entry
    ExtentList extents;  // a file's data, a directory's contents
    FSObject* parent = nullptr;
    AllocAttributes* alloc = nullptr;
};

// The node's build attribute, created on first use.
UDFBuildAttribs* GetOrCreateBuildAttribs(FSObject* node);
UDFBuildAttribs* GetBuildAttribs(const FSObject* node);

// The name the node got on the disc (the node's own name when it was never
// laid out as UDF).
KString GetUDFName(const FSObject* node);

// The node's named streams; null when it has none.
StreamDirectory* StreamsOf(const FSObject* node);
// The named streams of owner that the volume records: null when it has none
// or when streams are not written, in which case their build attributes are
// dropped so that no entry names them.
StreamDirectory* StreamsToRecord(const FSObject* owner, bool writeStreams);

}  // namespace FileSys::UDFLib
