// The encoder library as the SDK loads it (dlopen of the built file): MP3
// and Ogg Vorbis files that mpg123, ogginfo and ffmpeg read, whose PCM
// matches what was put in, their tags as id3v2 and vorbiscomment list them,
// the refusals, a failed save that never leaves the putting thread
// waiting, and a save whose folder is removed meanwhile.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <thread>

#include "platform/encoder/QlnEncLib.h"
#include "testing/support/AudioFixtures.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace qlntest;

struct Encoder {
    void* module = dlopen(QLN_ENCODER_PATH, RTLD_NOW | RTLD_LOCAL);
#define QLN_ENCODER_FUNCTION(name) decltype(&::name) name = Find<decltype(&::name)>(#name)
    template <typename F>
    F Find(const char* name)
    {
        return module != nullptr ? reinterpret_cast<F>(dlsym(module, name)) : nullptr;
    }
    QLN_ENCODER_FUNCTION(WbxEncoderCreate);
    QLN_ENCODER_FUNCTION(WbxEncoderFree);
    QLN_ENCODER_FUNCTION(WbxEncoderSave);
    QLN_ENCODER_FUNCTION(WbxBufferAllocate);
    QLN_ENCODER_FUNCTION(WbxBufferFree);
    QLN_ENCODER_FUNCTION(WbxBufferPut);
    QLN_ENCODER_FUNCTION(WbxBufferGet);
    QLN_ENCODER_FUNCTION(WbxBufferFinilize);
    QLN_ENCODER_FUNCTION(WbxTagsCreateContainer);
    QLN_ENCODER_FUNCTION(WbxTagsDeleteContainer);
    QLN_ENCODER_FUNCTION(WbxTagsWriteToFile);
    QLN_ENCODER_FUNCTION(WbxTagsSetTag);
    QLN_ENCODER_FUNCTION(WbxTagsSetHasID3V1);
    QLN_ENCODER_FUNCTION(WbxTagsSetHasID3V2);
    QLN_ENCODER_FUNCTION(WbxEncoderSaveTo);
    QLN_ENCODER_FUNCTION(WbxTagsWriteToDescriptor);
#undef QLN_ENCODER_FUNCTION
};

Encoder& Library()
{
    static Encoder encoder;
    return encoder;
}

// Encodes pcm as the grabbing job does: puts from this thread in pieces of
// odd sizes while another thread saves, into path or (descriptor 0 and up)
// through descriptor. The save's answer.
int EncodeFile(int format, WbxEncoderSettings settings, const std::string& pcm, const std::string& path,
               int descriptor = -1)
{
    Encoder& e = Library();
    const int encoder = e.WbxEncoderCreate(format, settings);
    const int buffer = e.WbxBufferAllocate(63504);
    EXPECT_NE(encoder, 0);
    EXPECT_NE(buffer, 0);
    int saved = -1;
    std::thread saver([&] {
        saved = descriptor >= 0 ? e.WbxEncoderSaveTo(encoder, descriptor, buffer)
                                : e.WbxEncoderSave(encoder, path.c_str(), buffer);
    });
    for (std::size_t at = 0; at < pcm.size();) {
        const std::size_t n = std::min<std::size_t>(10001, pcm.size() - at);
        EXPECT_EQ(0, e.WbxBufferPut(buffer, pcm.data() + at, static_cast<int>(n)));
        at += n;
    }
    EXPECT_EQ(0, e.WbxBufferFinilize(buffer));
    saver.join();
    EXPECT_EQ(0, e.WbxEncoderFree(encoder));
    EXPECT_EQ(0, e.WbxBufferFree(buffer));
    return saved;
}

std::string DecodedPcm(const std::string& path)
{
    return RunToolOk({"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "2", "-ar", "44100", "-"}).out;
}

struct Format {
    const char* name;
    int format;
    WbxEncoderSettings settings;
    // Saved and tagged through a descriptor of a file the caller made.
    bool throughDescriptor = false;
};

void PrintTo(const Format& format, std::ostream* os) { *os << format.name; }

class EncoderFormats : public ::testing::TestWithParam<Format> {};

TEST_P(EncoderFormats, FilesDecodeToThePcmAndCarryTheirTags)
{
    QLN_REQUIRE_TOOLS("mpg123", "ogginfo", "ffmpeg", "id3v2", "vorbiscomment");
    ASSERT_NE(Library().module, nullptr) << dlerror();
    const Format f = GetParam();
    const bool mp3 = f.format == WBX_FORMAT_MP3;
    ScratchDir dir;
    const std::string path = dir.Path(std::string("tone.") + (mp3 ? "mp3" : "ogg"));
    const std::string pcm = TonePcm(3 * 44100 + 123);
    const int fd = f.throughDescriptor ? open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644) : -1;
    ASSERT_EQ(WBX_OK, EncodeFile(f.format, f.settings, pcm, path, fd));

    Encoder& e = Library();
    const int tags = e.WbxTagsCreateContainer();
    ASSERT_NE(tags, 0);
    const std::string title = "Caf\xC3\xA9 \xE6\x97\xA5";
    EXPECT_EQ(0, e.WbxTagsSetTag(tags, 1, "Short title"));
    EXPECT_EQ(0, e.WbxTagsSetTag(tags, 2, "An artist"));
    EXPECT_EQ(0, e.WbxTagsSetTag(tags, 9, title.c_str()));
    EXPECT_EQ(0, e.WbxTagsSetTag(tags, 10, "An artist"));
    EXPECT_EQ(0, e.WbxTagsSetTag(tags, 13, "A comment"));
    EXPECT_EQ(0, e.WbxTagsSetTag(tags, 15, "1999"));
    EXPECT_EQ(0, e.WbxTagsSetTag(tags, 21, "A composer"));
    EXPECT_EQ(0, e.WbxTagsSetHasID3V1(tags, 1));
    EXPECT_EQ(0, e.WbxTagsSetHasID3V2(tags, 1));
    ASSERT_EQ(0, fd >= 0 ? e.WbxTagsWriteToDescriptor(tags, fd) : e.WbxTagsWriteToFile(tags, path.c_str()));
    EXPECT_EQ(0, e.WbxTagsDeleteContainer(tags));
    // The caller's descriptor stays open, for the caller to close.
    if (fd >= 0) {
        EXPECT_EQ(0, close(fd));
    }

    if (mp3) {
        const ToolRun checked = RunTool({"mpg123", "-t", path});
        EXPECT_EQ(0, checked.status) << checked.Output();
        const std::string listed = RunToolOk({"id3v2", "-l", path}).out;
        EXPECT_NE(listed.find("id3v1 tag info"), std::string::npos) << listed;
        EXPECT_NE(listed.find("Short title"), std::string::npos) << listed;
        EXPECT_NE(listed.find("id3v2 tag info"), std::string::npos) << listed;
        EXPECT_NE(listed.find("TPE1"), std::string::npos) << listed;
        EXPECT_NE(listed.find("TCOM"), std::string::npos) << listed;
        EXPECT_NE(listed.find("COMM"), std::string::npos) << listed;
        EXPECT_NE(listed.find("TYER"), std::string::npos) << listed;
        // id3lib shows UTF-16 text poorly; ffprobe reads the title back.
        const std::string probed =
                RunToolOk({"ffprobe", "-v", "error", "-show_entries", "format_tags=title", "-of", "csv=p=0", path}).out;
        EXPECT_EQ(probed, title + "\n");
    } else {
        const ToolRun checked = RunTool({"ogginfo", path});
        EXPECT_EQ(0, checked.status) << checked.Output();
        const std::string listed = RunToolOk({"vorbiscomment", "-l", path}).out;
        for (const std::string& line :
             {"TITLE=" + title, std::string("ARTIST=An artist"), std::string("COMMENT=A comment"),
              std::string("DATE=1999"), std::string("COMPOSER=A composer")})
            EXPECT_NE(listed.find(line + "\n"), std::string::npos) << line << "\n" << listed;
    }

    // The decoded PCM is the source's, sample for sample in place (the MP3's
    // information frame lets the decoder drop the encoder's delay).
    const std::string decoded = DecodedPcm(path);
    EXPECT_EQ(decoded.size(), pcm.size());
    EXPECT_GT(Correlation(pcm, decoded), 0.98);
}

INSTANTIATE_TEST_SUITE_P(
        Formats, EncoderFormats,
        ::testing::Values(Format{"mp3", WBX_FORMAT_MP3, {192, 0, 2, 0}},
                          Format{"mp3_default_rate_stereo", WBX_FORMAT_MP3, {0, 1, 5, 0}},
                          Format{"vorbis_quality", WBX_FORMAT_OGG_VORBIS, {0, 5, 0, 0}},
                          Format{"vorbis_bitrate", WBX_FORMAT_OGG_VORBIS, {160, 0, 0, 0}},
                          Format{"mp3_through_a_descriptor", WBX_FORMAT_MP3, {192, 0, 2, 0}, true},
                          Format{"vorbis_through_a_descriptor", WBX_FORMAT_OGG_VORBIS, {0, 5, 0, 0}, true}),
        [](const auto& info) { return std::string(info.param.name); });

TEST(Encoder, FormatsAndSettingsItDoesNotEncodeAreRefused)
{
    Encoder& e = Library();
    ASSERT_NE(e.module, nullptr);
    EXPECT_EQ(0, e.WbxEncoderCreate(2, {128, 0, 2, 0}));
    EXPECT_EQ(0, e.WbxEncoderCreate(255, {128, 0, 2, 0}));
    EXPECT_EQ(0, e.WbxEncoderCreate(-1, {128, 0, 2, 0}));
    EXPECT_EQ(0, e.WbxEncoderCreate(WBX_FORMAT_MP3, {321, 0, 2, 0}));
    EXPECT_EQ(0, e.WbxEncoderCreate(WBX_FORMAT_MP3, {128, 3, 2, 0}));
    EXPECT_EQ(0, e.WbxEncoderCreate(WBX_FORMAT_MP3, {128, 0, 10, 0}));
    EXPECT_EQ(0, e.WbxEncoderCreate(WBX_FORMAT_OGG_VORBIS, {0, 11, 0, 0}));
    EXPECT_EQ(0, e.WbxEncoderCreate(WBX_FORMAT_OGG_VORBIS, {5000, 0, 0, 0}));
    EXPECT_EQ(0, e.WbxBufferAllocate(3));
    EXPECT_NE(0, e.WbxBufferPut(12345, "x", 1));
    EXPECT_EQ(WBX_UNKNOWN_HANDLE, e.WbxEncoderSave(12345, "/tmp/none", 12345));
    EXPECT_EQ(WBX_UNKNOWN_HANDLE, e.WbxEncoderSaveTo(12345, 1, 12345));

    const int tags = e.WbxTagsCreateContainer();
    EXPECT_NE(0, e.WbxTagsSetTag(tags, 32, "x"));
    EXPECT_NE(0, e.WbxTagsSetTag(tags, -1, "x"));
    EXPECT_NE(0, e.WbxTagsSetTag(tags, 9, "\xFF\xFE"));  // not UTF-8
    ScratchDir dir;
    const std::string text = dir.Path("text.mp3");
    WriteFile(text, std::string(5000, 'x'));
    EXPECT_NE(0, e.WbxTagsWriteToFile(tags, text.c_str()));
    EXPECT_NE(0, e.WbxTagsWriteToFile(tags, dir.Path("missing.ogg").c_str()));
    const int textFd = open(text.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_NE(0, e.WbxTagsWriteToDescriptor(tags, textFd));
    EXPECT_EQ(ScratchDir::ReadAll(text), std::string(5000, 'x'));
    close(textFd);
    EXPECT_NE(0, e.WbxTagsWriteToDescriptor(tags, -1));
    // A named pipe is refused, not waited on.
    ASSERT_EQ(0, mkfifo(dir.Path("pipe").c_str(), 0644));
    EXPECT_NE(0, e.WbxTagsWriteToFile(tags, dir.Path("pipe").c_str()));
    EXPECT_EQ(0, e.WbxTagsDeleteContainer(tags));
    EXPECT_NE(0, e.WbxTagsDeleteContainer(tags));
}

// A save that cannot create its file finalises the buffer: a put waiting on
// the full buffer returns with a failure instead of waiting for ever. A save
// creates a new file only: a file, link or named pipe at the path is left
// as it is.
TEST(Encoder, AFailedSaveReleasesThePuttingThread)
{
    Encoder& e = Library();
    ASSERT_NE(e.module, nullptr);
    ScratchDir dir;
    const std::string kept = dir.Write("kept.mp3", "keep me");
    ASSERT_EQ(0, mkfifo(dir.Path("pipe").c_str(), 0644));
    ASSERT_EQ(0, symlink(dir.Path("nowhere").c_str(), dir.Path("link.mp3").c_str()));
    for (const std::string& path : {kept, dir.Path("pipe"), dir.Path("link.mp3")}) {
        const int encoder = e.WbxEncoderCreate(WBX_FORMAT_MP3, {128, 0, 5, 0});
        const int buffer = e.WbxBufferAllocate(4096);
        EXPECT_EQ(WBX_CANNOT_CREATE_FILE, e.WbxEncoderSave(encoder, path.c_str(), buffer)) << path;
        e.WbxEncoderFree(encoder);
        e.WbxBufferFree(buffer);
    }
    EXPECT_EQ(ScratchDir::ReadAll(kept), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("nowhere")));

    const int encoder = e.WbxEncoderCreate(WBX_FORMAT_MP3, {128, 0, 5, 0});
    const int buffer = e.WbxBufferAllocate(4096);
    const std::string pcm = TonePcm(44100);
    int put = 0;
    std::thread putter([&] { put = e.WbxBufferPut(buffer, pcm.data(), static_cast<int>(pcm.size())); });
    EXPECT_EQ(WBX_CANNOT_CREATE_FILE, e.WbxEncoderSave(encoder, dir.Path("no/such/folder/x.mp3").c_str(), buffer));
    putter.join();
    EXPECT_NE(0, put);
    EXPECT_NE(0, e.WbxBufferPut(buffer, pcm.data(), 4));
    // What was put before the end can still be taken, no more than the
    // buffer holds; then the end.
    char bytes[8192];
    int taken = 0;
    for (int n = 0; (n = e.WbxBufferGet(buffer, bytes, sizeof bytes)) > 0;)
        taken += n;
    EXPECT_LE(taken, 4096);
    e.WbxEncoderFree(encoder);
    e.WbxBufferFree(buffer);
}

// A file whose folder is removed while it is saved has no name left at its
// end: the save fails instead of answering for a file that is gone.
TEST(Encoder, ASaveWhoseFolderIsRemovedFails)
{
    Encoder& e = Library();
    ASSERT_NE(e.module, nullptr);
    ScratchDir dir;
    const std::string folder = dir.Path("gone");
    std::filesystem::create_directories(folder);
    const int encoder = e.WbxEncoderCreate(WBX_FORMAT_MP3, {128, 0, 5, 0});
    const int buffer = e.WbxBufferAllocate(4096);
    int saved = -1;
    std::thread saver([&] { saved = e.WbxEncoderSave(encoder, (folder + "/x.mp3").c_str(), buffer); });
    // More than the buffer holds: once the put returns, the save has taken
    // data, so its file is made.
    const std::string pcm = TonePcm(44100);
    EXPECT_EQ(0, e.WbxBufferPut(buffer, pcm.data(), static_cast<int>(pcm.size())));
    std::filesystem::remove_all(folder);
    EXPECT_EQ(0, e.WbxBufferPut(buffer, pcm.data(), static_cast<int>(pcm.size())));
    EXPECT_EQ(0, e.WbxBufferFinilize(buffer));
    saver.join();
    EXPECT_EQ(WBX_WRITE_FAILED, saved);
    e.WbxEncoderFree(encoder);
    e.WbxBufferFree(buffer);
}

}  // namespace
