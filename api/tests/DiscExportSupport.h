// Test support of the disc reading exports: a session over one emulated
// recorder ("D") that tests fill with media, the image-file drive, a listing
// of an open disc session walked through the browsing exports, and the
// listings the outside tools give of the same image.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/HostEvents.h"
#include "engine/write/DAOTaskFactory.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MediumImage.h"
#include "testing/MinimalTransport.h"
#include "testing/devices/ImageDiscRig.h"
#include "testing/engine/DiscAtOnceSupport.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace disctest {

using qlntest::ReadFileBytes;
using qlntest::RunTool;
using qlntest::RunToolOk;
using qlntest::WriteFile;

inline std::string Pattern(std::size_t size, unsigned seed) { return qlntest::PatternBytes(size, seed); }

// A folder of files to put on the test discs: nested folders, an empty file,
// files of one sector, past it and of several sectors.
inline void MakeSourceTree(const std::string& root)
{
    WriteFile(root + "/readme.txt", "hello disc\n");
    WriteFile(root + "/empty", "");
    WriteFile(root + "/one.bin", Pattern(2048, 1));
    WriteFile(root + "/docs/past.bin", Pattern(2049, 2));
    WriteFile(root + "/docs/deep/big.bin", Pattern(150000, 3));
    WriteFile(root + "/docs/deep/note.txt", "deep note\n");
}

// Adds a local folder's content to the current project's root.
inline int AddFolder(const std::string& source)
{
    AddDirParams params;
    std::memset(&params, 0, sizeof params);
    params.SourcePath = source.c_str();
    params.Destination = "\\";
    params.FileMask = "";
    params.Attributes = 0x37;
    params.Recursive = 1;
    return AddDir(params);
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

// A drive whose long operations (closing, formatting) end after one poll of
// the recorder layer, which waits real time between polls.
inline Testing::DriveModel QuickDrive()
{
    Testing::DriveModel model;
    model.progressSteps = 1;
    return model;
}

// A session of the library over one emulated recorder "D", which is the
// only burn recorder.
struct ExportRig {
    Testing::ScopedRecorderBackend backend;
    std::shared_ptr<Testing::EmulatedRecorder> drive = std::make_shared<Testing::EmulatedRecorder>(QuickDrive());
    // With a second recorder: "E", the burn recorder (D reads).
    std::shared_ptr<Testing::EmulatedRecorder> target;
    KString node;
    apitest::HostEvents events;

    explicit ExportRig(bool withTarget = false)
    {
        node = backend->Add(drive);
        if (withTarget) {
            target = std::make_shared<Testing::EmulatedRecorder>(QuickDrive());
            backend->Add(target);
        }
        EXPECT_EQ(0, Initialize("disc reading test", 0, 0));
        events.Register();
        if (withTarget) {
            EXPECT_EQ(0, SetBurnDevice('E'));
            EXPECT_EQ(0, SetReadDevice('D'));
        }
    }
    ~ExportRig()
    {
        if (NewSDK::GetQuillon() != nullptr) {
            EXPECT_EQ(0, DeInitialize());
        }
    }
    ExportRig(const ExportRig&) = delete;
    ExportRig& operator=(const ExportRig&) = delete;

    // The image file as the read recorder's disc.
    void ReadImageFile(const std::string& path)
    {
        ASSERT_EQ(0, SetReadDevice('>'));
        ASSERT_EQ(0, SetImageFilePath(path.c_str()));
    }
    // A closed disc of the kind over the image in "D", which becomes the
    // read recorder too.
    void InsertImage(const std::string& path, Testing::MediumKind kind)
    {
        std::string error;
        std::unique_ptr<Testing::EmulatedMedium> medium = Testing::MediumImage::LoadIso(path, kind, &error);
        ASSERT_NE(medium, nullptr) << error;
        drive->InsertMedium(std::move(medium));
        ASSERT_EQ(0, SetReadDevice('D'));
    }
    // A closed disc of the kind in "D" whose 2048-byte sectors come from
    // bytes, one track per session at the starts (the first at 0); the
    // sectors in unreadable do not read.
    void InsertBytes(std::vector<std::uint8_t> bytes, Testing::MediumKind kind,
                     std::vector<std::int32_t> sessionStarts = {0}, std::set<std::int32_t> unreadable = {})
    {
        drive->InsertMedium(
                qlntest::MakeClosedMedium(std::move(bytes), kind, std::move(sessionStarts), std::move(unreadable)));
        ASSERT_EQ(0, SetReadDevice('D'));
    }
    // Writes a session of the test discs of disc-at-once writing into "D",
    // session at once; each track's host data into sources. A first session
    // goes onto a new CD-R; a later one (start: its first track's address)
    // is appended.
    int BurnCD(const daotest::DiscSpec& disc, std::vector<std::vector<std::uint8_t>>* sources, bool finalize = true,
               std::int32_t start = 0)
    {
        return BurnTrackList(daotest::MakeTrackList(disc, sources), finalize, start);
    }
    // Writes the track list session at once into "D", as BurnCD does.
    int BurnTrackList(Projects::CDTrackList list, bool finalize = true, std::int32_t start = 0)
    {
        if (start == 0)
            drive->InsertMedium(Testing::MediumKind::CdR);
        Testing::MinimalDriver* driver = new Testing::MinimalDriver();
        EXPECT_TRUE(driver->Scan());
        std::unique_ptr<DrvLib::MMDevice> device(driver->CreateDevice(driver->IndexOf(node)));
        driver->Release();
        list.start = start;
        if (const Testing::MediumTrack* next = drive->GetMedium()->GetInvisibleTrack())
            list.firstTrack = static_cast<std::uint8_t>(next->number);
        Projects::WriteParams params;
        params.finalize = finalize;
        std::unique_ptr<Projects::ITask> task(CreateDAOTaskForTracks(list, 4 << 20, params, nullptr, QLN_WRITE_DAO));
        return task->Run(device.get());
    }
    // Waits for the job's JobDone; the error text of its BurnDone ("" on
    // success). The events are cleared for the next job.
    std::string FinishJob(std::vector<std::string>* names = nullptr)
    {
        EXPECT_TRUE(events.WaitForJobs(1));
        const std::string error = events.LastError();
        if (names != nullptr)
            *names = events.Names();
        events.Clear();
        return error;
    }
};

}  // namespace disctest
