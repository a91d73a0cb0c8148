/*
 * Turns the file systems and flags of a track into a kind, a flag byte or a verdict on continuing
 * a session. ExpectedTrackContent builds the project's side from its traits row, and
 * CheckTrackContent compares it with what was found, the first failing test deciding the result.
 */
#include "devices/content/TrackContent.h"

#include "devices/content/ProjectTraits.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace DrvLib {

namespace {

}  // namespace

ContentKind CombineContentKind(bool iso, bool udf)
{
    if (iso && udf)
        return kContentISOAndUDF;
    if (iso)
        return kContentISO9660;
    return udf ? kContentUDF : kContentUnknown;
}

std::uint8_t FileSystemFlagsOf(const TrackContent& content)
{
    std::uint8_t flags = 0;
    switch (content.kind) {
    case kContentISO9660:
        flags = 1;
        break;
    case kContentUDF:
        flags = 4;
        break;
    case kContentISOAndUDF:
        flags = 5;
        break;
    default:
        break;
    }
    // These bits add to the file system's: ISO 9660 with Joliet and Rock Ridge gives 1 + 2 + 16 =
    // 19.
    if (content.joliet)
        flags |= 2;
    if (content.boot)
        flags |= 8;
    if (content.rockRidge)
        flags |= 16;
    return flags;
}

TrackContent ExpectedTrackContent(int projectType, const ContentFlags* flags)
{
    TrackContent out;
    out.kind = TraitsOfProject(projectType).continuedContent;
    if (flags != nullptr) {
        out.compressed = flags->compress != 0;
        out.encrypted = flags->encrypt != 0;
    }
    return out;
}

int CheckTrackContent(const TrackContent& found, const TrackContent& expected, const ContentCheck& check)
{
    if (expected.kind == kContentUnknown)
        return 0;
    if (found.kind == kContentUnknown) {
        KLog("Unknown file system encountered.");
        return Result::IncompatibleImportedSession;
    }
    // Tested before the medium, so an empty one passes even when mediumSupported is false.
    if (found.kind == kContentEmpty)
        return 0;
    if (!check.mediumSupported)
        return Result::WrongMedium;
    if (found.kind != expected.kind)
        return Result::IncompatibleImportedSession;
    // Adopting works one way only: a compressed session may switch compression on for the project,
    // but an uncompressed one still conflicts with a project that compresses.
    if (found.compressed != expected.compressed && !(check.mayAdoptFlags && found.compressed))
        return Result::CompressionConflict;
    if (found.encrypted != expected.encrypted && !(check.mayAdoptFlags && found.encrypted))
        return Result::EncryptionConflict;
    return 0;
}

}  // namespace DrvLib
