// RAWProject: project type QLN_PROJECT_RAW. The host describes the disc entry
// by entry (SetRAWStructure: lead-in, track indexes, lead-out, each with its
// sector type, the sector parts the host supplies and those the library
// rebuilds, start and length) and supplies the sectors from one data file
// added to the project or through its RAWData callback during the burn.
//
// A CD written disc at once gets a cue sheet (session at once or raw with
// sub-channel, by the write method); when the host supplies sync, header or
// EDC/ECC that are to be written as they are, the raw disc-at-once task takes
// the entries themselves. Other media, and track at once, get the data of
// one Mode 1 entry as one track with the medium's ordinary write task.
//
// Checks of SetRAWStructure (Result::BadParameter (2)): types 0-4; parts
// allowed for the type (audio: user data; Mode 1 and Mode 2: sync and header,
// user data, EDC/ECC; the forms: also the sub-header); rebuilt parts among
// the host's; tracks 0-99 and 170; index-1 entries at least 300 sectors (four
// seconds); a lead-in or track 1 first; each entry the next index of its
// track, the next track's index 0 or 1, or the lead-out; and each entry
// starting where the one before it ends.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filesystems/image/FileSysImage.h"
#include "projects/core/IProject.h"
#include "records/RAWTrackEntry.h"

class CueSheet;

namespace Projects {

class RAWProject : public IProject {
public:
    static constexpr int kOptionMask = 0x42;  // write method, eject after burn

    explicit RAWProject(CallBacks* context);
    ~RAWProject() override;

    // Test write, automatic erasing off, session at once, an 8 MB cache; 0.
    int ResetOptions() override;
    int GetProjectType() const override { return QLN_PROJECT_RAW; }
    int GetOptionMask() const override { return kOptionMask; }
    int IsMediumSupported(MediumType medium) override;
    // The bytes the write task takes (0 when not prepared).
    std::uint64_t GetSize() override;
    // Result::NotAllowed (1) without entries, without a data source (a file or
    // a registered RAWData callback), with a data file shorter than the
    // entries, or with a structure that a DVD or BD cannot take.
    int Prepare(DrvLib::MMDevice* recorder) override;
    // Result::NotAllowed (1) unless prepared;
    // Result::MediumNotSupportedByProject (182) when the medium has no write
    // task.
    int CreateTaskList(DrvLib::MMDevice* recorder, TaskList** list) override;

    // 0, or Result::BadParameter (2) for a structure that breaks a rule above.
    // The entries are completed by a lead-in, a pregap of track 1 and a
    // lead-out where they lack them.
    int SetRAWStructure(const RAWTrackEntry* entries, int count);
    const std::vector<RAWTrackEntry>& GetEntries() const { return entries_; }

protected:
    // Forgets the data file.
    int DoClearAll() override;
    // Makes the file the data source (replacing an earlier one).
    int DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                  int placement) override;

private:
    // The items of a CD or of a DVD/BD; false when the structure does not fit.
    bool AddCDItems();
    bool AddSingleTrackItem();
    IBurnItem* SourceItem(const RAWTrackEntry& entry, std::uint32_t sectorSize);
    // Cue sheet of the entries for the disc-at-once tasks.
    void BuildCueSheet(CueSheet& sheet) const;
    bool DataFileHoldsEntries() const;

    std::vector<RAWTrackEntry> entries_;
    FileSysImage image_;
    bool prepared_ = false;
    FileSys::File* dataFile_ = nullptr;  // owned by the tree
    std::uint64_t totalBytes_ = 0;
    bool rawPartsKept_ = false;
    bool singleTrack_ = false;  // the DVD/BD form of the layout
};

// The parts a host may supply for a sector type (0 for an unknown type).
std::uint32_t AllowedRAWParts(std::int32_t sectorType);

}  // namespace Projects

// A new RAW project (the factory's maker of QLN_PROJECT_RAW).
std::unique_ptr<Projects::IProject> CreateRAWProject(CallBacks* context);
