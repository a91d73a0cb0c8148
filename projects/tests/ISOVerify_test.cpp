// Verification of a burned ISO 9660 project: every file read back from the
// emulated recorder and compared with its source. A clean disc verifies; a
// source changed after the burn, and a sector the drive cannot read, are
// reported under the file's disc path and fail the verification; a source
// gone since is reported under its own path. Compressed
// and encrypted files are compared decoded, and the password stays out of
// the log. An image recorder's image is read back as a disc; an abort is
// reported as a finding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "devices/image/ImageDeviceFactory.h"
#include "engine/jobs/TaskList.h"
#include "engine/verify/DataVerifier.h"
#include "engine/verify/VolumeDecoder.h"
#include "events/sink/CallBacks.h"
#include "foundation/KLogger.h"
#include "projects/core/ProjectFactory.h"
#include "projects/iso/ISOProject.h"
#include "projects/options/ProjectOptionsRecord.h"
#include "projects/tests/DataTestSupport.h"
#include "testing/support/TestText.h"

namespace {

using datatest::WriteFile;
namespace fs = std::filesystem;

// An event sink whose queued events the test delivers itself.
class DrainingSink : public CallBacks {
public:
    DrainingSink()
    {
        SetStartVerifyEventCallback([](void* self) { Add(self, "StartVerify"); }, this);
        SetVerifyFileEventCallback([](const char* name, void* self) { Add(self, std::string("VerifyFile ") + name); },
                                   this);
        SetVerifyErrorEventCallback([](const char* name, const char* text,
                                       void* self) { Add(self, std::string("VerifyError ") + name + ": " + text); },
                                    this);
        SetVerifyDoneEventCallback([](int count, void* self) { Add(self, "VerifyDone " + std::to_string(count)); },
                                   this);
    }
    std::vector<std::string> Drain()
    {
        DispatchPass();
        return std::exchange(events_, {});
    }

private:
    static void Add(void* self, const std::string& event)
    {
        static_cast<DrainingSink*>(self)->events_.push_back(event);
    }
    std::vector<std::string> events_;
};

class ISOVerifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source_ = dir_.Path() / "src";
        WriteFile(source_ / "empty.txt", "");
        WriteFile(source_ / "top.bin", qlntest::PatternBytes(5000, 1));
        WriteFile(source_ / "DIR" / "A.TXT", "first file\n");
        WriteFile(source_ / "DIR" / "BIG.BIN", qlntest::PatternBytes(200000, 2));
    }

    // Burns the tree with verification asked for; answers the task list
    // (with its verifier).
    std::unique_ptr<TaskList> Burn(datatest::Rig& rig, bool joliet, bool compress = false, const char* password = "")
    {
        return Burn(rig.device.get(), joliet, compress, password);
    }
    std::unique_ptr<TaskList> Burn(DrvLib::MMDevice* device, bool joliet, bool compress = false,
                                   const char* password = "")
    {
        std::unique_ptr<Projects::IProject> made = CreateProjectByType(QLN_PROJECT_ISO, &sink_);
        project_.reset(static_cast<Projects::ISOProject*>(made.release()));
        EXPECT_EQ(project_->ResetOptions(), 0);
        ProjectOptions options;
        project_->GetOptions(options);
        options.Joliet = joliet ? 1 : 0;
        options.VerifyAfterBurn = 1;
        project_->SetOptions(options);
        CompressEncrypt record{};
        record.Compress = compress ? 1 : 0;
        record.CompressionLevel = 6;
        record.Encrypt = *password != '\0' ? 1 : 0;
        record.Password = password;
        EXPECT_EQ(project_->SetCompressEncrypt(record), 0);
        EXPECT_EQ(project_->AddDirectory(KString((source_.string() + "/").c_str()), KString(u"\\"), KString(), 0, true,
                                         0),
                  0);
        EXPECT_EQ(project_->Prepare(device), 0);
        TaskList* list = nullptr;
        EXPECT_EQ(project_->CreateTaskList(device, &list), 0);
        std::unique_ptr<TaskList> owned(list);
        EXPECT_EQ(device->PrepareExclusiveUse(), 0);
        EXPECT_EQ(datatest::RunTasks(*owned, device), 0);
        EXPECT_EQ(device->CompleteWriting(), 0);
        EXPECT_TRUE(owned->GetVerifyAfterJob());
        sink_.Drain();
        return owned;
    }

    // The first sector of a file on the disc.
    std::uint32_t SectorOf(const char* path)
    {
        FileSys::FSObject* node = project_->GetRoot()->FindByPath(KString(path));
        return node->AsFile()->GetLocation();
    }

    ScratchDir dir_;
    fs::path source_;
    DrainingSink sink_;
    std::unique_ptr<Projects::ISOProject> project_;
};

TEST_F(ISOVerifyTest, AnIntactDiscVerifiesEveryFileUnderItsJolietName)
{
    datatest::Rig rig(Testing::MediumKind::DvdPlusR);
    auto list = Burn(rig, true);
    ASSERT_NE(list->GetVerifier(), nullptr);
    EXPECT_TRUE(list->GetVerifier()->Run(rig.device.get()));
    const std::string id = rig.device->GetDeviceID().ToUtf8();
    // The files of a directory before its subdirectories, empty files too.
    EXPECT_EQ(sink_.Drain(),
              (std::vector<std::string>{"StartVerify", "VerifyFile " + id + "\\empty.txt",
                                        "VerifyFile " + id + "\\top.bin", "VerifyFile " + id + "\\DIR\\A.TXT",
                                        "VerifyFile " + id + "\\DIR\\BIG.BIN", "VerifyDone 0"}));
}

TEST_F(ISOVerifyTest, AChangedSourceAndAnUnreadableSectorAreReportedByFile)
{
    datatest::Rig rig(Testing::MediumKind::DvdPlusR);
    auto list = Burn(rig, false);
    const std::string id = rig.device->GetDeviceID().ToUtf8();
    const std::string differs = sink_.GetTextString(702).ToUtf8();

    // One byte of a source changed after the burn.
    std::string bytes = qlntest::PatternBytes(5000, 1);
    bytes[4321] ^= 0x5A;
    WriteFile(source_ / "top.bin", bytes);
    EXPECT_FALSE(list->GetVerifier()->Run(rig.device.get()));
    std::vector<std::string> events = sink_.Drain();
    EXPECT_EQ(std::count(events.begin(), events.end(), "VerifyError " + id + "\\TOP.BIN: " + differs), 1)
            << ::testing::PrintToString(events);
    EXPECT_EQ(events.back(), "VerifyDone 1");
    WriteFile(source_ / "top.bin", qlntest::PatternBytes(5000, 1));

    // A source gone since the burn is reported in its turn, under its own
    // path, and not read back; the files after it are.
    fs::rename(source_ / "top.bin", source_ / "moved.bin");
    EXPECT_FALSE(list->GetVerifier()->Run(rig.device.get()));
    events = sink_.Drain();
    const std::string gone = (source_ / "top.bin").string();
    EXPECT_EQ(events, (std::vector<std::string>{"StartVerify", "VerifyFile " + id + "\\EMPTY.TXT",
                                                "VerifyError " + gone + ": " + sink_.GetTextString(700).ToUtf8(),
                                                "VerifyFile " + id + "\\DIR\\A.TXT",
                                                "VerifyFile " + id + "\\DIR\\BIG.BIN", "VerifyDone 1"}));
    fs::rename(source_ / "moved.bin", source_ / "top.bin");

    // A sector in the middle of a file that the drive cannot read.
    rig.Medium().Sectors().Erase(SectorOf("\\DIR\\BIG.BIN") + 50, 1);
    EXPECT_FALSE(list->GetVerifier()->Run(rig.device.get()));
    events = sink_.Drain();
    EXPECT_EQ(events.front(), "StartVerify");
    EXPECT_EQ(std::count(events.begin(), events.end(), "VerifyError " + id + "\\DIR\\BIG.BIN: " + differs), 1)
            << ::testing::PrintToString(events);
    EXPECT_EQ(events.back(), "VerifyDone 1");
}

TEST_F(ISOVerifyTest, ASourceReplacedByANamedPipeIsReportedWithoutWaitingOnIt)
{
    datatest::Rig rig(Testing::MediumKind::DvdPlusR);
    auto list = Burn(rig, false);
    const std::string notReadable = sink_.GetTextString(700).ToUtf8();
    const fs::path pipe = source_ / "top.bin";
    fs::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(list->GetVerifier()->Run(rig.device.get()));
    const std::vector<std::string> events = sink_.Drain();
    EXPECT_EQ(std::count(events.begin(), events.end(), "VerifyError " + pipe.string() + ": " + notReadable), 1)
            << ::testing::PrintToString(events);
    EXPECT_EQ(events.back(), "VerifyDone 1");
}

// An abort ends the walk, and is told as a finding of its own: an aborted
// verification never reports 0 findings. It finds nothing wrong with the
// disc (the job may eject it).
TEST_F(ISOVerifyTest, AnAbortEndsTheWalkAndIsCountedAsAFinding)
{
    datatest::Rig rig(Testing::MediumKind::DvdPlusR);
    auto list = Burn(rig, true);
    list->GetVerifier()->Abort();
    EXPECT_TRUE(list->GetVerifier()->Run(rig.device.get()));
    EXPECT_EQ(sink_.Drain(),
              (std::vector<std::string>{"StartVerify", "VerifyError : " + sink_.GetTextString(138).ToUtf8(),
                                        "VerifyDone 1"}));
}

// An image recorder's image is read back as the image-file drive reads a
// disc: every file is compared (the recorder has no name of its own), also
// under an extension no image reader knows and for a BIN read through its
// cue sheet. An image cut to half its length fails the files it no longer
// holds; an image removed, or another file put at its path, is one finding
// under the image's path, and nothing of the other file is read.
TEST_F(ISOVerifyTest, AnImageRecordersImageIsReadBackAsADisc)
{
    const std::string unreadable = sink_.GetTextString(701).ToUtf8();
    const std::string differs = sink_.GetTextString(702).ToUtf8();
    const struct {
        const char* name;
        MediumType::Code medium;
    } images[] = {{"disc.iso", MediumType::kDVDPlusRW},
                  {"disc.udf", MediumType::kDVDPlusRW},
                  {"disc.bin", MediumType::kCDRW}};
    for (const auto& image : images) {
        SCOPED_TRACE(image.name);
        const std::string path = (dir_.Path() / image.name).string();
        std::unique_ptr<DrvLib::MMDevice> device(
                DrvLib::CreateImageDevice(KString(path.c_str()), true, MediumType(image.medium), &sink_, true));
        ASSERT_NE(device, nullptr);
        auto list = Burn(device.get(), true);
        EXPECT_TRUE(list->GetVerifier()->Run(device.get()));
        EXPECT_EQ(sink_.Drain(),
                  (std::vector<std::string>{"StartVerify", "VerifyFile \\empty.txt", "VerifyFile \\top.bin",
                                            "VerifyFile \\DIR\\A.TXT", "VerifyFile \\DIR\\BIG.BIN", "VerifyDone 0"}));

        fs::resize_file(path, fs::file_size(path) / 2);
        EXPECT_FALSE(list->GetVerifier()->Run(device.get()));
        std::vector<std::string> events = sink_.Drain();
        EXPECT_EQ(std::count(events.begin(), events.end(), "VerifyError \\DIR\\BIG.BIN: " + differs), 1)
                << ::testing::PrintToString(events);
        EXPECT_NE(events.back(), "VerifyDone 0");

        // The image moved aside (its inode kept from reuse), another file at
        // its path; then nothing at its path.
        fs::rename(path, path + ".aside");
        WriteFile(fs::path(path), std::string(4 << 20, 'x'));
        for (int gone = 0; gone < 2; ++gone) {
            EXPECT_FALSE(list->GetVerifier()->Run(device.get()));
            EXPECT_EQ(sink_.Drain(), (std::vector<std::string>{"StartVerify", "VerifyError " + path + ": " + unreadable,
                                                               "VerifyDone 1"}));
            fs::remove(path);
        }
        fs::remove(path + ".aside");
        fs::remove(fs::path(path).replace_extension(".cue"));
    }
}

// Compressed, encrypted, and compressed and encrypted files are read back
// through the decoding reader behind the filter driver, on the three layouts
// of such sessions (structures behind the data on a write-once disc, one
// session, structures rewritten in place), and compared decoded; a byte
// changed in a source is still found. The password is never logged and is
// gone from the reader once verification ends.
TEST_F(ISOVerifyTest, CompressedAndEncryptedDiscsAreComparedDecoded)
{
    const std::string password = "Pa\xC3\x9F-verify-7731";
    const struct {
        bool compress;
        bool encrypt;
        Testing::MediumKind kind;
    } cases[] = {{true, false, Testing::MediumKind::CdR},
                 {false, true, Testing::MediumKind::DvdPlusR},
                 {true, true, Testing::MediumKind::DvdPlusRw}};
    KLogger& log = *KLogger::Instance();
    const int level = log.GetLevel();
    log.SetLevel(-100);  // every line
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "compress " << c.compress << " encrypt " << c.encrypt);
        log.Clear();
        datatest::Rig rig(c.kind);
        auto list = Burn(rig, true, c.compress, c.encrypt ? password.c_str() : "");
        const std::string id = rig.device->GetDeviceID().ToUtf8();
        EXPECT_TRUE(list->GetVerifier()->Run(rig.device.get()));
        EXPECT_EQ(sink_.Drain(),
                  (std::vector<std::string>{"StartVerify", "VerifyFile " + id + "\\empty.txt",
                                            "VerifyFile " + id + "\\top.bin", "VerifyFile " + id + "\\DIR\\A.TXT",
                                            "VerifyFile " + id + "\\DIR\\BIG.BIN", "VerifyDone 0"}));

        std::string bytes = qlntest::PatternBytes(200000, 2);
        bytes[123456] ^= 0x01;
        WriteFile(source_ / "DIR" / "BIG.BIN", bytes);
        EXPECT_FALSE(list->GetVerifier()->Run(rig.device.get()));
        const std::vector<std::string> events = sink_.Drain();
        EXPECT_EQ(std::count(events.begin(), events.end(),
                             "VerifyError " + id + "\\DIR\\BIG.BIN: " + sink_.GetTextString(702).ToUtf8()),
                  1)
                << ::testing::PrintToString(events);
        EXPECT_EQ(events.back(), "VerifyDone 1");
        WriteFile(source_ / "DIR" / "BIG.BIN", qlntest::PatternBytes(200000, 2));

        EXPECT_FALSE(Projects::VolumeDecoder::Instance().HasPassword(rig.device->GetDeviceInfo().path));
        const std::string saved = (dir_.Path() / "log.txt").string();
        ASSERT_EQ(log.SaveToFile(KString(saved.c_str())), 0);
        const std::string text = ScratchDir::ReadAll(saved);
        EXPECT_FALSE(text.empty());
        for (const std::string& form :
             {password, qlntest::Hex(password, {.upper = true}), qlntest::Hex(password), std::string("verify-7731")})
            EXPECT_EQ(text.find(form), std::string::npos) << form;
    }
    log.SetLevel(level);
}

}  // namespace
