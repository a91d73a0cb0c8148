// ISOProject: project type QLN_PROJECT_ISO, an ISO 9660 file system with
// optional Joliet and Rock Ridge trees and an El Torito boot record, on CD,
// DVD or Blu-ray, as a new disc or as a further session of a disc whose
// earlier session was imported. It is the session's default project.
//
// A session is laid out from its first sector S: 16 system-area sectors (the
// first may hold the sector-0 tag), the volume descriptors, the path tables,
// the directories, then the file data in collection order, each file on a
// sector boundary.
//
// Compressed file data: each file goes through the compressing reader and
// its size on disc is known only once it is written. The burn then writes
// the file data first (the compression image: the tag and a reserved head,
// then the files), and a job step (Prepare2ndSessionTask) lays the
// structures out again with the sizes on disc, which a second write puts at
// the next writable address. On a rewritable DVD the structures are laid out
// in front of the files and rewritten in place instead.
#pragma once

#include <cstdint>

#include "filesystems/image/FileSysImage.h"
#include "filesystems/iso9660/ISOImageBuilder.h"
#include "projects/core/SupportBootInfoExImpl.h"
#include "projects/core/SupportISOInfoExImpl.h"
#include "projects/data/DataProject.h"

class CueSheet;

namespace Projects {

class ISOProject : public DataProject,
                   public FileSys::ISOLib::SupportISOInfoExImpl,
                   public SupportBootInfoExImpl,
                   public ISupportCompressEncrypt {
public:
    static constexpr int kOptionMask = 0x1FF;
    static constexpr int kDefaultCompressionLevel = 5;

    explicit ISOProject(CallBacks* context);
    ~ISOProject() override;

    // Applies the defaults on the first call (0); every later call answers
    // Result::NotAllowed (1) and changes nothing.
    int ResetOptions() override;
    int GetProjectType() const override { return QLN_PROJECT_ISO; }
    int GetOptionMask() const override { return kOptionMask; }
    // CD, DVD and Blu-ray.
    int IsMediumSupported(MediumType medium) override;
    // The laid-out session in bytes while prepared, else 0.
    std::uint64_t GetSize() override;
    // DVD+RW while compression is on, else CD-RW.
    MediumType GetImageMediumType() override;

    // Side interfaces; the setters are edits (FileSys::FileTree::Edit).
    int SetISOInfoEx(const ISOInfoEx& record) override;
    int SetBootInfoEx(const BootInfoEx& record) override;
    int SetCompressEncrypt(const CompressEncrypt& record) override;
    int GetCompressEncrypt(CompressEncrypt& record) override;

    int CreateTAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params) override;
    // Disc at once (the options' write method: session at once or raw), CD
    // only and without compression (Result::NotAllowed (1) otherwise): one
    // Mode 1 track behind a two-second pregap.
    int CreateDAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params) override;
    // Null: this build has no data verifier.
    IVerifier* CreateVerifier() override;
    IBurnItem* CreateFileItem(FileSys::File* file) override;

    // Lays the structures out into image from start (and, withFiles, gives
    // the files their sectors and the image its items): the structure
    // sectors H, at least minimumHead. Sets the session size to H + the
    // files' sectors. The session (withFiles with the tail a plain session
    // ends with, PlainTail) takes room sectors at most, and never passes the
    // last sector address: else KException::TooMuchData with what passes
    // them, before anything is placed. Throws KException.
    std::uint32_t LayoutISO(FileSysImage& image, std::uint32_t start, bool withFiles, std::uint32_t minimumHead = 0,
                            std::uint32_t room = FileSysImage::kLastSessionEnd);
    // Switches every file with a source to its size on disc (keeping the
    // size before in its SizeOnDiscAttr), or back with restore (removing the
    // attribute): the sectors of the sizes switched to.
    std::uint64_t MeasureSizesOnDisc(FileSys::Directory* directory, bool restore);
    // The last sector the data write of a compressed project may use.
    std::uint32_t LastSectorLimit(DrvLib::MMDevice* recorder, std::uint32_t structureSectors);
    // The structures of a compressed session laid out again with the sizes on
    // disc, at start, into the main image (with the tag): 0 or a code.
    int RelocateStructures(std::uint32_t start);

    std::uint32_t GetSessionSize() const { return sessionSize_; }
    FileSysImage& GetMainImage() { return GetImage(); }
    FileSysImage& GetCompressionImage() { return compressionImage_; }

    // The four-entry cue sheet of a data session at start with sessionSize
    // sectors as track track (times from sector start - 150 on).
    static void BuildSessionCueSheet(CueSheet& sheet, std::uint32_t start, std::uint32_t sessionSize,
                                     std::uint8_t track);

protected:
    // The plain or compressed layout from the session's first sector.
    int LayOutFor(DrvLib::MMDevice* recorder) override;

private:
    FileSys::ISOLib::ISOImageParams MakeImageParams() const;
    int LayoutPlain(DrvLib::MMDevice* recorder, std::uint32_t start);
    // The blank sectors a plain session of sectors ends with: a session at
    // once write's up to the shortest track, at least the padded tail the
    // options may ask for.
    std::uint32_t PlainTail(std::uint64_t sectors) const;
    void LayoutCompressed(DrvLib::MMDevice* recorder, std::uint32_t start);
    int CreatePlainTAOTasks(DrvLib::MMDevice* recorder, TaskList* list, const WriteParams& params);
    int CreateCompressedTAOTasks(DrvLib::MMDevice* recorder, TaskList* list, const WriteParams& params);
    // The write task over cacher for the recorder's medium, added to list;
    // Result::MediumNotSupportedByProject (182) when the medium has none.
    int AddWriteTask(DrvLib::MMDevice* recorder, TaskList* list, FileSysImage& image, const WriteParams& params,
                     bool rewrite32);

    bool defaultsApplied_ = false;
    std::uint32_t sessionSize_ = 0;
    std::uint32_t sessionStart_ = 0;
    bool compress_ = false;
    std::int32_t level_ = kDefaultCompressionLevel;
    bool encrypt_ = false;
    KString password_;
    FileSysImage compressionImage_;
};

}  // namespace Projects

// A new ISO 9660 project (the factory's maker of QLN_PROJECT_ISO).
std::unique_ptr<Projects::IProject> CreateISOProject(CallBacks* context);
