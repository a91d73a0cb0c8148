// VCDProjectBase: the Video CD (QLN_PROJECT_VIDEO_CD, VCDProject) and Super
// Video CD (QLN_PROJECT_SUPER_VIDEO_CD, SVCDProject) projects. The first
// track of the disc holds an ISO 9660 file system with the control files,
// every further track one MPEG file as Mode 2 Form 2 sectors.
//
// The tree holds a fixed structure: "EXT", the track directory ("MPEGAV" or
// "MPEG2"), the control directory ("VCD" or "SVCD") with its control files,
// "CDI" (Video CD) and "SEGMENT". An MPEG file is not added at once: AddFile
// starts its analysis on a thread of its own (AnalyserThread), at most one at
// a time; a file that fits the disc kind becomes the next track file
// ("AVSEQnn.DAT" or ".MPG") or, added to "SEGMENT", the next segment play item
// ("ITEMnnnn.DAT"). Play items are named by number: 0..T-1 the tracks,
// 1000 + k the segment items; the host attaches playback control to them by
// number (keys, time-outs), which the disc builder turns into the LOT and PSD.
//
// Preparing lays the whole disc out (VCDBuilder, SVCDBuilder) and keeps the
// per-track list from which the track-at-once or disc-at-once write is made.
//
// Locking: the tree lock (GetTreeLock) guards the tree against the analysis
// thread, which places its node under it. The session holds it around every
// call into the project; the project's own operations below take it too.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "devices/cd/CueSheet.h"
#include "engine/cache/ICacher.h"
#include "engine/write/MultiTAOTask.h"
#include "formats/cd/SectorForms.h"
#include "foundation/KMutex.h"
#include "projects/data/DataProject.h"

namespace Projects {

struct AnalysisLink;

class VCDProjectBase : public DataProject {
public:
    static constexpr int kOptionMask = 0x43;  // VolumeLabel, WriteMethod, EjectAfterBurn
    static constexpr std::int32_t kFirstSegmentItem = 1000;

    explicit VCDProjectBase(CallBacks* context);
    // Lets a running analysis go (it places nothing), then the base.
    ~VCDProjectBase() override;

    // --- project interface -----------------------------------------------
    // The data defaults, then the structure.
    int ResetOptions() override;
    int GetOptionMask() const override { return kOptionMask; }
    // CD media only.
    int IsMediumSupported(MediumType medium) override { return medium.IsCD() ? 1 : 0; }
    // The laid-out disc in 2352-byte sectors; 0 before the first Prepare.
    std::uint64_t GetSize() override { return std::uint64_t{discSectors_} * DrvLib::CdSector::kBytes; }
    // The data projects' Prepare under the tree lock.
    int Prepare(DrvLib::MMDevice* recorder) override;
    int ImportSession(const FileSys::Directory* root) override;
    std::shared_ptr<KCriticalSection> GetTreeLock() override { return lock_; }

    int CreateTAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params) override;
    int CreateDAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params) override;
    // None: a Video CD is not verified after burning.
    IVerifier* CreateVerifier() override { return nullptr; }

    // --- the kind ----------------------------------------------------------
    virtual int BuildDiscLayout() = 0;
    // The directories and control files; Result::GeneralError (4) when one
    // cannot be made.
    virtual int CreateVideoCDStructure();
    virtual KString GetTrackExtension() const = 0;
    virtual bool IsVideoCD() const = 0;

    // --- Video CD operations of the session -------------------------------
    // Entries of the track directory.
    int GetMpegCount();
    // Removes play item n and renumbers the items behind it (their files and
    // the targets that name them): 0, or Result::NotAllowed (1) when n names
    // no item.
    int EraseMpegByIndex(int item);
    // Stops a running analysis and waits until it no longer reads its file: 0,
    // or Result::NotAllowed (1) when none runs.
    int StopMpegAction();
    // True while an analysis runs, which may still add a file to the tree.
    bool IsAnalysing();
    // key 1..99 selects target; 101 default, 102 return, 103 previous, 104
    // next: 0, or Result::BadParameter (2) when the item or target names
    // nothing or the key is out of range.
    int SetKeyHandler(int item, int key, int target);
    // After seconds (EncodePsdWaitTime) item goes to target: 0, or
    // Result::BadParameter (2).
    int SetTimeOutHandler(int item, int seconds, int target);

    // --- completion of an analysis (analysis thread, tree lock held) -------
    struct PlacedFile {
        bool placed = false;
        KString path;  // the new node's project path
        std::uint64_t size = 0;
    };
    // Names the node as the next track ("AVSEQnn." + extension) or segment
    // item ("ITEMnnnn.DAT", "SEGMENT" made when missing) and adds it.
    PlacedFile AddAnalysedItem(FileSys::File* node, bool segment);
    // Forgets the analysis when link is the running one.
    void OnAnalysisFinished(const AnalysisLink* link);

    // --- layout results ----------------------------------------------------
    const std::vector<TAOTrackInfo>& GetTrackList() const { return trackList_; }
    std::uint32_t GetDiscSectorCount() const { return discSectors_; }
    // The cue sheet of the disc-at-once write: lead-in, per track index 0
    // and 1 (Mode 2 raw data, data form 21h), lead-out.
    static void BuildVCDCueSheet(const std::vector<TAOTrackInfo>& tracks, CueSheet& sheet);
    // The item numbered n, or null.
    FileSys::File* ResolveItem(std::int32_t n);

    FileSys::Directory* GetTrackDirectory() const;
    FileSys::Directory* GetSegmentDirectory() const;
    FileSys::Directory* GetControlDirectory() const;

protected:
    // Empties the tree and makes the structure again.
    int DoClearAll() override;
    // Starts the analysis of an MPEG file for the root (a track) or the
    // segment directory (a segment item): 0 started; Result::NotAllowed (1)
    // another directory or an analysis runs; Result::FileNotOpened (16) the
    // file cannot be opened; Result::GeneralError (4) the thread cannot be
    // started. name and placement are not used. The tree is left as it is:
    // the analysis adds the file when it ends (AddAnalysedItem).
    int DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                  int placement) override;
    // Result::NotAllowed (1) while an analysis runs; else the disc layout,
    // and on a CD in recorder (when there is one) Result::TooMuchDataForMode
    // (145) when the disc does not fit (CheckCDFits, CheckTrackAtOnceFits).
    int LayOutFor(DrvLib::MMDevice* recorder) override;
    // Runs the builder over the project's tree, image and track list.
    template <class Builder>
    int RunBuilder();

private:
    int StartAnalysis(FileSys::Directory* directory, const KString& sourcePath);
    // change(attributes of play item item) as an edit: Result::BadParameter
    // (2) when item or target names no play item.
    template <typename Change>
    int EditPlayItem(int item, int target, Change&& change);
    // Where the lead-out of the laid-out disc begins written at once
    // (CheckCDFits).
    std::int64_t DiscAtOnceExtent() const;
    // The blank-CD check both task builders start with.
    int CheckBlankCD(DrvLib::MMDevice* recorder);
    // The cacher over the image's items; bytes: what the readers deliver.
    ICacher* CreateCacher(std::uint64_t bytes);
    // Lets the running analysis go: it stops and places nothing.
    int LetAnalysisGo();
    // Renumbers the targets of every play item after item n went.
    void ForgetTarget(std::int32_t n);

    std::shared_ptr<KCriticalSection> lock_;
    std::shared_ptr<AnalysisLink> analysis_;  // the running analysis, guarded by lock_
    std::uint32_t discSectors_ = 0;
    std::vector<TAOTrackInfo> trackList_;
};

template <class Builder>
int VCDProjectBase::RunBuilder()
{
    const ProjectOptions options = ReadOptions();
    KString label = KString::FromUtf8(options.VolumeLabel, strnlen(options.VolumeLabel, sizeof options.VolumeLabel));
    Builder builder(GetSDKContext());
    return builder.Build(GetRoot(), &GetImage(), &trackList_, label, &discSectors_, options.WriteMethod == 0);
}

class VCDProject : public VCDProjectBase {
public:
    using VCDProjectBase::VCDProjectBase;
    int GetProjectType() const override { return QLN_PROJECT_VIDEO_CD; }
    int BuildDiscLayout() override;
    KString GetTrackExtension() const override { return KString("DAT"); }
    bool IsVideoCD() const override { return true; }
};

class SVCDProject : public VCDProjectBase {
public:
    using VCDProjectBase::VCDProjectBase;
    int GetProjectType() const override { return QLN_PROJECT_SUPER_VIDEO_CD; }
    int BuildDiscLayout() override;
    KString GetTrackExtension() const override { return KString("MPG"); }
    bool IsVideoCD() const override { return false; }
};

}  // namespace Projects

// A new Super Video CD project when svcd is set, else a Video CD project (the
// factory's makers of QLN_PROJECT_SUPER_VIDEO_CD and
// QLN_PROJECT_VIDEO_CD).
std::unique_ptr<Projects::IProject> CreateVCDProject(CallBacks* context, bool svcd);
std::unique_ptr<Projects::IProject> CreateVideoCDProject(CallBacks* context);
std::unique_ptr<Projects::IProject> CreateSuperVideoCDProject(CallBacks* context);
