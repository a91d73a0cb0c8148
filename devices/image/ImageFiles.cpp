/*
 * Presents an image and the files beside it as sources of bytes, on disk or in memory, that are
 * read at explicit offsets. DiskImageFiles opens the image first, then side files by extension and
 * data files by path, and stamps each path before looking at it. When the image's own side file
 * lists replacements, reads pass through ReplacedClustersSource, which cuts them at cluster
 * borders and hands the pieces to the plain file source. Each source checks a range against its
 * size before it reads.
 */
#include "devices/image/ImageFiles.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <sys/stat.h>

#include "devices/image/BDRImageDevice.h"
#include "devices/image/BDRNames.h"

namespace DrvLib {

namespace {

KString Local(const std::string& path) { return KString(path.c_str()); }

// Anything but a regular file counts as missing, so a directory at the path has no length.
bool StatFile(const std::string& path, struct stat* info)
{
    return KFile::Stat(Local(path), info) == 0 && S_ISREG(info->st_mode);
}

// Where the extension's dot stands in the last component, or npos.
size_t ExtensionDot(const std::string& path)
{
    // A dot before the last slash belongs to a folder's name. A dot that opens the last component
    // does count: "/a/.cue" has the extension "cue" and the base path "/a/".
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string::npos;
    return dot;
}

}  // namespace

FileStamp StampOf(const std::string& path)
{
    FileStamp stamp;
    stamp.path = path;
    struct stat info;
    // After a failed stat the other fields keep their defaults, so two stamps of an absent file
    // are equal, and a file that appears later shows as a change.
    if (KFile::Stat(Local(path), &info) != 0)
        return stamp;
    stamp.present = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    // Widened to 64 bits before the multiplication; 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

std::string ImageExtension(const std::string& path)
{
    const size_t dot = ExtensionDot(path);
    if (dot == std::string::npos)
        return std::string();
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string ImageBasePath(const std::string& path)
{
    const size_t dot = ExtensionDot(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

bool ImageSource::ReadAll(std::vector<uint8_t>* bytes, int64_t limit)
{
    const int64_t size = Size();
    // Refused before any memory is taken: a source without a size (-1, a file not opened) and one
    // above the limit. The vector is then unchanged.
    if (size < 0 || size > limit)
        return false;
    bytes->resize(static_cast<size_t>(size));
    return ReadAt(0, bytes->data(), bytes->size());
}

bool FileImageSource::Open(const std::string& path)
{
    // Regular files only, opened without waiting on a named pipe.
    if (!file_.OpenRegular(Local(path)))
        return false;
    size_ = static_cast<int64_t>(file_.GetLength());
    return true;
}

bool FileImageSource::ReadAt(int64_t offset, void* data, size_t n)
{
    // The offset is checked against the size first, so size_ - offset cannot go negative. With a
    // size of 1000, offset 900 allows at most 100 bytes and offset 1000 only a read of 0 bytes.
    if (offset < 0 || size_ < 0 || uint64_t(offset) > uint64_t(size_) || n > uint64_t(size_ - offset))
        return false;
    if (file_.Seek(offset, 0) != 0)
        return false;
    auto* to = static_cast<uint8_t*>(data);
    while (n > 0) {
        // The length is passed as an int, so a longer read goes in parts: 3000000000 bytes as
        // 2147483647 and then 852516353.
        const int chunk = static_cast<int>(std::min<size_t>(n, INT_MAX));
        if (file_.Read(to, chunk) != chunk)
            return false;
        to += chunk;
        n -= size_t(chunk);
    }
    return true;
}

bool ReplacedClustersSource::ReadAt(int64_t offset, void* data, size_t n)
{
    if (offset < 0 || uint64_t(offset) > uint64_t(Size()) || n > uint64_t(Size() - offset))
        return false;
    auto* to = static_cast<uint8_t*>(data);
    while (n > 0) {
        const uint64_t cluster = uint64_t(offset) / BDRDiscState::kClusterBytes;
        const uint64_t within = uint64_t(offset) % BDRDiscState::kClusterBytes;
        // A piece ends at the cluster's border because the next cluster may be stored elsewhere:
        // 300 bytes that start 100 before a border are read as 100 and 200.
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(n, BDRDiscState::kClusterBytes - within));
        // Clusters beyond kMaxClusters are not looked up in the state and are read at their own
        // address.
        const uint64_t from =
                cluster < BDRDiscState::kMaxClusters ? state_.Resolve(static_cast<uint32_t>(cluster)) : cluster;
        if (!image_.ReadAt(static_cast<int64_t>(from * BDRDiscState::kClusterBytes + within), to, piece))
            return false;
        to += piece;
        offset += static_cast<int64_t>(piece);
        n -= piece;
    }
    return true;
}

bool MemoryImageSource::ReadAt(int64_t offset, void* data, size_t n)
{
    if (offset < 0 || uint64_t(offset) > bytes_.size() || n > bytes_.size() - size_t(offset))
        return false;
    if (n != 0)
        std::memcpy(data, bytes_.data() + offset, n);
    return true;
}

void DiskImageFiles::Consult(const std::string& path)
{
    // The first stamp of a path stays: a fresh one could hide a change made after the file was
    // first read.
    for (const FileStamp& stamp : consulted_)
        if (stamp.path == path)
            return;
    consulted_.push_back(StampOf(path));
}

bool DiskImageFiles::Open(const std::string& path)
{
    path_ = path;
    // Stamped before the open, so that a change between the two makes the stamp out of date
    // instead of going unnoticed.
    Consult(path);
    if (!image_.Open(path))
        return false;
    // A BD-R image reads as the sessions its own side file records (found
    // under its earlier name too).
    Consult(SidePath(".bdi"));
    const KString earlier = BDRNames::EarlierSidePathOf(Local(path));
    if (!earlier.IsEmpty())
        Consult(earlier.ToAnsi());
    BDRDiscState state;
    if (BDRImageDevice::ReadSideFile(Local(path), -1, image_.Descriptor(), state, nullptr) ==
                BDRImageDevice::Side::Own &&
        !state.replacements.empty())
        replaced_ = std::make_unique<ReplacedClustersSource>(image_, std::move(state));
    return true;
}

std::string DiskImageFiles::SidePath(const std::string& extension) const { return ImageBasePath(path_) + extension; }

std::unique_ptr<ImageSource> DiskImageFiles::OpenSide(const std::string& extension)
{
    // Stamped even when the file is absent, so a side file added later makes a kept description
    // stale.
    Consult(SidePath(extension));
    auto side = std::make_unique<FileImageSource>();
    if (!side->Open(SidePath(extension)))
        return nullptr;
    return side;
}

bool DiskImageFiles::FileExists(const std::string& path)
{
    Consult(path);
    struct stat info;
    return StatFile(path, &info);
}

int64_t DiskImageFiles::FileLength(const std::string& path)
{
    Consult(path);
    struct stat info;
    return StatFile(path, &info) ? static_cast<int64_t>(info.st_size) : -1;
}

int DiskImageFiles::OpenData(const std::string& path)
{
    // The image named as its own data file is number 0, so its reads also pass through the
    // replacements.
    if (path == path_)
        return 0;
    for (size_t n = 0; n < data_.size(); ++n) {
        // A path named again gets its earlier number, and its tracks share one open file.
        if (data_[n].first == path)
            return static_cast<int>(n + 1);
    }
    Consult(path);
    auto file = std::make_unique<FileImageSource>();
    if (!file->Open(path))
        return -1;
    data_.emplace_back(path, std::move(file));
    return static_cast<int>(data_.size());
}

std::vector<std::string> DiskImageFiles::DataPaths() const
{
    std::vector<std::string> paths;
    for (const auto& file : data_)
        paths.push_back(file.first);
    return paths;
}

ImageSource* DiskImageFiles::Data(int n)
{
    if (n == 0)
        return &Image();
    return n > 0 && size_t(n) <= data_.size() ? data_[size_t(n) - 1].second.get() : nullptr;
}

MemoryImageFiles::MemoryImageFiles(std::string imagePath, std::vector<uint8_t> image)
    : path_(std::move(imagePath)), image_(std::move(image))
{
}

std::string MemoryImageFiles::SidePath(const std::string& extension) const { return ImageBasePath(path_) + extension; }

std::unique_ptr<ImageSource> MemoryImageFiles::OpenSide(const std::string& extension)
{
    const auto found = sides_.find(extension);
    if (found == sides_.end())
        return nullptr;
    // The new source holds its own copy of the bytes, so reading it does not depend on sides_.
    return std::make_unique<MemoryImageSource>(found->second);
}

bool MemoryImageFiles::FileExists(const std::string&) { return true; }

int64_t MemoryImageFiles::FileLength(const std::string&) { return image_.Size(); }

}  // namespace DrvLib
