// Test support of the disc reading exports: the test discs' source tree, a
// listing of an open disc session walked through the browsing exports, and
// the listings the outside tools give of the same image.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/tests/HostRig.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace disctest {

using apitest::AddFolder;

using qlntest::ReadFileBytes;
using qlntest::RunTool;
using qlntest::RunToolOk;
using qlntest::WriteFile;

// A closed disc of the kind in the rig's "D" whose 2048-byte sectors come
// from bytes (the read recorder, as HostRig::InsertBytes makes it); the
// nth time sector at is read (the first by default), once() runs on the
// reading thread, while the job that reads it runs.
inline void InsertBytesWithHook(apitest::HostRig& rig, const std::vector<std::uint8_t>& bytes, Testing::MediumKind kind,
                                std::int32_t at, std::function<void()> once, int nth = 1)
{
    rig.InsertBytes(bytes, kind);
    auto copy = std::make_shared<std::vector<std::uint8_t>>(bytes);
    copy->resize((copy->size() + 2047) / 2048 * 2048);
    auto reads = std::make_shared<std::atomic<int>>(0);
    rig.drive->GetMedium()->SetBacking([copy, at, once, reads, nth](std::int32_t lba, std::uint8_t* out) {
        if (lba < 0 || static_cast<std::size_t>(lba) >= copy->size() / 2048)
            return false;
        if (lba == at && reads->fetch_add(1) + 1 == nth)
            once();
        std::memcpy(out, copy->data() + std::size_t(lba) * 2048, 2048);
        return true;
    });
}

// CopyDisk's record of the CD copy method and the read format.
inline CopyDiskParams CopyParams(std::uint8_t method, std::uint8_t readFormat)
{
    CopyDiskParams params;
    std::memset(&params, 0, sizeof params);
    params.CDCopyMethod = method;
    params.ReadFormat = readFormat;
    return params;
}

// A folder of files to put on the test discs: nested folders, an empty file,
// files of one sector, past it and of several sectors.
inline void MakeSourceTree(const std::string& root)
{
    WriteFile(root + "/readme.txt", "hello disc\n");
    WriteFile(root + "/empty", "");
    WriteFile(root + "/one.bin", qlntest::PatternBytes(2048, 1));
    WriteFile(root + "/docs/past.bin", qlntest::PatternBytes(2049, 2));
    WriteFile(root + "/docs/deep/big.bin", qlntest::PatternBytes(150000, 3));
    WriteFile(root + "/docs/deep/note.txt", "deep note\n");
}

// One entry as the browsing exports list it.
struct Listed {
    bool directory = false;
    std::uint64_t size = 0;
    std::uint32_t location = 0;
    bool operator==(const Listed&) const = default;
};
using Listing = std::map<std::string, Listed>;  // "/dir/name"

inline void PrintTo(const Listed& l, std::ostream* os)
{
    *os << (l.directory ? "dir" : "file") << " " << l.size << " @" << l.location;
}

// Walks the folder at path ("" the root) of an open session.
inline void ListFolder(int session, const std::string& path, Listing& out)
{
    int folder = 0;
    ASSERT_EQ(0, OpenDirectory(session, path.c_str(), &folder)) << path;
    int count = 0;
    ASSERT_EQ(0, GetNumberOfFiles(folder, &count));
    for (int i = 0; i < count; ++i) {
        FileInfo entry;
        ASSERT_EQ(0, ReadDirectory(folder, i, &entry));
        const std::string child = path + "\\" + entry.name;
        std::string key = child;
        for (char& c : key)
            c = c == '\\' ? '/' : c;
        Listed& listed = out[key];
        listed.directory = (entry.attributes & 0x10) != 0;
        listed.size = listed.directory ? 0 : entry.size;
        listed.location = listed.directory ? 0 : entry.location;
        if (listed.directory)
            ListFolder(session, child, out);
    }
    EXPECT_EQ(0, CloseDirectory(folder));
}

inline Listing ListSession(int session)
{
    Listing listing;
    ListFolder(session, "", listing);
    return listing;
}

// The names of a listing, sorted.
inline std::string Names(const Listing& listing)
{
    std::string names;
    for (const auto& [path, entry] : listing)
        names += path + (entry.directory ? "/" : "") + "\n";
    return names;
}

// "isoinfo -f [-J|-R]": every path of one reading of the image (reading: ""
// or the option), versions (";1") cut; folders found as prefixes of other
// paths.
inline std::string IsoinfoNames(const std::string& image, const std::string& reading, std::uint32_t session = 0)
{
    std::vector<std::string> argv{"isoinfo", "-f"};
    if (!reading.empty())
        argv.push_back(reading);
    if (session != 0)
        argv.insert(argv.end(), {"-T", std::to_string(session)});
    argv.insert(argv.end(), {"-i", image});
    std::istringstream lines(RunToolOk(argv).out);
    std::map<std::string, bool> paths;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        const std::size_t version = line.rfind(';');
        if (version != std::string::npos)
            line.resize(version);
        paths.emplace(line, false);
    }
    for (auto& [path, directory] : paths) {
        const auto next = paths.upper_bound(path + "/");
        directory = paths.count(path + "/") != 0 ||
                    (next != paths.end() && next->first.compare(0, path.size() + 1, path + "/") == 0);
    }
    std::string names;
    for (const auto& [path, directory] : paths)
        names += path + (directory ? "/" : "") + "\n";
    return names;
}

// "xorriso -find / -exec report_lba": the first sector and size of every
// file (data-less files: size 0).
inline std::map<std::string, std::pair<std::uint32_t, std::uint64_t>> XorrisoExtents(const std::string& image,
                                                                                     std::uint32_t session = 0)
{
    std::vector<std::string> argv{"xorriso"};
    if (session != 0)
        argv.insert(argv.end(), {"-load", "sbsector", std::to_string(session)});
    argv.insert(argv.end(), {"-indev", image, "-find", "/", "-type", "f", "-exec", "report_lba", "--"});
    const std::string text = RunToolOk(argv).out;
    std::map<std::string, std::pair<std::uint32_t, std::uint64_t>> files;
    const std::regex line(R"(File data lba:\s*\d+\s*,\s*(\d+)\s*,\s*\d+\s*,\s*(\d+)\s*,\s*'(.*)')");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
        files[(*it)[3]] = {static_cast<std::uint32_t>(std::stoul((*it)[1])), std::stoull((*it)[2])};
    return files;
}

// "isoinfo -d": its "Key: value" lines.
inline std::map<std::string, std::string> IsoinfoDescriptor(const std::string& image)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(RunToolOk({"isoinfo", "-d", "-i", image}).out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos)
            values[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return values;
}

// udfinfo's key=value report.
inline std::map<std::string, std::string> Udfinfo(const std::string& image)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(RunToolOk({"udfinfo", image}).out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos && line.compare(0, 6, "start=") != 0)
            values[line.substr(0, eq)] = line.substr(eq + 1);
        else if (eq != std::string::npos) {
            // "start=96, blocks=16, type=MVDS"
            const std::size_t type = line.find("type=");
            if (type != std::string::npos)
                values["start " + line.substr(type + 5)] = line.substr(6, line.find(',') - 6);
        }
    }
    return values;
}

// What the peers read of a cue sheet and its BIN: cdrdao's table of
// contents (catalogue number, each track's ISRC, copy permission,
// pre-emphasis, channels, pregap, start and end) and cd-info's track list
// (the same flags, positions and catalogue number). cdrdao 1.2.4 refuses any
// INDEX 02 and up ("Index beyond track end"), so it reads the sheet without
// those lines; ">" reads them (RawCopyIndexes).
inline std::string PeerReading(const std::string& cue)
{
    const std::filesystem::path path(cue);
    std::istringstream lines(ScratchDir::ReadAll(cue));
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_search(line, std::regex(R"(INDEX 0[2-9])")))
            kept += line + "\n";
    }
    const std::string forCdrdao = path.stem().string() + ".cdrdao.cue";
    WriteFile((path.parent_path() / forCdrdao).string(), kept);
    std::string toc = qlntest::RunToolOkIn(path.parent_path().string(), {"cdrdao", "show-toc", forCdrdao}).Output();
    std::filesystem::remove(path.parent_path() / forCdrdao);
    toc = toc.substr(std::min(toc.size(), toc.find("TOC TYPE")));
    std::string info =
            RunTool({"cd-info", "--no-header", "--no-device-info", "--no-cddb", "--no-analyze", "--cue-file", cue})
                    .Output();
    info = info.substr(std::min(info.size(), info.find("Disc mode")));
    return toc + info;
}

// The index points of each track of the disc in the read recorder, as
// GetTrackIndexes gives them, and the track's ISRC (or "none").
inline std::map<int, std::pair<std::vector<int>, std::string>> RawCopyIndexes(int tracks)
{
    std::map<int, std::pair<std::vector<int>, std::string>> read;
    for (int t = 1; t <= tracks; ++t) {
        int positions[100] = {};
        int count = 100;
        EXPECT_EQ(0, GetTrackIndexes(-2, t, positions, &count)) << t;
        char isrc[13] = {};
        read[t] = {std::vector<int>(positions, positions + std::max(0, count)),
                   GetTrackISRC(-2, t, isrc) == 0 ? std::string(isrc, 12) : "none"};
    }
    return read;
}

// A BIN/CUE image in folder of three audio tracks behind pauses of two
// seconds, with every flag, two ISRCs, a third index and a catalogue
// number: the path of its cue sheet.
inline std::string WriteMarkedAudioImage(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/disc.bin", qlntest::PatternBytes(1650 * 2352, 7));
    WriteFile(folder + "/disc.cue",
              "CATALOG 0123456789012\r\n"
              "FILE \"disc.bin\" BINARY\r\n"
              "  TRACK 01 AUDIO\r\n    FLAGS PRE\r\n    ISRC USQLN2400001\r\n    INDEX 01 00:00:00\r\n"
              "  TRACK 02 AUDIO\r\n    FLAGS DCP\r\n    INDEX 00 00:07:00\r\n    INDEX 01 00:09:00\r\n"
              "  TRACK 03 AUDIO\r\n    FLAGS 4CH DCP\r\n    ISRC GBQLN2400002\r\n"
              "    INDEX 00 00:14:00\r\n    INDEX 01 00:16:00\r\n    INDEX 02 00:18:00\r\n");
    return folder + "/disc.cue";
}

}  // namespace disctest
