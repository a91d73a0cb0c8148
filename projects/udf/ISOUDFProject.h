// ISOUDFProject: project type QLN_PROJECT_ISO_UDF, a bridge disc: an ISO 9660
// file system (with Joliet and Rock Ridge) and a UDF file system naming one
// copy of every file's data. The ISO 9660 volume descriptors stand from S +
// 16, the UDF recognition sequence behind them, and the ISO 9660 path tables
// and directories in the sectors behind the first UDF anchor. The boot record
// is kept but no boot catalogue is written.
#pragma once

#include "filesystems/iso9660/ISOImageBuilder.h"
#include "projects/core/SupportBootInfoExImpl.h"
#include "projects/core/SupportISOInfoExImpl.h"
#include "projects/udf/UDFProject.h"

namespace Projects {

class ISOUDFProject : public UDFProject, public FileSys::ISOLib::SupportISOInfoExImpl, public SupportBootInfoExImpl {
public:
    static constexpr int kOptionMask = 0xFF;

    explicit ISOUDFProject(CallBacks* context);
    ~ISOUDFProject() override;

    int GetProjectType() const override { return QLN_PROJECT_ISO_UDF; }
    int GetOptionMask() const override { return kOptionMask; }
    // An edit (FileSys::FileTree::Edit).
    int SetISOInfoEx(const ISOInfoEx& record) override;
    // The files reported under their UDF names up to revision 2.01, from
    // 2.50 on under their Joliet names (ISO 9660 names without Joliet).
    IVerifier* CreateVerifier() override;

protected:
    // The ISO 9660 builder's settings: volume label, volume settings, Joliet
    // and Rock Ridge; no boot record.
    virtual FileSys::ISOLib::ISOImageParams MakeISOParams() const;
    void LayOut(std::uint32_t start, std::uint32_t pad, std::uint32_t limit) override;
    void ReportTooMuchData(std::uint32_t start, std::uint64_t sectors, std::uint32_t free,
                           std::uint32_t capacity) override;
};

}  // namespace Projects

// A new ISO 9660 + UDF project (the factory's maker of QLN_PROJECT_ISO_UDF).
std::unique_ptr<Projects::IProject> CreateISOUDFProject(CallBacks* context);
