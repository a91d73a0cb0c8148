// The project and file operations of the session: the host's file tree
// operations checked and handed to the current project, the settings of the
// projects' side interfaces, and the check and import of an earlier session
// of the disc in the burn recorder, so that a new project continues it.
#include <cstring>
#include <memory>

#include "api/session/Quillon.h"
#include "devices/content/ContentDetector.h"
#include "devices/content/TrackContent.h"
#include "devices/image/ImageDeviceBase.h"
#include "devices/image/ImageDeviceFactory.h"
#include "devices/media/DiscStructure.h"
#include "devices/recorder/Driver.h"
#include "devices/recorder/MMDevice.h"
#include "foundation/ILogger.h"
#include "foundation/KDiscPath.h"
#include "foundation/LocalPath.h"
#include "foundation/PathHelpers.h"
#include "foundation/ResultCode.h"
#include "projects/audio/AudioFileTiming.h"
#include "projects/audio/PlayerLibrary.h"
#include "projects/core/SideInterfaces.h"
#include "projects/data/DataProject.h"
#include "projects/raw/RAWProject.h"
#include "projects/vcd/VCDProjectBase.h"

namespace NewSDK {

namespace {

// Windows attribute bits of which an added folder's attribute word must hold
// one: read-only, hidden, system, directory, archive.
constexpr std::uint32_t kAddDirAttributeBits = 0x37;

bool IsPlacement(int placement) { return placement >= 0 && placement <= 2; }

bool IsProjectPath(const KDiscPath& path) { return path.IsValidDiscPath(); }

// The multisession side of a data project, which also keeps the identity of
// the disc it continues; null for every other project.
Projects::DataProject* AsDataProject(Projects::IProject* project)
{
    return dynamic_cast<Projects::DataProject*>(project);
}

// What the project writes: its file systems and, where it has them, its
// compression and encryption flags (both off when its getter leaves them).
DrvLib::TrackContent ExpectedContent(Projects::IProject& project)
{
    auto* side = dynamic_cast<Projects::ISupportCompressEncrypt*>(&project);
    if (side == nullptr)
        return DrvLib::ExpectedTrackContent(project.GetProjectType(), nullptr);
    CompressEncrypt record;
    std::memset(&record, 0, sizeof record);
    side->GetCompressEncrypt(record);
    const DrvLib::ContentFlags flags{record.Compress, record.Encrypt};
    return DrvLib::ExpectedTrackContent(project.GetProjectType(), &flags);
}

// A virtual (VAT) UDF partition cannot be written to media written in place.
bool WantsVirtualPartitionOn(Projects::IProject& project, MediumType medium)
{
    auto* side = dynamic_cast<Projects::ISupportUDFOptions*>(&project);
    if (side == nullptr || !(medium.IsDVD() || medium.IsBD()) || !medium.IsRewritable())
        return false;
    UDFOptionsEx record;
    std::memset(&record, 0, sizeof record);
    record.Size = sizeof record;
    record.FieldMask = QLN_UDF_FIELD_PARTITION_TYPE;
    return side->GetUDFOptions(record) == 0 && record.PartitionType == 1;
}

KString ProjectName(const Projects::IProject& project)
{
    return KString::FromFormat("the project (type %d)", project.GetProjectType());
}

KString FileSystemsName(DrvLib::ContentKind kind)
{
    switch (kind) {
    case DrvLib::kContentISO9660:
        return KString("ISO 9660");
    case DrvLib::kContentUDF:
        return KString("UDF");
    case DrvLib::kContentISOAndUDF:
        return KString("ISO 9660 and UDF");
    default:
        return KString("no file system the library reads");
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The current project

int Quillon::GetProjectType(int* type)
{
    return Locked<Reentry::Allowed>([&] {
        *type = project_ ? project_->GetProjectType() : QLN_PROJECT_NONE;
        return 0;
    });
}

int Quillon::ClearAll()
{
    return LockedOnIdleProject([&] {
        // The emptied project no longer continues the disc it imported.
        if (Projects::DataProject* data = AsDataProject(project_.get()))
            data->SetImportedDiscID(nullptr);
        return project_->ClearAll();
    });
}

// ---------------------------------------------------------------------------
// The file tree

int Quillon::AddFile(const KString& source, const KString& destination, const KString& name, int placement)
{
    // The file of an audio track is timed before the session lock is taken
    // (the player library may take long to measure it); the track is added
    // under the lock with that timing.
    bool audio = false;
    if (const int code = LockedOnIdleProject([&] {
            audio = project_->AddsAudioTrackAt(KDiscPath(destination));
            return 0;
        }))
        return code;
    Projects::TimedAudioFiles timed;
    if (audio && IsValidPath(source, true))
        timed.Add(source, Projects::TimeAudioFile(source, Projects::PlayerLibrary::Instance()));
    return LockedOnIdleProject([&]() -> int {
        if (!IsValidPath(source, true))
            return Result::BadParameter;
        const KDiscPath folder(destination);
        if (!IsProjectPath(folder))
            return Result::InvalidDestinationPath;
        if (!IsPlacement(placement))
            return Result::BadParameter;
        KString discName = name;
        discName.TrimRight();
        return project_->AddFile(source, folder, discName, placement);
    });
}

int Quillon::AddDir(const KString& source, const KString& destination, const KString& mask, std::uint32_t attributes,
                    bool recursive, int placement)
{
    return LockedOnIdleProject([&]() -> int {
        KString folder = source;
        AddTrailingSlash(folder);
        if (!IsValidPath(folder, true))
            return Result::InvalidSourcePath;
        const KDiscPath target(destination);
        if (!IsProjectPath(target))
            return Result::InvalidDestinationPath;
        if (!IsPlacement(placement) || (attributes & kAddDirAttributeBits) == 0)
            return Result::BadParameter;
        return project_->AddDirectory(folder, target, mask, attributes, recursive, placement);
    });
}

int Quillon::CreateDir(const KString& name, const KString& parent)
{
    return LockedOnIdleProject([&]() -> int {
        if (!IsValidPathName(name, false))
            return Result::BadParameter;
        const KDiscPath folder(parent);
        if (!IsProjectPath(folder))
            return Result::InvalidDestinationPath;
        KString trimmed = name;
        trimmed.TrimRight();
        if (trimmed.IsEmpty())
            return Result::BadParameter;
        return project_->CreateDirectory(trimmed, folder);
    });
}

int Quillon::RenameFile(const KString& path, const KString& newPath)
{
    return LockedOnIdleProject([&] { return project_->RenameFile(KDiscPath(path), newPath); });
}

int Quillon::RenameDir(const KString& path, const KString& newPath)
{
    return LockedOnIdleProject([&] { return project_->RenameDirectory(KDiscPath(path), newPath); });
}

int Quillon::RemoveFile(const KString& name, const KString& folder)
{
    return LockedOnIdleProject([&]() -> int {
        if (!IsValidPathName(name, false))
            return Result::BadParameter;
        const KDiscPath directory(folder);
        if (!IsProjectPath(directory))
            return Result::InvalidDestinationPath;
        return project_->RemoveFile(directory, name);
    });
}

int Quillon::RemoveDir(const KString& path)
{
    return LockedOnIdleProject([&] {
        const KDiscPath directory(path);
        return IsProjectPath(directory) ? project_->RemoveDirectory(directory) : Result::InvalidDestinationPath;
    });
}

int Quillon::SetFileAttr(const KString& path, std::uint32_t attributes)
{
    return LockedOnIdleProject([&] { return project_->SetFileAttributes(KDiscPath(path), attributes); });
}

int Quillon::SetFileTimes(const KString& path, const FSTimes& times)
{
    return LockedOnIdleProject([&] { return project_->SetFileTimes(KDiscPath(path), times); });
}

int Quillon::SetFileUserParam(const KString& path, std::uint32_t value)
{
    return LockedOnIdleProject([&] { return project_->SetFileUserParam(KDiscPath(path), value); });
}

int Quillon::GetFileEntry(const KString& path, FileInfo* entry)
{
    return LockedOnIdleProject<Reentry::Allowed>([&] { return project_->GetFileEntry(KDiscPath(path), *entry); });
}

// ---------------------------------------------------------------------------
// Audio, raw and Video CD settings

int Quillon::SetAudioFileProperty(const AudioFileProperty& property)
{
    return LockedOnIdleProject([&]() -> int {
        if (property.Pause < 0) {
            Logger()->Log(LogLevel::Error, KString("The pause in front of an audio track cannot be negative."));
            return Result::BadParameter;
        }
        return OnSide<Projects::ISupportAudioProperties>(
                [&](Projects::ISupportAudioProperties& side) { return side.SetAudioFileProperty(property); });
    });
}

int Quillon::SetWriteCDTextInUnicode(bool unicode)
{
    return LockedOnIdleProject([&] {
        return OnSide<Projects::ISupportAudioProperties>([&](Projects::ISupportAudioProperties& side) {
            side.SetWriteCDTextInUnicode(unicode);
            return 0;
        });
    });
}

int Quillon::GetWriteCDTextInUnicode(bool* unicode)
{
    return LockedOnIdleProject<Reentry::Allowed>([&] {
        return OnSide<Projects::ISupportAudioProperties>([&](Projects::ISupportAudioProperties& side) {
            side.GetWriteCDTextInUnicode(*unicode);
            return 0;
        });
    });
}

int Quillon::SetRAWStructure(const RAWTrackEntry* entries, int count)
{
    return LockedOnIdleProject([&]() -> int {
        auto* raw = dynamic_cast<Projects::RAWProject*>(project_.get());
        return raw != nullptr ? raw->SetRAWStructure(entries, count) : Result::NotAllowedForBurner;
    });
}

// The Video CD item operations answer Result::NotAllowed (1) for every project
// that is not a Video CD or Super Video CD project. Those that change the
// play items or their playback control answer 27 while a job runs, which
// may be burning them; counting and stopping an analysis run beside it.
int Quillon::GetMpegCount()
{
    return LockedOnProject<Reentry::Allowed>(
            [&] { return OnVideoCD([](Projects::VCDProjectBase& vcd) { return vcd.GetMpegCount(); }); });
}

int Quillon::EraseMpegByIndex(int index)
{
    return LockedOnIdleProject(
            [&] { return OnVideoCD([&](Projects::VCDProjectBase& vcd) { return vcd.EraseMpegByIndex(index); }); });
}

int Quillon::StopMpegAction()
{
    return LockedOnProject(
            [&] { return OnVideoCD([](Projects::VCDProjectBase& vcd) { return vcd.StopMpegAction(); }); });
}

int Quillon::SetVCDKeyHandler(int item, int key, int targetItem)
{
    return LockedOnIdleProject([&] {
        return OnVideoCD([&](Projects::VCDProjectBase& vcd) { return vcd.SetKeyHandler(item, key, targetItem); });
    });
}

int Quillon::SetVCDTimeOutHandler(int item, int waitTime, int targetItem)
{
    return LockedOnIdleProject([&] {
        return OnVideoCD(
                [&](Projects::VCDProjectBase& vcd) { return vcd.SetTimeOutHandler(item, waitTime, targetItem); });
    });
}

// ---------------------------------------------------------------------------
// Continuing a disc

int Quillon::CheckSessionCompatibility(Projects::IProject& project, int session, bool burning)
{
    return Locked([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder(deviceManager_.OpenBurnDevices());
        return recorder ? CheckSessionOn(*recorder, project, session, burning) : 0;
    });
}

int Quillon::CheckSessionOn(DrvLib::MMDevice& recorder, Projects::IProject& project, int session, bool burning)
{
    const MediumType medium = recorder.GetMediumType();
    if (WantsVirtualPartitionOn(project, medium))
        return Refuse(Result::IncompatibleImportedSession,
                      MediumIn(recorder) + " is rewritable, and takes no virtual UDF partition");
    const DrvLib::TrackContent expected = ExpectedContent(project);
    if (expected.kind == DrvLib::kContentUnknown)
        return 0;
    const int sessions = DrvLib::GetSessionCount(recorder);
    if (sessions == 0 || session == -1)
        return 0;
    const int number = session == 0 ? sessions : session;
    DrvLib::SessionInfo info;
    if (const int code = DrvLib::GetSessionInfo(recorder, static_cast<std::int16_t>(number), &info))
        return RefuseSessionNumber(code, recorder, number, sessions);
    // Named only when refused: the medium of a recorder is a command.
    const auto asked = [&] { return KString::FromFormat("session %d of ", number) + MediumIn(recorder); };
    DrvLib::TrackContent found;
    if (const int code = DrvLib::DetectTrackContent(&recorder, static_cast<int>(info.firstTrack), found))
        return Refuse(code, "the file systems of " + asked() + " cannot be read");
    DrvLib::ContentCheck check;
    check.mediumSupported = project.IsMediumSupported(medium) != 0;
    check.mayAdoptFlags = !burning && dynamic_cast<Projects::ISupportCompressEncrypt*>(&project) != nullptr;
    const int code = DrvLib::CheckTrackContent(found, expected, check);
    switch (code) {
    case 0:
        return 0;
    case Result::WrongMedium: {
        KString why = MediumIn(recorder) + " cannot take " + ProjectName(project);
        // An image is read as a BD-R only beside its side file.
        if (project.GetProjectType() == QLN_PROJECT_BLURAY && !medium.IsBD() &&
            recorder.GetName() == KString(DrvLib::kImageRecorderName))
            why += " (an image is a BD-R only with its side file \"" +
                   DrvLib::SideFileOf(deviceManager_.GetImageFilePath(), MediumType(MediumType::kBDR),
                                      QLN_PROJECT_BLURAY) +
                   "\" beside it)";
        return Refuse(code, why);
    }
    case Result::CompressionConflict:
        return Refuse(code, "the compression of " + asked() + " is not the one of " + ProjectName(project));
    case Result::EncryptionConflict:
        return Refuse(code, "the encryption of " + asked() + " is not the one of " + ProjectName(project));
    default:
        return Refuse(code, asked() + " holds " + FileSystemsName(found.kind) + ", and " + ProjectName(project) +
                                    " continues " + FileSystemsName(expected.kind));
    }
}

KString Quillon::DiscIn(DrvLib::MMDevice& recorder)
{
    // Several recorders driven as one name none of them.
    const KString name = recorder.GetName();
    if (name == KString(DrvLib::kImageRecorderName))
        return "the image file \"" + deviceManager_.GetImageFilePath() + "\"";
    return name.IsEmpty() ? KString("the burn recorders") : "the disc in " + name;
}

KString Quillon::MediumIn(DrvLib::MMDevice& recorder)
{
    const KString medium = recorder.GetMediumType().GetName();
    const KString name = recorder.GetName();
    if (name == KString(DrvLib::kImageRecorderName))
        return "the " + medium + " of the image file \"" + deviceManager_.GetImageFilePath() + "\"";
    return "the " + medium + " in " + (name.IsEmpty() ? KString("the burn recorders") : name);
}

int Quillon::RefuseSessionNumber(int code, DrvLib::MMDevice& recorder, int number, int sessions)
{
    if (number < 1 || number > sessions)
        return Refuse(code, KString::FromFormat("there is no session %d on ", number) + MediumIn(recorder) +
                                    KString::FromFormat(", which holds %d", sessions));
    return Refuse(code, KString::FromFormat("session %d of ", number) + MediumIn(recorder) + " cannot be read");
}

int Quillon::ImportSessionIntoProject(Projects::IProject* project, int session)
{
    return Locked([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        if (project == nullptr)
            return Result::BadParameter;
        Projects::DataProject* data = AsDataProject(project);
        if (data == nullptr || session == -1)
            return 0;
        std::unique_ptr<DrvLib::MMDevice> recorder(deviceManager_.OpenBurnDevices());
        if (!recorder)
            return Refuse(Result::DeviceBusy, "no burn recorder is selected, or it cannot be opened");
        // A blank medium has nothing to continue (nothing at the image
        // path, for the image recorder): the project is a new disc's.
        const int sessions = DiscSessionRegistry::CountSessions(*recorder);
        if (sessions == 0) {
            Logger()->Log(LogLevel::Warning,
                          MediumIn(*recorder) + " holds no session, so the project starts a new disc.");
            return 0;
        }
        const int number = session == 0 ? sessions : session;
        if (number < 1 || number > sessions)
            return RefuseSessionNumber(Result::GeneralError, *recorder, number, sessions);
        const KString asked = KString::FromFormat("session %d of ", number) + DiscIn(*recorder);
        // The session's tree is read the way the host browses it: the
        // richest file system it holds, and only whole (a new session
        // written from a part of it would lose the files left out).
        int handle = 0;
        if (const int code =
                    discSessions_.OpenSession(recorder.get(), number, DiscSessionRegistry::kAutomatic, &handle))
            return Refuse(code, asked + " cannot be read");
        if (handle == 0)
            return 0;
        std::unique_ptr<DrvLib::IDiscID> identity(recorder->CreateDiscID());
        // A BD-R image is continued only while it holds the state read (the
        // medium the recorder holds: the project's options follow the
        // session imported).
        const std::optional<std::uint64_t> imageState =
                deviceManager_.BurnsToImageFile()
                        ? DrvLib::BDRImageStateOf(deviceManager_.GetImageFilePath(), recorder->GetMediumType(),
                                                  project->GetProjectType())
                        : std::nullopt;
        recorder.reset();
        const std::shared_ptr<FileSys::Directory> root = discSessions_.TreeOf(handle);
        const int result = data->ImportSession(root.get());
        discSessions_.Release(handle);
        if (result != 0)
            return Refuse(result, asked + " cannot be continued by " + ProjectName(*project) + ": " +
                                          callBacks_.ResultText(result));
        // A continued disc is never erased.
        ProjectOptions options;
        project->GetOptions(options);
        options.AutoErase = 0;
        project->SetOptions(options);
        data->SetImportedDiscID(std::move(identity), imageState);
        return 0;
    });
}

}  // namespace NewSDK
