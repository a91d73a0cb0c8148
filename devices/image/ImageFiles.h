// The files an image-file drive reads: the image itself and the side files
// beside it that describe it (".cue", ".ccd", ".mds"), each seen as a run of
// bytes of known size that is read at explicit 64-bit offsets. Every read is
// exact: a short read is a failure, so a truncated image never yields stale
// bytes.
#pragma once

#include "devices/image/BDRDiscState.h"
#include "foundation/KFile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace DrvLib {

// How a file looked when it was read: whether it was there and, when it
// was, its device, inode, size and modification time. Two equal stamps of
// one path say that the file has not been replaced or written in between.
struct FileStamp {
    std::string path;
    bool present = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path now.
FileStamp StampOf(const std::string& path);

class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual int64_t Size() const = 0;
    // Exactly n bytes at offset; false when any of them is not there.
    virtual bool ReadAt(int64_t offset, void* data, size_t n) = 0;
    // The whole source when it holds at most limit bytes; false otherwise.
    bool ReadAll(std::vector<uint8_t>* bytes, int64_t limit);
};

class FileImageSource : public ImageSource {
public:
    // False when the file cannot be opened or its size cannot be read.
    bool Open(const std::string& path);
    int64_t Size() const override { return size_; }
    bool ReadAt(int64_t offset, void* data, size_t n) override;
    // The descriptor of the open file; -1 when none is open.
    int Descriptor() const { return file_.GetHandle() != nullptr ? fileno(file_.GetHandle()) : -1; }

private:
    KFile file_;
    int64_t size_ = -1;
};

// A BD-R image read through the replacements its side file records: each
// cluster from the cluster that holds its newest data, so that it reads as
// the sessions its side file records even where the newest data was not yet
// copied to the cluster's own address.
class ReplacedClustersSource : public ImageSource {
public:
    ReplacedClustersSource(ImageSource& image, BDRDiscState state) : image_(image), state_(std::move(state)) {}
    int64_t Size() const override { return image_.Size(); }
    bool ReadAt(int64_t offset, void* data, size_t n) override;

private:
    ImageSource& image_;
    BDRDiscState state_;
};

class MemoryImageSource : public ImageSource {
public:
    explicit MemoryImageSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
    bool ReadAt(int64_t offset, void* data, size_t n) override;

private:
    std::vector<uint8_t> bytes_;
};

class ImageFiles {
public:
    virtual ~ImageFiles() = default;
    // The image, open for the life of these files.
    virtual ImageSource& Image() = 0;
    virtual const std::string& ImagePath() const = 0;
    // The file whose name is the image's name with its extension replaced
    // by the given one (".cue"); null when there is none.
    virtual std::unique_ptr<ImageSource> OpenSide(const std::string& extension) = 0;
    virtual std::string SidePath(const std::string& extension) const = 0;
    // Whether a file exists at path, and its length (-1 when unknown): how
    // a cue sheet's FILE entries are resolved.
    virtual bool FileExists(const std::string& path) = 0;
    virtual int64_t FileLength(const std::string& path) = 0;
    // A data file a cue sheet names, open for the life of these files: its
    // number for Data (0 is the image itself), or -1 when it is no regular
    // file that opens.
    virtual int OpenData(const std::string& path) = 0;
    // Data file n (0 the image); null for a number OpenData did not give.
    virtual ImageSource* Data(int n) = 0;
};

// The image at path and its side files on disk. The extension is that of the
// path's last component: "/data/v1.2/disc" has none. Every file it opens or
// looks at is stamped first (Consulted), so that a description read from
// them can be told apart from one of changed files. A BD-R image with its
// ".bdi" side file beside it is read through the replacements the side file
// records (ReplacedClustersSource), when that side file is the image's own
// (BDRDiscState::DisagreementWith): an image beside the side file of
// another one whose name it shares, or of another state of it, is read as
// it is.
class DiskImageFiles : public ImageFiles {
public:
    // False when the image cannot be opened or its size cannot be read.
    bool Open(const std::string& path);
    ImageSource& Image() override { return replaced_ ? *replaced_ : static_cast<ImageSource&>(image_); }
    const std::string& ImagePath() const override { return path_; }
    std::unique_ptr<ImageSource> OpenSide(const std::string& extension) override;
    std::string SidePath(const std::string& extension) const override;
    bool FileExists(const std::string& path) override;
    int64_t FileLength(const std::string& path) override;
    int OpenData(const std::string& path) override;
    ImageSource* Data(int n) override;
    // The stamps of the image and of every other file consulted so far.
    const std::vector<FileStamp>& Consulted() const { return consulted_; }
    // The paths of data files 1 and up, in the order OpenData numbered them.
    std::vector<std::string> DataPaths() const;

private:
    void Consult(const std::string& path);

    std::string path_;
    FileImageSource image_;
    std::unique_ptr<ReplacedClustersSource> replaced_;  // the image through its side file, when it has one
    std::vector<FileStamp> consulted_;
    std::vector<std::pair<std::string, std::unique_ptr<FileImageSource>>> data_;  // files 1 and up
};

// An image and side files held in memory (fuzzing, tests). Any name a cue
// sheet gives resolves to the image (data file 0).
class MemoryImageFiles : public ImageFiles {
public:
    MemoryImageFiles(std::string imagePath, std::vector<uint8_t> image);
    void AddSide(const std::string& extension, std::vector<uint8_t> bytes) { sides_[extension] = std::move(bytes); }
    ImageSource& Image() override { return image_; }
    const std::string& ImagePath() const override { return path_; }
    std::unique_ptr<ImageSource> OpenSide(const std::string& extension) override;
    std::string SidePath(const std::string& extension) const override;
    bool FileExists(const std::string& path) override;
    int64_t FileLength(const std::string& path) override;
    int OpenData(const std::string&) override { return 0; }
    ImageSource* Data(int n) override { return n == 0 ? &image_ : nullptr; }

private:
    std::string path_;
    MemoryImageSource image_;
    std::map<std::string, std::vector<uint8_t>> sides_;
};

// The extension of a path's last component without its dot, lower case;
// empty when it has none.
std::string ImageExtension(const std::string& path);
// The path without the extension of its last component (and its dot).
std::string ImageBasePath(const std::string& path);

}  // namespace DrvLib
