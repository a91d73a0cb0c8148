// Helpers of the session import tests: files of a pattern, a flat listing of
// an imported tree, the same listing as xorriso reads it from an image (the
// reference nobody here wrote), and byte patches of image files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "filesystems/import/ISOSessionReader.h"
#include "filesystems/tree/FSObject.h"
#include "testing/filesystems/ISOTestSupport.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace importtest {

constexpr std::size_t kSector = 2048;

// One of the trees a session reader reads, for tables of cases.
using ReadFn = std::function<std::unique_ptr<FileSys::Directory>(FileSys::ISOLib::ISOSessionReader&)>;
inline const ReadFn kPlain = [](FileSys::ISOLib::ISOSessionReader& r) { return r.ReadISOTree(); };
inline const ReadFn kRockRidge = [](FileSys::ISOLib::ISOSessionReader& r) { return r.ReadRockRidgeTree(); };
inline const ReadFn kJoliet = [](FileSys::ISOLib::ISOSessionReader& r) { return r.ReadJolietTree(); };
inline const ReadFn kBoot = [](FileSys::ISOLib::ISOSessionReader& r) { return r.ReadBootTree(); };

// A file of size bytes (a repeating pattern) in the folder, with its folders.
inline std::string LetterFile(const ScratchDir& dir, const std::string& name, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return dir.Write(name, bytes);
}

// Runs a tool; fails the test when it fails. Its standard output and error.
inline std::string RunChecked(const std::vector<std::string>& argv) { return qlntest::RunToolOk(argv).Output(); }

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
    std::vector<std::string> base = {"xorriso"};
    for (const std::string& word : qlntest::Words(options))
        base.push_back(word);
    base.insert(base.end(), {"-indev", image, "-find", "/"});
    std::vector<std::string> report = base;
    report.insert(report.end(), {"-exec", "report_lba", "--"});
    std::istringstream files(RunChecked(report));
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
    base.insert(base.end(), {"-type", "d"});
    std::istringstream dirs(RunChecked(base));
    for (std::string line; std::getline(dirs, line);) {
        const std::string path = QuotedPath(line);
        if (line.rfind("'", 0) == 0 && path != "/" && !path.empty())
            out[path].directory = true;
    }
    return out;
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
