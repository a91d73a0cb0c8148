// Exported functions: the jobs that read discs (disc copy, image creation,
// track saving, file import and verification), closing a session, the image
// size and formats, and reading sectors.
#include <cstdint>

#include "api/exports/ExportSupport.h"
#include "foundation/ResultCode.h"

using namespace NewSDK;
using namespace NewSDK::Exports;

int CopyDisk(CopyDiskParams params)
{
    return WithSession([&](Quillon& s) { return s.CopyDisk(params); });
}

int CloseSession(int device)
{
    return WithSession([&](Quillon& s) { return s.CloseSession(device); });
}

int GetImageSize(double* size)
{
    // The null check sits inside the body, so without a session the host gets NotAllowed even for
    // a null pointer.
    return WithSession([&](Quillon& s) { return size == nullptr ? Result::BadParameter : s.GetImageSize(size); });
}

int CreateImage(ImageCreateRecord record, int flag)
{
    // Only the low byte of flag survives: 0x101 arrives as 1 and 0x100 as 0.
    return WithSession([&](Quillon& s) { return s.CreateImage(record, static_cast<std::uint8_t>(flag & 0xFF)); });
}

int GetPossibleImageFormats(int16_t* formats)
{
    return WithSession([&](Quillon& s) -> int {
        if (formats == nullptr)
            return Result::BadParameter;
        // The session fills an unsigned mask and the host reads a signed one with the same 16
        // bits, so 0x8000 shows as -32768. It is written whatever the result, and stays 0 if the
        // session sets nothing.
        std::uint16_t mask = 0;
        const int result = s.GetPossibleImageFormats(&mask);
        *formats = static_cast<int16_t>(mask);
        return result;
    });
}

int SaveTrackToFile(int device, int track, const char* path, int kind)
{
    return WithSession([&](Quillon& s) {
        // The conditional evaluates only one branch, so KString is never built from a null path.
        return path == nullptr ? Result::BadParameter : s.SaveTrackToFile(device, track, KString(path), kind);
    });
}

int ImportFile(int sessionHandle, const char* discPath, const char* localPath)
{
    return WithSession([&](Quillon& s) {
        // Either path missing refuses the call before a KString is made; the session handle goes
        // on to the operation as given.
        return discPath == nullptr || localPath == nullptr
                       ? Result::BadParameter
                       : s.ImportFile(sessionHandle, KString(discPath), KString(localPath));
    });
}

int VerifyFile(int source, const char* path)
{
    return WithSession(
            [&](Quillon& s) { return path == nullptr ? Result::BadParameter : s.VerifyFile(source, KString(path)); });
}

int ReadSectors(int device, int start, int count, int mode, void* buffer, int bufferSize)
{
    return WithSession([&](Quillon& s) { return s.ReadSectors(device, start, count, mode, buffer, bufferSize); });
}
