// BlurayProject: project type QLN_PROJECT_BLURAY, the UDF file systems of
// Blu-ray discs: UDF 2.50 with a physical partition on BD-RE and on BD-R
// without pseudo-overwrite (and on DVD media when its UDF options ask for
// them), and UDF 2.60 on BD-R with pseudo-overwrite (SRM+POW), where an
// imported session is continued in place: changed structures are written again
// at their addresses and new file data go where the disc's tracks have room.
//
// The files of the BDMV folder are written in playback order: the files
// directly in \BDMV, then the clip information and stream files by name
// (a clip's information before its stream), everything else, and the
// backup copies in \BDMV\BACKUP last.
//
// For UDF 2.60 every tree edit keeps the book of the volume: each new node
// takes the next unique ID, and what an edit changes is marked so that the
// next session rewrites it: the contents of the directories whose
// identifiers change (and of a folder moved elsewhere, whose ".." names its
// parent), and the entries of nodes whose times or attributes change.
#pragma once

#include <memory>
#include <vector>

#include "engine/postburn/POWJob.h"
#include "filesystems/image/FileSysImage2.h"
#include "filesystems/udf/AllocAttributes.h"
#include "projects/data/DataProject.h"

namespace Projects {

class BlurayProject : public DataProject, public ISupportUDFOptions {
public:
    static constexpr int kOptionMask = 0x61;

    explicit BlurayProject(CallBacks* context);
    ~BlurayProject() override;

    // The data project's defaults, an empty tree, UDF 2.50 physical.
    int ResetOptions() override;
    int GetProjectType() const override { return QLN_PROJECT_BLURAY; }
    int GetOptionMask() const override { return kOptionMask; }
    // Blu-ray; DVD too when the UDF options ask for DVD media.
    int IsMediumSupported(MediumType medium) override;
    // The session's bytes as the burn writes them: the image's sectors for
    // UDF 2.50; for UDF 2.60 the clusters appended and the sectors written
    // again (the burn's Process total).
    std::uint64_t GetSize() override { return sessionBytes_; }
    // BD-R for UDF 2.60 (the pseudo-overwrite image recorder), else BD-RE.
    MediumType GetImageMediumType() override;

    // UDF 2.50 or 2.60 with a physical or virtual partition
    // (Result::NotAllowed (1) otherwise); an imported session's revision
    // stays; 2.60 is always physical, DVD media always 2.50.
    int SetUDFOptions(const UDFOptionsEx& record) override;
    int GetUDFOptions(UDFOptionsEx& record) override;
    // A UDF 2.50 or 2.60 session only (Result::IncompatibleImportedSession
    // (165) otherwise, with a log line).
    int ImportSession(const FileSys::Directory* root) override;

    int DeleteNode(FileSys::Directory* directory, FileSys::Directory::iterator child) override;
    // The directories of both ends are rewritten; a directory moved to
    // another parent, its contents too (their ".." names the parent).
    int MoveNode(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                 const KString& newName) override;
    // The Blu-ray playback order, then the host's arrangement (both stable).
    void SortFiles(FileList& files) override;

    int CreateTAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params) override;
    // Result::NotImplemented (19): Blu-ray discs are written track at once.
    int CreateDAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params) override;
    IVerifier* CreateVerifier() override { return nullptr; }

    const FileSys::UDFLib::UDFSessionInfo& GetWorkingInfo() const { return *working_; }
    const std::vector<BDRTrackExtent>& GetTrackLayout() const { return layout_; }
    FileSysImage2& GetPOWImage() { return image2_; }

protected:
    // The data project's, then a fresh book: revision 2.60, one directory,
    // unique IDs from 16.
    int DoClearAll() override;
    // UDF names are case-sensitive: a folder of that exact name stays (0),
    // a file of that name refuses the folder (Result::FileExists (12)).
    int DoCreateDirectory(FileSys::Directory* directory, const KString& name) override;
    int DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                  int placement) override;
    int DoAddFilePart(FileSys::Directory* directory, const KString& sourcePath, const KString& name, int placement,
                      std::int64_t offset, std::int64_t length) override;
    // The node's entry and identifiers and its directory's are rewritten.
    int DoSetFileAttributes(FileSys::FSObject* node, std::uint32_t attributes) override;
    // The node's entry is rewritten.
    int DoSetFileTimes(FileSys::FSObject* node, const FSTimes& times) override;
    // BD-RE (and other rewritable media): UDF 2.50 physical only
    // (Result::InvalidUdfVersion (163)); a used BD-R: 2.60 physical with
    // pseudo-overwrite, 2.50 without (Result::InvalidUdfVersion (163)); then
    // the layout of the revision, which warns where a 2.60 session of a
    // project that continues no session leaves a used BD-R's files out.
    int LayOutFor(DrvLib::MMDevice* recorder) override;

private:
    int LayOut250(DrvLib::MMDevice* recorder);
    int LayOut260(DrvLib::MMDevice* recorder);
    // Warns that a pseudo-overwrite session of a project that continues no
    // session, on a BD-R that holds sessions, leaves their files out of its
    // tree.
    void WarnEarlierFilesLeftOut(DrvLib::MMDevice& recorder);
    // The allocation record of directory's new child name gets the next
    // unique ID and is marked for writing, and so is directory.
    void LinkNew(FileSys::Directory* directory, const KString& name);
    static void MarkChanged(FileSys::FSObject* node);
    // Whether the directory holds a child of that name (the edits then answer
    // Result::FileExists (12)).
    static bool HoldsName(FileSys::Directory* directory, const KString& name);
    // add(target) puts a file into the folder the placement mode chose below
    // directory (Result::FileExists (12) when the name is taken there,
    // Result::InvalidDestinationPath (9) when the folder cannot be placed);
    // the new file is linked and its folder rewritten.
    template <typename Add>
    int AddNewFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name, int placement,
                   Add&& add);

    const FileSys::UDFLib::UDFSessionInfo* imported_ = nullptr;
    std::unique_ptr<FileSys::UDFLib::UDFSessionInfo> working_;
    std::vector<BDRTrackExtent> layout_;
    std::vector<BDRTrackExtent> laidOutOver_;  // the disc's tracks the layout was made for
    FileSysImage2 image2_;
    std::uint64_t sessionBytes_ = 0;
    UDFOptionsEx udfOptions_;
    std::unique_ptr<FileSys::Directory> layoutTree_;
};

}  // namespace Projects

// A new Blu-ray project (the factory's maker of QLN_PROJECT_BLURAY).
std::unique_ptr<Projects::IProject> CreateBlurayProject(CallBacks* context);
