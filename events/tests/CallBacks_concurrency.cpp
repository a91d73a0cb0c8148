// The event sink with its dispatcher thread running: ordering across
// producers, callbacks that re-enter the sink, and unregistering while a
// callback runs. Waits are bounded so that a deadlock fails instead of hanging.
#include "events/sink/CallBacks.h"
#include "foundation/ResultCode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Limit for a single WaitFor. A wait that succeeds returns as soon as its flag is raised, so the
// length costs time only in a run that fails.
constexpr auto kDeadlock = std::chrono::seconds(60);

// Flags that threads wait for.
class Signals {
public:
    // A raised flag stays raised, so a thread that starts to wait after the Raise still sees it.
    // notify_all is needed because waiters for different names share one condition variable:
    // waking a single thread could pick one whose flag is still down.
    void Raise(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        raised_[name] = true;
        changed_.notify_all();
    }
    // Returns false when the limit passes without the flag. The predicate runs with the mutex
    // held, so operator[] may insert a name nobody has raised yet; it starts out false.
    bool WaitFor(const std::string& name)
    {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, kDeadlock, [&] { return raised_[name]; });
    }
    bool IsRaised(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return raised_[name];
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, bool> raised_;
};

// User data for the callbacks. The callbacks add to calls on the dispatcher or a worker thread
// while the test thread owns the object, hence the mutex. The sink pointer is not owned and is set
// just in the tests whose callbacks call back into the sink.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> calls;
    Signals signals;
    CallBacks* sink = nullptr;

    void Add(std::string call)
    {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(std::move(call));
    }
};

// Works only for callbacks registered with a Recorder's address as user data; the cast from void*
// checks nothing.
Recorder& R(void* user) { return *static_cast<Recorder*>(user); }

// Each BurnFile name carries its producer and a running number, "2 17" for example. The order
// between producers is left open; within one producer the numbers must rise without a gap.
TEST(CallBacksConcurrency, EventsFromManyProducersKeepTheirOrderAndJobDoneComesLast)
{
    constexpr int kProducers = 4;
    constexpr int kEvents = 200;
    CallBacks sink;
    Recorder recorder;
    sink.SetBurnFileEventCallback([](const char* name, void* u) { R(u).Add(name); }, &recorder);
    sink.SetJobDoneEventCallback(
            [](void* u) {
                R(u).Add("JobDone");
                R(u).signals.Raise("done");
            },
            &recorder);
    // The lambda for Process has to convert to a plain function pointer and so cannot capture. Its
    // state travels through the user pointer instead. lastProgress starts below zero so that a
    // first report of 0 does not count as a step back.
    std::atomic<int> processCalls{0};
    std::atomic<float> lastProgress{-1.0f};
    std::atomic<bool> progressWentBack{false};
    struct ProcessSeen {
        std::atomic<int>* calls;
        std::atomic<float>* last;
        std::atomic<bool>* back;
    } processSeen{&processCalls, &lastProgress, &progressWentBack};
    sink.SetProcessEventCallback(
            [](float p, float, float, double, double, void* u) {
                auto* seen = static_cast<ProcessSeen*>(u);
                if (p < seen->last->load()) {
                    seen->back->store(true);
                }
                seen->last->store(p);
                ++*seen->calls;
            },
            &processSeen);
    sink.Start();

    std::vector<std::thread> producers;
    for (int t = 0; t < kProducers; ++t) {
        producers.emplace_back([&sink, t] {
            for (int k = 0; k < kEvents; ++k) {
                sink.QueueBurnFile(KString::FromFormat("%d %d", t, k));
                // One producer alone reports progress, rising from 0 to 199/200. With several,
                // their values would interleave and going back would be no error.
                if (t == 0) {
                    sink.OnProcess(static_cast<float>(k) / kEvents, 0.5f, 0.5f, k * 2048.0, kEvents * 2048.0);
                }
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    // Queued after the joins, when every BurnFile is already in the queue, so JobDone must be the
    // last call recorded.
    sink.QueueJobDone();
    ASSERT_TRUE(recorder.signals.WaitFor("done"));
    sink.Stop();

    std::lock_guard<std::mutex> guard(recorder.mutex);
    // 4 producers times 200 events plus JobDone make 801 calls: none lost, none doubled.
    ASSERT_EQ(recorder.calls.size(), static_cast<std::size_t>(kProducers * kEvents + 1));
    EXPECT_EQ(recorder.calls.back(), "JobDone");
    // next[t] is the number expected next from producer t. The loop stops one short of the end
    // because the last entry, JobDone, does not parse as two numbers.
    std::vector<int> next(kProducers, 0);
    for (std::size_t i = 0; i + 1 < recorder.calls.size(); ++i) {
        int t = -1, k = -1;
        ASSERT_EQ(std::sscanf(recorder.calls[i].c_str(), "%d %d", &t, &k), 2) << recorder.calls[i];
        ASSERT_TRUE(t >= 0 && t < kProducers);
        EXPECT_EQ(k, next[t]++) << "producer " << t;
    }
    EXPECT_FALSE(progressWentBack.load());
    // Reports made between two dispatcher passes are merged, so the number of calls depends on
    // timing and only a lower bound can be checked.
    EXPECT_GE(processCalls.load(), 1);
}

// A host GetText callback that itself asks the sink for the built-in text.
int GetTextThroughTheLibrary(int id, char* buffer, int* length, void* user)
{
    // LookUpText rather than GetText: GetText asks the registered host callback, which is this
    // function, and would recurse without end.
    return R(user).sink->LookUpText(id, buffer, length);
}

TEST(CallBacksConcurrency, ACallbackMayCallBackIntoTheSink)
{
    CallBacks sink;
    Recorder recorder;
    recorder.sink = &sink;
    // With this registered, each text the Finalize callback asks for runs a second host callback
    // inside the first one, which in turn enters the sink again.
    sink.SetGetTextCallback(&GetTextThroughTheLibrary, &recorder);
    sink.SetFinalizeEventCallback(
            [](void* u) {
                Recorder& r = R(u);
                CallBacks& s = *r.sink;
                r.Add("Finalize " + s.GetTextString(138).ToAnsi());
                char text[64];
                // Passes the buffer's size in; a result of 0 from GetText means the text was
                // written to the buffer.
                int length = sizeof text;
                if (s.GetText(604, text, &length) == 0) {
                    r.Add(text);
                }
                s.OnProcess(0.5f, 0.5f, 0.5f, 1, 2);
                s.QueueInfoText("queued from a callback", 0);
                void* user = nullptr;
                // A callback is still registered while it runs, so the getter returns it together
                // with its own user data.
                if (s.GetFinalizeEventCallback(&user) != nullptr && user == u) {
                    r.Add("getter");
                }
                // A setter waits for a call in flight on another thread. Here the call in flight
                // is the caller itself, and waiting for it would never end.
                s.SetFinalizeEventCallback(nullptr, nullptr);  // unregisters itself
                s.SetBurnFileEventCallback([](const char* n, void* u2) { R(u2).Add(n); }, u);
                s.QueueBurnFile("after");
            },
            &recorder);
    sink.SetInfoTextEventCallback([](const char* t, int, void* u) { R(u).Add(t); }, &recorder);
    sink.SetJobDoneEventCallback([](void* u) { R(u).signals.Raise("done"); }, &recorder);
    sink.Start();
    sink.QueueFinalize();
    sink.QueueFinalize();  // finds the callback gone
    sink.QueueJobDone();
    ASSERT_TRUE(recorder.signals.WaitFor("done"));
    sink.Stop();
    std::lock_guard<std::mutex> guard(recorder.mutex);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Finalize Operation aborted by user", "Erasing CD/DVD ...",
                                                        "getter", "queued from a callback", "after"}));
}

// Unregistering while another thread runs the callback: the setter returns only
// after the call, so the host may free its user data right after it.
struct InFlight {
    // The first two members belong to the test and outlive this object, which is deleted while
    // they are still in use.
    Signals* signals;
    std::atomic<bool>* unregistered;
    std::atomic<bool> sawUnregistered{false};
    std::string payload = "user data still alive";
};

// Runs inside the callback. It reports that the call has begun, waits until the test is about to
// unregister, and then samples whether the setter has already returned. The sample is false if the
// setter waits as it must.
void HoldTheCall(InFlight& data)
{
    data.signals->Raise("entered");
    data.signals->WaitFor("unregistering");
    // Give a setter that does not wait every chance to return early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    data.sawUnregistered.store(data.unregistered->load());
    data.payload += ".";  // touches the user data
}

// Queued and Reset hold a call on the dispatcher thread, Direct and GetText one on a worker that
// called the sink itself. The test thread unregisters meanwhile, through the matching setter or
// through ResetCallbacks.
TEST(CallBacksConcurrency, UnregisteringWaitsForACallInFlight)
{
    enum Kind { Queued, Direct, GetText, Reset };
    for (Kind kind : {Queued, Direct, GetText, Reset}) {
        SCOPED_TRACE(kind);
        CallBacks sink;
        Signals signals;
        std::atomic<bool> unregistered{false};
        auto* data = new InFlight{&signals, &unregistered};
        std::thread worker;
        switch (kind) {
        case Queued:
        case Reset:
            sink.SetJobDoneEventCallback([](void* u) { HoldTheCall(*static_cast<InFlight*>(u)); }, data);
            sink.Start();
            sink.QueueJobDone();
            break;
        case Direct:
            sink.SetAddFileEventCallback([](const char*, const char*, const char*, const char*, double, double,
                                            void* u) { HoldTheCall(*static_cast<InFlight*>(u)); },
                                         data);
            // A direct callback runs on the thread that makes the report, so that must not be the
            // test thread, which has to stay free to unregister.
            worker = std::thread([&sink] { sink.OnAddFile("/a", "\\a", "", "", 0, 0, 1); });
            break;
        case GetText:
            sink.SetGetTextCallback(
                    [](int, char*, int*, void* u) -> int {
                        HoldTheCall(*static_cast<InFlight*>(u));
                        return Result::UnknownTextId;
                    },
                    data);
            worker = std::thread([&sink] { (void)sink.GetTextString(1); });
            break;
        }
        // Without this wait the setter could win the race, and the callback would not be in
        // flight, or not run at all.
        ASSERT_TRUE(signals.WaitFor("entered"));
        // Must come before the setter: the setter blocks until the callback returns, and the
        // callback is waiting for this flag.
        signals.Raise("unregistering");
        switch (kind) {
        case Queued:
            sink.SetJobDoneEventCallback(nullptr, nullptr);
            break;
        case Direct:
            sink.SetAddFileEventCallback(nullptr, nullptr);
            break;
        case GetText:
            sink.SetGetTextCallback(nullptr, nullptr);
            break;
        case Reset:
            sink.ResetCallbacks();
            break;
        }
        // Set directly after the setter, so a callback that reads true was still running when the
        // setter returned.
        unregistered.store(true);
        EXPECT_FALSE(data->sawUnregistered.load());
        // Comes before the join on purpose in the order of steps: the worker may still be on its
        // way out of the sink, which must be done with the user data by now.
        delete data;  // safe once unregistered
        if (worker.joinable()) {
            worker.join();
        }
        // For Direct and GetText the dispatcher was never started, so Stop has to accept that too.
        sink.Stop();
    }
}

// The end of host calls at the process's exit, in a child process (the end
// is for good): 0 when EndHostCalls returned only after the call another
// thread was inside, and no callback was called afterwards.
int EndHostCallsWhileACallRuns()
{
    CallBacks sink;
    Recorder recorder;
    sink.SetAddFileEventCallback(
            [](const char*, const char*, const char*, const char*, double, double, void* u) {
                R(u).signals.Raise("entered");
                // Keeps the call open while EndHostCalls begins. Since "returned" is added after
                // the sleep, finding it there afterwards shows that EndHostCalls waited.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                R(u).Add("returned");
            },
            &recorder);
    std::thread worker([&sink] { sink.OnAddFile("/a", "\\a", "", "", 0, 0, 1); });
    if (!recorder.signals.WaitFor("entered"))
        return 2;
    const bool ended = CallbackSlots::EndHostCalls(60000);
    std::size_t callsAtEnd;
    {
        std::lock_guard<std::mutex> guard(recorder.mutex);
        callsAtEnd = recorder.calls.size();
    }
    // The callback is still registered, yet this report must not reach it: the list has to stay at
    // one entry.
    sink.OnAddFile("/b", "\\b", "", "", 0, 0, 1);
    worker.join();
    // After the join no other thread touches the list, so it is read without the mutex. The exit
    // code is 1 for a failed check and 2 when the first call never began.
    return ended && callsAtEnd == 1 && recorder.calls.size() == 1 ? 0 : 1;
}

TEST(CallBacksConcurrency, OnceHostCallsHaveEndedNoCallbackRunsOnAnyThread)
{
    // In this style the child runs the test binary afresh instead of continuing from a bare fork,
    // which would keep just the forking thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Ending host calls cannot be undone, so it happens in the child and the other tests keep
    // their callbacks. _Exit leaves without running destructors or exit handlers, so the code is
    // the function's result.
    EXPECT_EXIT(std::_Exit(EndHostCallsWhileACallRuns()), ::testing::ExitedWithCode(0), "");
}

TEST(CallBacksConcurrency, StopFromACallbackDoesNotWaitForItself)
{
    CallBacks sink;
    Recorder recorder;
    recorder.sink = &sink;
    sink.SetFinalizeEventCallback(
            [](void* u) {
                // Runs on the dispatcher thread; a Stop that joined that thread here would wait
                // for itself. The thread must still be known as the dispatcher afterwards.
                R(u).sink->Stop();
                R(u).Add(R(u).sink->IsDispatcherThread() ? "on the dispatcher" : "elsewhere");
                R(u).signals.Raise("stopped");
            },
            &recorder);
    sink.Start();
    sink.QueueFinalize();
    ASSERT_TRUE(recorder.signals.WaitFor("stopped"));
    // Called again from outside, where waiting for the dispatcher is possible, before the recorder
    // and the sink go out of scope.
    sink.Stop();
    EXPECT_FALSE(sink.IsDispatcherThread());
    std::lock_guard<std::mutex> guard(recorder.mutex);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"on the dispatcher"});
}

// Registrations, resets and reports from several threads at once: no report
// reaches a callback more often than it was made, and afterwards the sink
// still delivers every queued event, in order.
TEST(CallBacksConcurrency, ProducersAndRegistrationsRace)
{
    CallBacks sink;
    std::atomic<int> delivered{0};
    std::atomic<int> reported{0};
    sink.Start();
    std::atomic<bool> stop{false};
    // The registrations start once every producer runs, and every producer
    // reports at least once: a busy machine that starts a producer late
    // still races it with the registrations.
    constexpr int kProducers = 3;
    std::atomic<int> running{0};
    std::thread registrar([&] {
        while (running.load() < kProducers)
            std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
            sink.SetProcessEventCallback(
                    [](float, float, float, double, double, void* u) { ++*static_cast<std::atomic<int>*>(u); },
                    &delivered);
            sink.SetVideoScannerEventCallback([](float, const char*, void*) {}, nullptr);
            sink.SetAudioDecoderEventCallback([](float, const char*, int, void*) {}, nullptr);
            std::this_thread::yield();
            // Resets at i = 49, 99, 149 and 199. The last one is the final step, so the race ends
            // with no callback registered.
            if (i % 50 == 49) {
                sink.ResetCallbacks();
            }
        }
        stop.store(true);
    });
    std::vector<std::thread> producers;
    for (int t = 0; t < kProducers; ++t) {
        producers.emplace_back([&sink, &stop, &reported, &running, t] {
            running.fetch_add(1);
            int k = 0;
            do {
                float p = static_cast<float>(k % 100) / 100.0f;
                reported.fetch_add(1);
                // k also serves as the byte count, so a producer's successive reports differ even
                // when p wraps from 0.99 to 0.
                sink.OnProcess(p, p, p, k, 100000);
                sink.OnVideoScanner(p, t == 0 ? "a.mpg" : "b.mpg");
                sink.OnAudioDecoder(p, "c.mp3", t);
                if (k % 64 == 0) {
                    sink.QueueInfoText("tick", 0);
                }
                ++k;
            } while (!stop.load());
        });
    }
    registrar.join();
    for (auto& producer : producers) {
        producer.join();
    }
    EXPECT_GT(reported.load(), 0);
    // The dispatcher may still be running, but merged, dropped or late reports can only make
    // delivered smaller.
    EXPECT_LE(delivered.load(), reported.load()) << "a Process report delivered twice";

    // The events queued during the race are dispatched first.
    Recorder drained;
    // Each producer queued at least one "tick", at k = 0. This JobDone stands behind them all, so
    // once it arrives they are gone and cannot end up in the recorder registered next.
    sink.ResetCallbacks();
    sink.SetJobDoneEventCallback([](void* u) { R(u).signals.Raise("done"); }, &drained);
    sink.QueueJobDone();
    ASSERT_TRUE(drained.signals.WaitFor("done"));

    constexpr int kTexts = 50;
    Recorder recorder;
    sink.SetInfoTextEventCallback([](const char* t, int, void* u) { R(u).Add(t); }, &recorder);
    sink.SetJobDoneEventCallback([](void* u) { R(u).signals.Raise("done"); }, &recorder);
    std::vector<std::string> expected;
    for (int i = 0; i < kTexts; ++i) {
        expected.push_back("after the race " + std::to_string(i));
        sink.QueueInfoText(expected.back().c_str(), 0);
    }
    sink.QueueJobDone();
    ASSERT_TRUE(recorder.signals.WaitFor("done"));
    sink.Stop();
    std::lock_guard<std::mutex> guard(recorder.mutex);
    EXPECT_EQ(recorder.calls, expected);
}

}  // namespace
