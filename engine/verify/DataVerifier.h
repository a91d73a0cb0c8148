// DataVerifier: after a data disc was written, reads every file of the
// project's tree back from the disc in each recorder of the job and compares
// it byte for byte with its source file. Files are found by the extents
// their file system recorded (UDFFileReader: a UDF node's allocation, or an
// ISO 9660 file's first sector and size) and reported under the name they
// have in the file system the project chose (ISO 9660, Joliet or UDF).
//
// Events, in order: StartVerify; per file and recorder VerifyFile with
// "<recorder>\DIR\NAME"; VerifyError for each finding (text 700 a source
// that cannot be opened, 701 a recorder that is not ready or an image that
// cannot be read back, 702 a file that differs, is shorter or longer, or
// cannot be read); Process while bytes are compared; VerifyDone with the
// number of findings. An abort that stops the walk is a finding of its own,
// told last (an empty name, the text of Result::AbortedByUser): an aborted
// verification never reports 0. A disc that was read and differs fails the
// verification (Run answers false), so the job does not eject it.
//
// An image recorder's image is read back as a disc in a drive is read,
// through the image-file drive over the file the job wrote
// (OpenWrittenImage); an image that is gone, replaced or does not read as a
// disc is a finding under the image's path (701).
//
// The sources are read ahead on a thread of their own (SourceReadAhead) and
// compared in blocks of 256 KB, so that reading them overlaps reading the
// discs back.
//
// Compressed and encrypted discs are read through the library's decoding
// reader (VolumeDecoder): the verifier starts the disc-access filter driver,
// which hands the reader each recorder's volume password for the
// verification's duration, and compares the decoded bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/jobs/ITask.h"
#include "filesystems/tree/FSObject.h"
#include "foundation/KString.h"

class CallBacks;

namespace DrvLib {
class ImageDeviceBase;
}

namespace Projects {

class DecodedVolume;
class DiscFileReader;
class SourceReadAhead;

// Which on-disc name of a node the reported paths use.
enum FileSystemCode : int { kVerifyISONames = 1, kVerifyJolietNames = 2, kVerifyUDFNames = 4 };

class DataVerifier : public IVerifier {
public:
    DataVerifier(FileSys::Directory* root, int fileSystemCode, CallBacks* sink, bool compressed,
                 const KString& password);
    ~DataVerifier() override;

    bool Run(DrvLib::MMDevice* device) override;
    void Abort() override { aborted_.store(true); }

    int GetErrorCount() const { return errors_; }
    std::uint64_t GetTotal() const { return total_; }

private:
    struct AbortError {};

    int CollectRecorders(DrvLib::MMDevice* device);
    // The image-file drive over the image the recorder wrote, kept until
    // the end of the run; null (logged) when it cannot be read back.
    DrvLib::MMDevice* OpenReadBack(DrvLib::ImageDeviceBase& image);
    bool PrepareFilterDriver();
    void MountVolumes();
    void EndFilterDriver();
    std::unique_ptr<DiscFileReader> OpenDiscFile(DrvLib::MMDevice* recorder, FileSys::File* file) const;
    void VerifyAll();
    void VerifyDirectory(const KString& path, FileSys::Directory* directory);
    int CompareFile(const KString& discPath, FileSys::File* file);
    KString GetDiscName(const FileSys::FSObject* node) const;
    void ReportProgress();
    void CheckAbort() const;

    FileSys::Directory* root_;
    int fileSystemCode_;
    CallBacks* sink_;
    bool compressed_;
    KString password_;
    std::atomic<bool> aborted_{false};
    int errors_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t verified_ = 0;
    std::vector<DrvLib::MMDevice*> recorders_;
    // The drives over the images of image recorders, for this run.
    std::vector<std::unique_ptr<DrvLib::MMDevice>> readBacks_;
    bool cut_ = false;  // an abort stopped the walk
    std::vector<DrvLib::MMDevice*> passwordsSet_;
    // The discs as the decoding reader sees them, while a compressed or
    // encrypted project is verified (null: that disc cannot be decoded).
    bool decoding_ = false;
    std::map<DrvLib::MMDevice*, std::unique_ptr<DecodedVolume>> volumes_;
    std::unique_ptr<SourceReadAhead> sources_;
    std::vector<std::uint8_t> discBuffer_;
};

}  // namespace Projects

// A verifier over the tree (owned by the caller). fileSystemCode: a mask of
// kVerifyISONames, kVerifyJolietNames and kVerifyUDFNames (UDF names first).
Projects::IVerifier* CreateDataVerifier(FileSys::Directory* root, int fileSystemCode, CallBacks* sink, bool compressed,
                                        const KString& password);
