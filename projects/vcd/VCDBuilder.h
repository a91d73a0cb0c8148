// The disc builders of a Video CD (VCDBuilder) and a Super Video CD
// (SVCDBuilder). A build lays the whole disc out from the project's tree:
//
//   sectors 0..149   ISO 9660 with CD-XA records: system area, primary volume
//                    descriptor (16), terminator (17), directories, then the
//                    type L and type M path tables          Mode 2 Form 1
//   150              INFO                                   Form 1
//   151              ENTRIES                                Form 1
//   152..183         LOT                                    Form 1
//   184..            PSD; Super Video CD: TRACKS.SVD, SEARCH.DAT
//   from a multiple of 75 (only with segment play items): the segment play
//                    items, each padded to whole 150-sector units   Form 2
//   next             every other file of the tree              Form 1
//   up to the length of track 1 (at least 300 sectors): empty sectors
//   per MPEG track   pregap (150 sectors disc at once, 152 track at once),
//                    front margin 30, the MPEG data in 2324-byte sectors,
//                    rear margin 45                          Form 2
//
// It writes the file-system sectors into the project's sector image, the
// control files' contents onto their nodes, appends the burn items of every
// sector in disc order (VCDBurnItems.h), and fills the project's track list
// and the disc's sector count (disc at once: with the 150 sectors in front
// of track 1).
//
// A build fails with Result::GeneralError (4) when the control or track
// directory or a control file is missing, when a play-item directory holds
// anything but analysed MPEG files, for 99 or more MPEG tracks, and when the
// file-system structures do not fit below sector 149; with
// Result::NotAllowed (1) without MPEG tracks. Nothing of a failed build is to
// be used.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/write/MultiTAOTask.h"
#include "filesystems/image/FileSysImage.h"
#include "filesystems/tree/FSObject.h"
#include "foundation/KString.h"
#include "projects/vcd/VCDControlFiles.h"

class CallBacks;

namespace Projects {

class VCDBuilderBase {
public:
    explicit VCDBuilderBase(CallBacks* sink) : sink_(sink) {}
    virtual ~VCDBuilderBase();
    VCDBuilderBase(const VCDBuilderBase&) = delete;
    VCDBuilderBase& operator=(const VCDBuilderBase&) = delete;

    // 0, or the code of the failure.
    int Build(FileSys::Directory* root, FileSysImage* image, std::vector<TAOTrackInfo>* tracks,
              const KString& volumeLabel, std::uint32_t* discSectors, bool trackAtOnce);

    virtual bool IsVideoCD() const = 0;

    // Names of the fixed directories and files.
    static const char* TrackDirectoryName(bool videoCD) { return videoCD ? "MPEGAV" : "MPEG2"; }
    static const char* ControlDirectoryName(bool videoCD) { return videoCD ? "VCD" : "SVCD"; }
    static constexpr const char* kSegmentDirectory = "SEGMENT";

protected:
    // Finds the control and track directories and the control files.
    virtual void LocateControlFiles();
    // The contents of the control files and their items.
    virtual void WriteControlFiles();
    // The control files' first sectors and sizes; the first sector after them.
    virtual std::uint32_t PlaceControlFiles();

    // A control file of the control directory; KException
    // Result::GeneralError (4) when missing.
    FileSys::File* ControlFile(const char* name);
    // Gives the node its content (in memory) and appends its item.
    void WriteControlFile(FileSys::File* node, const std::vector<std::uint8_t>& content);
    // The node's first sector and size; the first sector after it.
    static std::uint32_t Place(FileSys::File* node, std::uint32_t first, std::uint32_t size);

    std::vector<FileSys::File*> controlNodes_;
    FileSys::File* info_ = nullptr;
    FileSys::File* entries_ = nullptr;
    FileSys::File* lot_ = nullptr;
    FileSys::File* psd_ = nullptr;
    FileSys::Directory* root_ = nullptr;
    FileSys::Directory* controlDirectory_ = nullptr;
    std::unique_ptr<VCDControlFiles> controlFiles_;
    VCDDiscInfo disc_;

private:
    void CheckStructure();
    std::uint32_t PlaceSegments(std::uint32_t position);
    std::uint32_t PlaceOtherFiles(std::uint32_t position);
    void CollectOtherFiles(FileSys::Directory* directory);
    void BuildTrackList();
    void BuildFileSystem();
    void AttachSystemUse(FileSys::Directory* directory);
    void AddSegmentItems();
    void AddOtherFileItems();
    void AddTrackItems();
    void DescribeDisc();

    CallBacks* sink_;
    FileSysImage* image_ = nullptr;
    std::vector<TAOTrackInfo>* tracks_ = nullptr;
    bool trackAtOnce_ = false;
    KString volumeLabel_;
    FileSys::Directory* trackDirectory_ = nullptr;
    FileSys::Directory* segmentDirectory_ = nullptr;
    std::vector<FileSys::File*> otherFiles_;
    std::uint32_t firstSegment_ = 0;
    std::uint32_t segmentUnits_ = 0;
    std::uint32_t trackOneLength_ = 0;
    std::uint32_t controlEnd_ = 0;
    std::uint32_t segmentsEnd_ = 0;
    std::uint32_t otherFilesEnd_ = 0;
};

class VCDBuilder : public VCDBuilderBase {
public:
    using VCDBuilderBase::VCDBuilderBase;
    bool IsVideoCD() const override { return true; }
};

class SVCDBuilder : public VCDBuilderBase {
public:
    using VCDBuilderBase::VCDBuilderBase;
    bool IsVideoCD() const override { return false; }

protected:
    void LocateControlFiles() override;
    void WriteControlFiles() override;
    std::uint32_t PlaceControlFiles() override;

private:
    FileSys::File* tracksSvd_ = nullptr;
    FileSys::File* searchDat_ = nullptr;
};

}  // namespace Projects
