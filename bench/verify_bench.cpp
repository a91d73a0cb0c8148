// Verification after a burn against the burn itself: the generated tree of
// 20,000 files (about 1 GB, GeneratedTree.h) is burned as an ISO 9660 project
// with Joliet to an emulated DVD+R recorder (every WRITE through the command
// layer into the emulator's store), then verified: every file read back
// through READ (10) and compared with its source. Both run on this thread as
// the job thread runs them; the sources stay in the page cache (warm).
//
// Reported per round and as medians: wall time, MB/s and CPU seconds per GB
// of source data (user + system time of the whole process, all threads) of
// the write and of the verification, their ratio, and the load average
// before and after.
//
// Run by hand: build/release/bench/bench_verify [--benchmark_repetitions=N]
// The scratch folder is QLN_BENCH_DIR or /tmp; the tree is made once and kept
// (about 1 GB), the emulated disc lives in memory (about 1 GB more).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchTiming.h"
#include "bench/GeneratedTree.h"
#include "engine/jobs/TaskList.h"
#include "events/sink/CallBacks.h"
#include "projects/core/IProject.h"
#include "projects/core/ProjectFactory.h"
#include "projects/options/ProjectOptionsRecord.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MinimalTransport.h"

namespace {

double CpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::uint64_t TreeBytes(const std::string& root)
{
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            total += entry.file_size();
    return total;
}

// An event sink whose queued events the benchmark drops between rounds.
struct Sink : CallBacks {
    using CallBacks::DispatchPass;
};

struct Phase {
    double wall = 0;
    double cpu = 0;
};

// Wall and CPU time of work.
template <typename Work>
Phase Measure(Work work)
{
    Phase phase;
    const double cpu = CpuSeconds();
    phase.wall = bench::Seconds(work);
    phase.cpu = CpuSeconds() - cpu;
    return phase;
}

void BM_VerifyAfterBurn(benchmark::State& state)
{
    const std::string tree = bench::ScratchRoot("qln_verify_bench");
    if (!std::filesystem::exists(tree + "/level a4"))
        bench::GenerateTree(tree);
    const std::uint64_t bytes = TreeBytes(tree);
    const double gigabytes = static_cast<double>(bytes) / 1e9;
    const double megabytes = static_cast<double>(bytes) / 1e6;

    Testing::ScopedRecorderBackend backend;
    auto recorder = std::make_shared<Testing::EmulatedRecorder>();
    const KString node = backend->Add(recorder);
    auto* driver = new Testing::MinimalDriver();
    driver->Scan();
    std::unique_ptr<DrvLib::MMDevice> device(driver->CreateDevice(driver->IndexOf(node)));
    driver->Release();
    Sink sink;

    const std::string loadBefore = LoadAverage();
    Phase write, verify;
    double dataWall = 0;
    for (auto _ : state) {
        recorder->InsertMedium(Testing::MediumKind::DvdPlusR);
        device->WaitForReady(10000, 100);
        std::unique_ptr<Projects::IProject> project = CreateProjectByType(QLN_PROJECT_ISO, &sink);
        project->ResetOptions();
        ProjectOptions options;
        project->GetOptions(options);
        options.Joliet = 1;
        options.VerifyAfterBurn = 1;
        project->SetOptions(options);
        if (project->AddDirectory(KString((tree + "/").c_str()), KString(u"\\"), KString(), 0, true, 0) != 0 ||
            project->Prepare(device.get()) != 0) {
            state.SkipWithError("the project cannot be prepared");
            return;
        }
        TaskList* made = nullptr;
        if (project->CreateTaskList(device.get(), &made) != 0) {
            state.SkipWithError("no task list");
            return;
        }
        std::unique_ptr<TaskList> list(made);
        // The data phase: from the burn's start to its last WRITE; the rest
        // is closing the disc (the drive's polls included).
        std::chrono::steady_clock::time_point lastWrite;
        recorder->SetWriteHook([&lastWrite] { lastWrite = std::chrono::steady_clock::now(); });
        const auto start = std::chrono::steady_clock::now();
        int result = 0;
        write = Measure([&] {
            for (auto& task : list->GetTasks())
                if (result == 0)
                    result = task->Run(device.get());
        });
        recorder->SetWriteHook({});
        if (result != 0) {
            state.SkipWithError("the burn failed");
            return;
        }
        const double data = std::chrono::duration<double>(lastWrite - start).count();
        bool verified = false;
        verify = Measure([&] { verified = list->GetVerifier()->Run(device.get()); });
        sink.DispatchPass();
        if (!verified) {
            state.SkipWithError("the verification found differences");
            return;
        }
        state.SetIterationTime(verify.wall);
        dataWall = data;
        std::printf("burn %.2f s (data written in %.2f s: %.0f MB/s; CPU %.2f s/GB)  verify %.2f s (%.0f MB/s, "
                    "CPU %.2f s/GB)  verify/burn %.2f, verify/data %.2f\n",
                    write.wall, data, megabytes / data, write.cpu / gigabytes, verify.wall, megabytes / verify.wall,
                    verify.cpu / gigabytes, verify.wall / write.wall, verify.wall / data);
    }
    state.counters["GB"] = gigabytes;
    state.counters["burn_s"] = write.wall;
    state.counters["write_MB_per_s"] = megabytes / dataWall;
    state.counters["verify_MB_per_s"] = megabytes / verify.wall;
    state.counters["write_cpu_s_per_GB"] = write.cpu / gigabytes;
    state.counters["verify_cpu_s_per_GB"] = verify.cpu / gigabytes;
    state.counters["verify_over_burn"] = verify.wall / write.wall;
    state.counters["verify_over_data"] = verify.wall / dataWall;
    std::printf("load average before %s, after %s\n", loadBefore.c_str(), LoadAverage().c_str());
}
BENCHMARK(BM_VerifyAfterBurn)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
