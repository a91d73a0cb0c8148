// StreamDirectory: the alternate data streams of a file, kept in the file
// node's attribute map as a small nameless directory with one file node per
// stream. The UDF builder writes it as the file's stream directory; the ISO
// 9660 side ignores it.
//
// A stream node's source is the pair (source path of the file, stream name):
// GetSourcePath is the file's own path and GetStreamName the stream, never a
// "path:name:$DATA" text, which names another file on this platform.
#pragma once

#include "filesystems/tree/DirectoryImpl.h"
#include "filesystems/tree/FileImpl.h"
#include "filesystems/tree/IAttribute.h"

namespace FileSys {

class StreamDirectory : public DirectoryImpl, public IAttribute {
public:
    // An empty stream directory with the current time and attribute word 0x10.
    StreamDirectory();

    // A new stream directory made now, with clones of every child under their
    // names and clones of its attributes.
    StreamDirectory* Clone() const override;
};

// The stream directory of a local file, or null when the file has only its
// main data or its streams cannot be listed.
StreamDirectory* BuildStreamDirectory(const KString& sourcePath);

// Builds the stream directory of sourcePath; when there is one, it replaces
// any stream directory the file already has.
void AttachStreamDirectory(File* file, const KString& sourcePath);

}  // namespace FileSys
