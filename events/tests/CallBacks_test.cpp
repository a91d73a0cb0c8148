/*
 * Runs the event sink on the test's own thread: a test makes reports or queues events, then calls
 * DispatchPass, which delivers them before it returns, so the checks need no waiting. The
 * callbacks append what they got to a list in their user data, mostly a Host, and the test
 * compares that list with the expected calls. Direct callbacks, text lookups and the compare and
 * RAWData questions are answered without a pass. What is logged is checked through LogOf, which
 * empties the process-wide logger, runs a body and reads the log back. Tests that change that
 * logger must restore it for the ones that follow.
 */
#include "events/sink/CallBacks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "events/sink/CallbackSlots.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/TestText.h"

namespace {

// The using declarations make two of the dispatcher's steps public, so a test decides when a pass
// happens and needs no dispatcher thread.
class TestSink : public CallBacks {
public:
    using CallBacks::DeliverJobOutcomes;
    using CallBacks::DispatchPass;
};

// What the host saw, one string per call.
struct Host {
    std::vector<std::string> calls;
    // Set just by the test whose handler queues further events.
    TestSink* sink = nullptr;
};

Host& H(void* userData) { return *static_cast<Host*>(userData); }

// Keeps a null pointer apart from an empty text in the recorded calls. Building a std::string from
// null would be undefined.
std::string Str(const char* text) { return text == nullptr ? "(null)" : text; }

struct ProcessCall {
    float progress, buffer, cache;
    double written, total;
};

struct ProcessHost {
    std::vector<ProcessCall> calls;
};

// A named function rather than a lambda, so that its address can be compared with what the getter
// returns.
void OnProcessHost(float p, float b, float c, double w, double t, void* user)
{
    static_cast<ProcessHost*>(user)->calls.push_back({p, b, c, w, t});
}

// Covers the ten events that QueueOneOfEach queues. Process and VideoScanDone are not among them;
// tests that need those register them in addition.
void RegisterQueuedEvents(TestSink& sink, Host& host)
{
    sink.SetJobDoneEventCallback([](void* u) { H(u).calls.push_back("JobDone"); }, &host);
    sink.SetEraseDoneEventCallback([](const char* e, void* u) { H(u).calls.push_back("EraseDone " + Str(e)); }, &host);
    sink.SetFinalizeEventCallback([](void* u) { H(u).calls.push_back("Finalize"); }, &host);
    sink.SetBurnDoneEventCallback([](const char* e, void* u) { H(u).calls.push_back("BurnDone " + Str(e)); }, &host);
    sink.SetStartVerifyEventCallback([](void* u) { H(u).calls.push_back("StartVerify"); }, &host);
    sink.SetVerifyFileEventCallback([](const char* n, void* u) { H(u).calls.push_back("VerifyFile " + Str(n)); },
                                    &host);
    sink.SetVerifyErrorEventCallback(
            [](const char* n, const char* e, void* u) { H(u).calls.push_back("VerifyError " + Str(n) + "|" + Str(e)); },
            &host);
    sink.SetVerifyDoneEventCallback(
            [](int count, void* u) { H(u).calls.push_back("VerifyDone " + std::to_string(count)); }, &host);
    sink.SetBurnFileEventCallback([](const char* n, void* u) { H(u).calls.push_back("BurnFile " + Str(n)); }, &host);
    sink.SetInfoTextEventCallback(
            [](const char* t, int level, void* u) {
                H(u).calls.push_back("InfoText " + Str(t) + "|" + std::to_string(level));
            },
            &host);
}

// The order here is the order the tests expect back. BurnDone gets an empty error text and
// EraseDone a real one, so both forms of the argument pass through.
void QueueOneOfEach(CallBacks& sink)
{
    // The ellipsis U+2026 reaches the host and the log as the three UTF-8 bytes E2 80 A6.
    sink.QueueInfoText(KString(u"Burning CD/DVD \u2026"), 0);
    sink.QueueBurnFile("\\dir\\a.txt");
    sink.QueueFinalize();
    sink.QueueBurnDone("");
    sink.QueueStartVerify();
    sink.QueueVerifyFile("\\dir\\a.txt");
    sink.QueueVerifyError("\\dir\\a.txt", "The burned file differs from the source file.");
    sink.QueueVerifyDone(1);
    sink.QueueEraseDone("Medium error");
    sink.QueueJobDone();
}

// The process-wide log after running body.
template <typename Body>
std::string LogOf(Body body)
{
    // The logger is shared by the whole process, so lines from earlier tests have to go first. A
    // body that logs nothing gives an empty string.
    KLogger::Instance()->Clear();
    body();
    ScratchDir dir;
    std::string path = dir.Path("log.txt");
    EXPECT_EQ(KLogger::Instance()->SaveToFile(path.c_str()), 0);
    // The text is read into the return value before dir goes out of scope.
    return ScratchDir::ReadAll(path);
}

// Fractions come in and percentages go out: 1.5 is clamped to 1 and arrives as 100, -0.2 arrives
// as 0. Infinities clamp to the nearer end, and NaN, which compares false with both limits, must
// come out as 0.
TEST(CallBacks, ProcessValuesAreClampedAndGivenInPercent)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The last row multiplies by 100.0 in double and narrows afterwards. The comparison below is
    // exact, and a product computed in float could differ in the last bit.
    const struct {
        float progress, buffer, cache;
        float wantProgress, wantBuffer, wantCache;
    } cases[] = {
            {0.5f, 0.25f, 1.0f, 50.0f, 25.0f, 100.0f},
            {1.5f, -0.2f, 0.0f, 100.0f, 0.0f, 0.0f},
            {-1.0f, 2.0f, 0.75f, 0.0f, 100.0f, 75.0f},
            {nan, inf, -inf, 0.0f, 100.0f, 0.0f},
            {0.333f, 0.001f, 0.999f, static_cast<float>(0.333f * 100.0), static_cast<float>(0.001f * 100.0),
             static_cast<float>(0.999f * 100.0)},
    };
    TestSink sink;
    ProcessHost host;
    sink.SetProcessEventCallback(&OnProcessHost, &host);
    double written = 0;
    for (const auto& c : cases) {
        host.calls.clear();
        // A new byte count for each case makes each report a change; an unchanged report would not
        // be delivered.
        written += 2048;
        sink.OnProcess(c.progress, c.buffer, c.cache, written, 1e9);
        sink.DispatchPass();
        ASSERT_EQ(host.calls.size(), 1u) << c.progress;
        EXPECT_EQ(host.calls[0].progress, c.wantProgress);
        EXPECT_EQ(host.calls[0].buffer, c.wantBuffer);
        EXPECT_EQ(host.calls[0].cache, c.wantCache);
        EXPECT_EQ(host.calls[0].written, written);
        EXPECT_EQ(host.calls[0].total, 1e9);
    }
}

TEST(CallBacks, ProcessReportsAreCoalesced)
{
    TestSink sink;
    ProcessHost host;
    // Steps: a report (or a registration change), then whether a pass delivers
    // and with which progress.
    enum Action { Report, Register, Unregister };
    // One pass follows each step, and a report is delivered when it differs from the last one
    // stored. The delivered column is in percent: 0.1f times 100.0 is about 10.00000015, which
    // narrows to exactly 10 as a float.
    const struct {
        Action action;
        float progress;
        double written;
        int delivered;  // -1: nothing delivered
    } steps[] = {
            {Register, 0, 0, -1},     {Report, 0.0f, 0, -1},    // equals the initial values
            {Report, 0.1f, 100, 10},  {Report, 0.1f, 100, -1},  // unchanged
            {Report, 0.1f, 200, 10},                            // only the byte count changed
            {Report, 1.5f, 300, 100}, {Report, 1.0f, 300, -1},  // clamped 1.5 was stored as 1
            {Unregister, 0, 0, -1},   {Report, 0.5f, 400, -1},  // not stored while nobody listens
            {Register, 0, 0, -1},     {Report, 1.0f, 300, -1},  // equals what was stored before
            {Report, 0.5f, 400, 50},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        host.calls.clear();
        if (step.action == Register) {
            sink.SetProcessEventCallback(&OnProcessHost, &host);
        } else if (step.action == Unregister) {
            sink.SetProcessEventCallback(nullptr, nullptr);
        } else {
            // Buffer, cache and total stay 0, so a step differs from the one before by progress
            // and byte count alone.
            sink.OnProcess(step.progress, 0.0f, 0.0f, step.written, 0.0);
        }
        sink.DispatchPass();
        if (step.delivered < 0) {
            EXPECT_TRUE(host.calls.empty()) << "step " << i;
        } else {
            ASSERT_EQ(host.calls.size(), 1u) << "step " << i;
            EXPECT_EQ(host.calls[0].progress, static_cast<float>(step.delivered)) << "step " << i;
        }
    }

    // Several reports between two passes: only the latest reaches the host.
    host.calls.clear();
    // The last round gives 10 / 20 = 0.5 and 10 * 10 = 100 bytes, which is what must arrive. The
    // second pass finds nothing new, so the list stays at one call.
    for (int i = 1; i <= 10; ++i) {
        sink.OnProcess(i / 20.0f, 0, 0, i * 10.0, 1000);
    }
    sink.DispatchPass();
    sink.DispatchPass();
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].progress, 50.0f);
    EXPECT_EQ(host.calls[0].written, 100.0);
}

TEST(CallBacks, VideoScannerDropsSmallStepsOfTheSameFile)
{
    TestSink sink;
    Host host;
    sink.OnVideoScanner(0.3f, "early.mpg");  // nobody listens: not stored
    sink.SetVideoScannerEventCallback(
            [](float p, const char* n, void* u) { H(u).calls.push_back(Str(n) + " " + std::to_string(p)); }, &host);
    // Steps count against the last value kept for the file. From 0.5, both 0.505 and 0.495 are
    // 0.005 away and dropped; from 0.505 to 0.52 is 0.015 and goes through. A new name is
    // delivered whatever the step.
    const struct {
        float progress;
        const char* name;
        bool delivered;
    } cases[] = {
            {0.5f, "a.mpg", true},    {0.505f, "a.mpg", false},
            {0.495f, "a.mpg", false}, {0.505f, "b.mpg", true},  // same progress, another file
            {0.52f, "b.mpg", true},   {1.7f, "b.mpg", true},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        sink.OnVideoScanner(c.progress, c.name);
        sink.DispatchPass();
        EXPECT_EQ(host.calls.size(), c.delivered ? 1u : 0u) << c.progress << " " << c.name;
    }
    // The list is cleared before each case, so it now holds the last one alone: 1.7 clamped to 1
    // and given as 100 percent.
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0], "b.mpg " + std::to_string(100.0f));
}

// A decoder reports once per read; the log takes a block with the latest
// values of each dispatcher pass, whether or not the host registered a
// callback, and the callback the same values.
TEST(CallBacks, AudioDecoderIsCoalescedAndLoggedAsTheHostWouldSeeIt)
{
    TestSink sink;
    Host host;
    // A thousand reports without a pass must leave no trace in the log; they just replace one
    // another until a pass takes the latest.
    std::string log = LogOf([&] {
        for (int i = 1; i <= 1000; ++i)
            sink.OnAudioDecoder(static_cast<float>(i) / 1000.0f, "unheard.mp3", 1);
    });
    EXPECT_FALSE(qlntest::Contains(log, "AudioDecoder")) << "logged before the dispatcher takes it: " << log;
    // No callback is registered, yet the pass writes one block with the values of the last report,
    // i = 1000. The log shows progress as a fraction, 1.000000, not in percent.
    log = LogOf([&] { sink.DispatchPass(); });
    EXPECT_EQ(1u, qlntest::CountOf(log, "AudioDecoder")) << log;
    EXPECT_TRUE(qlntest::Contains(log, "Decoding progress : 1.000000")) << log;
    EXPECT_TRUE(qlntest::Contains(log, "File name : unheard.mp3")) << log;
    EXPECT_TRUE(qlntest::Contains(log, "File type : 1")) << log;
    log = LogOf([&] { sink.DispatchPass(); });
    EXPECT_FALSE(qlntest::Contains(log, "AudioDecoder")) << "no change, no block: " << log;

    sink.SetAudioDecoderEventCallback(
            [](float p, const char* n, int zero, void* u) {
                H(u).calls.push_back(Str(n) + " " + std::to_string(p) + " " + std::to_string(zero));
            },
            &host);
    // Replaced before any pass by the report of -3.0, which is clamped to 0. Host and log
    // therefore see the second report and not 0.25.
    sink.OnAudioDecoder(0.25f, "song.mp3", 7);
    log = LogOf([&] {
        sink.OnAudioDecoder(-3.0f, "song.mp3", 7);
        sink.DispatchPass();
    });
    EXPECT_EQ(1u, qlntest::CountOf(log, "AudioDecoder")) << log;
    EXPECT_TRUE(qlntest::Contains(log, "File name : song.mp3")) << log;
    sink.OnAudioDecoder(0.0f, "song.mp3", 7);  // unchanged
    sink.DispatchPass();
    ASSERT_EQ(host.calls.size(), 1u);
    // One call from two passes, since the repeated 0.0 is no change. The callback's integer is 0
    // although 7 was reported as the file type.
    EXPECT_EQ(host.calls[0], "song.mp3 " + std::to_string(0.0f) + " 0");
}

TEST(CallBacks, QueuedEventsArriveInOrderWithTheirArguments)
{
    TestSink sink;
    Host host;
    RegisterQueuedEvents(sink, host);
    QueueOneOfEach(sink);
    EXPECT_TRUE(host.calls.empty());  // nothing before the dispatcher runs
    sink.DispatchPass();
    const std::vector<std::string> expected = {
            "InfoText Burning CD/DVD \xE2\x80\xA6|0",
            "BurnFile \\dir\\a.txt",
            "Finalize",
            "BurnDone (null)",  // empty error text: a null pointer
            "StartVerify",
            "VerifyFile \\dir\\a.txt",
            "VerifyError \\dir\\a.txt|The burned file differs from the source file.",
            "VerifyDone 1",
            "EraseDone Medium error",
            "JobDone",
    };
    EXPECT_EQ(host.calls, expected);
    // A second pass must find the queue empty: an event is taken out when it is delivered, not
    // kept for repetition.
    host.calls.clear();
    sink.DispatchPass();
    EXPECT_TRUE(host.calls.empty());

    // The reverse of the first round: now BurnDone carries a text and EraseDone an empty one,
    // which becomes a null pointer.
    sink.QueueBurnDone("Write error");
    sink.QueueEraseDone("");
    sink.DispatchPass();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"BurnDone Write error", "EraseDone (null)"}));
}

// A report comes to the host between the events it was made between: the
// burn's last one before BurnDone, the verification's behind StartVerify,
// even when the dispatcher takes them all in one pass.
TEST(CallBacks, ProcessReportsKeepTheirPlaceAmongTheEvents)
{
    TestSink sink;
    Host host;
    RegisterQueuedEvents(sink, host);
    sink.SetProcessEventCallback(
            [](float, float, float, double written, double total, void* u) {
                H(u).calls.push_back("Process " + std::to_string(static_cast<int>(written)) + "/" +
                                     std::to_string(static_cast<int>(total)));
            },
            &host);
    // Replaced by the next report, because no event was queued between the two. Once BurnDone is
    // queued, 100/100 is fixed in its place, and the later 10/40 cannot overwrite it.
    sink.OnProcess(0.5f, 0, 0, 50, 100);
    sink.OnProcess(1.0f, 0, 0, 100, 100);
    sink.QueueBurnDone("");
    sink.QueueStartVerify();
    sink.OnProcess(0.25f, 0, 0, 10, 40);
    sink.QueueVerifyDone(0);
    sink.QueueJobDone();
    // No event follows this report, so the pass has to deliver it after the queue is empty.
    sink.OnProcess(1.0f, 0, 0, 40, 40);  // after every event
    sink.DispatchPass();
    const std::vector<std::string> expected = {"Process 100/100", "BurnDone (null)", "StartVerify",  "Process 10/40",
                                               "VerifyDone 0",    "JobDone",         "Process 40/40"};
    EXPECT_EQ(host.calls, expected);
}

TEST(CallBacks, EventsQueuedByAHandlerArriveInTheSamePass)
{
    TestSink sink;
    Host host;
    host.sink = &sink;
    RegisterQueuedEvents(sink, host);
    // Replaces the Finalize callback that RegisterQueuedEvents has just set.
    sink.SetFinalizeEventCallback(
            [](void* u) {
                H(u).calls.push_back("Finalize");
                H(u).sink->QueueInfoText("from the handler", 2);
                H(u).sink->QueueJobDone();
            },
            &host);
    // When Finalize runs, BurnDone is already waiting, so the handler's two events line up behind
    // it. The pass goes on until the queue is empty instead of stopping at the events present when
    // it began.
    sink.QueueFinalize();
    sink.QueueBurnDone("");
    sink.DispatchPass();
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"Finalize", "BurnDone (null)", "InfoText from the handler|2", "JobDone"}));
}

// The caller queues just the code; the text that goes with it is looked up by the sink and handed
// to the host beside the code.
TEST(CallBacks, VideoScanDoneCarriesTheRecordAndTheTextOfTheCode)
{
    TestSink sink;
    struct Seen {
        std::string name, text;
        int code = -1;
        VideoScanInfo info{};
    } seen;
    sink.SetVideoScanDoneEventCallback(
            [](const char* n, const char* t, int code, VideoScanInfo info, void* u) {
                auto& s = *static_cast<Seen*>(u);
                s.name = n;
                s.text = t;
                s.code = code;
                s.info = info;
            },
            &seen);
    // The braces zero the reserved bytes as well, which the bytewise comparison below includes.
    VideoScanInfo info{};
    info.formatFlag = 1;
    info.width = 352;
    info.height = 288;
    info.bitRate = 1150000;
    info.frameRate = 25.0;
    info.aspectCode = 1;
    info.playTime = -1;
    std::string log = LogOf([&] {
        sink.QueueVideoScanDone("clip.mpg", Result::InvalidFileFormat, info);
        sink.DispatchPass();
    });
    EXPECT_EQ(seen.name, "clip.mpg");
    EXPECT_EQ(seen.code, Result::InvalidFileFormat);
    EXPECT_EQ(seen.text, "The file has an invalid format.");
    // Comparing bytes works because the record has no padding: its members follow one another
    // without gaps, as the layout test checks.
    EXPECT_EQ(std::memcmp(&seen.info, &info, sizeof info), 0);
    EXPECT_TRUE(qlntest::Contains(log, "Video width : 352")) << log;
    EXPECT_TRUE(qlntest::Contains(log, "Frame rate : 25.000000")) << log;
    EXPECT_TRUE(qlntest::Contains(log, "Error : The file has an invalid format.")) << log;

    // Code 0 also comes with a text. This differs from BurnDone and EraseDone, where the absence
    // of an error is a null pointer.
    sink.QueueVideoScanDone("ok.mpg", 0, VideoScanInfo{});
    sink.DispatchPass();
    EXPECT_EQ(seen.text, "No error occured");
}

// The record is packed: width follows the one-byte flag at offset 1, where natural alignment would
// put it at 4. Hosts receive the record by value, so a shifted member would make them read wrong
// fields. The reserved bytes fill 29 to 40, which makes 41 in all.
TEST(CallBacks, VideoScanInfoLayout)
{
    EXPECT_EQ(sizeof(VideoScanInfo), 41u);
    EXPECT_EQ(offsetof(VideoScanInfo, width), 1u);
    EXPECT_EQ(offsetof(VideoScanInfo, height), 5u);
    EXPECT_EQ(offsetof(VideoScanInfo, bitRate), 9u);
    EXPECT_EQ(offsetof(VideoScanInfo, frameRate), 13u);
    EXPECT_EQ(offsetof(VideoScanInfo, aspectCode), 21u);
    EXPECT_EQ(offsetof(VideoScanInfo, playTime), 25u);
    EXPECT_EQ(offsetof(VideoScanInfo, reserved), 29u);
}

// No callback is registered here, so all the lines come from the sink's own logging. The queued
// events are logged during the pass, the four direct reports as they are made.
TEST(CallBacks, EveryEventIsLoggedWithOrWithoutACallback)
{
    TestSink sink;
    std::string log = LogOf([&] {
        QueueOneOfEach(sink);
        sink.OnProcess(0.5f, 0.5f, 0.5f, 1, 2);
        sink.DispatchPass();
        sink.OnAddFile("/home/u/a.txt", "\\a.txt", "", "", 0, 0644, 5);
        sink.OnCreateDir("\\dir", "\\", "", "DIR");
        sink.OnRemoveFile("\\a.txt", "", "");
        sink.OnAudioDecodeDone("song.mp3", false);
    });
    for (const char* line :
         {"Burning \\dir\\a.txt", "Finalize", "Burn done\r\n", "Verification Started", "VerifyFile : \\dir\\a.txt",
          "VerifyFileError : \\dir\\a.txt", "Error : The burned file differs", "VerifyDone", "Errors : 1", "EraseDone",
          "Deletion error : Medium error", "Burning job is done", "AddFile : /home/u/a.txt", "Create directory",
          "Full name : \\dir", "UDF name : DIR", "Remove file : \\a.txt", "AudioDecodeDone",
          "Error string : A general error occured."}) {
        EXPECT_TRUE(qlntest::Contains(log, line)) << line << "\n" << log;
    }
    EXPECT_TRUE(qlntest::Contains(log, "Burning CD/DVD \xE2\x80\xA6")) << log;
    // Process is logged at level 0 only when a callback gets it.
    EXPECT_FALSE(qlntest::Contains(log, "Bytes written")) << log;
}

// InfoText hands the host the text of its line in the log, a file name's
// line break, escape sequence and bytes that are no UTF-8 as "\xNN" in both.
TEST(CallBacks, InfoTextGivesTheHostTheTextOfItsLogLine)
{
    TestSink sink;
    Host host;
    RegisterQueuedEvents(sink, host);
    // The name holds a line break that would start a forged log line, an escape sequence, and the
    // byte E9, which begins a three-byte UTF-8 sequence but is followed by a dot. Each offending
    // byte becomes a backslash, x and two upper-case digits; the rest stays readable.
    const std::string log = LogOf([&] {
        sink.QueueInfoText("Left out of the project, it cannot be read: /m/a\n08:00:00 Error: forged\x1b[31m\xe9.txt", 0);
        sink.DispatchPass();
    });
    const std::string shown =
            R"(Left out of the project, it cannot be read: /m/a\x0A08:00:00 Error: forged\x1B[31m\xE9.txt)";
    EXPECT_EQ(host.calls, std::vector<std::string>{"InfoText " + shown + "|0"});
    EXPECT_EQ(1u, qlntest::CountOf(log, " " + shown + "\r\n")) << log;
    // An unescaped line break in the name would make this three.
    EXPECT_EQ(2u, qlntest::CountOf(log, "\n")) << log;  // the date line and the event's
}

// There is no DispatchPass in this test: each callback has run by the time the report returns, on
// the reporting thread.
TEST(CallBacks, DirectCallbacksRunAtOnce)
{
    TestSink sink;
    Host host;
    sink.SetAddFileEventCallback(
            [](const char* s, const char* p, const char* t, const char* f, double time, double size, void* u) {
                H(u).calls.push_back(Str(s) + "|" + Str(p) + "|" + Str(t) + "|" + Str(f) + "|" + std::to_string(time) +
                                     "|" + std::to_string(size));
            },
            &host);
    sink.SetCreateDirEventCallback(
            [](const char* a, const char* b, const char* c, const char* d, void* u) {
                H(u).calls.push_back(Str(a) + "|" + Str(b) + "|" + Str(c) + "|" + Str(d));
            },
            &host);
    sink.SetRemoveFileEventCallback([](const char* a, const char* b, const char* c,
                                       void* u) { H(u).calls.push_back(Str(a) + "|" + Str(b) + "|" + Str(c)); },
                                    &host);
    sink.SetAudioDecodeDoneEventCallback(
            [](const char* n, const char* t, int code, void* u) {
                H(u).calls.push_back(Str(n) + "|" + Str(t) + "|" + std::to_string(code));
            },
            &host);
    // Time and size reach the host as doubles. The size, 5000000000, does not fit in 32 bits and
    // must arrive whole; the mode is not passed to the callback.
    sink.OnAddFile("/src/\xC3\xA4.wav", "\\\xC3\xA4.wav", "track", "", 1700000000, 0100644, 5000000000LL);
    sink.OnCreateDir("\\a\\b", "\\a", "", "b");
    sink.OnRemoveFile("\\x", "y", "z");
    // The flag becomes a code and its text: true gives 0, false gives 4.
    sink.OnAudioDecodeDone("ok.mp3", true);
    sink.OnAudioDecodeDone("bad.mp3", false);
    const std::vector<std::string> expected = {
            "/src/\xC3\xA4.wav|\\\xC3\xA4.wav|track||1700000000.000000|5000000000.000000",
            "\\a\\b|\\a||b",
            "\\x|y|z",
            "ok.mp3|No error occured|0",
            "bad.mp3|A general error occured.|4",
    };
    EXPECT_EQ(host.calls, expected);
}

// Ignores both records and returns the number its user data points to, so a test can dictate the
// answer.
int CompareAnswer(const void* a, const void*, void* user)
{
    (void)a;
    return *static_cast<int*>(user);
}

TEST(CallBacks, CompareFilesForArrangementCountsTheLowByte)
{
    TestSink sink;
    unsigned char recordA[1378] = {}, recordB[1378] = {};
    // With no callback registered the answer is false.
    EXPECT_FALSE(sink.CompareFilesForArrangement(recordA, recordB));
    // Only the low eight bits decide: 0x100 has a low byte of 0 and counts as false, while 0x1FF
    // and -1 both have 0xFF and count as true. Testing the whole int against zero would get 0x100
    // wrong.
    const struct {
        int answer;
        bool first;
    } cases[] = {{0, false}, {1, true}, {0x100, false}, {0x1FF, true}, {-1, true}};
    for (const auto& c : cases) {
        int answer = c.answer;
        sink.SetCompareFilesForArrangementEventCallback(&CompareAnswer, &answer);
        EXPECT_EQ(sink.CompareFilesForArrangement(recordA, recordB), c.first) << c.answer;
    }
}

int RawData(int, void*, unsigned, unsigned*, void*) { return 0; }

// RAWData is asked through the sink like every other callback: counted as a
// call in flight (a call back into the library from it sees its depth), with
// the host's answer and delivered count passed on.
TEST(CallBacks, RAWDataIsACountedCallback)
{
    TestSink sink;
    unsigned delivered = 0;
    int answer = -1;
    // With no callback the question fails, and the result says so by false rather than through the
    // answer.
    EXPECT_FALSE(sink.AskRAWData(0, nullptr, 0, &delivered, &answer));
    struct Seen {
        int depth = -1;
        int first = -1;
    } seen;
    sink.SetRAWDataEventCallback(
            [](int first, void*, unsigned bytes, unsigned* out, void* user) {
                auto* s = static_cast<Seen*>(user);
                // The depth is read inside the call, where it must be 1, and again after the
                // return, where it must be back at 0.
                s->depth = CallbackSlots::CallDepth();
                s->first = first;
                *out = bytes / 2;
                return 177;
            },
            &seen);
    char buffer[4096];
    // The return value tells that a callback was asked; its own result, 177, comes through the
    // last argument unchanged. The callback reports half of the 4096 bytes, so delivered is 2048.
    ASSERT_TRUE(sink.AskRAWData(42, buffer, sizeof buffer, &delivered, &answer));
    EXPECT_EQ(1, seen.depth);
    EXPECT_EQ(42, seen.first);
    EXPECT_EQ(2048u, delivered);
    EXPECT_EQ(177, answer);
    EXPECT_EQ(0, CallbackSlots::CallDepth());
}

TEST(CallBacks, GettersAndReset)
{
    TestSink sink;
    int a = 0, b = 0, c = 0;
    void* user = nullptr;
    EXPECT_EQ(sink.GetJobDoneEventCallback(&user), nullptr);
    EXPECT_EQ(user, nullptr);

    JobDoneEventCallback jobDone = [](void*) {};
    sink.SetJobDoneEventCallback(jobDone, &a);
    sink.SetProcessEventCallback(&OnProcessHost, &b);
    sink.SetRAWDataEventCallback(&RawData, &c);
    sink.SetInfoTextEventCallback([](const char*, int, void*) {}, &c);
    EXPECT_EQ(sink.GetJobDoneEventCallback(&user), jobDone);
    EXPECT_EQ(user, &a);
    EXPECT_EQ(sink.GetProcessEventCallback(&user), &OnProcessHost);
    EXPECT_EQ(user, &b);
    // The place for the user data is optional; the getters accept null there.
    EXPECT_EQ(sink.GetRAWDataEventCallback(nullptr), &RawData);
    EXPECT_NE(sink.GetInfoTextEventCallback(&user), nullptr);
    EXPECT_EQ(user, &c);
    // user still holds the address of c from the call before, so this shows that the getter
    // overwrites it with null when nothing is registered.
    EXPECT_EQ(sink.GetBurnDoneEventCallback(&user), nullptr);
    EXPECT_EQ(user, nullptr);

    ScratchDir dir;
    std::string file = dir.Write("de.ini", "[German]\nID_0001 = Nicht erlaubt\n");
    ASSERT_EQ(sink.SetLanguage("German", file.c_str()), 0);
    // The host's callback goes before the language file: text 1 exists in the file, yet GetText
    // returns the 4 that the callback answers.
    sink.SetGetTextCallback([](int, char*, int*, void*) { return 4; }, nullptr);
    int length = 0;
    EXPECT_EQ(sink.GetText(1, nullptr, &length), Result::GeneralError);

    // Has to drop the host's text callback and the language file together. If either survived,
    // text 1 would not be the built-in "Not allowed".
    sink.ResetCallbacks();
    EXPECT_EQ(sink.GetJobDoneEventCallback(&user), nullptr);
    EXPECT_EQ(sink.GetProcessEventCallback(nullptr), nullptr);
    EXPECT_EQ(sink.GetRAWDataEventCallback(nullptr), nullptr);
    EXPECT_EQ(sink.GetInfoTextEventCallback(nullptr), nullptr);
    EXPECT_EQ(sink.GetTextString(1), "Not allowed");  // host and language file are off
    KString name, path;
    sink.GetLanguage(&name, &path);
    EXPECT_EQ(name, "");
    EXPECT_EQ(path, "");
    EXPECT_EQ(sink.GetLogger(), KLogger::Instance());
}

TEST(CallBacks, EventsLeftInTheQueueAtStopAreNotDelivered)
{
    // Declared outside the block so that it outlives the sink: a delivery from the sink's
    // destructor would still be recorded and seen.
    Host host;
    {
        TestSink sink;
        RegisterQueuedEvents(sink, host);
        sink.Start();
        sink.Stop();
        // Queued when the dispatcher has already ended, so nothing takes the events; the second
        // Stop must not deliver them either.
        QueueOneOfEach(sink);
        sink.Stop();
    }  // the payloads are freed with the sink
    EXPECT_TRUE(host.calls.empty());
}

// The tear-down that ended a job delivers what tells the host how it ended,
// in order, and drops the rest.
TEST(CallBacks, AtATearDownOnlyTheJobsOutcomesAreDelivered)
{
    TestSink sink;
    Host host;
    RegisterQueuedEvents(sink, host);
    sink.SetVideoScanDoneEventCallback([](const char*, const char*, int code, VideoScanInfo,
                                          void* u) { H(u).calls.push_back("VideoScanDone " + std::to_string(code)); },
                                       &host);
    // Twelve events in all with the two below. BurnDone, EraseDone, VideoScanDone and both JobDone
    // events come through in their queue order; the progress and file events between them do not.
    QueueOneOfEach(sink);
    sink.QueueVideoScanDone(KString("a.mpg"), 0, VideoScanInfo{});
    sink.QueueJobDone();
    sink.DeliverJobOutcomes();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"BurnDone (null)", "EraseDone Medium error", "JobDone",
                                                    "VideoScanDone 0", "JobDone"}));
    host.calls.clear();
    // Shows that the other events were dropped for good and not just left for the next pass.
    sink.DispatchPass();
    EXPECT_TRUE(host.calls.empty());
}

TEST(CallBacks, SendDebugMessage)
{
    TestSink sink;
    ILogger* logger = sink.GetLogger();
    // The low byte of the second argument is the message type. 51 and 0x1FF, whose low byte is
    // 255, are no types that get logged, so the log stays empty.
    EXPECT_EQ(LogOf([&] { SendDebugMessage("ignored", 51, &sink); }), "");
    EXPECT_EQ(LogOf([&] { SendDebugMessage("ignored", 0x1FF, &sink); }), "");

    // The percent signs must reach the log as they are: the message is text, not a format, and %s
    // or %n taken as a conversion would read arguments that do not exist.
    std::string log = LogOf([&] { SendDebugMessage("Formating 100% %s%n", 1, &sink); });
    EXPECT_TRUE(qlntest::Contains(log, "Formating 100% %s%n\r\n")) << log;
    EXPECT_FALSE(qlntest::Contains(log, "DebugMsg")) << log;  // level 0 is below the default threshold

    // At level 0 the detailed block appears as well. 0x101 is logged as Type=1, its low byte.
    logger->SetLevel(0);
    log = LogOf([&] { SendDebugMessage("Formating %d", 0x101, &sink); });
    // The logger belongs to the whole process; left at 0 it would add detail lines to the logs
    // that later tests compare.
    logger->SetLevel(1);
    EXPECT_TRUE(qlntest::Contains(log, "DebugMsg:\r\n\tMsg=Formating %d\r\n\tType=1\r\n")) << log;
}

}  // namespace
