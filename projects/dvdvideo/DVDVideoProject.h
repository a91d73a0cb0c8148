// DVDVideoProject: project type QLN_PROJECT_DVD_VIDEO, a DVD-Video disc: a
// bridge of ISO 9660 and UDF whose root always holds the folders VIDEO_TS and
// AUDIO_TS, whose VIDEO_TS folder takes only the file names of the DVD-Video
// format, and whose VIDEO_TS files come first on the disc in the format's
// order (the video manager, then title set 1 to 99, each as IFO, VOBs, BUP),
// so that the offsets the IFO files hold match the sectors. It writes only
// from sector 0.
//
// The two folders are looked up by name in the current tree wherever they
// are needed, so an imported tree (whose folders they then are, made when it
// lacks them) is served like a new one.
#pragma once

#include <memory>
#include <vector>

#include "projects/udf/ISOUDFProject.h"

namespace Projects {

class DVDVideoProject : public ISOUDFProject, public ISupportDVDVideoOptions {
public:
    static constexpr int kOptionMask = 0x63;

    explicit DVDVideoProject(CallBacks* context);
    ~DVDVideoProject() override;

    // The bridge's (once), then the two folders.
    int ResetOptions() override;
    int GetProjectType() const override { return QLN_PROJECT_DVD_VIDEO; }
    int GetOptionMask() const override { return kOptionMask; }
    // The bridge's take-over; the imported tree gets the two folders.
    int ImportSession(const FileSys::Directory* root) override;

    // VIDEO_TS and AUDIO_TS stay where they are; into VIDEO_TS only under a
    // DVD-Video file name (Result::NotAllowed (1)).
    int MoveNode(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                 const KString& newName) override;
    // VIDEO_TS's files in the format's order first (with zero padding
    // files where the pad option asks for them), every other VIDEO_TS file
    // behind them, then the files of the other folders.
    void CollectFiles(FileList& files, FileSys::Directory* directory) override;

    int SetBootInfoEx(const BootInfoEx& record) override;
    int SetDVDVideoOptions(const DVDVideoOptions& record) override;
    int GetDVDVideoOptions(DVDVideoOptions& record) override;

    FileSys::Directory* VideoTS() const;
    FileSys::Directory* AudioTS() const;

protected:
    // The bridge's, then the two folders are made again.
    int DoClearAll() override;
    // No sub-folders in VIDEO_TS and AUDIO_TS (Result::NotAllowed (1)).
    int DoCreateDirectory(FileSys::Directory* directory, const KString& name) override;
    // VIDEO_TS and AUDIO_TS stay (Result::NotAllowed (1)).
    int DoRemoveDirectory(FileSys::Directory* directory, FileSys::Directory::iterator child) override;
    // Into VIDEO_TS only a DVD-Video file name (Result::NotAllowed (1)
    // otherwise).
    int DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                  int placement) override;
    int DoAddFilePart(FileSys::Directory* directory, const KString& sourcePath, const KString& name, int placement,
                      std::int64_t offset, std::int64_t length) override;
    // The two folders made again where they are missing and, with the
    // upper-case option, the names in VIDEO_TS upper-cased; then the bridge's
    // layout; Result::SenseEraseDiscBeforeWriting (456) when the session would
    // not start at sector 0.
    int LayOutFor(DrvLib::MMDevice* recorder) override;
    FileSys::UDFLib::UDFBuildOptions MakeBuildOptions() const override;
    FileSys::ISOLib::ISOImageParams MakeISOParams() const override;
    int CheckLayout(std::uint32_t start) override;

private:
    int EnsureVideoFolders();
    bool IsVideoFolder(const FileSys::FSObject* node) const;
    void UpperCaseVideoTSNames();
    // Where a set's information file places the set's other files, in
    // sectors from its own first sector.
    struct SetPlacement {
        bool known = false;
        std::uint64_t menuObjects = 0;   // 0: none
        std::uint64_t titleObjects = 0;  // 0: none
        std::uint64_t backup = 0;
        std::uint64_t end = 0;
    };
    // From the set's information file when it is one (VMG or VTS).
    SetPlacement ReadSetPlacement(const FileSys::File* ifo, bool manager) const;
    // The set's files in order: information file, menu and title video
    // objects, backup; with zero padding files where the information file
    // places a file further on, or where the pad option asks for 16 sectors.
    void AppendSet(FileList& files, const KString& ifoName, const std::vector<KString>& menuObjects,
                   const std::vector<KString>& titleObjects, const KString& backupName, bool manager);
    // Appends the VIDEO_TS file name when present; answers its sectors.
    std::uint64_t Append(FileList& files, const KString& name);
    // A zero file of sectors sectors outside the tree, kept until the next layout.
    void AppendPadding(FileList& files, std::uint64_t sectors);

    std::uint8_t pad_ = 0;
    std::uint8_t upperCase_ = 1;
    std::vector<std::unique_ptr<FileSys::File>> padding_;
};

}  // namespace Projects

// A new DVD-Video project (the factory's maker of QLN_PROJECT_DVD_VIDEO).
std::unique_ptr<Projects::IProject> CreateDVDVideoProject(CallBacks* context);
