// MediumImage: ISO and BIN/CUE export and loading.
#include "testing/MediumImage.h"

#include "testing/CdSectorCoder.h"
#include "testing/support/TestText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace Testing {

namespace {

// Returns false in every case, so that bool functions can report and leave in one statement;
// functions that return a pointer call it and then return nullptr themselves.
bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// A file descriptor shared by the readers of a loaded medium.
class SharedFile {
public:
    // Takes over the descriptor and closes it with the last reference. Copying is disabled because
    // two owners would close the same descriptor twice.
    explicit SharedFile(int fd) : fd_(fd) {}
    ~SharedFile() { ::close(fd_); }
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;
    // pread leaves the file position alone, so readers can share the descriptor. Short reads are
    // continued: if 1500 of 2048 bytes arrive, the next call asks for 548 at offset + 1500. End of
    // file or an error gives false, with the buffer possibly part filled.
    bool ReadAt(int64_t offset, uint8_t* out, size_t n) const
    {
        size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd_, out + done, n - done, offset + static_cast<int64_t>(done));
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_;
};

std::shared_ptr<SharedFile> OpenShared(const std::string& path, int64_t& size, std::string* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail(error, "cannot open " + path);
        return nullptr;
    }
    // Only a regular file has a size the loaders can turn into a sector count. Until SharedFile
    // takes the descriptor over, each failure path has to close it.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Fail(error, path + " is not a regular file");
        return nullptr;
    }
    size = st.st_size;
    return std::make_shared<SharedFile>(fd);
}

// Last data sector that holds user data, plus one.
int32_t IsoEnd(const EmulatedMedium& medium)
{
    if (!medium.IsCd())
        return medium.GetRecordedEnd();
    int32_t end = 0;
    uint8_t sector[CdSectorCoder::kRawSize];
    for (const MediumTrack& t : medium.GetTracks()) {
        if (!(t.control & 0x04) || t.invisible)
            continue;
        // Searches backwards for the last readable sector and stops at the end already found,
        // since lower sectors cannot raise it. With start 0, End() 1000 and sectors 998 and 999
        // unreadable, the result is 998.
        for (int32_t lba = t.End() - 1; lba >= t.start && lba >= end; --lba) {
            if (medium.ReadSector(lba, sector)) {
                end = lba + 1;
                break;
            }
        }
    }
    // A track still being written ends at its next writable address; with nothing written yet it
    // adds nothing.
    if (const MediumTrack* open = medium.GetInvisibleTrack())
        end = std::max(end, open->nextWritable > open->start ? open->nextWritable : 0);
    return end;
}

bool ParseMsf(const std::string& text, int32_t& frames)
{
    unsigned m = 0, s = 0, f = 0;
    char tail = 0;
    // The extra %c catches trailing characters: "00:02:00x" converts four fields instead of three
    // and is refused.
    if (std::sscanf(text.c_str(), "%u:%u:%u%c", &m, &s, &f, &tail) != 3 || m > 99 || s > 59 || f > 74)
        return false;
    // 75 frames make a second and 4500 a minute: "01:02:03" gives 4500 + 150 + 3 = 4653. The
    // highest accepted time, 99:59:74, gives 449999, so the cast cannot overflow.
    frames = static_cast<int32_t>(m * 4500 + s * 75 + f);
    return true;
}

// The result has no trailing slash. For "/a.cue" it is empty, and the slash the caller adds leads
// back to the root.
std::string Directory(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The cue sheet names the BIN without its directory, which is also the only form LoadBinCue
// accepts.
std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool MediumImage::ExportIso(const EmulatedMedium& medium, const std::string& path, std::string* error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return Fail(error, "cannot create " + path);
    const int32_t end = IsoEnd(medium);
    // The medium sets the buffer size because CD sectors arrive raw, while other media deliver the
    // 2048 user bytes directly.
    std::vector<uint8_t> sector(medium.Sectors().GetSectorSize());
    // Sectors never written stay holes of the file: an overwritable disc's
    // closing anchor lies in its very last sector.
    for (int32_t lba = 0; lba < end; ++lba) {
        if (!medium.ReadSector(lba, sector.data()))
            continue;
        size_t offset = 0, size = 2048;
        // CD sectors without exactly 2048 bytes of user data, audio for example, are skipped and
        // read as zeros in the image.
        if (medium.IsCd() && !(CdSectorCoder::GetUserData(sector.data(), offset, size) && size == 2048))
            continue;
        // The position follows from the LBA, not from the previous write, so skipped sectors keep
        // their place: LBA 16 lands at byte 32768. The wide type matters from LBA 1048576 on,
        // where the offset passes 31 bits.
        out.seekp(static_cast<std::streamoff>(lba) * 2048);
        out.write(reinterpret_cast<const char*>(sector.data() + offset), 2048);
    }
    // Closing flushes the buffered data, so the check after it also sees late write errors.
    out.close();
    if (!out)
        return Fail(error, "cannot write " + path);
    std::error_code failed;
    // Seeking alone does not extend a file, so sectors skipped at the end would be missing. The
    // resize gives exactly end * 2048 bytes, and has to follow the close so that no buffered write
    // comes after it.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(end) * 2048, failed);
    return failed ? Fail(error, "cannot size " + path) : true;
}

bool MediumImage::ExportRaw(const EmulatedMedium& medium, int32_t first, int32_t end, const std::string& path,
                            std::string* error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return Fail(error, "cannot create " + path);
    uint8_t sector[CdSectorCoder::kRawSize + 96];
    for (int32_t lba = first; lba < end; ++lba) {
        // Cleared for each sector, so that one that cannot be read comes out as zeros instead of
        // repeating its predecessor. The record of an LBA starts at (lba - first) * 2448.
        std::memset(sector, 0, sizeof sector);
        medium.ReadSector(lba, sector);
        medium.Subchannel().Read(lba, sector + CdSectorCoder::kRawSize);
        out.write(reinterpret_cast<const char*>(sector), sizeof sector);
    }
    out.close();
    if (!out)
        return Fail(error, "cannot write " + path);
    return true;
}

bool MediumImage::ExportBinCue(const EmulatedMedium& medium, const std::string& binPath, const std::string& cuePath,
                               std::string* error)
{
    if (!medium.IsCd())
        return Fail(error, "BIN/CUE needs a CD");
    int32_t end = 0;
    // Invisible tracks are left out here as they are in the cue sheet, so a disc holding nothing
    // else is refused.
    for (const MediumTrack& t : medium.GetTracks()) {
        if (!t.invisible)
            end = std::max(end, t.End());
    }
    if (end == 0)
        return Fail(error, "the disc holds no track");
    std::ofstream bin(binPath, std::ios::binary | std::ios::trunc);
    if (!bin)
        return Fail(error, "cannot create " + binPath);
    uint8_t sector[CdSectorCoder::kRawSize];
    // Starts at LBA 0 and leaves nothing out between tracks, so an LBA times 2352 is its offset in
    // the BIN and the cue times can be taken straight from track addresses.
    for (int32_t lba = 0; lba < end; ++lba) {
        medium.ReadSector(lba, sector);
        bin.write(reinterpret_cast<const char*>(sector), sizeof sector);
    }
    bin.close();
    std::ostringstream cue;
    if (medium.mcn.size() == 13)
        cue << "CATALOG " << medium.mcn << "\n";
    cue << "FILE \"" << BaseName(binPath) << "\" BINARY\n";
    for (const MediumTrack& t : medium.GetTracks()) {
        if (t.invisible)
            continue;
        char header[32];
        // Control bit 0x04 marks a data track. Data tracks of any mode other than 2 are listed as
        // MODE1/2352.
        const char* mode = !(t.control & 0x04) ? "AUDIO" : t.dataMode == 2 ? "MODE2/2352" : "MODE1/2352";
        std::snprintf(header, sizeof header, "  TRACK %02d %s\n", t.number, mode);
        cue << header;
        // Flags are written for audio tracks only; 0x0B covers the three bits tested below.
        // Control 0x03 gives "FLAGS DCP PRE".
        if (!(t.control & 0x04) && (t.control & 0x0B)) {
            cue << "    FLAGS" << ((t.control & 0x08) ? " 4CH" : "") << ((t.control & 0x02) ? " DCP" : "")
                << ((t.control & 0x01) ? " PRE" : "") << "\n";
        }
        if (t.isrc.size() == 12)
            cue << "    ISRC " << t.isrc << "\n";
        // A pregap that begins before LBA 0 is not in the BIN and gets no INDEX 00: start 0 with
        // pregap 150 would lie at -150.
        if (t.pregap > 0 && t.start - t.pregap >= 0)
            cue << "    INDEX 00 " << qlntest::Msf(t.start - t.pregap) << "\n";
        cue << "    INDEX 01 " << qlntest::Msf(t.start) << "\n";
    }
    std::ofstream cueFile(cuePath, std::ios::trunc);
    cueFile << cue.str();
    cueFile.close();
    // Stream errors stick, so this one test covers failed writes to the BIN as well as a cue sheet
    // that could not be created.
    if (!bin || !cueFile)
        return Fail(error, "cannot write " + binPath + " or " + cuePath);
    return true;
}

std::unique_ptr<EmulatedMedium> MediumImage::LoadIso(const std::string& path, MediumKind kind, std::string* error)
{
    int64_t size = 0;
    std::shared_ptr<SharedFile> file = OpenShared(path, size, error);
    if (!file)
        return nullptr;
    // The capacity check also keeps the later cast to a 32-bit sector count within range.
    if (size == 0 || size % 2048 != 0 || size / 2048 > MediumProfile::Get(kind).capacity) {
        Fail(error, path + ": size is not a whole number of 2048-byte sectors that fits the medium");
        return nullptr;
    }
    const int32_t sectors = static_cast<int32_t>(size / 2048);
    auto medium = std::make_unique<EmulatedMedium>(kind);
    const bool cd = medium->IsCd();
    // The callback holds the file by shared pointer, so the descriptor stays open as long as the
    // medium may read from it. Sectors are fetched at each read, so the image must stay unchanged
    // meanwhile.
    medium->SetBacking([file, sectors, cd](int32_t lba, uint8_t* out) {
        if (lba < 0 || lba >= sectors)
            return false;
        uint8_t user[2048];
        if (!file->ReadAt(static_cast<int64_t>(lba) * 2048, cd ? user : out, 2048))
            return false;
        // A CD medium delivers raw sectors, so the 2048 bytes go through a local buffer and are
        // encoded for their address; other kinds read directly into the output.
        if (cd)
            CdSectorCoder::EncodeMode1(lba, user, out);
        return true;
    });
    // One track fills the whole image, and the session's lead-out starts right behind its last
    // sector.
    MediumTrack track;
    track.size = sectors;
    MediumSession session;
    session.leadOutStart = sectors;
    medium->SetClosedLayout({track}, {session});
    return medium;
}

std::unique_ptr<EmulatedMedium> MediumImage::LoadBinCue(const std::string& cuePath, MediumKind kind, std::string* error)
{
    if (!MediumProfile::Get(kind).IsCd()) {
        Fail(error, "BIN/CUE needs a CD kind");
        return nullptr;
    }
    std::ifstream cue(cuePath);
    if (!cue) {
        Fail(error, "cannot open " + cuePath);
        return nullptr;
    }
    struct CueTrack {
        int number;
        uint8_t control;
        uint8_t mode;
        // -1 means that the cue sheet gave no such index.
        int32_t index0 = -1;
        int32_t index1 = -1;
        std::string isrc;
    };
    std::vector<CueTrack> tracks;
    std::string binName, mcn, line;
    int lineNumber = 0;
    while (std::getline(cue, line) && lineNumber < 10000) {
        ++lineNumber;
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        // Returns a null pointer that converts to the function's result type, so a parse error is
        // reported with its line number and ends the load in one statement.
        auto bad = [&](const std::string& why) {
            Fail(error, cuePath + ":" + std::to_string(lineNumber) + ": " + why);
            return nullptr;
        };
        // Keywords without a branch here are passed over without an error, as are FLAGS and ISRC
        // before the first TRACK.
        if (keyword == "FILE") {
            // The name runs from the first to the last quote. A second FILE line is refused, since
            // all tracks share one backing file.
            size_t open = line.find('"'), close = line.rfind('"');
            if (!binName.empty() || open == std::string::npos || close <= open)
                return bad("one quoted FILE expected");
            binName = line.substr(open + 1, close - open - 1);
            // Keeps the name inside the cue sheet's own directory: no slash and no parent
            // directory.
            if (binName.find('/') != std::string::npos || binName == ".." || binName.empty())
                return bad("the FILE must name a file beside the cue sheet");
        } else if (keyword == "TRACK") {
            int number = 0;
            std::string mode;
            words >> number >> mode;
            // A number that cannot be parsed becomes 0 and fails this test too.
            if (number != static_cast<int>(tracks.size()) + 1 || number > 99)
                return bad("tracks must be numbered 1, 2, 3...");
            if (mode == "AUDIO")
                tracks.push_back({number, 0, 0, -1, -1, {}});
            else if (mode == "MODE1/2352")
                tracks.push_back({number, 4, 1, -1, -1, {}});
            else if (mode == "MODE2/2352")
                tracks.push_back({number, 4, 2, -1, -1, {}});
            else
                return bad("unsupported track mode " + mode);
        } else if (keyword == "INDEX") {
            int index = -1;
            std::string time;
            int32_t frames = 0;
            words >> index >> time;
            // ParseMsf comes last and rejects an empty time, so a line with missing fields is
            // refused as well.
            if (tracks.empty() || index < 0 || index > 1 || !ParseMsf(time, frames))
                return bad("INDEX 00 or 01 with mm:ss:ff expected");
            (index == 0 ? tracks.back().index0 : tracks.back().index1) = frames;
        } else if (keyword == "FLAGS" && !tracks.empty()) {
            std::string flag;
            // The bits are added to the control value set by TRACK, so a data track keeps its
            // 0x04; an unknown flag adds nothing.
            while (words >> flag)
                tracks.back().control |= flag == "DCP" ? 0x02 : flag == "PRE" ? 0x01 : flag == "4CH" ? 0x08 : 0;
        } else if (keyword == "ISRC" && !tracks.empty()) {
            words >> tracks.back().isrc;
        } else if (keyword == "CATALOG") {
            words >> mcn;
        }
    }
    if (binName.empty() || tracks.empty()) {
        Fail(error, cuePath + ": no FILE or no TRACK");
        return nullptr;
    }
    int64_t size = 0;
    std::shared_ptr<SharedFile> file = OpenShared(Directory(cuePath) + "/" + binName, size, error);
    if (!file)
        return nullptr;
    // Division drops an incomplete last sector, and the minimum is taken in 64 bits before
    // narrowing, so a huge file is cut to the capacity instead of overflowing.
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(size / 2352, MediumProfile::Get(kind).capacity));
    std::vector<MediumTrack> layout;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const CueTrack& c = tracks[i];
        // A track runs to INDEX 01 of the next one, the last to the end of the file. Starts at 0
        // and 1000 in a file of 1500 frames give sizes 1000 and 500.
        const int32_t next = i + 1 < tracks.size() ? tracks[i + 1].index1 : frames;
        // A next track without INDEX 01 leaves next at -1 and is caught here as well. Passing
        // these tests guarantees a positive size, rising starts and a pregap that is not negative.
        if (c.index1 < 0 || c.index1 >= next || (c.index0 >= 0 && c.index0 > c.index1) ||
            (i > 0 && c.index1 <= tracks[i - 1].index1)) {
            Fail(error, cuePath + ": track positions do not fit the file");
            return nullptr;
        }
        MediumTrack t;
        t.number = c.number;
        t.control = c.control;
        t.dataMode = c.mode;
        t.start = c.index1;
        t.size = next - c.index1;
        // INDEX 00 at 850 and INDEX 01 at 1000 give a pregap of 150.
        t.pregap = c.index0 >= 0 ? c.index1 - c.index0 : 0;
        t.isrc = c.isrc.size() == 12 ? c.isrc : std::string();
        layout.push_back(t);
    }
    auto medium = std::make_unique<EmulatedMedium>(kind);
    // The file already holds raw sectors, so they are handed out as they are. The lambda shares
    // ownership of the file with the medium.
    medium->SetBacking([file, frames](int32_t lba, uint8_t* out) {
        return lba >= 0 && lba < frames && file->ReadAt(static_cast<int64_t>(lba) * 2352, out, 2352);
    });
    // All tracks go into a single session, with the lead-out at the end of the usable frames.
    MediumSession session;
    session.leadOutStart = frames;
    medium->SetClosedLayout(std::move(layout), {session});
    // A catalogue number of any other length is dropped without failing the load.
    if (mcn.size() == 13)
        medium->mcn = mcn;
    return medium;
}

}  // namespace Testing
