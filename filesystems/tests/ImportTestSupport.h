// Helpers of the session import tests: a scratch folder, a flat listing of
// an imported tree, the same listing as xorriso reads it from an image (the
// reference nobody here wrote), and byte patches of image files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "filesystems/tree/FSObject.h"
#include "testing/filesystems/ISOTestSupport.h"

namespace importtest {

class Scratch {
public:
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qln_import_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string Path(const std::string& name) const { return path_ + "/" + name; }

    // A file of size bytes (a repeating pattern), with its folders.
    std::string File(const std::string& name, std::size_t size)
    {
        const std::string path = Path(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Folder(const std::string& name)
    {
        std::filesystem::create_directories(Path(name));
        return Path(name);
    }

private:
    std::string path_;
};

// Runs a command line of the test's own texts; fails the test when it fails.
inline std::string Shell(const std::string& command)
{
    const isotest::ToolResult r = isotest::RunTool(command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
    return r.output;
}

struct Node {
    bool directory = false;
    std::uint64_t size = 0;
    std::uint32_t location = 0;
    bool operator==(const Node&) const = default;
};
using Listing = std::map<std::string, Node>;

inline std::ostream& operator<<(std::ostream& os, const Node& n)
{
    return os << (n.directory ? "dir" : "file") << " size " << n.size << " at " << n.location;
}

inline void ListInto(const FileSys::Directory& dir, const std::string& path, Listing& out)
{
    for (auto it = dir.begin(); it != dir.end(); ++it) {
        const FileSys::FSObject* child = *it;
        const std::string childPath = path + "/" + child->GetName().ToUtf8();
        Node node;
        if (const FileSys::File* f = child->AsFile()) {
            node.size = f->GetSize();
            node.location = f->GetLocation();
            out[childPath] = node;
        } else {
            node.directory = true;
            out[childPath] = node;
            ListInto(*child->AsDirectory(), childPath, out);
        }
    }
}

// Every node below the root: "/a/b" -> kind, size, first sector.
inline Listing ListTree(const FileSys::Directory& root)
{
    Listing out;
    ListInto(root, "", out);
    return out;
}

// The quoted path at the end of an xorriso report line.
inline std::string QuotedPath(const std::string& line)
{
    const std::size_t first = line.find('\'');
    const std::size_t last = line.rfind('\'');
    return first == std::string::npos || last <= first ? std::string() : line.substr(first + 1, last - first - 1);
}

// The tree as xorriso reads it: options such as "-read_fs norock" (Joliet)
// or "-read_fs ecma119" (plain ISO 9660), "-load sbsector N".
inline Listing XorrisoListing(const std::string& image, const std::string& options)
{
    Listing out;
    const std::string base = "xorriso " + options + " -indev '" + image + "' -find / ";
    std::istringstream files(Shell(base + "-exec report_lba --"));
    for (std::string line; std::getline(files, line);) {
        if (line.rfind("File data lba:", 0) != 0)
            continue;
        unsigned extent = 0, lba = 0, blocks = 0;
        unsigned long long size = 0;
        if (std::sscanf(line.c_str(), "File data lba: %u , %u , %u , %llu", &extent, &lba, &blocks, &size) != 4)
            continue;
        Node& node = out[QuotedPath(line)];
        node.size = size;
        if (extent == 0)
            node.location = lba;
    }
    std::istringstream dirs(Shell(base + "-type d"));
    for (std::string line; std::getline(dirs, line);) {
        const std::string path = QuotedPath(line);
        if (line.rfind("'", 0) == 0 && path != "/" && !path.empty())
            out[path].directory = true;
    }
    return out;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::uint32_t LE32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
inline void PutBoth32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        b[at + 7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Byte offset of the directory record named id (ISO 9660 identifier, with
// its version) in the directory whose extent starts at sector dir, or 0.
inline std::size_t FindRecord(const std::vector<std::uint8_t>& image, std::uint32_t dir, const std::string& id)
{
    const std::size_t base = std::size_t(dir) * 2048;
    for (std::size_t at = base; at < base + 2048 && image[at] != 0; at += image[at]) {
        if (image[at + 32] == id.size() &&
            std::string(image.begin() + at + 33, image.begin() + at + 33 + id.size()) == id)
            return at;
    }
    return 0;
}

// The root directory's first sector (from the primary descriptor at 16).
inline std::uint32_t RootExtent(const std::vector<std::uint8_t>& image) { return LE32(image, 16 * 2048 + 158); }

}  // namespace importtest
