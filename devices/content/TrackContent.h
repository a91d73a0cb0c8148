// TrackContent: what a data track holds (the file systems found and the
// flags of the library's own sector-0 tag), what a project is about to
// write, and how the two are compared before a session is appended.
#pragma once

#include <cstdint>

namespace DrvLib {

enum ContentKind : std::int32_t {
    kContentUnknown = 0,  // no known file system
    kContentISO9660 = 1,
    kContentUDF = 2,
    kContentISOAndUDF = 3,  // a bridge disc
    kContentEmpty = 4,      // the medium counts as empty
};

struct TrackContent {
    ContentKind kind = kContentUnknown;
    bool compressed = false;  // sector 0 carries the tag with 'c'
    bool encrypted = false;   // sector 0 carries the tag with 'e'
    // Looked for only when a primary volume descriptor exists:
    bool joliet = false;     // a supplementary volume descriptor
    bool boot = false;       // an El Torito boot record
    bool rockRidge = false;  // the root directory announces Rock Ridge

    bool operator==(const TrackContent&) const = default;
};

// Kind 3, 1, 2 or 0.
ContentKind CombineContentKind(bool iso, bool udf);

// The file-system flags of a track's information record: kind 1 -> 1,
// 2 -> 4, 3 -> 5, others 0; plus 2 for Joliet, 8 for a boot record and 16
// for Rock Ridge.
std::uint8_t FileSystemFlagsOf(const TrackContent& content);

// The flag bytes of a project's compression and encryption record (bytes 0
// and 5 of the public record): non-zero means on. They start at 0, so a
// getter that leaves them alone reports both off.
struct ContentFlags {
    std::uint8_t compress = 0;
    std::uint8_t encrypt = 0;
};

// What a project of the type writes: the file systems of its row of traits
// (ProjectTraits: ISO 9660 for QLN_PROJECT_ISO, UDF for QLN_PROJECT_UDF and
// QLN_PROJECT_BLURAY, both for QLN_PROJECT_ISO_UDF, none for every other
// type); with the project's compression and encryption flags when it has
// them (null: it has no such record, both off).
TrackContent ExpectedTrackContent(int projectType, const ContentFlags* flags);

// How the session compares a session found on the disc with what the
// project writes, before it appends to or imports that session.
struct ContentCheck {
    bool mediumSupported = true;  // the project can be written to the medium
    // The found flags may be taken over instead of conflicting: an import
    // (not a burn) into a project that has a compression/encryption record.
    bool mayAdoptFlags = false;
};

// 0 when the project may continue the session;
// Result::IncompatibleImportedSession (165) when the found file systems are
// unknown (logged "Unknown file system encountered.") or differ from the
// expected ones; Result::WrongMedium (22) when the project does not support
// the medium; Result::CompressionConflict (166) when the compression flags
// differ; Result::EncryptionConflict (167) when the encryption flags differ. A
// project that writes no file system, and an empty medium, pass.
int CheckTrackContent(const TrackContent& found, const TrackContent& expected, const ContentCheck& check);

}  // namespace DrvLib
