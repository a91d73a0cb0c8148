// What timing an audio file costs through the exported functions, and what
// it costs another thread: GetPlayTime, GetPrecisePlayTime, PlayAudioFile
// (with AudioFileStop) and an audio project's AddFile on a one-hour file of
// each format (MP3, FLAC, Ogg Vorbis, and FLAC written to a pipe, whose
// header gives no length), whole and cut at 90% of its bytes.
// Each call is timed on a file the library has not measured yet (its
// modification time set anew, so that the library's lengths kept per file do
// not serve it) and again on the same file; meanwhile a second thread calls
// GetPlayTime on a one-second WAVE file over and over, and its longest wait
// is the wait of a host's other thread.
//
// Reported per format and call as medians of five rounds: the first and the
// repeated call in seconds for the whole and the cut file, the ratio cut /
// whole of the first call, and the second thread's longest wait. The peer,
// timed on the same cut file in the same rounds, alternating with the
// library's first call: ffprobe reading every packet of it to count them
// (the length of what is there without decoding it), with the ratio of the
// library's first call to it.
//
// Beside them, the shapes of a damaged download: 100 kB of MP3 followed by
// 900 kB of zeros or of random bytes, by 4 MB of random bytes, and by 1 GB
// of zeros (a sparse file), and Ogg chains of 1,000 and 10,000 links of a
// tenth of a second (4.5 and 45 MB, a stream cut into pieces): the first
// (with the bytes it reads and the growth of the process's peak memory)
// and the repeated GetPlayTime and AddFile (of a chain GetPlayTime),
// against ffprobe counting the packets of the same file; and on the 4 MB
// file and the chains, how long DeInitialize waits when called while
// GetPlayTime measures it (20 ms in; of a chain at instants through the
// measuring; the library measured the file anew: its times set anew).
//
// Run by hand: build/release/bench/bench_audio_timing. The files are made
// with ffmpeg once into QLN_BENCH_DIR (or /tmp) and kept (about 300 MB; the
// Ogg Vorbis file takes a minute to encode).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/include/QlnSDK.h"
#include "bench/BenchTiming.h"
#include "bench/GeneratedTree.h"
#include "testing/support/AudioFixtures.h"

namespace {

constexpr int kRounds = 5;

using bench::Median;

// The one-hour tone of codec as name in the scratch folder (written through
// a pipe when streamed), and its copy cut at 90% of its bytes ("cut-"
// name); made once.
std::string MakeHour(const std::string& name, const char* codec, bool streamed)
{
    const std::string path = bench::ScratchRoot(("audio-timing-" + name).c_str());
    if (!std::filesystem::exists(path)) {
        const std::string making = bench::ScratchRoot(("making-audio-timing-" + name).c_str());
        const std::string command =
                "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3600 "
                "-f lavfi -i sine=frequency=660:sample_rate=44100:duration=3600 -filter_complex amerge=inputs=2 "
                "-ac 2 -c:a " +
                std::string(codec) + (streamed ? " -f flac pipe:1 > " : " ") + making + " && mv " + making + " " + path;
        if (std::system(command.c_str()) != 0)
            return std::string();
    }
    const std::string cut = bench::ScratchRoot(("audio-timing-cut-" + name).c_str());
    if (!std::filesystem::exists(cut)) {
        std::filesystem::copy_file(path, cut);
        std::filesystem::resize_file(cut, std::filesystem::file_size(path) * 9 / 10);
    }
    return path;
}

std::string CutOf(const std::string& path)
{
    const std::filesystem::path whole(path);
    return (whole.parent_path() / ("audio-timing-cut-" + whole.filename().string().substr(13))).string();
}

// A one-second WAVE file of silence for the second thread.
std::string MakeSecond()
{
    const std::string path = bench::ScratchRoot("audio-timing-second.wav");
    if (!std::filesystem::exists(path) &&
        std::system(("ffmpeg -nostdin -v error -y -f lavfi -i anullsrc=r=44100:cl=stereo -t 1 " + path).c_str()) != 0)
        return std::string();
    return path;
}

// Sets the file's times anew: the library measures it again.
void Touch(const std::string& path) { utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

int AddTrack(const std::string& path)
{
    if (const int code = CreateProject(QLN_PROJECT_AUDIO, -1))
        return code;
    AddFileParams params;
    std::memset(&params, 0, sizeof params);
    params.SourcePath = path.c_str();
    params.Destination = "\\";
    return AddFile(params);
}

struct Call {
    const char* name;
    std::function<int(const std::string&)> run;
};

const Call kCalls[] = {
        {"GetPlayTime",
         [](const std::string& path) {
             int seconds = 0;
             return GetPlayTime(path.c_str(), &seconds);
         }},
        {"GetPrecisePlayTime",
         [](const std::string& path) {
             double seconds = 0;
             return GetPrecisePlayTime(path.c_str(), &seconds);
         }},
        {"PlayAudioFile",
         [](const std::string& path) {
             const int code = PlayAudioFile(path.c_str());
             AudioFileStop();
             return code;
         }},
        {"AddFile", &AddTrack},
};

// The wall time of call on path, and the second thread's longest wait for
// GetPlayTime of second meanwhile.
struct Measured {
    double seconds = 0;
    double otherWait = 0;
};

Measured Measure(const Call& call, const std::string& path, const std::string& second)
{
    std::atomic<bool> done{false};
    double longest = 0;
    std::thread other([&] {
        while (!done.load()) {
            int seconds = 0;
            longest = std::max(longest, bench::Seconds([&] { GetPlayTime(second.c_str(), &seconds); }));
        }
    });
    Measured measured;
    int code = 0;
    measured.seconds = bench::Seconds([&] { code = call.run(path); });
    done = true;
    other.join();
    measured.otherWait = longest;
    if (code != 0)
        std::fprintf(stderr, "%s %s: %d\n", call.name, path.c_str(), code);
    return measured;
}

void BM_AudioTiming(benchmark::State& state, const char* file, const char* codec, const Call* call)
{
    const std::string whole = MakeHour(file, codec, std::strstr(file, "stream") != nullptr);
    const std::string second = MakeSecond();
    if (whole.empty() || second.empty()) {
        state.SkipWithError("ffmpeg could not make the files");
        return;
    }
    const std::string cut = CutOf(whole);
    if (Initialize("bench_audio_timing", 0, 1) != 0) {
        state.SkipWithError("no session");
        return;
    }
    const std::string peer =
            "ffprobe -v error -select_streams a:0 -count_packets -show_entries stream=nb_read_packets " + cut;
    std::vector<double> first[2], again[2], waits, peers;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < 2; ++i) {
                const std::string& path = i == 0 ? whole : cut;
                Touch(path);
                const Measured measured = Measure(*call, path, second);
                first[i].push_back(measured.seconds);
                waits.push_back(measured.otherWait);
                again[i].push_back(Measure(*call, path, second).seconds);
            }
            peers.push_back(bench::TimeTool(peer));
        }
        state.SetIterationTime(Median(first[1]));
    }
    DeInitialize();
    const double ratio = Median(first[1]) / Median(first[0]);
    std::printf("%-5s %-18s whole %.3f s (again %.3f s)  cut %.3f s (again %.3f s)  cut/whole %.2f  "
                "other thread's longest wait %.3f s  ffprobe cut %.3f s, cut/ffprobe %.2f\n",
                file, call->name, Median(first[0]), Median(again[0]), Median(first[1]), Median(again[1]), ratio,
                Median(waits), Median(peers), Median(first[1]) / Median(peers));
    state.counters["ffprobe_cut_s"] = Median(peers);
    state.counters["whole_s"] = Median(first[0]);
    state.counters["cut_s"] = Median(first[1]);
    state.counters["cut_over_whole"] = ratio;
    state.counters["whole_again_s"] = Median(again[0]);
    state.counters["cut_again_s"] = Median(again[1]);
    state.counters["other_wait_s"] = Median(waits);
}

// 6.25 s of a tone (100 kB of MP3) in the format of name's extension (MP3,
// Ogg Vorbis, FLAC) followed by tail bytes of zeros (a sparse tail) or
// random bytes; made once.
std::string MakeJunkTailed(const char* name, std::uint64_t tail, bool random)
{
    const std::string path = bench::ScratchRoot(("audio-timing-" + std::string(name)).c_str());
    if (std::filesystem::exists(path))
        return path;
    const std::string extension = std::filesystem::path(name).extension().string();
    const std::string codec = extension == ".ogg" ? "libvorbis" : extension == ".flac" ? "flac" : "libmp3lame";
    const std::string tone = bench::ScratchRoot(("audio-timing-6s" + extension).c_str());
    if (!std::filesystem::exists(tone) &&
        std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=6.25 "
                     "-ac 2 -c:a " +
                     codec + " " + tone)
                            .c_str()) != 0)
        return std::string();
    std::filesystem::copy_file(tone, path);
    if (random) {
        const std::string command = "head -c " + std::to_string(tail) + " /dev/urandom >> " + path;
        if (std::system(command.c_str()) != 0)
            return std::string();
    } else {
        std::filesystem::resize_file(path, std::filesystem::file_size(path) + tail);
    }
    return path;
}

// An Ogg chain of count links of a tenth of a second, each under a serial
// number of its own; made once.
std::string MakeOggChain(int count)
{
    const std::string path = bench::ScratchRoot(("audio-timing-chain-" + std::to_string(count) + ".ogg").c_str());
    if (std::filesystem::exists(path))
        return path;
    const std::string link =
            qlntest::MakeTone(bench::ScratchRoot(""), {"audio-timing-link.ogg", "libvorbis", 44100, 2, 0.1});
    if (link.empty())
        return std::string();
    qlntest::WriteFile(path, qlntest::OggChainOf(ScratchDir::ReadAll(link), count));
    return path;
}

// A field of this process's /proc/self file (io: "rchar:", status:
// "VmHWM:", in kB).
long long ProcessField(const char* file, const std::string& key)
{
    std::ifstream in(std::string("/proc/self/") + file);
    for (std::string word; in >> word;) {
        long long value = 0;
        if (word == key && in >> value)
            return value;
    }
    return 0;
}

// When DeInitialize is called while GetPlayTime measures the file: not at
// all, 20 ms in, or at instants through the first measuring (a fifth of it
// further each round).
enum class DeInitializeWait { None, Early, Through };

// The first call on the file that make makes (with the bytes it reads and
// the growth of the process's peak memory) and the repeated call,
// alternating with ffprobe, and DeInitialize's wait as asked.
void BM_File(benchmark::State& state, const std::string& name, const std::function<std::string()>& make,
             const Call* call, DeInitializeWait deInitialize)
{
    const std::string path = make();
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    const std::string peer =
            "ffprobe -v error -select_streams a:0 -count_packets -show_entries stream=nb_read_packets " + path;
    std::vector<double> first, again, peers, read, peak, waits;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            if (Initialize("bench_audio_timing", 0, 1) != 0) {
                state.SkipWithError("no session");
                return;
            }
            Touch(path);
            std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here
            const long long heldBefore = ProcessField("status", "VmRSS:");
            const long long readBefore = ProcessField("io", "rchar:");
            first.push_back(bench::Seconds([&] { call->run(path); }));
            read.push_back(static_cast<double>(ProcessField("io", "rchar:") - readBefore) / 1e6);
            peak.push_back(static_cast<double>(ProcessField("status", "VmHWM:") - heldBefore) / 1024);
            again.push_back(bench::Seconds([&] { call->run(path); }));
            peers.push_back(bench::TimeTool(peer));
            if (deInitialize == DeInitializeWait::None) {
                DeInitialize();
                continue;
            }
            Touch(path);
            std::thread measuring([&] { kCalls[0].run(path); });
            std::this_thread::sleep_for(deInitialize == DeInitializeWait::Early
                                                ? std::chrono::duration<double>(0.02)
                                                : std::chrono::duration<double>(first.back() * (round + 1) / kRounds));
            waits.push_back(bench::Seconds([] { DeInitialize(); }));
            measuring.join();
        }
        state.SetIterationTime(Median(first));
    }
    std::printf("%-22s %-18s first %.3f s (%.1f MB read, peak memory +%.1f MB)  again %.4f s  ffprobe %.3f s  "
                "first/ffprobe %.2f",
                name.c_str(), call->name, Median(first), Median(read), Median(peak), Median(again), Median(peers),
                Median(first) / Median(peers));
    if (!waits.empty())
        std::printf("  DeInitialize while measuring %.3f s (longest %.3f s)", Median(waits),
                    *std::max_element(waits.begin(), waits.end()));
    std::printf("\n");
    state.counters["first_s"] = Median(first);
    state.counters["read_mb"] = Median(read);
    state.counters["peak_mb"] = Median(peak);
    state.counters["again_s"] = Median(again);
    state.counters["ffprobe_s"] = Median(peers);
}

void RegisterFile(const std::string& name, const std::function<std::string()>& make, const Call* call,
                  DeInitializeWait deInitialize)
{
    benchmark::RegisterBenchmark(("BM_File/" + name + "/" + call->name).c_str(), BM_File, name, make, call,
                                 deInitialize)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}

void Register()
{
    const struct {
        const char* name;
        std::uint64_t tail;
        bool random;
    } tails[] = {{"zeros-900k.mp3", 900000, false},   {"random-900k.mp3", 900000, true},
                 {"random-4m.mp3", 4u << 20, true},   {"zeros-1g.mp3", 1ull << 30, false},
                 {"zeros-1g.ogg", 1ull << 30, false}, {"random-4m.ogg", 4u << 20, true},
                 {"zeros-1g.flac", 1ull << 30, false}};
    for (const auto& tail : tails) {
        for (const Call* call : {&kCalls[0], &kCalls[3]}) {
            const bool waits = tail.tail == (4u << 20) && call == &kCalls[0];
            RegisterFile(
                    tail.name, [tail] { return MakeJunkTailed(tail.name, tail.tail, tail.random); }, call,
                    waits ? DeInitializeWait::Early : DeInitializeWait::None);
        }
    }
    for (const int links : {1000, 10000}) {
        RegisterFile(
                "chain-" + std::to_string(links) + ".ogg", [links] { return MakeOggChain(links); }, &kCalls[0],
                DeInitializeWait::Through);
    }
    const std::pair<const char*, const char*> files[] = {
            {"hour.mp3", "libmp3lame"}, {"hour.flac", "flac"}, {"hour-stream.flac", "flac"}, {"hour.ogg", "libvorbis"}};
    for (const auto& [file, codec] : files) {
        for (const Call& call : kCalls) {
            benchmark::RegisterBenchmark((std::string("BM_AudioTiming/") + file + "/" + call.name).c_str(),
                                         BM_AudioTiming, file, codec, &call)
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
