/*
 * Puts an ISO 9660 and a UDF file system over the same files into one session. The burn flow stays
 * in UDFProject, which calls LayOut here, possibly several times with a growing pad, and
 * ReportTooMuchData when the session does not fit. Volume settings reach the layout through
 * MakeISOParams, which reads the options anew on each pass.
 */
#include "projects/udf/ISOUDFProject.h"

#include "engine/verify/DataVerifier.h"
#include "filesystems/udf/UDFSessionLayout.h"
#include "foundation/ILogger.h"
#include "projects/udf/UDFOptionsRecord.h"

namespace Projects {

ISOUDFProject::ISOUDFProject(CallBacks* context) : UDFProject(context) {}

ISOUDFProject::~ISOUDFProject() = default;

int ISOUDFProject::SetISOInfoEx(const ISOInfoEx& record)
{
    // The qualified call reaches the stored record; an unqualified one would call this override
    // again without end.
    return Edit([&] { return SupportISOInfoExImpl::SetISOInfoEx(record); });
}

IVerifier* ISOUDFProject::CreateVerifier()
{
    int names = kVerifyUDFNames;
    if (GetStoredUDFOptions().Revision >= 0x0250)
        names = ReadOptions().Joliet == 1 ? kVerifyJolietNames : kVerifyISONames;
    return CreateDataVerifier(GetRoot(), names, GetSDKContext(), false, KString());
}

FileSys::ISOLib::ISOImageParams ISOUDFProject::MakeISOParams() const
{
    const ProjectOptions options = ReadOptions();
    FileSys::ISOLib::ISOImageParams params;
    params.volumeLabel = VolumeLabelOf(options);
    params.iso = isoInfo_;
    params.joliet = options.Joliet != 0 ? 1 : 0;
    params.rockRidge = options.RockRidge != 0 ? 1 : 0;
    params.bootable = 0;
    return params;
}

void ISOUDFProject::LayOut(std::uint32_t start, std::uint32_t pad, std::uint32_t limit)
{
    // The list is built afresh on each pass, and the same list and pad go to both calls below, so
    // that the burn items match the placed layout. Unlike UDFProject::LayOut, this leaves
    // entriesOnRead at the builder's default.
    FileList files;
    CollectFiles(files, GetRoot());
    FileSysImage& image = GetImage();
    FileSys::UDFLib::PlaceBridgeSession(GetRoot(), MakeISOParams(), MakeBuildOptions(), start, image, files, pad,
                                        limit);
    AddImageItems(image, files, pad);
}

void ISOUDFProject::ReportTooMuchData(std::uint32_t start, std::uint64_t sectors, std::uint32_t free,
                                      std::uint32_t capacity)
{
    // One line, which a later layout of the same job leaves out when it
    // finds the same (a line of the log holds no line break).
    GetLogger()->LogFormat(LogLevel::Normal,
                           "Error. Too much data for ISO_UDF project. Session offset == %u, Image size == %llu, "
                           "Free blocks == %u, Total blocks == %u",
                           start, static_cast<unsigned long long>(sectors), free, capacity);
}

}  // namespace Projects

std::unique_ptr<Projects::IProject> CreateISOUDFProject(CallBacks* context)
{
    return std::make_unique<Projects::ISOUDFProject>(context);
}
