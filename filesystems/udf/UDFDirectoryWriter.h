// The file structure of a UDF volume once every node has its name, unique
// ID, entry location and extents (UDFBuildAttribs): the file set descriptor,
// each directory's file identifier descriptors, and the (extended) file entry
// of every directory, file, stream directory and named stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "filesystems/image/IImage.h"
#include "filesystems/tree/FSObject.h"
#include "filesystems/udf/FileEntryBuilder.h"
#include "filesystems/udf/IPartition.h"
#include "foundation/KString.h"

namespace FileSys::UDFLib {

// What the entry and identifier writers share with the builder.
struct FileEntrySettings {
    bool sixteenBitNames = true;
    std::uint16_t revision = 0x0102;
    std::uint16_t descriptorVersion = 2;
};

class UDFDirectoryWriter {
public:
    // writeOnce: no identifier's tag may cross a block boundary (write-once
    // media, OSTA UDF 2.3.4.4); such identifiers are moved on by padding the
    // one in front of them.
    UDFDirectoryWriter(IImage& image, const IPartition& dataPartition, const FileEntrySettings& settings,
                       std::uint16_t defaultIcbFlags, const KString& implementationId, bool writeOnce);

    // The file set descriptor at fileSet (ECMA-167 4/14.1), and at revision
    // 1.02 a terminating descriptor in the next block.
    void WriteFileSet(LogicalAddress fileSet, const KString& volumeLabel, LogicalAddress rootEntry);
    // The directory's entry and contents, then every child's entry (and
    // stream directory), recursing into subdirectories.
    void WriteDirectoryTree(Directory* directory);
    void WriteDirectory(Directory* directory, bool streamDirectory);
    // A stream directory and its streams' entries; nothing without build
    // attribute.
    void WriteStreamDirectory(Directory* streamDirectory);

    // Bytes of the directory's identifiers, from the same serializer that
    // writes them.
    std::uint32_t GetDirectorySize(const Directory* directory, bool streamDirectory) const;
    // Fills buffer with the identifiers; blockOf gives the logical block of
    // the directory's i-th block. Answers the bytes written; KException
    // Result::GeneralError (4) (empty text) when they pass room.
    std::uint32_t WriteFileIdentifiers(const Directory* directory, std::uint8_t* buffer, std::uint32_t room,
                                       bool streamDirectory,
                                       const std::function<std::uint32_t(std::uint32_t)>& blockOf) const;

    // The sector of the entry WriteDirectoryTree writes for a file or a
    // directory (never a stream or stream directory) into out, kBlockSize
    // bytes.
    void MakeTreeEntry(const FSObject* node, std::uint8_t* out);
    // KException Result::FileTooBig (172), naming the file, when the entry
    // of a file cannot hold the allocation descriptors of its extents.
    void CheckFileEntry(const FSObject* file);
    // The identifiers WriteDirectory writes for the directory, zero-padded to
    // its blocks, with the logical block of each in blocks. KException
    // Result::GeneralError (4) when they differ from its allocation.
    std::vector<std::uint8_t> MakeContents(const Directory* directory, bool streamDirectory,
                                           std::vector<std::uint32_t>& blocks) const;

    // Files in \BDMV\STREAM and \BDAV\STREAM are real-time files.
    static bool IsBlurayStreamFile(const FSObject* file);

private:
    enum class EntryKind { kFile, kDirectory, kStreamDirectory, kNamedStream };

    std::uint32_t Serialize(const Directory* directory, bool streamDirectory, std::uint8_t* out,
                            const std::function<std::uint32_t(std::uint32_t)>* blockOf) const;
    // The entry builder set up for the node's entry of the kind.
    FileEntryBuilder& SetUpEntry(const FSObject* node, EntryKind kind);
    // CheckFileEntry's check of the file's entry set up in b.
    void CheckExtents(const FSObject* file, const FileEntryBuilder& b);
    // The node's entry of the kind into out (a file's checked first).
    void MakeEntry(const FSObject* node, EntryKind kind, std::uint8_t* out);
    void WriteEntry(const FSObject* node, EntryKind kind);
    static Directory* StreamDirectoryOf(const FSObject* node);

    IImage& image_;
    const IPartition& data_;
    FileEntrySettings settings_;
    KString implementationId_;
    bool writeOnce_;
    std::unique_ptr<FileEntryBuilder> entry_;
};

}  // namespace FileSys::UDFLib
