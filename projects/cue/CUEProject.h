// CUEProject: project type QLN_PROJECT_CUE, a CD written disc at once from a
// cue sheet file and the files it names (BINARY files as they are, WAVE, AIFF
// and MP3 files decoded through the player library). The host gives the cue
// file through AddFile; it is parsed and checked at once, and each Prepare
// turns it into the MMC cue sheet of the disc and one burn item per FILE.
//
// Layout (cue-sheet times are absolute, 00:02:00 is LBA 0): each track gets
// its generated pregap (two seconds for track 1) plus its PREGAP as silence
// before its index 0, its data from its first index to the next track's
// first index (or the file's end), and its POSTGAP plus the silence that
// makes it four seconds long as the next index after its last one.
//
// Checks (Result::CorruptCueFile (17), "The cue file is corrupt or
// completely invalid."): a FILE and a track at least, one mode per FILE, an
// index other than 0 per track, no DCP on data tracks, no 4CH or PRE; index
// positions that rise strictly within a FILE and stay below its length.
// MOTOROLA files are refused, and so are modes other than AUDIO in WAVE,
// AIFF and MP3 files.
//
// CD+G tracks (mode CDG) come from BINARY files of 2448-byte sectors: the
// CD-DA samples and the 96 bytes of R-W sub-channel behind them, written as
// CD-DA with raw R-W sub-channel (MMC data form 00h, sub-channel form 01b).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/cd/CueSheet.h"
#include "devices/cd/CueSheetFile.h"
#include "filesystems/image/FileSysImage.h"
#include "projects/core/IProject.h"

namespace Projects {

class PlayerLibrary;

class CUEProject : public IProject {
public:
    static constexpr int kOptionMask = 0x52;  // write method, finalize, eject after burn

    CUEProject(CallBacks* context, PlayerLibrary& library);
    ~CUEProject() override;

    // The defaults on the first call (0); Result::NotAllowed (1) afterwards.
    int ResetOptions() override;
    int GetProjectType() const override { return QLN_PROJECT_CUE; }
    int GetOptionMask() const override { return kOptionMask; }
    int IsMediumSupported(MediumType medium) override { return medium.IsCD() ? 1 : 0; }
    std::uint64_t GetSize() override { return sizeBytes_; }
    // Result::NotAllowed (1) without a cue file, Result::WrongMedium (22) for
    // a medium that is not a CD, Result::SenseEraseDiscBeforeWriting (456) for
    // a disc with sessions that is not erased first, the layout's code
    // (Result::CorruptCueFile (17), Result::BinFileNotFound (18),
    // Result::InvalidFileFormat (15), Result::PlayerNotFound (164)),
    // Result::TooMuchDataForMode (145) when the disc does not fit (also when a
    // FILE or the whole layout runs past the last time a CD can address,
    // 99:59:74).
    int Prepare(DrvLib::MMDevice* recorder) override;
    // Result::NotAllowed (1) unless prepared or for track at once; the
    // disc-at-once task.
    int CreateTaskList(DrvLib::MMDevice* recorder, TaskList** list) override;

    // Parses and checks the cue file: 0, the parser's code, or
    // Result::CorruptCueFile (17).
    int SetCueFile(const KString& path);
    // The WAVE, AIFF and MP3 files of the cue sheet, in its order.
    std::vector<KString> GetLayoutAudioFiles() const override;
    // The layout's cue sheet (after a successful Prepare).
    const CueSheet& GetCueSheet() const { return cueSheet_; }

protected:
    // Forgets the layout; the cue file stays.
    int DoClearAll() override;
    // Sets the cue file (SetCueFile); the folder, name and mode are not used.
    int DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                  int placement) override;

private:
    struct Layout;
    // Builds the cue sheet and the items of every FILE; throws KException.
    void Build(Layout& layout);
    void BuildFile(const ParsedCueFile& file, Layout& layout);

    PlayerLibrary& library_;
    bool initialised_ = false;
    bool prepared_ = false;
    std::uint64_t sizeBytes_ = 0;
    std::uint32_t totalSectors_ = 0;
    FileSysImage image_;
    CueSheet cueSheet_;
    std::unique_ptr<ParsedCueSheet> parsedSheet_;
};

// False when the sheet cannot be burned (the rules above, without the
// index positions, which need the files' lengths).
bool CheckCueSheet(const ParsedCueSheet& sheet);

}  // namespace Projects

// A new CUE project (the factory's maker of QLN_PROJECT_CUE).
std::unique_ptr<Projects::IProject> CreateCUEProject(CallBacks* context);
