// The project options file: one ProjectOptions record as XML.
//
//   <QuillonProjectOptions>
//     <VolumeLabel>New</VolumeLabel>
//     <WriteMethod>TAO</WriteMethod>
//     ...
//   </QuillonProjectOptions>
//
// Sixteen elements under the root, in a fixed order, each holding its value
// as text: VolumeLabel, WriteMethod ("TAO", "DAO", "DAO96"; "Unknown" for an
// unset method), JolietFileSystem, Bootable, BootImage, Finalize, TestBurn,
// PerformOPC, VerifyAfterBurn, CacheSize, UnderrunProtection, EjectAfterBurn,
// AutoErase, RockRidgeFileSystem, NCopies, PadDataTracks. Flags are written
// "0" or "1", and "255" when unset; numbers in decimal. Texts are escaped by
// the XML writer, so a file always reads back as the record it was made from,
// unset fields included.
#pragma once

#include <iosfwd>

#include "foundation/KString.h"
#include "records/OptionRecords.h"

class ILogger;

// Writes the record as the XML document above; false when the stream failed.
bool SaveOptions(std::ostream& out, const ProjectOptions& record);

// Reads a document into record, which is cleared to zero bytes first. A
// missing element leaves its field zero. False (record then unspecified) when
// the document is not well formed for the reader or its root element is not
// QuillonProjectOptions.
bool LoadOptions(std::istream& in, ProjectOptions& record);

namespace Projects {

// Largest options file read; anything longer is not an options file.
constexpr int kMaxOptionsFileSize = 1 << 20;

// Writes the record to a local file, replacing an existing regular file
// whole (KFileReplacement): 0, or Result::CouldNotCreateFile (140) when the
// file cannot be created or written, or the path names something other than
// a regular file (a named pipe, a device, a folder, a link: refused at once,
// never waited on or written through) (logged). A write that fails leaves
// no file of its own and an earlier file at the path as it was.
int WriteOptionsFile(const KString& path, const ProjectOptions& record, ILogger* logger);

// Reads a local options file into record: 0; Result::FileNotOpened (16) when
// it names no regular file that can be read (a named pipe, a device or a file
// of /proc is refused without waiting on it), Result::InvalidFileFormat (15)
// when it is not an options file or is longer than kMaxOptionsFileSize
// (logged). Record is written only on success.
int ReadOptionsFile(const KString& path, ProjectOptions& record, ILogger* logger);

}  // namespace Projects
