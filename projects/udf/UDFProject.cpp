/*
 * Lays out a UDF session for a recorder and makes the tasks that burn it. LayOutFor sets the write
 * parameters, finds the session start and hands over to LayOutAndCheck, which calls the virtual
 * LayOut until the session is long enough and then checks it against the medium. The options come
 * from udfOptions_, which SetUDFOptions changes only after validation and within the limits of an
 * imported session. sessionSize_ and sessionStart_ hold the result of the last layout.
 */
#include "projects/udf/UDFProject.h"

#include "devices/media/MediumCapacity.h"
#include "devices/recorder/MMDevice.h"
#include "engine/jobs/TaskList.h"
#include "engine/postburn/PostBurnTasks.h"
#include "engine/postburn/Rewrite32Task.h"
#include "engine/postburn/WriteAVDPs.h"
#include "engine/verify/DataVerifier.h"
#include "filesystems/iso9660/ISOSessionLayout.h"
#include "filesystems/udf/AllocAttributes.h"
#include "filesystems/udf/UDFSessionLayout.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "projects/udf/UDFOptionsRecord.h"

namespace Projects {

namespace {

// The shortest data track a CD takes.
constexpr std::uint32_t kShortestCDSession = 300;
// Sectors a session-at-once write keeps behind the closing anchor.
constexpr std::uint32_t kSessionAtOnceTail = 2;

}  // namespace

UDFProject::UDFProject(CallBacks* context) : DataProject(context), udfOptions_(DefaultUDFOptions()) {}

UDFProject::~UDFProject() = default;

int UDFProject::DoClearAll()
{
    importedKind_ = kNoImportedKind;
    return DataProject::DoClearAll();
}

// Works once: after the first call defaultsApplied_ is set and further calls are refused without
// changing anything.
int UDFProject::ResetOptions()
{
    if (defaultsApplied_)
        return Result::NotAllowed;
    DataProject::ResetOptions();
    defaultsApplied_ = true;
    return 0;
}

int UDFProject::IsMediumSupported(MediumType medium)
{
    return medium.IsCD() || medium.IsDVD() || medium.IsBD() ? 1 : 0;
}

// Widened before multiplying, since 2097152 sectors of 2048 bytes already exceed 32 bits. An
// unprepared project reports 0.
std::uint64_t UDFProject::GetSize() { return IsPrepared() ? std::uint64_t{sessionSize_} * 2048 : 0; }

int UDFProject::ImportSession(const FileSys::Directory* root)
{
    const int result = DataProject::ImportSession(root);
    if (result != 0)
        return result;
    // Read only after the import has succeeded. A session without this attribute counts as no
    // imported kind and puts no limit on later options.
    const auto* info = root->GetAttributeAs<FileSys::UDFLib::UDFSessionInfo>(FileSys::AttrKeys::UDFSessionInfo);
    importedKind_ = info != nullptr ? info->partitionMapKind : kNoImportedKind;
    return 0;
}

int UDFProject::SetUDFOptions(const UDFOptionsEx& record)
{
    // The merged record is validated as a whole, because a host may send one field that does not
    // go with those already stored. A refusal leaves udfOptions_ as it was.
    const UDFOptionsEx merged = MergeUDFOptions(udfOptions_, record);
    if (const int code = ValidateUDFRecord(merged))
        return code;
    switch (importedKind_) {
    case 0:  // physical
    case 1:  // virtual: the volume is continued as it began
        // 0x024F lies just below revision 2.50: 0x0201 passes, 0x0250 is refused.
        if (merged.PartitionType == 2 || merged.Revision > 0x024F)
            return Result::NotAllowed;
        break;
    case 2:  // sparable
    case 3:  // metadata
    case kNoImportedKind:
        break;
    default:
        return Result::GeneralError;
    }
    return Edit([&] {
        udfOptions_ = merged;
        return 0;
    });
}

int UDFProject::GetUDFOptions(UDFOptionsEx& record)
{
    FillUDFOptions(udfOptions_, record);
    return 0;
}

FileSys::UDFLib::UDFBuildOptions UDFProject::MakeBuildOptions() const
{
    return MakeUDFBuildOptions(udfOptions_, VolumeLabelOf(ReadOptions()));
}

void UDFProject::LayOut(std::uint32_t start, std::uint32_t pad, std::uint32_t limit)
{
    FileList files;
    CollectFiles(files, GetRoot());
    FileSysImage& image = GetImage();
    // The entries and directory contents are made from the tree when the
    // burn reads them: nothing changes the tree between the layout and the
    // burn (an edit makes the project unprepared, and a burn refuses edits),
    // and the image goes before the tree.
    FileSys::UDFLib::UDFBuildOptions options = MakeBuildOptions();
    options.entriesOnRead = true;
    FileSys::UDFLib::PlaceUDFSession(GetRoot(), options, start, image, files, pad, limit);
    AddImageItems(image, files, pad);
}

int UDFProject::LayOutFor(DrvLib::MMDevice* recorder)
{
    SetDataWriteParameters(recorder);
    std::uint32_t start = 0;
    if (const int result = GetSessionStart(recorder, &start))
        return result;
    // Exceptions from the layout end here and are turned into a result code.
    try {
        return LayOutAndCheck(recorder, start);
    } catch (const KException& e) {
        return LayoutFailed("UDF", e, *recorder);
    }
}

int UDFProject::LayOutAndCheck(DrvLib::MMDevice* recorder, std::uint32_t start)
{
    const ProjectOptions options = ReadOptions();
    const MediumType medium = recorder->GetMediumType();
    FileSysImage& image = GetImage();
    // The session, with what a session at once write keeps behind it, takes
    // the room at most.
    const std::uint32_t behind = options.WriteMethod != 0 ? kSessionAtOnceTail : 0;
    const std::uint32_t room = SessionRoom(*recorder, start);
    // min keeps the unsigned subtraction from wrapping: with a room of 1 and 2 sectors behind,
    // limit is start.
    const std::uint32_t limit = start + (room - std::min(room, behind));
    std::uint32_t pad = 0;
    for (;;) {
        LayOut(start, pad, limit);
        if (behind != 0)
            image.ReserveTail(image.TailSectorCount() + behind);
        // The whole session, closing anchor included.
        sessionSize_ = image.SectorCount();
        // Only a CD has a minimum length; other media leave after the first pass.
        if (!medium.IsCD() || sessionSize_ >= kShortestCDSession)
            break;
        // Adds what is missing and lays out again: 270 sectors give a pad of 30. The size is
        // measured anew, so a pass that is still short adds to the pad.
        pad += kShortestCDSession - sessionSize_;
    }
    sessionStart_ = start;
    return CheckLayout(start);
}

int UDFProject::SessionTooLarge(DrvLib::MMDevice& recorder, std::uint32_t start, std::uint64_t over)
{
    const int code = DataProject::SessionTooLarge(recorder, start, over);
    // The full size is rebuilt from the room and the excess, in 64 bits so that the sum cannot
    // wrap. This only reports; the code returned is the base class's.
    ReportTooMuchData(start, std::uint64_t{MediumRoom(recorder, start)} + over, DrvLib::GetFreeSectors(recorder),
                      DrvLib::GetMediumCapacity(recorder));
    return code;
}

int UDFProject::CreateTAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params)
{
    FileSysImage& image = GetImage();
    auto* postBurn = new PostBurnTasks();
    // These run after the write and work on the same image, so the image has to outlive the task
    // list.
    postBurn->Add(CreateRewrite32Task(&image));
    postBurn->Add(CreateWriteAVDPs(&image));
    return AddWriteTask(recorder, *list, image, params, postBurn);
}

int UDFProject::CreateDAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params)
{
    // Disc at once is offered for CDs only; other media are refused before any task is added.
    if (!recorder->GetMediumType().IsCD())
        return Result::NotAllowed;
    return AddDiscAtOnceTask(recorder, *list, params);
}

IVerifier* UDFProject::CreateVerifier()
{
    return CreateDataVerifier(GetRoot(), kVerifyUDFNames, GetSDKContext(), false, KString());
}

}  // namespace Projects

std::unique_ptr<Projects::IProject> CreateUDFProject(CallBacks* context)
{
    return std::make_unique<Projects::UDFProject>(context);
}
