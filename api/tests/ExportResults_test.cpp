// The exports that a host calls on a recorder, a project or the sound output
// and that answer at once (or start a job), each called after Initialize
// with the result it gives on the emulated recorder "D" (and "E"), the image
// recorder "#" and an image file read as ">": one table of rows, each the
// call, its recorder, the code it answers, the event it raises and what the
// host or the recorder sees afterwards. The rows run in order; each one
// leaves the session as the next one expects it.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/HostRig.h"
#include "foundation/ResultCode.h"
#include "testing/EmulatedRecorder.h"
#include "testing/support/MpegFixtures.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScopedEnvironment.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/WaitLimit.h"

namespace {

// A callback of the type that does nothing: the library only stores it.
template <class Callback>
struct NoOp;
template <class R, class... A>
struct NoOp<R (*)(A...)> {
    static R Call(A...) { return R(); }
};

// One event's setter and getter: Set registers the no-op (true) or NULL
// (false) with the user data; Get answers 1 for the no-op, 0 for NULL and
// -1 for any other function, and passes the user data out.
struct CallbackPair {
    const char* event;
    std::function<int(bool, void*)> set;
    std::function<int(void**)> get;
};

template <class Callback>
CallbackPair Pair(const char* event, int (*set)(Callback, void*), Callback (*get)(void**))
{
    return {event, [set](bool on, void* data) { return set(on ? &NoOp<Callback>::Call : nullptr, data); },
            [get](void** data) {
                const Callback stored = get(data);
                return stored == nullptr ? 0 : stored == &NoOp<Callback>::Call ? 1 : -1;
            }};
}

std::vector<CallbackPair> CallbackPairs()
{
    return {
            Pair("Process", &SetProcessEventCallback, &GetProcessEventCallback),
            Pair("EraseDone", &SetEraseDoneEventCallback, &GetEraseDoneEventCallback),
            Pair("BurnFile", &SetBurnFileEventCallback, &GetBurnFileEventCallback),
            Pair("Finalize", &SetFinalizeEventCallback, &GetFinalizeEventCallback),
            Pair("BurnDone", &SetBurnDoneEventCallback, &GetBurnDoneEventCallback),
            Pair("JobDone", &SetJobDoneEventCallback, &GetJobDoneEventCallback),
            Pair("StartVerify", &SetStartVerifyEventCallback, &GetStartVerifyEventCallback),
            Pair("VerifyFile", &SetVerifyFileEventCallback, &GetVerifyFileEventCallback),
            Pair("VerifyError", &SetVerifyErrorEventCallback, &GetVerifyErrorEventCallback),
            Pair("VerifyDone", &SetVerifyDoneEventCallback, &GetVerifyDoneEventCallback),
            {"InfoText",
             [](bool on, void* data) {
                 return SetInfoTextEventCallback(on ? &NoOp<InfoTextEventCallback>::Call : nullptr, 0, data);
             },
             [](void** data) {
                 const InfoTextEventCallback stored = GetInfoTextEventCallback(data);
                 return stored == nullptr ? 0 : stored == &NoOp<InfoTextEventCallback>::Call ? 1 : -1;
             }},
            Pair("CompareFilesForArrangement", &SetCompareFilesForArrangementEventCallback,
                 &GetCompareFilesForArrangementEventCallback),
            Pair("RAWData", &SetRAWDataEventCallback, &GetRAWDataEventCallback),
    };
}

struct CallbackExportsTest : apitest::HostTest {
    void SetUp() override
    {
        ASSERT_EQ(nullptr, NewSDK::GetQuillon());
        Start();
    }
};

// Every getter answers the function and the user data its own setter stored
// (no getter reads another event's registration), NULL once the setter got
// NULL, and NULL for all after ResetCallbacks.
TEST_F(CallbackExportsTest, EveryGetterAnswersWhatItsSetterStored)
{
    const std::vector<CallbackPair> pairs = CallbackPairs();
    std::vector<int> marks(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i)
        ASSERT_EQ(0, pairs[i].set(true, &marks[i])) << pairs[i].event;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(pairs[i].event);
        void* data = nullptr;
        EXPECT_EQ(1, pairs[i].get(&data));
        EXPECT_EQ(&marks[i], data);
        EXPECT_EQ(1, pairs[i].get(nullptr));  // the user data need not be asked for
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(pairs[i].event);
        ASSERT_EQ(0, pairs[i].set(false, nullptr));
        void* data = &marks[i];
        EXPECT_EQ(0, pairs[i].get(&data));
        EXPECT_EQ(nullptr, data);
        for (std::size_t j = i + 1; j < pairs.size(); ++j)
            EXPECT_EQ(1, pairs[j].get(nullptr)) << pairs[j].event << " lost its registration";
    }
    for (std::size_t i = 0; i < pairs.size(); ++i)
        ASSERT_EQ(0, pairs[i].set(true, &marks[i]));
    ASSERT_EQ(0, ResetCallbacks());
    for (const CallbackPair& pair : pairs)
        EXPECT_EQ(0, pair.get(nullptr)) << pair.event;
}

// A one-second WAVE file of a tone (44100 Hz, two channels, 16 bits).
std::string WaveFile(const ScratchDir& dir, const std::string& name)
{
    constexpr std::uint32_t kFrames = 44100;
    std::vector<std::uint8_t> bytes(44 + kFrames * 4);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<std::uint8_t>(v);
        bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    std::memcpy(bytes.data(), "RIFF", 4);
    put32(4, static_cast<std::uint32_t>(bytes.size() - 8));
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);  // PCM
    put16(22, 2);
    put32(24, 44100);
    put32(28, 44100 * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(bytes.data() + 36, "data", 4);
    put32(40, kFrames * 4);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const auto sample = static_cast<std::uint16_t>((i % 100) * 300);
        put16(44 + 4 * i, sample);
        put16(46 + 4 * i, sample);
    }
    return dir.Write(name, bytes);
}

// One row: the call as a host writes it, on which recorder ("D" the
// emulated recorder, "DE" both emulated recorders as burn recorders, "#" the
// image recorder, ">" an image file as the read recorder, "" whatever is
// selected), the code it answers, the event it raises (nullptr: none) and
// what the host or the recorder sees afterwards. run gets the device
// selector of the recorder (-1 the burn recorders, -2 the read recorder).
struct Row {
    const char* call;
    const char* recorder;
    std::function<int(int)> run;
    int expected;
    const char* event;
    std::function<void()> then;
};

struct ExportResultsTest : apitest::HostTest {
    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("ffmpeg");
        ASSERT_EQ(nullptr, NewSDK::GetQuillon());
        AddTarget();
        drive->InsertMedium(Testing::MediumKind::CdR);
        target->InsertMedium(Testing::MediumKind::CdR);
        Start(true);
        events.RegisterFinalize();
        events.RegisterVideoScanner();
        events.RegisterVideoScans();
        events.RegisterTreeEvents();
        events.RegisterBurnFile();
        iso_ = dir.Write("plain.iso", std::string(40 * 2048, '\0'));
        ASSERT_EQ(0, AddSource(dir.Write("a.txt", "first\n")));
        ASSERT_EQ(0, AddSource(dir.Write("b.txt", "second\n")));
        SetOptions(false);
    }
    void TearDown() override
    {
        if (gate_)
            gate_->Open();
        drive->SetWriteHook({});
        HostTest::TearDown();
    }

    static int AddSource(const std::string& path, const char* destination = "\\")
    {
        return apitest::AddSource(path, destination);
    }
    // The ISO project's options: no eject, verification as asked.
    void SetOptions(bool verify)
    {
        ProjectOptions options;
        ASSERT_EQ(0, GetOptions(&options));
        options.EjectAfterBurn = 0;
        options.VerifyAfterBurn = verify ? 1 : 0;
        ASSERT_EQ(0, ::SetOptions(options));
    }

    // Selects the row's recorder; the device selector that names it.
    int Select(const std::string& recorder)
    {
        if (recorder == "D" || recorder == "DE") {
            EXPECT_EQ(0, SetBurnDevice('D'));
            EXPECT_EQ(0, SetReadDevice('D'));
            if (recorder == "DE") {
                EXPECT_EQ(0, AddBurnDevice('E'));
            }
        } else if (recorder == "#") {
            EXPECT_EQ(0, SetBurnDevice('#'));
            EXPECT_EQ(0, SetImageFilePath(dir.Path("image" + std::to_string(++images_) + ".iso").c_str()));
        } else if (recorder == ">") {
            EXPECT_EQ(0, SetReadDevice('>'));
            EXPECT_EQ(0, SetImageFilePath(iso_.c_str()));
            return -2;
        }
        return -1;
    }

    // The letters of the burn recorders.
    static std::string BurnLetters()
    {
        char letters[16] = {};
        int length = sizeof letters;
        EXPECT_EQ(0, GetBurnDevice(letters, &length));
        return letters;
    }
    // The rows of GetDevices.
    static std::vector<std::string> DeviceRows()
    {
        char rows[50 * 8] = {};
        int count = 0;
        EXPECT_EQ(0, GetDevices(rows, &count, 0));
        std::vector<std::string> list;
        for (int i = 0; i < count; ++i)
            list.emplace_back(rows + 50 * i);
        return list;
    }
    // Whether the recorder reports ready within a few asks (a drive that
    // has just loaded its disc tells that once first).
    static bool WaitUntilReady(int device)
    {
        for (int ask = 0; ask < 3; ++ask) {
            std::uint8_t ready = 0;
            EXPECT_EQ(0, IsDeviceReady(device, &ready));
            if (ready == 1)
                return true;
        }
        return false;
    }
    int ReadSpeed(int device)
    {
        int speed = -7;
        EXPECT_EQ(0, GetReadSpeed(device, &speed));
        return speed;
    }
    int BurnSpeed(int device)
    {
        int speed = -7;
        EXPECT_EQ(0, GetBurnSpeed(device, &speed));
        return speed;
    }
    // The speeds of GetPossibleBurnSpeeds or GetPossibleReadSpeeds as
    // factor and KB/s.
    std::vector<std::pair<float, int>> Listed(int count) const
    {
        std::vector<std::pair<float, int>> list;
        for (int i = 0; i < count; ++i)
            list.emplace_back(speeds_[i].factor, speeds_[i].kilobytesPerSecond);
        return list;
    }

    // Starts a burn of the project onto a new CD-R in "D" (verified after
    // writing) whose writes wait until the gate opens.
    void StartHeldBurn()
    {
        drive->InsertMedium(Testing::MediumKind::CdR);
        SetOptions(true);
        ASSERT_EQ(0, Prepare());
        gate_ = std::make_shared<qlntest::Gate>();
        std::shared_ptr<qlntest::Gate> gate = gate_;
        drive->SetWriteHook([gate] { gate->Pass(); });
        ASSERT_EQ(0, Burn());
        ASSERT_TRUE(gate_->WaitUntilReached());
    }

    // Burns the project compressed onto a new CD-R in "D" (its file system
    // goes into a session behind the files').
    void BurnCompressedDisc()
    {
        drive->InsertMedium(Testing::MediumKind::CdR);
        CompressEncrypt record{1, 6, 0, nullptr};
        ASSERT_EQ(0, SetCompressEncrypt(record));
        CompressEncrypt stored{255, 0, 255, nullptr};
        ASSERT_EQ(0, GetCompressEncrypt(&stored));
        EXPECT_EQ(1, stored.Compress);
        EXPECT_EQ(6, stored.CompressionLevel);
        EXPECT_EQ(0, stored.Encrypt);
        ASSERT_EQ(0, Prepare());
        ASSERT_EQ(0, Burn());
        ASSERT_EQ("", FinishJob());
        record.Compress = 0;
        ASSERT_EQ(0, SetCompressEncrypt(record));
    }

    // Three MPEG files of a Video CD: two tracks and a segment play item,
    // each of its own size.
    const std::string& Mpeg(int i)
    {
        if (mpegs_.empty()) {
            for (int k = 0; k < 3; ++k)
                mpegs_.push_back(dir.Path("clip" + std::to_string(k) + ".mpg"));
            const bool made = qlntest::MakeMpegs({{mpegs_[0], qlntest::MpegKind::PalVcd, 0.3},
                                                  {mpegs_[1], qlntest::MpegKind::PalVcd, 0.5},
                                                  {mpegs_[2], qlntest::MpegKind::PalVcd, 0.4}});
            EXPECT_TRUE(made);
        }
        return mpegs_[i];
    }
    // The size of a project file, -1 when GetFileEntry finds none.
    static long long EntrySize(const char* path)
    {
        FileInfo entry;
        return GetFileEntry(path, &entry) == 0 ? static_cast<long long>(entry.size) : -1;
    }

    // Waits for the job's end; its events must show Finalize before
    // BurnDone and succeed.
    void ExpectFinalizedBurn()
    {
        std::vector<std::string> names;
        EXPECT_EQ("", FinishJob(&names));
        const auto finalize = std::find(names.begin(), names.end(), "Finalize");
        const auto done = std::find(names.begin(), names.end(), "BurnDone");
        EXPECT_TRUE(finalize < done && done != names.end()) << ::testing::PrintToString(names);
        EXPECT_EQ(1, std::count(names.begin(), names.end(), "Finalize"));
        ASSERT_FALSE(names.empty());
        EXPECT_EQ("JobDone", names.back());
    }

    qlntest::ScopedEnvironment silentSound_{"ALSA_CONFIG_PATH", dir.Write("alsa.conf", "")};
    std::string iso_;
    int images_ = 0;
    std::shared_ptr<qlntest::Gate> gate_;
    std::vector<std::string> mpegs_;
    std::string options_;
    int number_ = -1;
    int session_ = 0;
    int folder_ = 0;
    float factor_ = 0;
    std::uint8_t flag_ = 7;
    std::uint32_t words_[2] = {};
    SpeedEntry speeds_[8] = {};
    DeviceInformationEx info_{};
};

TEST_F(ExportResultsTest, EachExportAnswersWithTheResultOfItsRecorder)
{
    using Result::BadParameter;
    using Result::InvalidFileFormat;
    using Result::InvalidHandle;
    using Result::NotAllowed;
    using Result::SenseDriveRegionMustBePermanentRegionResetCountError;
    using Result::SenseInvalidCommandOperationCode;
    using Result::SenseMediumRemovalPrevented;
    const int kNoSpeed = -1;  // an image recorder knows no speed
    int capabilities = -1;    // a capability snapshot's handle

    const std::vector<Row> rows = {
            // The tray: the emulated recorder moves it; an image recorder
            // and an image file have none to move and cannot be locked.
            {"LockMedium(lock)", "D", [](int d) { return LockMedium(d, 1); }, 0, nullptr,
             [&] { EXPECT_TRUE(drive->IsMediumLocked()); }},
            {"EjectDevice while locked", "D", [](int d) { return EjectDevice(d); }, SenseMediumRemovalPrevented,
             nullptr, [&] { EXPECT_FALSE(drive->IsTrayOpen()); }},
            {"LockMedium(unlock)", "D", [](int d) { return LockMedium(d, 0); }, 0, nullptr,
             [&] { EXPECT_FALSE(drive->IsMediumLocked()); }},
            {"EjectDevice", "D", [](int d) { return EjectDevice(d); }, 0, nullptr,
             [&] { EXPECT_TRUE(drive->IsTrayOpen()); }},
            {"CloseDevice", "D", [](int d) { return CloseDevice(d); }, 0, nullptr,
             [&] {
                 EXPECT_FALSE(drive->IsTrayOpen());
                 EXPECT_TRUE(WaitUntilReady(-1));
             }},
            {"EjectDevice", "#", [](int d) { return EjectDevice(d); }, 0, nullptr, nullptr},
            {"CloseDevice", "#", [](int d) { return CloseDevice(d); }, 0, nullptr, nullptr},
            {"LockMedium(lock)", "#", [](int d) { return LockMedium(d, 1); }, SenseInvalidCommandOperationCode, nullptr,
             nullptr},
            {"EjectDevice", ">", [](int d) { return EjectDevice(d); }, 0, nullptr, nullptr},
            {"CloseDevice", ">", [](int d) { return CloseDevice(d); }, 0, nullptr, nullptr},
            {"LockMedium(lock)", ">", [](int d) { return LockMedium(d, 1); }, SenseInvalidCommandOperationCode, nullptr,
             nullptr},

            // Speeds: the emulated CD-R reads at 1764-8467 KB/s and writes at
            // 706-7056 KB/s; 0 asks for the maximum.
            {"GetReadSpeed", "D", [&](int d) { return GetReadSpeed(d, &number_); }, 0, nullptr,
             [&] { EXPECT_EQ(8467, number_); }},
            {"SetReadSpeed(4234)", "D", [](int d) { return SetReadSpeed(d, 4234); }, 0, nullptr,
             [&] { EXPECT_EQ(4234, ReadSpeed(-1)); }},
            {"SetReadSpeed(0)", "D", [](int d) { return SetReadSpeed(d, 0); }, 0, nullptr,
             [&] { EXPECT_EQ(0, ReadSpeed(-1)); }},  // the maximum, without asking the recorder
            {"GetMaxReadSpeed", "D", [&](int d) { return GetMaxReadSpeed(d, &number_); }, 0, nullptr,
             [&] { EXPECT_EQ(8467, number_); }},
            {"GetPossibleReadSpeeds", "D",
             [&](int d) {
                 number_ = 8;
                 return GetPossibleReadSpeeds(d, speeds_, &number_);
             },
             0, nullptr,
             [&] {
                 EXPECT_EQ((std::vector<std::pair<float, int>>{
                                   {48.0f, 8467}, {40.0f, 7056}, {24.0f, 4234}, {10.0f, 1764}}),
                           Listed(number_));
             }},
            {"SetBurnSpeed(2822)", "D", [](int d) { return SetBurnSpeed(d, 2822); }, 0, nullptr,
             [&] { EXPECT_EQ(2822, BurnSpeed(-1)); }},
            {"GetMaxBurnSpeed", "D", [&](int d) { return GetMaxBurnSpeed(d, &number_); }, 0, nullptr,
             [&] { EXPECT_EQ(7056, number_); }},
            {"GetPossibleBurnSpeeds", "D",
             [&](int d) {
                 number_ = 8;
                 return GetPossibleBurnSpeeds(d, speeds_, &number_);
             },
             0, nullptr,
             [&] {
                 EXPECT_EQ((std::vector<std::pair<float, int>>{
                                   {40.0f, 7056}, {24.0f, 4234}, {16.0f, 2822}, {10.0f, 1764}, {4.0f, 706}}),
                           Listed(number_));
             }},
            {"ConvertSpeedFromKBPerSec(1764)", "D", [&](int) { return ConvertSpeedFromKBPerSec(1764, &factor_); }, 0,
             nullptr, [&] { EXPECT_EQ(10.0f, factor_); }},
            {"SetReadSpeed(1764)", "#", [](int d) { return SetReadSpeed(d, 1764); }, 0, nullptr,
             [&] { EXPECT_EQ(kNoSpeed, ReadSpeed(-1)); }},
            {"GetReadSpeed", "#", [&](int d) { return GetReadSpeed(d, &number_); }, 0, nullptr,
             [&] { EXPECT_EQ(kNoSpeed, number_); }},
            {"SetBurnSpeed(1764)", "#", [](int d) { return SetBurnSpeed(d, 1764); }, 0, nullptr,
             [&] { EXPECT_EQ(kNoSpeed, BurnSpeed(-1)); }},
            {"GetMaxBurnSpeed", "#", [&](int d) { return GetMaxBurnSpeed(d, &number_); }, 0, nullptr,
             [&] { EXPECT_EQ(kNoSpeed, number_); }},
            {"GetPossibleBurnSpeeds", "#",
             [&](int d) {
                 number_ = 8;
                 return GetPossibleBurnSpeeds(d, speeds_, &number_);
             },
             0, nullptr, [&] { EXPECT_EQ(0, number_); }},  // its one unknown speed is no entry
            {"ConvertSpeedFromKBPerSec(1764)", "#", [&](int) { return ConvertSpeedFromKBPerSec(1764, &factor_); }, 0,
             nullptr, [&] { EXPECT_EQ(10.0f, factor_); }},  // a CD image
            {"GetReadSpeed", ">", [&](int d) { return GetReadSpeed(d, &number_); }, 0, nullptr,
             [&] { EXPECT_EQ(kNoSpeed, number_); }},
            {"SetReadSpeed(1764)", ">", [](int d) { return SetReadSpeed(d, 1764); }, 0, nullptr, nullptr},

            // Identity, region and capabilities.
            {"GetDeviceInformationEx", "D", [&](int d) { return GetDeviceInformationEx(d, &info_); }, 0, nullptr,
             [&] {
                 EXPECT_STREQ("QUILLON  EMULATED BDRW   ", info_.vendorProduct);  // the fields as the drive pads them
                 EXPECT_STREQ("1.00", info_.revision);
                 EXPECT_STREQ("EMU00000001", info_.serialNumber);
                 EXPECT_EQ(4096, info_.bufferSizeKB);
                 EXPECT_EQ(1, info_.driveRegion);
                 EXPECT_EQ(4, info_.userChangesLeft);
             }},
            {"SetRegionalCode(2)", "D", [](int d) { return SetRegionalCode(d, 2); }, 0, nullptr,
             [&] {
                 ASSERT_EQ(0, GetDeviceInformationEx(-1, &info_));
                 EXPECT_EQ(2, info_.driveRegion);
                 EXPECT_EQ(3, info_.userChangesLeft);
             }},
            {"SetRegionalCode(7)", "D", [](int d) { return SetRegionalCode(d, 7); }, BadParameter, nullptr, nullptr},
            {"GetDeviceInformationEx", "#", [&](int d) { return GetDeviceInformationEx(d, &info_); }, 0, nullptr,
             [&] {
                 EXPECT_STREQ("Qln SDK Image Device", info_.vendorProduct);
                 EXPECT_STREQ("0.1", info_.revision);
                 EXPECT_EQ(1024, info_.bufferSizeKB);
             }},
            {"SetRegionalCode(2)", "#", [](int d) { return SetRegionalCode(d, 2); },
             SenseDriveRegionMustBePermanentRegionResetCountError, nullptr, nullptr},
            {"GetDeviceCapabilities", "D", [&](int d) { return GetDeviceCapabilities(d, words_); }, 0, nullptr,
             [&] {
                 EXPECT_EQ(0x80000u, words_[0] & 0x80000u);  // writes CD-R
                 EXPECT_EQ(0u, words_[0] & 0x40000000u);     // no HD DVD-R
             }},
            {"GetDeviceCapabilities", "#", [&](int d) { return GetDeviceCapabilities(d, words_); }, 0, nullptr,
             [&] {
                 EXPECT_EQ(0xFFFFFFFFu, words_[0]);
                 EXPECT_EQ(0xFFFFFFFFu, words_[1]);
             }},
            {"GetDeviceCapabilitiesHandle", "D", [&](int d) { return GetDeviceCapabilitiesHandle(d, &capabilities); },
             0, nullptr,
             [&] {
                 std::uint8_t answer = 7;
                 EXPECT_EQ(0, AnalyseDeviceCapability(capabilities, 0x80000, 0, &answer));
                 EXPECT_EQ(1, answer);
                 EXPECT_EQ(0, AnalyseDeviceCapability(capabilities, 0x40000000, 0, &answer));
                 EXPECT_EQ(0, answer);
                 EXPECT_EQ(0, ReleaseDeviceCapabilities(capabilities));
                 EXPECT_EQ(InvalidHandle, ReleaseDeviceCapabilities(capabilities));
                 EXPECT_EQ(InvalidHandle, AnalyseDeviceCapability(capabilities, 0x80000, 0, &answer));
             }},

            // The recorder registry. With the notification switch on, the
            // burn recorders have media-change notification off; a rescan
            // empties the list and gives it back to them.
            {"EnableMCNDisabling(1)", "D", [](int) { return EnableMCNDisabling(1); }, 0, nullptr,
             [&] {
                 EXPECT_FALSE(drive->GetMediaChangeNotification());
                 EXPECT_TRUE(target->GetMediaChangeNotification());
             }},
            {"RescanDevices", "DE",
             [&](int) {
                 EXPECT_FALSE(target->GetMediaChangeNotification());
                 return RescanDevices();
             },
             0, nullptr,
             [&] {
                 EXPECT_TRUE(drive->GetMediaChangeNotification());
                 EXPECT_TRUE(target->GetMediaChangeNotification());
                 EXPECT_EQ("#", BurnLetters());  // the image recorder, while it is offered
             }},
            {"EnableMCNDisabling(0)", "D", [](int) { return EnableMCNDisabling(0); }, 0, nullptr,
             [&] {
                 EXPECT_TRUE(drive->GetMediaChangeNotification());
                 EXPECT_EQ(0, AddBurnDevice('E'));
                 EXPECT_TRUE(target->GetMediaChangeNotification());
             }},
            {"RemoveBurnDevice('D')", "", [](int) { return RemoveBurnDevice('D'); }, 0, nullptr,
             [&] { EXPECT_EQ("E", BurnLetters()); }},
            {"RemoveBurnDevice('E'), the only one", "", [](int) { return RemoveBurnDevice('E'); }, NotAllowed, nullptr,
             [&] { EXPECT_EQ("E", BurnLetters()); }},
            {"AddBurnDevice('D')", "", [](int) { return AddBurnDevice('D'); }, 0, nullptr,
             [&] { EXPECT_EQ("ED", BurnLetters()); }},
            {"EnableImageDevice(0)", "", [](int) { return EnableImageDevice(0); }, 0, nullptr,
             [&] {
                 const std::vector<std::string> listed = DeviceRows();
                 ASSERT_EQ(2u, listed.size());
                 EXPECT_EQ('D', listed[0][0]);
                 EXPECT_EQ("D", BurnLetters());
                 EXPECT_EQ(Result::InvalidDevice, SetBurnDevice('#'));
             }},
            {"EnableImageDevice(1)", "", [](int) { return EnableImageDevice(1); }, 0, nullptr,
             [&] {
                 const std::vector<std::string> listed = DeviceRows();
                 ASSERT_EQ(3u, listed.size());
                 EXPECT_EQ("#: Image device", listed[0]);
                 EXPECT_EQ("#", BurnLetters());
             }},
            {"SetASPI(1)", "", [](int) { return SetASPI(1); }, 0, nullptr,
             [&] {
                 int mode = -1;
                 EXPECT_EQ(0, GetASPI(&mode));
                 EXPECT_EQ(1, mode);
                 EXPECT_EQ(3u, DeviceRows().size());
             }},
            {"SetASPI(0)", "", [](int) { return SetASPI(0); }, 0, nullptr,
             [&] {
                 int mode = -1;
                 EXPECT_EQ(0, GetASPI(&mode));
                 EXPECT_EQ(0, mode);
             }},

            // Jobs and their events: a burn queues Finalize once its data are
            // written; the running job's verification can be switched.
            {"Prepare, Burn", "D",
             [](int) {
                 EXPECT_EQ(0, Prepare());
                 return Burn();
             },
             0, "Finalize", [&] { ExpectFinalizedBurn(); }},
            {"Prepare, Burn", "#",
             [](int) {
                 EXPECT_EQ(0, Prepare());
                 return Burn();
             },
             0, "Finalize",
             [&] {
                 ExpectFinalizedBurn();
                 EXPECT_GT(qlntest::FileSize(dir.Path("image" + std::to_string(images_) + ".iso")), 0);
             }},
            {"GetVerify while a verified burn runs", "D",
             [&](int) {
                 StartHeldBurn();
                 return GetVerify(&flag_);
             },
             0, nullptr, [&] { EXPECT_EQ(1, flag_); }},
            {"SetVerify(0) while it runs", "D", [](int) { return SetVerify(0); }, 0, nullptr,
             [&] {
                 EXPECT_EQ(0, GetVerify(&flag_));
                 EXPECT_EQ(0, flag_);
                 gate_->Open();
                 drive->SetWriteHook({});
                 std::vector<std::string> names;
                 EXPECT_EQ("", FinishJob(&names));
                 EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "StartVerify"));
                 EXPECT_EQ(NotAllowed, SetVerify(1));  // no job runs
                 SetOptions(false);
             }},
            {"CreateDir", "",
             [](int) {
                 CreateDirParams params{};
                 params.Name = "made";
                 params.Parent = "\\";
                 return CreateDir(params);
             },
             0, "CreateDir \\made", nullptr},
            {"RemoveFile", "",
             [](int) {
                 RemoveFileParams params{};
                 params.Name = "b.txt";
                 params.Folder = "\\";
                 return RemoveFile(params);
             },
             0, "RemoveFile \\b.txt", [&] { EXPECT_EQ(-1, EntrySize("\\b.txt")); }},
            {"Prepare, with files to arrange", "#",
             [&](int) {
                 EXPECT_EQ(0, AddSource(dir.Write("c.txt", "third\n")));
                 return Prepare();
             },
             0, "CompareFilesForArrangement", nullptr},

            // A tree read back: "\\" is the root, entries count from 0; the
            // files of a compressed disc are copied as stored, not decoded.
            {"OpenDirectory(\"\\\") of the project's tree", "",
             [&](int) {
                 EXPECT_EQ(0, OpenDiskSession(-1, 0, &session_, 0));
                 return OpenDirectory(session_, "\\", &folder_);
             },
             0, nullptr,
             [&] {
                 int count = -1;
                 EXPECT_EQ(0, GetNumberOfFiles(folder_, &count));
                 EXPECT_EQ(3, count);  // a.txt, c.txt, made
                 FileInfo entry;
                 EXPECT_EQ(0, ReadDirectory(folder_, 0, &entry));
                 EXPECT_STREQ("a.txt", entry.name);
                 EXPECT_EQ(0, ReadDirectory(folder_, count - 1, &entry));
                 EXPECT_STREQ("made", entry.name);
                 EXPECT_EQ(Result::InvalidDirectoryIndex, ReadDirectory(folder_, count, &entry));
                 EXPECT_EQ(0, CloseDirectory(folder_));
                 EXPECT_EQ(0, CloseDiskSession(session_));
             }},
            {"ImportFile from a compressed disc", "D",
             [&](int) {
                 BurnCompressedDisc();
                 MediumInformation medium;
                 EXPECT_EQ(0, GetMediumInformation(-2, &medium));
                 EXPECT_EQ(0, OpenDiskSession(-2, medium.lastSession, &session_, 0));  // the file system's
                 return ImportFile(session_, "\\a.txt", dir.MakeDir("imported").c_str());
             },
             0, "BurnFile",
             [&] {
                 EXPECT_EQ("", FinishJob());
                 const std::string stored = ScratchDir::ReadAll(dir.Path("imported/a.txt"));
                 EXPECT_NE("first\n", stored);
                 ASSERT_GT(stored.size(), 4u);
                 EXPECT_EQ("QlnC", stored.substr(stored.size() - 4));  // the compressed stream's trailer
                 EXPECT_EQ(0, CloseDiskSession(session_));
             }},

            // The options file: saved, then loaded over other options.
            {"SaveOptionsToFile", "",
             [&](int) {
                 ProjectOptions options;
                 EXPECT_EQ(0, GetOptions(&options));
                 std::memset(options.VolumeLabel, 0, sizeof options.VolumeLabel);
                 std::strcpy(options.VolumeLabel, "QLN_SAVED");
                 EXPECT_EQ(0, ::SetOptions(options));
                 options_ = dir.Path("options.xml");
                 return SaveOptionsToFile(options_.c_str());
             },
             0, nullptr, [&] { EXPECT_GT(qlntest::FileSize(options_), 0); }},
            {"SetOptionsFromFile", "",
             [&](int) {
                 ProjectOptions options;
                 EXPECT_EQ(0, GetOptions(&options));
                 std::strcpy(options.VolumeLabel, "OTHER");
                 EXPECT_EQ(0, ::SetOptions(options));
                 return SetOptionsFromFile(options_.c_str());
             },
             0, nullptr,
             [&] {
                 ProjectOptions options;
                 EXPECT_EQ(0, GetOptions(&options));
                 EXPECT_STREQ("QLN_SAVED", options.VolumeLabel);
             }},
            {"SetOptionsFromFile(no options file)", "",
             [&](int) { return SetOptionsFromFile(dir.Write("plain.xml", "<other/>\n").c_str()); }, InvalidFileFormat,
             nullptr, nullptr},
            {"SetBootInfoEx, GetBootInfoEx", "",
             [&](int) {
                 BootInfoEx boot{};
                 EXPECT_EQ(0, GetBootInfoEx(&boot));
                 boot.loadSegment = 0x07C0;
                 boot.sectorCount = 4;
                 boot.platformId = 0xEF;
                 boot.mediaType = 0;
                 return SetBootInfoEx(boot);
             },
             0, nullptr,
             [&] {
                 BootInfoEx boot{};
                 EXPECT_EQ(0, GetBootInfoEx(&boot));
                 EXPECT_EQ(0x07C0, boot.loadSegment);
                 EXPECT_EQ(4, boot.sectorCount);
                 EXPECT_EQ(0xEF, boot.platformId);
             }},

            // A Video CD project: each MPEG file is analysed (VideoScanner
            // reports, VideoScanDone ends it); its items are erased by
            // number and the rest renumbered.
            {"AddFile(an MPEG file)", "",
             [&](int) {
                 EXPECT_EQ(0, CreateProject(QLN_PROJECT_VIDEO_CD, -1));
                 return AddSource(Mpeg(0));
             },
             0, "VideoScanner",
             [&] {
                 EXPECT_EQ(0, events.WaitForScan());
                 EXPECT_TRUE(events.WaitForEvent("VideoScanner 100 " + Mpeg(0)));
             }},
            {"AddFile(a second MPEG file)", "", [&](int) { return AddSource(Mpeg(1)); }, 0, "VideoScanner",
             [&] { EXPECT_EQ(0, events.WaitForScan()); }},
            {"AddFile(an MPEG file into \\SEGMENT)", "", [&](int) { return AddSource(Mpeg(2), "\\SEGMENT"); }, 0,
             "VideoScanner",
             [&] {
                 EXPECT_EQ(0, events.WaitForScan());
                 EXPECT_EQ(2, GetMpegCount());
             }},
            {"EraseMpegByIndex(0)", "", [](int) { return EraseMpegByIndex(0); }, 0, nullptr,
             [&] {
                 EXPECT_EQ(1, GetMpegCount());
                 EXPECT_EQ(static_cast<long long>(qlntest::FileSize(Mpeg(1))),
                           EntrySize("\\MPEGAV\\AVSEQ01.DAT"));  // the second file moved up
                 EXPECT_EQ(-1, EntrySize("\\MPEGAV\\AVSEQ02.DAT"));
             }},
            {"EraseMpegByIndex(1), past the last track", "", [](int) { return EraseMpegByIndex(1); }, NotAllowed,
             nullptr, [&] { EXPECT_EQ(1, GetMpegCount()); }},
            {"EraseMpegByIndex(1000)", "", [](int) { return EraseMpegByIndex(1000); }, 0, nullptr,
             [&] { EXPECT_EQ(-1, EntrySize("\\SEGMENT\\ITEM0001.DAT")); }},

            // An audio file on the sound output (silent here: no sound
            // device), and a file that is no audio.
            {"PlayAudioFile", "", [&](int) { return PlayAudioFile(WaveFile(dir, "tone.wav").c_str()); }, 0, nullptr,
             nullptr},
            {"AudioFileStop", "", [](int) { return AudioFileStop(); }, 0, nullptr, nullptr},
            {"PlayAudioFile(no audio)", "", [&](int) { return PlayAudioFile(dir.Write("noise.wav", "noise").c_str()); },
             InvalidFileFormat, nullptr, nullptr},

            // A language file: its texts replace the library's own.
            {"SetLanguage", "",
             [&](int) {
                 return SetLanguage("German", dir.Write("de.ini", "[German]\nID_0001 = Nicht erlaubt\n").c_str());
             },
             0, nullptr,
             [&] {
                 char name[100];
                 char file[260];
                 EXPECT_EQ(0, GetLanguage(name, file));
                 EXPECT_STREQ("German", name);
                 EXPECT_EQ(dir.Path("de.ini"), file);
                 char text[64];
                 int length = sizeof text;
                 EXPECT_EQ(0, GetText(Result::NotAllowed, text, &length));
                 EXPECT_STREQ("Nicht erlaubt", text);
             }},
            {"ForceDeInitialize(1)", "", [](int) { return ForceDeInitialize(1); }, 0, nullptr,
             [&] {
                 int type = -7;
                 EXPECT_EQ(0, GetProjectType(&type));  // the session stays, with its project
                 EXPECT_EQ(QLN_PROJECT_VIDEO_CD, type);
             }},
    };

    std::string selected;
    int device = -1;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.call) + " on \"" + row.recorder + "\"");
        // A recorder is chosen when the row names another than the row
        // before (the calls of a running job's rows must not change it).
        if (*row.recorder != '\0' && row.recorder != selected)
            device = Select(row.recorder);
        selected = row.recorder;
        events.Clear();
        EXPECT_EQ(row.expected, row.run(device));
        if (row.event != nullptr) {
            EXPECT_TRUE(events.WaitForEvent(row.event)) << ::testing::PrintToString(events.Names());
        }
        if (row.then)
            row.then();
    }
    EXPECT_EQ(0, AudioFileStop());
}

}  // namespace
