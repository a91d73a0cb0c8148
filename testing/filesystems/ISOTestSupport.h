// Helpers of the ISO 9660 tests: a file tree made from a local folder, the
// burn item of a local file, the two ways an image reaches a file (sector by
// sector from the sector image, or through a recorder as a burn would send
// it).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devices/recorder/MMDevice.h"
#include "filesystems/image/FileSysImage.h"
#include "filesystems/image/FileSysItem2.h"
#include "filesystems/image/IBurnItem.h"
#include "filesystems/tree/FileTree.h"

namespace isotest {

constexpr std::uint32_t kSector = 2048;

// Reads a local file as whole sectors: the last one zero-filled, an empty
// file as one zero sector.
class LocalFileReader : public IReader {
public:
    LocalFileReader(const std::string& path, std::uint64_t sectors)
        : fd_(open(path.c_str(), O_RDONLY)), left_(sectors * kSector)
    {
    }
    ~LocalFileReader() override
    {
        if (fd_ >= 0)
            close(fd_);
    }
    std::int32_t Read(void* buffer, std::uint32_t byteCount) override
    {
        if (fd_ < 0)
            return -1;
        const std::uint64_t n = std::min<std::uint64_t>(byteCount, left_);
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::uint64_t done = 0;
        while (done < n) {
            const ssize_t got = read(fd_, out + done, n - done);
            if (got < 0)
                return -1;
            if (got == 0) {
                std::memset(out + done, 0, n - done);
                done = n;
            } else {
                done += static_cast<std::uint64_t>(got);
            }
        }
        left_ -= n;
        return static_cast<std::int32_t>(n);
    }
    std::uint32_t GetSectorSize() override { return kSector; }

private:
    int fd_;
    std::uint64_t left_;
};

// The data of one local file, as the project adds it to the image.
class LocalFileItem : public IBurnItem {
public:
    LocalFileItem(std::string path, std::uint64_t size) : path_(std::move(path)), size_(size) {}
    IReader* CreateReader(std::int32_t) override { return new LocalFileReader(path_, Sectors()); }
    std::uint32_t GetSectorCount() override { return static_cast<std::uint32_t>(Sectors()); }
    IBurnItem* Clone() override { return new LocalFileItem(path_, size_); }
    KString GetName() override { return KString(path_.c_str()); }
    const std::string& GetPath() const { return path_; }
    std::uint64_t GetSize() const { return size_; }

private:
    std::uint64_t Sectors() const { return size_ == 0 ? 1 : (size_ + kSector - 1) / kSector; }
    std::string path_;
    std::uint64_t size_;
};

inline IBurnItem* MakeLocalFileItem(FileSys::File& file)
{
    return new LocalFileItem(file.GetSourcePath().ToAnsi(), file.GetSize());
}

// Adds the entries of a local folder to a tree directory, recursively.
inline void AddFolder(FileSys::Directory* target, const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            continue;
        const FSTimes times(st.st_mtime, st.st_mtime, st.st_atime);
        if (S_ISDIR(st.st_mode)) {
            FileSys::DirectoryImpl* sub = FileSys::NewDirectory(times, 0);
            target->AddChild(KString(name.c_str()), sub);
            AddFolder(sub, path);
        } else if (S_ISREG(st.st_mode)) {
            target->AddChild(KString(name.c_str()),
                             FileSys::NewFile(KString(path.c_str()), times, 0, static_cast<std::uint64_t>(st.st_size)));
        }
    }
    closedir(d);
}

// Copies [from, from + n) of one descriptor to another at the same offset
// shift, only the data regions (holes stay holes).
inline bool CopySparse(int in, int out, std::uint64_t n, off_t outOffset)
{
    off_t at = 0;
    // At most 1 MB at a time, and no more than the file holds.
    std::vector<char> buffer(static_cast<std::size_t>(std::clamp<std::uint64_t>(n, 1, 1 << 20)));
    while (static_cast<std::uint64_t>(at) < n) {
        off_t data = lseek(in, at, SEEK_DATA);
        if (data < 0 || static_cast<std::uint64_t>(data) >= n)
            break;
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            return false;
        hole = std::min<off_t>(hole, static_cast<off_t>(n));
        for (off_t p = data; p < hole;) {
            const size_t want = static_cast<size_t>(std::min<off_t>(hole - p, static_cast<off_t>(buffer.size())));
            const ssize_t got = pread(in, buffer.data(), want, p);
            if (got <= 0)
                return false;
            if (pwrite(out, buffer.data(), static_cast<size_t>(got), outOffset + p) != got)
                return false;
            p += got;
        }
        at = hole;
    }
    return true;
}

// The sector at lba as image holds it (zeros for a hole).
inline SectorData SectorAt(const IImage& image, std::uint32_t lba)
{
    SectorData sector;
    image.ReadSector(lba, sector.data());
    return sector;
}

// The image as a file, sector by sector from the sector image: the head from
// its first LBA, each file item's data behind it in list order, the tail from
// the end; the file holds the disc from sector 0 and stays sparse where the
// data are holes.
inline bool WriteImageFile(FileSysImage& image, const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    const std::uint32_t begin = image.GetBegin();
    SectorData s;
    for (std::uint32_t i = 0; ok && i < image.HeadSectorCount(); ++i)
        if (image.ReadSector(begin + i, s.data()))
            ok = pwrite(fd, s.data(), kSector, off_t(begin + i) * kSector) == kSector;
    std::uint64_t lba = std::uint64_t{begin} + image.HeadSectorCount();
    for (const auto& item : image.GetItems()) {
        auto* local = dynamic_cast<LocalFileItem*>(item.get());
        if (local == nullptr)
            return false;
        const int in = open(local->GetPath().c_str(), O_RDONLY);
        ok = ok && in >= 0 && CopySparse(in, fd, local->GetSize(), off_t(lba * kSector));
        if (in >= 0)
            close(in);
        lba += item->GetSectorCount();
    }
    const std::uint32_t end = image.GetEnd();
    for (std::uint32_t i = 0; ok && i < image.TailSectorCount(); ++i)
        if (image.ReadSector(end + i, s.data()))
            ok = pwrite(fd, s.data(), kSector, off_t(end + i) * kSector) == kSector;
    ok = ok && ftruncate(fd, off_t(image.GetBegin() + image.SectorCount()) * kSector) == 0;
    return close(fd) == 0 && ok;
}

// What a burn sends: the head item, the file items and the tail item, in
// order from the first LBA, as WRITE (10) commands of up to 32 sectors.
inline bool BurnImage(FileSysImage& image, DrvLib::MMDevice& recorder)
{
    std::vector<std::unique_ptr<IBurnItem>> items;
    items.emplace_back(
            CreateFileSysItem2(&image, static_cast<std::int32_t>(image.GetBegin()), image.HeadSectorCount()));
    for (const auto& item : image.GetItems())
        items.emplace_back(item->Clone());
    if (image.TailSectorCount() != 0)
        items.emplace_back(
                CreateFileSysItem2(&image, static_cast<std::int32_t>(image.GetEnd()), image.TailSectorCount()));
    std::uint32_t lba = image.GetBegin();
    std::vector<std::uint8_t> buffer(32 * kSector);
    for (const auto& item : items) {
        std::unique_ptr<IReader> reader(item->CreateReader(static_cast<std::int32_t>(lba)));
        std::uint32_t left = item->GetSectorCount();
        while (left != 0) {
            const std::uint32_t count = std::min<std::uint32_t>(left, 32);
            if (reader->Read(buffer.data(), count * kSector) != static_cast<std::int32_t>(count * kSector))
                return false;
            DrvLib::CommandBuffer command(buffer.data(), count * kSector);
            if (!recorder.Write10(lba, static_cast<std::uint16_t>(count), &command))
                return false;
            lba += count;
            left -= count;
        }
    }
    return recorder.CloseTrackSession(false);
}

}  // namespace isotest
