// Feeds each input as a file to the player library's functions (built into
// the harness, PlayerExports.cpp and Play.cpp over every decoder): the
// information block, plays, stops at once and in a play, and measurings
// asked to stop. CallsAgree.h says what must hold: the length the block
// says is the PCM a play delivers, or both refuse; a stop returns within its
// bound. Each input is a new memory file (new to the library's length
// cache: a file it has not measured), another for each play or measuring
// that must measure it anew. Seeds (testdata/fuzz/fuzz_player_calls/): each
// format in each wrapper, short, and Ogg Opus of channel mapping family
// 255 with a header or a packet that does not fit the other
// (testdata/fuzz/make_player_seeds.sh).
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/player/QlnPlayer.h"
#include "platform/player/fuzz/CallsAgree.h"

namespace {

// The memory files of one input, closed at its end.
class InputFiles {
public:
    InputFiles(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    ~InputFiles()
    {
        for (const int fd : fds_)
            close(fd);
    }
    InputFiles(const InputFiles&) = delete;
    InputFiles& operator=(const InputFiles&) = delete;

    // A new file of the input: its path ("" when none can be made).
    std::string Fresh()
    {
        const int fd = memfd_create("input", MFD_CLOEXEC);
        if (fd < 0)
            return std::string();
        fds_.push_back(fd);
        for (std::size_t done = 0; done < size_;) {
            const ssize_t n = pwrite(fd, data_ + done, size_ - done, static_cast<off_t>(done));
            if (n <= 0)
                return std::string();
            done += static_cast<std::size_t>(n);
        }
        return "/proc/self/fd/" + std::to_string(fd);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::vector<int> fds_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InputFiles files(data, size);
    const std::string path = files.Fresh();
    if (path.empty())
        return 0;
    const QlnPlayerCheck::PlayerCalls calls{&PlayMp3, &StopPlayMp3, &FreePlayHandle, &GetMp3Info, &GetMp3InfoUntil};
    using std::chrono::microseconds;
    const QlnPlayerCheck::CallsFound found = QlnPlayerCheck::CheckCalls(
            calls, path, [&] { return files.Fresh(); }, {microseconds(0), microseconds(1000)});
    if (found.findings.empty())
        return 0;
    for (const std::string& finding : found.findings)
        std::fprintf(stderr, "%s\n", finding.c_str());
    std::abort();
}
