// Every export while a job runs: those that would change the project, the
// recorders or their selection, or that would send a recorder a command,
// answer 27 and reach no recorder; every other one works without a command
// to a recorder either; the public header names exactly the exports that
// answer 27. Each export of the library is in one of the tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/BlockingTask.h"
#include "api/tests/HostRig.h"
#include "filesystems/tree/BootInfoExDefaults.h"
#include "foundation/ResultCode.h"
#include "testing/EmulatedRecorder.h"

namespace {

// One row of the test's tables. The rows are built before they are run, and most closures hold the
// test's locals by reference, so a Call must not outlive the test body that made it.
struct Call {
    // The export's exact spelling, because it is compared with the lines of ExportNames.txt and,
    // for a refused export, with the words of the public header. A misspelt name fails those
    // checks even when the call itself answers correctly.
    const char* name;
    // Makes the call with arguments prepared beforehand and returns its result code. Some rows
    // first refill a shared length or count, so that they do not depend on what an earlier row
    // left there.
    std::function<int()> run;
};

// A callback registration given again as its getter answers it (the
// function and its user data): nothing changes.
template <class Callback>
int SetAgain(int (*set)(Callback, void*), Callback (*get)(void**))
{
    // Stays null if the getter stores nothing, so the setter is never handed an indeterminate
    // pointer.
    void* data = nullptr;
    // The getter must run before the setter, since its answer is what is registered again. Passing
    // null instead would drop the host's registration, and the test still needs its JobDone report
    // after the tables have run. Callback is deduced from both parameters, so a setter paired with
    // the getter of another callback type does not compile.
    const Callback function = get(&data);
    return set(function, data);
}

// A call whose answer is no result code (a getter of a callback, a yes or
// no): 0 once it has answered.
template <class Answer>
int Answered(Answer)
{
    // The export has already run by now, while the argument was evaluated. The 0 differs from the
    // refusal code, so what such a row really checks is that the call came back and sent no
    // command.
    return 0;
}

// Reads a text file as a set of its lines; empty lines are skipped and repeated ones collapse into
// one. A file that cannot be opened gives an empty set, which then fails the comparison with the
// tables instead of passing unnoticed.
std::set<std::string> LineSet(const std::string& path)
{
    std::ifstream in(path);
    std::set<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

// The exports the public header's paragraph on a running job names as
// answering 27: the export names from its first line to the line that
// begins the next paragraph.
std::set<std::string> NamedAsRefused(const std::set<std::string>& exports)
{
    // The path starts at the source tree's root, which the build passes in as QLN_SOURCE_DIR, so
    // the test does not depend on the working directory.
    std::ifstream in(std::string(QLN_SOURCE_DIR) + "/api/include/QlnSDK.h");
    std::string text;
    bool inside = false;
    // Lines before the paragraph are passed over, including other " * - " items, because the stop
    // condition counts only once inside is true. The item that follows ends the loop before it is
    // appended, so export names in it are not taken for refused ones.
    for (std::string line; std::getline(in, line);) {
        // The wording must match the header's line from its first character. If that line is
        // reworded, inside stays false, the result is empty and the comparison with the refused
        // table fails.
        if (line.find(" * - While a job runs (until its JobDone) these answer 27") == 0)
            inside = true;
        else if (inside && line.find(" * - ") == 0)
            break;
        // The line break put back after each line keeps the last word of one line from merging
        // with the start of the next.
        if (inside)
            text += line + "\n";
    }
    std::set<std::string> named;
    // A capital followed by one or more letters, taken as long as possible. "SetOptionsFromFile"
    // is therefore found as one word and does not also count as "SetOptions", which is an export
    // that works during a job. An export whose name held a digit would not be matched whole.
    const std::regex word(R"([A-Z][A-Za-z]+)");
    // The iterator refers to text and word without copying them, so both must be named objects
    // that outlive the loop. Ordinary capitalised words such as "While" match the pattern too; the
    // lookup in exports drops them.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        if (exports.count(it->str()) != 0)
            named.insert(it->str());
    return named;
}

// Adds nothing to the host fixture; it only gives the suite its own name.
struct BusyExportsTest : apitest::HostTest {};

// Everything that needs an idle library is set up first, then a job that blocks is started, and
// both tables run against it. The bookkeeping of names follows, and Abort ends the job last.
// Moving a setup step behind the start of the job would make it answer 27 itself.
TEST_F(BusyExportsTest, WhatAJobWouldMeetAnswers27AndTheHeaderListsIt)
{
    drive->InsertMedium(Testing::MediumKind::CdR);
    Start();
    const std::string file = dir.Write("file.txt", "text\n");
    // 40 blocks of 2048 zero bytes, 81920 in all. It gives BurnISO a file that exists, so that a
    // missing source cannot be the reason for its answer.
    const std::string iso = dir.Write("plain.iso", std::string(40 * 2048, '\0'));
    // Added before the job starts, because AddFile is among the calls refused later.
    ASSERT_EQ(0, apitest::AddSource(file));
    int session = 0;
    // The session and the directory below are opened while this is still allowed; OpenDiskSession
    // and OpenDirectory are refused during the job. Both tables use the handles: ReadDirectory has
    // to be refused with a valid one, while GetNumberOfFiles and the two closing calls have to
    // work.
    ASSERT_EQ(0, OpenDiskSession(-1, 0, &session, 0));
    int directory = 0;
    ASSERT_EQ(0, OpenDirectory(session, "", &directory));
    // Valid only after Start and for as long as the session lives; GetQuillon gives null once
    // DeInitialize has run. That is one reason why no row may end the session.
    NewSDK::Quillon& quillon = *NewSDK::GetQuillon();
    auto control = std::make_shared<apitest::BlockingTask::Control>();
    // From here to Abort at the end the library counts as busy. The job blocks instead of doing
    // real work, so it cannot finish by itself halfway through the tables and let later calls
    // through.
    ASSERT_EQ(0, apitest::StartBlockingJob(quillon, control));

    // Buffers and records the closures share by reference. The rows run one after another on this
    // thread, so sharing is harmless as long as a row that depends on a value sets it itself.
    char text[300] = {};
    char other[300] = {};
    int number = 0;
    int length = 0;
    std::uint8_t flag = 0;
    std::int16_t formats = 0;
    float factor = 0;
    double size = 0;
    std::uint32_t words[2] = {};
    // Raw space for calls that fill arrays or records of different types; each row casts it to the
    // type its export takes.
    std::uint8_t bytes[4096] = {};
    SpeedEntry speeds[4] = {};
    DeviceInformationEx deviceEx;
    FileInfo entry;
    ISOVolumeInformation isoVolume;
    UDFVolumeInformation udfVolume;
    BootVolumeInformation bootVolume;
    MediumInformation medium;
    SessionInformation sessionRecord;
    TrackInformation track;
    ProjectOptions options{};
    // Read from the project while it is idle, so that BurnISO and SetOptions are later given a
    // complete set of options and not a zeroed record.
    ASSERT_EQ(0, GetOptions(&options));
    ISOInfoEx isoInfo{};
    BootInfoEx boot = DefaultBootInfoEx();
    UDFOptionsShort udfShort{};
    UDFOptionsEx udf{};
    // Set once here; GetUDFOptionsEx and SetUDFOptionsEx are both given this same record.
    udf.Size = sizeof udf;
    CompressEncrypt compress{};
    DVDVideoOptions dvd{};
    AudioFileProperty property;
    std::memset(&property, 0, sizeof property);
    RAWTrackEntry raw{};
    const FileDateTime time{124, 1, 1, 0, 0, 0};
    ImageCreateRecord image{};
    std::strcpy(image.ImagePath, dir.Path("image.iso").c_str());
    CopyDiskParams copy{};
    AudioGrabRecord grab{};
    AddFileParams addFile{};
    addFile.SourcePath = file.c_str();
    addFile.Destination = "\\";
    AddDirParams addDir{};
    // A named string, because addDir keeps only the pointer from c_str(). Taken from a temporary,
    // that pointer would dangle before the AddDir row runs.
    const std::string folder = dir.Path().string();
    addDir.SourcePath = folder.c_str();
    addDir.Destination = "\\";
    addDir.FileMask = "";
    addDir.Attributes = 0x37;

    // These rows only work as a test if the refusal comes before any effect. ClearAll,
    // DeleteProject and CloseDevice stand in the middle of the table, and the rows after them
    // still count on the project, the handles and the recorder being as they were. A new export
    // that starts a job, alters the project or asks a recorder belongs here and in the header's
    // paragraph.
    const std::vector<Call> refused = {
            // Jobs.
            {"Burn", [] { return Burn(); }},
            {"BurnISO", [&] { return BurnISO(iso.c_str(), options); }},
            {"Erase", [] { return Erase(1, 0); }},
            {"CloseSession", [] { return CloseSession(-1); }},
            {"CreateImage", [&] { return CreateImage(image, 1); }},
            {"CopyDisk", [&] { return CopyDisk(copy); }},
            {"SaveTrackToFile", [&] { return SaveTrackToFile(-1, 1, dir.Path("track.wav").c_str(), 0); }},
            {"ImportFile", [&] { return ImportFile(session, "\\", folder.c_str()); }},
            {"VerifyFile", [&] { return VerifyFile(session, "\\"); }},
            {"GrabAudioTrack", [&] { return GrabAudioTrack(grab, 1, dir.Path("grab.mp3").c_str()); }},
            {"PlayAudioTrack", [] { return PlayAudioTrack(1); }},
            {"PlayAudioFile", [&] { return PlayAudioFile(file.c_str()); }},
            // What changes or lays out the project.
            {"CreateProject", [] { return CreateProject(QLN_PROJECT_ISO, -1); }},
            {"DeleteProject", [] { return DeleteProject(); }},
            {"ClearAll", [] { return ClearAll(); }},
            {"AddFile", [&] { return AddFile(addFile); }},
            {"AddDir", [&] { return AddDir(addDir); }},
            {"CreateDir",
             [] {
                 return CreateDir(CreateDirParams{"a", "\\", {}});
             }},
            {"RenameFile",
             [] {
                 return RenameFile(RenameParams{"\\file.txt", "b", {}});
             }},
            {"RenameDir",
             [] {
                 // No folder "\a" exists in the project, as the CreateDir above is refused as
                 // well. The row still expects 27, so the running job has to be noticed before the
                 // path is looked up.
                 return RenameDir(RenameParams{"\\a", "b", {}});
             }},
            {"RemoveFile",
             [] {
                 return RemoveFile(RemoveFileParams{"file.txt", "\\", {}});
             }},
            {"RemoveDir",
             [] {
                 return RemoveDir(RemoveDirParams{"\\a", {}});
             }},
            {"SetFileAttr", [] { return SetFileAttr("\\file.txt", 1); }},
            {"SetFileTimes", [&] { return SetFileTimes("\\file.txt", &time, &time, &time); }},
            {"SetFileUserParam", [] { return SetFileUserParam("\\file.txt", 1); }},
            {"GetFileEntry", [&] { return GetFileEntry("\\file.txt", &entry); }},
            {"SetAudioFileProperty", [&] { return SetAudioFileProperty(property); }},
            {"SetWriteCDTextInUnicode", [] { return SetWriteCDTextInUnicode(1); }},
            {"GetWriteCDTextInUnicode", [&] { return GetWriteCDTextInUnicode(&flag); }},
            {"SetRAWStructure", [&] { return SetRAWStructure(&raw, 1); }},
            {"EraseMpegByIndex", [] { return EraseMpegByIndex(0); }},
            {"SetVCDKeyHandler", [] { return SetVCDKeyHandler(0, 1, 0); }},
            {"SetVCDTimeOutHandler", [] { return SetVCDTimeOutHandler(0, 5, 0); }},
            {"SetOptionsFromFile", [&] { return SetOptionsFromFile(file.c_str()); }},
            {"SetCompressEncrypt", [&] { return SetCompressEncrypt(compress); }},
            {"Prepare", [] { return Prepare(); }},
            {"GetImageSize", [&] { return GetImageSize(&size); }},
            // The recorders and their selection.
            {"SetASPI", [] { return SetASPI(0); }},
            {"RescanDevices", [] { return RescanDevices(); }},
            {"EnableImageDevice", [] { return EnableImageDevice(1); }},
            {"SetBurnDevice", [] { return SetBurnDevice('D'); }},
            {"AddBurnDevice", [] { return AddBurnDevice('D'); }},
            {"RemoveBurnDevice", [] { return RemoveBurnDevice('D'); }},
            {"SetReadDevice", [] { return SetReadDevice('D'); }},
            {"GetReadDevice", [&] { return GetReadDevice(text); }},
            {"EnableMCNDisabling", [] { return EnableMCNDisabling(1); }},
            // What a recorder is asked or told.
            {"GetDevices",
             [&] {
                 // Set on each run because number is shared: other rows pass it as a plain output
                 // and may leave any value in it.
                 number = 4;
                 return GetDevices(reinterpret_cast<char*>(bytes), &number, 0);
             }},
            {"GetDeviceInformation", [&] { return GetDeviceInformation(-1, text, text, text); }},
            {"GetDeviceInformationEx", [&] { return GetDeviceInformationEx(-1, &deviceEx); }},
            {"GetDeviceCapabilities", [&] { return GetDeviceCapabilities(-1, words); }},
            {"GetDeviceCapabilitiesHandle", [&] { return GetDeviceCapabilitiesHandle(-1, &number); }},
            {"EjectDevice", [] { return EjectDevice(-1); }},
            {"CloseDevice", [] { return CloseDevice(-1); }},
            {"LockMedium", [] { return LockMedium(-1, 1); }},
            {"IsDeviceReady", [&] { return IsDeviceReady(-1, &flag); }},
            {"SetRegionalCode", [] { return SetRegionalCode(-1, 2); }},
            {"GetBurnSpeed", [&] { return GetBurnSpeed(-1, &number); }},
            {"SetBurnSpeed", [] { return SetBurnSpeed(-1, 0); }},
            {"GetReadSpeed", [&] { return GetReadSpeed(-1, &number); }},
            {"SetReadSpeed", [] { return SetReadSpeed(-1, 0); }},
            {"GetMaxBurnSpeed", [&] { return GetMaxBurnSpeed(-1, &number); }},
            {"GetMaxReadSpeed", [&] { return GetMaxReadSpeed(-1, &number); }},
            {"GetPossibleBurnSpeeds",
             [&] {
                 // The 4 matches the length of speeds; a larger count would offer room the array
                 // does not have.
                 number = 4;
                 return GetPossibleBurnSpeeds(-1, speeds, &number);
             }},
            {"GetPossibleReadSpeeds",
             [&] {
                 number = 4;
                 return GetPossibleReadSpeeds(-1, speeds, &number);
             }},
            {"ConvertSpeedFromKBPerSec", [&] { return ConvertSpeedFromKBPerSec(1764, &factor); }},
            {"GetPossibleImageFormats", [&] { return GetPossibleImageFormats(&formats); }},
            {"ReadCDText", [&] { return ReadCDText(-1, &number); }},
            // The disc reading functions.
            {"OpenDiskSession", [&] { return OpenDiskSession(-1, 1, &number, 0); }},
            {"OpenDirectory", [&] { return OpenDirectory(session, "", &number); }},
            {"ReadDirectory", [&] { return ReadDirectory(directory, 0, &entry); }},
            {"GetFileAllocationTable",
             [&] {
                 // Gives the whole buffer, 4096 bytes, as the room for the header and the entries
                 // behind it.
                 length = sizeof bytes;
                 return GetFileAllocationTable(session, "\\file.txt", reinterpret_cast<FileAllocationHeader*>(bytes),
                                               &length);
             }},
            {"GetISOVolumeInformation", [&] { return GetISOVolumeInformation(session, &isoVolume); }},
            {"GetUDFVolumeInformation", [&] { return GetUDFVolumeInformation(session, &udfVolume); }},
            {"GetBootVolumeInformation", [&] { return GetBootVolumeInformation(session, &bootVolume); }},
            {"GetMediumInformation", [&] { return GetMediumInformation(-1, &medium); }},
            {"GetSessionInformation", [&] { return GetSessionInformation(-1, 1, &sessionRecord); }},
            {"GetTrackInformation", [&] { return GetTrackInformation(-1, 1, &track); }},
            {"GetTrackFormatEx", [&] { return GetTrackFormatEx(-1, 1, &number); }},
            {"GetTrackIndexes",
             [&] {
                 // Room for four ints, 16 of the buffer's 4096 bytes.
                 number = 4;
                 return GetTrackIndexes(-1, 1, reinterpret_cast<int*>(bytes), &number);
             }},
            {"GetTrackISRC", [&] { return GetTrackISRC(-1, 1, text); }},
            {"GetMediumFreedbId", [&] { return GetMediumFreedbId(-1, text); }},
            {"ReadSectors", [&] { return ReadSectors(-1, 0, 1, 0, bytes, sizeof bytes); }},
    };

    // Unlike the refused rows these do take effect, so their order matters. Getters stand before
    // the setters that write the same record back, as with GetOptions and SetOptions, and
    // GetNumberOfFiles comes before CloseDirectory, which comes before CloseDiskSession. A row may
    // answer an error, for example for a handle of -1; only the refusal code is ruled out.
    const std::vector<Call> working = {
            {"Initialize", [] { return Initialize("again", 0, 0); }},
            {"GetTmpPath", [&] { return GetTmpPath(text); }},
            {"SetTmpPath",
             [&] {
                 // Sets the folder that is already in use, so the setter is exercised without
                 // moving the library's temporary files.
                 GetTmpPath(other);
                 return SetTmpPath(other);
             }},
            {"GetErrorDeviceName", [&] { return GetErrorDeviceName(text, sizeof text); }},
            {"SaveLogToFile", [&] { return SaveLogToFile(dir.Path("log.txt").c_str()); }},
            {"SetFXApp", [] { return SetFXApp(nullptr); }},
            {"GetLanguage", [&] { return GetLanguage(text, other); }},
            {"SetLanguage",
             [&] {
                 // Sets the current language again, which leaves the texts as they are for the
                 // GetText row that follows.
                 GetLanguage(text, other);
                 return SetLanguage(text, other);
             }},
            {"GetText",
             [&] {
                 // The room in text, 300 bytes, goes in through length. The 27 here is the number
                 // of the text asked for, not the answer expected from the call.
                 length = sizeof text;
                 return GetText(27, text, &length);
             }},
            {"SetGetTextEventCallback", [] { return SetGetTextEventCallback(nullptr, nullptr); }},
            {"SetProcessEventCallback", [] { return SetAgain(&SetProcessEventCallback, &GetProcessEventCallback); }},
            {"GetProcessEventCallback", [] { return Answered(GetProcessEventCallback(nullptr)); }},
            {"SetEraseDoneEventCallback",
             [] { return SetAgain(&SetEraseDoneEventCallback, &GetEraseDoneEventCallback); }},
            {"GetEraseDoneEventCallback", [] { return Answered(GetEraseDoneEventCallback(nullptr)); }},
            {"SetBurnFileEventCallback", [] { return SetAgain(&SetBurnFileEventCallback, &GetBurnFileEventCallback); }},
            {"GetBurnFileEventCallback", [] { return Answered(GetBurnFileEventCallback(nullptr)); }},
            {"SetFinalizeEventCallback", [] { return SetAgain(&SetFinalizeEventCallback, &GetFinalizeEventCallback); }},
            {"GetFinalizeEventCallback", [] { return Answered(GetFinalizeEventCallback(nullptr)); }},
            {"SetBurnDoneEventCallback", [] { return SetAgain(&SetBurnDoneEventCallback, &GetBurnDoneEventCallback); }},
            {"GetBurnDoneEventCallback", [] { return Answered(GetBurnDoneEventCallback(nullptr)); }},
            {"SetJobDoneEventCallback", [] { return SetAgain(&SetJobDoneEventCallback, &GetJobDoneEventCallback); }},
            {"GetJobDoneEventCallback", [] { return Answered(GetJobDoneEventCallback(nullptr)); }},
            {"SetStartVerifyEventCallback",
             [] { return SetAgain(&SetStartVerifyEventCallback, &GetStartVerifyEventCallback); }},
            {"GetStartVerifyEventCallback", [] { return Answered(GetStartVerifyEventCallback(nullptr)); }},
            {"SetVerifyFileEventCallback",
             [] { return SetAgain(&SetVerifyFileEventCallback, &GetVerifyFileEventCallback); }},
            {"GetVerifyFileEventCallback", [] { return Answered(GetVerifyFileEventCallback(nullptr)); }},
            {"SetVerifyErrorEventCallback",
             [] { return SetAgain(&SetVerifyErrorEventCallback, &GetVerifyErrorEventCallback); }},
            {"GetVerifyErrorEventCallback", [] { return Answered(GetVerifyErrorEventCallback(nullptr)); }},
            {"SetVerifyDoneEventCallback",
             [] { return SetAgain(&SetVerifyDoneEventCallback, &GetVerifyDoneEventCallback); }},
            {"GetVerifyDoneEventCallback", [] { return Answered(GetVerifyDoneEventCallback(nullptr)); }},
            {"SetInfoTextEventCallback",
             [] {
                 // Written out because this setter takes a further argument between the function
                 // and its user data, which does not fit the signature SetAgain expects. As there,
                 // the registered function and data are handed back.
                 void* data = nullptr;
                 const InfoTextEventCallback function = GetInfoTextEventCallback(&data);
                 return SetInfoTextEventCallback(function, 0, data);
             }},
            {"GetInfoTextEventCallback", [] { return Answered(GetInfoTextEventCallback(nullptr)); }},
            {"SetCompareFilesForArrangementEventCallback",
             [] {
                 return SetAgain(&SetCompareFilesForArrangementEventCallback,
                                 &GetCompareFilesForArrangementEventCallback);
             }},
            {"GetCompareFilesForArrangementEventCallback",
             [] { return Answered(GetCompareFilesForArrangementEventCallback(nullptr)); }},
            {"SetRAWDataEventCallback", [] { return SetAgain(&SetRAWDataEventCallback, &GetRAWDataEventCallback); }},
            {"GetRAWDataEventCallback", [] { return Answered(GetRAWDataEventCallback(nullptr)); }},
            {"SetAddFileEventCallback", [] { return SetAddFileEventCallback(nullptr, nullptr); }},
            {"SetCreateDirEventCallback", [] { return SetCreateDirEventCallback(nullptr, nullptr); }},
            {"SetRemoveFileEventCallback", [] { return SetRemoveFileEventCallback(nullptr, nullptr); }},
            {"SetAudioDecoderEventCallback", [] { return SetAudioDecoderEventCallback(nullptr, nullptr); }},
            {"SetAudioDecodeDoneEventCallback", [] { return SetAudioDecodeDoneEventCallback(nullptr, nullptr); }},
            {"SetVideoScannerEventCallback", [] { return SetVideoScannerEventCallback(nullptr, nullptr); }},
            {"SetVideoScanDoneEventCallback", [] { return SetVideoScanDoneEventCallback(nullptr, nullptr); }},
            {"GetASPI", [&] { return GetASPI(&number); }},
            {"GetBurnDevice",
             [&] {
                 // Filled in again because the rows before share length and a call may have
                 // changed it.
                 length = sizeof text;
                 return GetBurnDevice(text, &length);
             }},
            {"GetActiveDevicesCount", [&] { return GetActiveDevicesCount(&number); }},
            {"GetImageFilePath",
             [&] {
                 length = sizeof text;
                 return GetImageFilePath(text, &length);
             }},
            {"SetImageFilePath", [&] { return SetImageFilePath(dir.Path("other.iso").c_str()); }},
            {"AnalyseDeviceCapability", [&] { return AnalyseDeviceCapability(-1, 1, 0, &flag); }},
            {"ReleaseDeviceCapabilities", [] { return ReleaseDeviceCapabilities(-1); }},
            {"GetProjectType", [&] { return GetProjectType(&number); }},
            {"GetMpegCount", [] { return GetMpegCount(); }},
            {"StopMpegAction", [] { return StopMpegAction(); }},
            {"IsValidVideoTsFolder", [&] { return Answered(IsValidVideoTsFolder(folder.c_str())); }},
            {"SetVerify", [] { return SetVerify(0); }},
            {"GetVerify", [&] { return GetVerify(&flag); }},
            {"GetPlayTime", [&] { return GetPlayTime(file.c_str(), &number); }},
            {"GetPrecisePlayTime", [&] { return GetPrecisePlayTime(file.c_str(), &size); }},
            {"AudioFileStop", [] { return AudioFileStop(); }},
            {"GetNumberOfFiles", [&] { return GetNumberOfFiles(directory, &number); }},
            {"CloseDirectory", [&] { return CloseDirectory(directory); }},
            {"CloseDiskSession", [&] { return CloseDiskSession(session); }},
            {"GetCDTextTrackTagString",
             [&] {
                 // No CD-Text handle is open, since ReadCDText is refused during the job. The row
                 // passes -1 and accepts whatever the export answers to that, except 27.
                 length = sizeof text;
                 return GetCDTextTrackTagString(-1, 1, 0, text, &length);
             }},
            {"GetCDTextDiskTagString",
             [&] {
                 length = sizeof text;
                 return GetCDTextDiskTagString(-1, 0, text, &length);
             }},
            {"CloseCDTextHandle", [] { return CloseCDTextHandle(-1); }},
            {"GetNetworkDiskTagString",
             [&] {
                 // No row obtains a network tags handle, so -1 is passed here too, and again in
                 // the rows down to CloseNetworkTagsHandle.
                 length = sizeof text;
                 return GetNetworkDiskTagString(-1, 0, text, &length);
             }},
            {"GetNetworkTrackTagString",
             [&] {
                 length = sizeof text;
                 return GetNetworkTrackTagString(-1, 1, 0, text, &length);
             }},
            {"GetNetworkDiskTagInt", [&] { return GetNetworkDiskTagInt(-1, 0, &number); }},
            {"GetNetworkTrackTagInt", [&] { return GetNetworkTrackTagInt(-1, 1, 0, &number); }},
            {"CloseNetworkTagsHandle", [] { return CloseNetworkTagsHandle(-1); }},
            {"GetOptions", [&] { return GetOptions(&options); }},
            {"SetOptions", [&] { return SetOptions(options); }},
            {"SaveOptionsToFile", [&] { return SaveOptionsToFile(dir.Path("options.xml").c_str()); }},
            {"GetISOInfoEx", [&] { return GetISOInfoEx(&isoInfo); }},
            {"SetISOInfoEx", [&] { return SetISOInfoEx(isoInfo); }},
            {"GetUDFOptions", [&] { return GetUDFOptions(&udfShort); }},
            {"SetUDFOptions", [] { return SetUDFOptions(0x102, 0, 0, 0, 0, 0, 0); }},
            {"GetUDFOptionsEx", [&] { return GetUDFOptionsEx(&udf); }},
            {"SetUDFOptionsEx", [&] { return SetUDFOptionsEx(&udf); }},
            {"GetBootInfoEx", [&] { return GetBootInfoEx(&boot); }},
            {"SetBootInfoEx", [&] { return SetBootInfoEx(boot); }},
            {"GetCompressEncrypt", [&] { return GetCompressEncrypt(&compress); }},
            {"GetDVDVideoOptions", [&] { return GetDVDVideoOptions(&dvd); }},
            {"SetDVDVideoOptions", [&] { return SetDVDVideoOptions(dvd); }},
    };
    // Not called here: they end the session or the job, clear the
    // callbacks this test waits on, or show a window.
    const std::vector<const char*> untried = {
            "DeInitialize", "DeInitALL",   "ForceDeInitialize", "ResetCallbacks",       "Abort",
            "BurnDialog",   "EraseDialog", "MultiDeviceDialog", "TagsFromNetworkDialog"};

    // Each call, and the commands it sent the job's recorder (the registry's
    // poll of the recorders, once a second on its own thread, is not a call).
    const auto run = [&](const Call& call) {
        // Without this the commands of the setup or of an earlier row would be charged to the
        // present call.
        drive->ClearLog();
        const int result = call.run();
        std::string commands;
        // The log is read only after the call has returned. An entry counts if it was sent on this
        // test's own thread; that leaves out the poll, which could otherwise fall into any row and
        // make the test fail at random.
        for (const Testing::LoggedCommand& command : drive->GetLog()) {
            if (command.thread == std::this_thread::get_id())
                commands += command.ToText() + "\n";
        }
        // Comparing the joined text with an empty string prints the commands themselves when it
        // fails. An expectation is used, not an assertion, because a fatal assertion needs a
        // function returning void, and because the remaining rows should still be tried.
        EXPECT_EQ("", commands) << call.name << " sent the job's recorder commands";
        return result;
    };
    // Run before the working rows, while the session and directory handles are still open;
    // CloseDirectory and CloseDiskSession in the other table give them up.
    for (const Call& call : refused)
        EXPECT_EQ(Result::NotAllowedWhileBurning, run(call)) << call.name;
    // Only inequality is asked for, so a success and any other error both pass.
    for (const Call& call : working)
        EXPECT_NE(Result::NotAllowedWhileBurning, run(call)) << call.name;

    const std::set<std::string> exports = LineSet(std::string(QLN_SOURCE_DIR) + "/api/tests/ExportNames.txt");
    // A multiset, so that a name entered twice is noticed. If SetOptions stood in both tables it
    // would count 2 here against 1 in the list of exports, and the comparison would fail; a plain
    // set would hide that.
    std::multiset<std::string> tabled;
    std::set<std::string> refusedNames;
    for (const Call& call : refused) {
        tabled.insert(call.name);
        refusedNames.insert(call.name);
    }
    for (const Call& call : working)
        tabled.insert(call.name);
    // Counted although they are not called, so that leaving an export out of the calls is a
    // visible decision and not an oversight.
    tabled.insert(untried.begin(), untried.end());
    // Fails in both directions: for an export that has no row yet, and for a row whose export is
    // no longer in the list.
    EXPECT_EQ(std::multiset<std::string>(exports.begin(), exports.end()), tabled);
    // Holds the documentation to the tested behaviour. It fails if a refused export is missing
    // from the header's paragraph, and equally if that paragraph names one that works during a
    // job.
    EXPECT_EQ(refusedNames, NamedAsRefused(exports));

    // Must come after both tables, because it ends the job that the refusals depend on.
    EXPECT_EQ(0, Abort());
    // Waits for the job's end before the fixture is torn down. The report arrives only because the
    // callback rows registered the same functions again.
    ASSERT_TRUE(events.WaitForJobs(1));
}

}  // namespace
