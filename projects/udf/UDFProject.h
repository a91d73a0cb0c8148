// UDFProject: project type QLN_PROJECT_UDF, a UDF file system (revision 1.02
// to 2.60, physical, virtual or sparable partition) on CD, DVD or Blu-ray, as
// a new disc or as a further session of a disc whose UDF session was imported.
//
// A session is laid out from its first sector S: the system area, the volume
// recognition sequence at S + 16, the volume descriptor and integrity
// sequences, the anchor at S + 256, the partition's directories and entries,
// the file data in collection order, and the closing anchor. On a CD a
// session shorter than 300 sectors is padded to 300 with blank sectors
// behind the file data.
//
// The bridge (ISOUDFProject) and the DVD-Video project derive from it and
// replace the layout step and the builders' settings.
#pragma once

#include <cstdint>

#include "filesystems/udf/UDFBuilder.h"
#include "projects/data/DataProject.h"

namespace Projects {

class UDFProject : public DataProject, public ISupportUDFOptions {
public:
    static constexpr int kOptionMask = 0x73;
    // The partition kind of an imported session when none was imported.
    static constexpr std::uint16_t kNoImportedKind = 0xFFFF;

    explicit UDFProject(CallBacks* context);
    ~UDFProject() override;

    // Applies the data project defaults on the first call (0); every later
    // call answers Result::NotAllowed (1) and changes nothing.
    int ResetOptions() override;
    int GetProjectType() const override { return QLN_PROJECT_UDF; }
    int GetOptionMask() const override { return kOptionMask; }
    // CD, DVD and Blu-ray.
    int IsMediumSupported(MediumType medium) override;
    // The laid-out session in bytes while prepared, else 0.
    std::uint64_t GetSize() override;

    // The data project's take-over, then the session's partition kind is kept.
    int ImportSession(const FileSys::Directory* root) override;

    // The masked fields are checked (Result::InvalidUdfOption (162),
    // Result::InvalidUdfVersion (163)) and, while an imported session with a
    // physical or virtual partition is continued, a sparable partition or a
    // revision from 2.50 on is refused (Result::NotAllowed (1)); an unknown
    // imported kind Result::GeneralError (4).
    int SetUDFOptions(const UDFOptionsEx& record) override;
    int GetUDFOptions(UDFOptionsEx& record) override;

    // Track at once: the session's write task with the post-burn steps that
    // make an overwritable disc open at the newest session.
    int CreateTAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params) override;
    // Session at once, CD only (Result::NotAllowed (1) otherwise): one Mode 1
    // track behind a two-second pregap.
    int CreateDAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params) override;
    // The files read back and reported under their UDF names.
    IVerifier* CreateVerifier() override;

    std::uint32_t GetSessionSize() const { return sessionSize_; }
    std::uint16_t GetImportedKind() const { return importedKind_; }
    const UDFOptionsEx& GetStoredUDFOptions() const { return udfOptions_; }

protected:
    // Forgets the imported session's partition kind.
    int DoClearAll() override;
    // The layout for the recorder's medium from the session's first sector:
    // the next writable address's code, Result::TooMuchDataForMode (145)
    // when the session does not fit, the builders' codes.
    int LayOutFor(DrvLib::MMDevice* recorder) override;
    // The UDF builder's settings: the stored record, the volume label and
    // sixteen-bit names.
    virtual FileSys::UDFLib::UDFBuildOptions MakeBuildOptions() const;
    // Lays the session out into the image from start, pad blank sectors
    // behind the file data, and adds the image's items; the session ends by
    // limit (one past its last sector). Throws KException
    // (KException::TooMuchData when it would not end by limit).
    virtual void LayOut(std::uint32_t start, std::uint32_t pad, std::uint32_t limit);
    // DataProject's, then ReportTooMuchData.
    int SessionTooLarge(DrvLib::MMDevice& recorder, std::uint32_t start, std::uint64_t over) override;
    // Told when the session, of sectors, does not fit (after its counts are
    // logged, before Result::TooMuchDataForMode (145) is answered).
    virtual void ReportTooMuchData(std::uint32_t /*start*/, std::uint64_t /*sectors*/, std::uint32_t /*free*/,
                                   std::uint32_t /*capacity*/)
    {
    }
    // The layout of the derived projects' own checks after the frame's: 0 or a code.
    virtual int CheckLayout(std::uint32_t /*start*/) { return 0; }
    // The UDF options the layout takes (Blu-ray and DVD-Video adjust).
    UDFOptionsEx& StoredUDFOptions() { return udfOptions_; }

private:
    int LayOutAndCheck(DrvLib::MMDevice* recorder, std::uint32_t start);

    bool defaultsApplied_ = false;
    std::uint32_t sessionSize_ = 0;
    std::uint32_t sessionStart_ = 0;
    std::uint16_t importedKind_ = kNoImportedKind;
    UDFOptionsEx udfOptions_;
};

}  // namespace Projects

// A new UDF project (the factory's maker of QLN_PROJECT_UDF).
std::unique_ptr<Projects::IProject> CreateUDFProject(CallBacks* context);
