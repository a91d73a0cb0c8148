// A private scratch folder for tests that need real files, removed with
// everything in it when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qlntest {

// Writes the bytes to a file, making the folders on its way; adds a test
// failure when it cannot.
// Bytes that differ from file to file (seed) and from block to block: test
// data whose misplaced or repeated pieces a comparison notices.
inline std::string PatternBytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 2654435761u * (seed + 1);
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

inline void WriteFile(const std::filesystem::path& path, const void* data, size_t size)
{
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    WriteFile(path, bytes.data(), bytes.size());
}

// The bytes of a file into a vector or string; empty when it cannot be read.
// Read in blocks (a copy byte by byte takes seconds for disc images of tens
// of megabytes under the sanitizers): a regular file's first block is its
// size and one byte, so that a small file costs no large zeroed buffer;
// what has no size (a pipe), or grew meanwhile, comes in blocks of 1 MB.
template <typename Bytes>
inline Bytes ReadFileInto(const std::string& path)
{
    constexpr std::size_t kBlock = std::size_t(1) << 20;
    Bytes bytes;
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(path, error);
    const std::uintmax_t size = regular ? std::filesystem::file_size(path, error) : 0;
    std::size_t block = regular && !error ? static_cast<std::size_t>(size) + 1 : kBlock;
    while (in) {
        const std::size_t had = bytes.size();
        bytes.resize(had + block);
        in.read(reinterpret_cast<char*>(bytes.data()) + had, static_cast<std::streamsize>(block));
        bytes.resize(had + static_cast<std::size_t>(in.gcount()));
        block = kBlock;
    }
    return bytes;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) { return ReadFileInto<std::vector<uint8_t>>(path); }

// The size of a file; -1 when there is none.
inline long FileSize(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// Removes a file or a folder tree, also when an outside tool extracted it
// with folders its owner may not write to.
inline void RemoveTree(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(path, ignored))) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        // Each folder becomes writable (and readable) before the walk enters it.
        for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path, ignored);
}

}  // namespace qlntest

class ScratchDir {
public:
    // In the temporary folder, or in base.
    explicit ScratchDir(const std::filesystem::path& base = std::filesystem::temp_directory_path())
    {
        std::string pattern = (base / "qln_scratch_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed for " << pattern;
        path_ = pattern;
    }
    ~ScratchDir() { qlntest::RemoveTree(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The folder itself.
    const std::filesystem::path& Path() const { return path_; }
    // A path inside it ("sub/name" is fine).
    std::string Path(const std::string& name) const { return (path_ / name).string(); }
    std::string operator/(const std::string& name) const { return Path(name); }

    // Makes a folder inside it (with its parents) and returns its path.
    std::string MakeDir(const std::string& name) const
    {
        const std::string path = Path(name);
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (error)
            ADD_FAILURE() << "cannot make " << path << ": " << error.message();
        return path;
    }

    // Writes the bytes to a file in the folder (making the folders on its
    // way) and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        return Write(name, bytes.data(), bytes.size());
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        return Write(name, bytes.data(), bytes.size());
    }
    std::string Write(const std::string& name, const void* data, size_t size) const
    {
        const std::string path = Path(name);
        qlntest::WriteFile(path, data, size);
        return path;
    }

    // The path of a file of nameLength bytes (not made) in folders nested
    // inside this one (made), the whole path length bytes long: a path at
    // the file system's limits, say 4,095 bytes and a name of 255.
    std::string MakeDeepPath(std::size_t length, std::size_t nameLength) const
    {
        const std::string name(nameLength, 'n');
        std::string folder = path_.string();
        if (length < folder.size() + 1 + nameLength + 2) {
            ADD_FAILURE() << "no path of " << length << " bytes fits with a name of " << nameLength;
            return folder + "/" + name;
        }
        // Folders of 200-byte names, then one that takes up the rest.
        while (length - folder.size() - 1 - nameLength > 202)
            folder += "/" + std::string(200, 'd');
        folder += "/" + std::string(length - folder.size() - 1 - nameLength - 1, 'e');
        MakeDir(folder.substr(path_.string().size() + 1));
        return folder + "/" + name;
    }

    // The names of what is in the folder itself, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string ReadAll(const std::string& path) { return qlntest::ReadFileInto<std::string>(path); }
    static std::vector<uint8_t> ReadBytes(const std::string& path) { return qlntest::ReadFileBytes(path); }

private:
    std::filesystem::path path_;
};
