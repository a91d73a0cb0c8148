// Exported functions: the current project, its file tree, the audio, raw
// and Video CD settings, and the DVD-Video folder test.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "api/exports/ExportSupport.h"
#include "foundation/DirectoryList.h"
#include "foundation/ILogger.h"
#include "foundation/KTime.h"
#include "foundation/ResultCode.h"
#include "projects/dvdvideo/VideoTSNames.h"

using namespace NewSDK;
using namespace NewSDK::Exports;

namespace {

// The calendar fields of a host date of SetFileTimes.
void FieldsOf(const FileDateTime& time, std::uint8_t fields[6])
{
    // The order year, month, day, hour, minute, second is the layout that both MakeKTime and
    // AreCalendarFieldsValid receive, so a change here must suit both. The year counts from 1900:
    // 31 April 2024 becomes 124, 4, 31 and is carried as it is, since nothing is checked at this
    // point.
    const std::uint8_t values[6] = {time.YearsSince1900, time.Month, time.Day, time.Hour, time.Minute, time.Second};
    // The size comes from the local array, 6 bytes. The parameter is only a pointer despite its
    // declared length, so sizeof fields would give the size of a pointer.
    std::memcpy(fields, values, sizeof values);
}

// A host date as seconds since 1970, taken as local time.
std::int64_t HostTime(const FileDateTime& time)
{
    std::uint8_t fields[6];
    FieldsOf(time, fields);
    // Makes no check of its own. SetFileTimes calls it only after IsRealDate has accepted all
    // three dates.
    return MakeKTime(fields).GetTime();
}

// A date a disc records as it is: a real month, day, hour, minute and second
// (ISO 9660 and UDF store each field apart, and readers take them as given).
bool IsRealDate(const FileDateTime& time)
{
    std::uint8_t fields[6];
    FieldsOf(time, fields);
    return AreCalendarFieldsValid(fields);
}

}  // namespace

int CreateProject(int type, int session)
{
    return WithSession([&](Quillon& s) { return s.CreateProject(type, session); });
}

int DeleteProject(void)
{
    return WithSession([&](Quillon& s) { return s.DeleteProject(); });
}

int GetProjectType(int* type)
{
    // The pointer is tested inside the callable, which needs a session to run. Without a session
    // the caller therefore gets WithSession's answer, not BadParameter.
    return WithSession([&](Quillon& s) { return type == nullptr ? Result::BadParameter : s.GetProjectType(type); });
}

int AddFile(AddFileParams params)
{
    return WithSession([&](Quillon& s) {
        // The three texts are not tested for null here; they reach TextArgument as the host gave
        // them. SetFileUserParam and GetFileEntry differ: they refuse a null path before they
        // build a KString.
        return s.AddFile(TextArgument(params.SourcePath), TextArgument(params.Destination), TextArgument(params.Name),
                         params.Placement);
    });
}

int AddDir(AddDirParams params)
{
    return WithSession([&](Quillon& s) {
        // The conversion to unsigned keeps the bit pattern of the attribute word. Recursive is a
        // whole byte in which anything but 0 means yes, so 2 walks the sub-folders just as 1 does.
        return s.AddDir(TextArgument(params.SourcePath), TextArgument(params.Destination),
                        TextArgument(params.FileMask), static_cast<std::uint32_t>(params.Attributes),
                        params.Recursive != 0, params.Placement);
    });
}

int CreateDir(CreateDirParams params)
{
    return WithSession([&](Quillon& s) { return s.CreateDir(TextArgument(params.Name), TextArgument(params.Parent)); });
}

int RenameFile(RenameParams params)
{
    return WithSession(
            [&](Quillon& s) { return s.RenameFile(TextArgument(params.Path), TextArgument(params.NewPath)); });
}

int RenameDir(RenameParams params)
{
    return WithSession(
            [&](Quillon& s) { return s.RenameDir(TextArgument(params.Path), TextArgument(params.NewPath)); });
}

int RemoveFile(RemoveFileParams params)
{
    return WithSession(
            [&](Quillon& s) { return s.RemoveFile(TextArgument(params.Name), TextArgument(params.Folder)); });
}

int RemoveDir(RemoveDirParams params)
{
    return WithSession([&](Quillon& s) { return s.RemoveDir(TextArgument(params.Path)); });
}

int ClearAll(void)
{
    return WithSession([&](Quillon& s) { return s.ClearAll(); });
}

int SetFileAttr(const char* path, int attributes)
{
    // The conversion changes no bits, so a host that passes -1 hands on the word 0xFFFFFFFF.
    return WithSession(
            [&](Quillon& s) { return s.SetFileAttr(TextArgument(path), static_cast<std::uint32_t>(attributes)); });
}

int SetFileTimes(const char* path, const FileDateTime* created, const FileDateTime* modified,
                 const FileDateTime* accessed)
{
    return WithSession([&](Quillon& s) -> int {
        // All three dates are required; a null pointer does not mean that a date stays as it was.
        // This test must stay ahead of the next one, which dereferences the pointers.
        if (created == nullptr || modified == nullptr || accessed == nullptr)
            return Result::BadParameter;
        // Every date is checked before the first is converted, so one bad date refuses the whole
        // call and the entry keeps its times. With a good creation date and an access date of 31
        // April, neither is stored.
        if (!IsRealDate(*created) || !IsRealDate(*modified) || !IsRealDate(*accessed)) {
            s.GetCallBacks()->GetLogger()->Log(LogLevel::Normal,
                                               "Error: SetFileTimes was given a date that does not exist: " +
                                                       TextArgument(path));
            return Result::BadParameter;
        }
        // The order created, modified, accessed follows the export's own parameters. All three
        // have the same type, so the compiler would not notice a swap.
        const FSTimes times(HostTime(*created), HostTime(*modified), HostTime(*accessed));
        return s.SetFileTimes(TextArgument(path), times);
    });
}

int SetFileUserParam(const char* path, int value)
{
    return WithSession([&](Quillon& s) {
        return path == nullptr ? Result::BadParameter
                               : s.SetFileUserParam(KString(path), static_cast<std::uint32_t>(value));
    });
}

int GetFileEntry(const char* path, FileInfo* entry)
{
    return WithSession([&](Quillon& s) {
        return path == nullptr || entry == nullptr ? Result::BadParameter : s.GetFileEntry(KString(path), entry);
    });
}

int SetAudioFileProperty(AudioFileProperty property)
{
    return WithSession([&](Quillon& s) { return s.SetAudioFileProperty(property); });
}

int SetWriteCDTextInUnicode(int flag)
{
    // Only the low byte counts, and it must be exactly 1: 0x101 turns the flag on, while 2 and
    // 0x100 turn it off.
    return WithSession([&](Quillon& s) { return s.SetWriteCDTextInUnicode((flag & 0xFF) == 1); });
}

int GetWriteCDTextInUnicode(uint8_t* flag)
{
    return WithSession([&](Quillon& s) -> int {
        if (flag == nullptr)
            return Result::BadParameter;
        // The session answers into a local bool, and the host's byte is then written on failure as
        // well: it becomes 1 only when the call succeeded and the flag is set, else 0.
        bool unicode = false;
        const int code = s.GetWriteCDTextInUnicode(&unicode);
        *flag = code == 0 && unicode ? 1 : 0;
        return code;
    });
}

int SetRAWStructure(RAWTrackEntry* entries, int count)
{
    return WithSession([&](Quillon& s) {
        // An empty table is refused like a null one, so a call with a count of 0 cannot be used to
        // clear an earlier structure.
        return entries == nullptr || count == 0 ? Result::BadParameter : s.SetRAWStructure(entries, count);
    });
}

int GetMpegCount(void)
{
    // The count travels in the return value itself, so 0 here means no MPEG file rather than
    // success.
    return WithSession([&](Quillon& s) { return s.GetMpegCount(); });
}

int EraseMpegByIndex(int index)
{
    return WithSession([&](Quillon& s) { return s.EraseMpegByIndex(index); });
}

int StopMpegAction(void)
{
    return WithSession([&](Quillon& s) { return s.StopMpegAction(); });
}

int SetVCDKeyHandler(int item, int key, int targetItem)
{
    return WithSession([&](Quillon& s) { return s.SetVCDKeyHandler(item, key, targetItem); });
}

int SetVCDTimeOutHandler(int item, int waitTime, int targetItem)
{
    return WithSession([&](Quillon& s) { return s.SetVCDTimeOutHandler(item, waitTime, targetItem); });
}

// In a forked copy it vouches for no folder, at once: listing one
// allocates.
uint8_t IsValidVideoTsFolder(const char* folder)
{
    if (folder == nullptr || InForkedCopy())
        return 0;
    // This function does not go through WithSession, as it needs no session, so it keeps
    // exceptions away from the C caller itself: a failed allocation, for example, reads as no.
    try {
        DirectoryList list;
        const std::string pattern = std::string(folder) + "/*";
        if (ListDirectory(pattern.c_str(), &list) != 0) {
            FreeDirectoryList(&list);
            return 0;
        }
        // The listed names are full paths, and this is the length of the folder with its slash.
        // For "/media/VIDEO_TS" the pattern has 17 characters, so folderPart is 16, and
        // "/media/VIDEO_TS/VTS_01_1.VOB" yields "VTS_01_1.VOB".
        const std::size_t folderPart = pattern.size() - 1;
        std::uint8_t answer = 1;
        // The first entry that does not fit ends the loop through the condition instead of a
        // return, so that the list is still freed below. A listing that succeeds with no entries
        // leaves the answer at 1.
        for (int i = 0; i < list.count && answer == 1; ++i) {
            const std::string path = list.names[i];
            struct stat status;
            // stat follows links, so a link to a folder counts as a folder. When stat fails, as
            // for a dangling link, the entry is not taken for a folder and its name alone decides.
            const bool directory = stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
            // The length test must come before substr, which throws when its start lies past the
            // end of the string. It also rejects a path with nothing behind the folder part.
            if (directory || path.size() <= folderPart ||
                !Projects::IsVideoTSName(KString::FromUtf8(path.substr(folderPart).c_str())))
                answer = 0;
        }
        FreeDirectoryList(&list);
        return answer;
    } catch (...) {
        return 0;
    }
}
