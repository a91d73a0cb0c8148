// The CD-Text provider of the session: handles, getters, closing and
// unknown handles, over recorders that answer READ TOC format 5 with packs
// made by the CD-Text builder (and the emulated recorder for one disc).
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "devices/cd/CDTextBuilder.h"
#include "devices/cd/CDTextReaderImpl.h"
#include "devices/recorder/IDeviceOpener.h"
#include "testing/devices/ImageDiscRig.h"
#include "testing/devices/RecordingDevice.h"

namespace {

using CDTextUserInterface::CDTextProviderError;
using qlntest::RecordedCommand;
using qlntest::Reply;

using qlntest::kReadTOC;

std::vector<uint8_t> TocReply(const std::vector<CDTextTrackInfo>& infos)
{
    std::vector<uint8_t> reply(4);
    const CDTextBuilder builder(infos, false);
    for (const CDTextPack& p : builder.GetPacks())
        reply.insert(reply.end(), p.begin(), p.end());
    const size_t length = reply.size() - 2;
    reply[0] = static_cast<uint8_t>(length >> 8);
    reply[1] = static_cast<uint8_t>(length);
    return reply;
}

std::vector<CDTextTrackInfo> Album(const char16_t* title)
{
    std::vector<CDTextTrackInfo> infos(3);
    infos[0].title = title;
    infos[0].performer = u"Performer";
    infos[1].title = u"One";
    infos[1].arranger = u"Arranger";
    infos[1].composer = u"Composer";
    infos[1].message = u"Message";
    infos[1].songwriter = u"Songwriter";
    infos[1].performer = u"Singer";
    infos[2].title = u"Two";
    return infos;
}

// A registry whose recorders answer READ TOC format 5 as the test says:
// selector 0 a disc whose CD-Text is the album, 1 a disc that reports no
// CD-Text (data length 0),
// 2 a drive that fails the command; every other selector has no recorder.
class FakeRegistry : public DrvLib::IDeviceOpener {
public:
    DrvLib::MMDevice* OpenDevice(int selector) override
    {
        ++opened;
        if (selector < 0 || selector > 2)
            return nullptr;
        auto* device = new qlntest::RecordingDevice(qlntest::MakeInfo("QLN", "CD-RW"), &logger);
        const std::vector<uint8_t> reply = selector == 0 ? TocReply(album) : std::vector<uint8_t>{0, 0, 0, 0};
        device->respond = [reply, selector](const RecordedCommand& c) {
            EXPECT_EQ(c.opcode(), kReadTOC);
            return selector == 2 ? Reply::Sense(2, 0x3A, 0) : Reply::Data(reply);
        };
        return device;
    }

    std::vector<CDTextTrackInfo> album = Album(u"Album");
    qlntest::CapturingLogger logger;
    int opened = 0;
};

KString Get(CDTextReaderImpl& reader, int handle, int element, int field)
{
    KString out;
    reader.GetString(out, handle, element, field);
    return out;
}

TEST(CDTextReaderImplTest, HandlesAreNotReusedAfterClose)
{
    FakeRegistry registry;
    CDTextReaderImpl reader(&registry);
    EXPECT_EQ(reader.Read(0), 0);
    registry.album = Album(u"Second album");
    EXPECT_EQ(reader.Read(0), 1);
    reader.Close(0);
    EXPECT_EQ(reader.Read(0), 2);
    EXPECT_THROW(Get(reader, 0, 0, 2), CDTextProviderError);
    EXPECT_EQ(Get(reader, 1, 0, 2), u"Second album");
    EXPECT_EQ(Get(reader, 2, 0, 2), u"Second album");
    reader.Close(0);  // twice: ignored
    reader.Close(7);  // unknown: ignored
    reader.Close(-1);
    EXPECT_EQ(Get(reader, 1, 0, 4), u"Performer");
}

TEST(CDTextReaderImplTest, FieldsInTheOrderOfTheRecord)
{
    FakeRegistry registry;
    CDTextReaderImpl reader(&registry);
    const int handle = reader.Read(0);
    ASSERT_EQ(handle, 0);
    const char16_t* fields[] = {u"Arranger", u"Composer", u"One", u"Message", u"Singer", u"Songwriter"};
    for (int field = 0; field < 6; ++field)
        EXPECT_EQ(Get(reader, handle, 1, field), fields[field]) << field;
    EXPECT_EQ(Get(reader, handle, 2, 2), u"Two");
    // Out of range: element, field, handle.
    for (const auto& [h, element, field] : std::vector<std::tuple<int, int, int>>{
                 {handle, 3, 2}, {handle, -1, 2}, {handle, 1, 6}, {handle, 1, -1}, {1, 0, 2}, {-1, 0, 2}}) {
        SCOPED_TRACE(testing::Message() << h << " " << element << " " << field);
        EXPECT_THROW(Get(reader, h, element, field), CDTextProviderError);
    }
}

TEST(CDTextReaderImplTest, DiscsWithoutCDTextAndFailures)
{
    FakeRegistry registry;
    CDTextReaderImpl reader(&registry);
    // No CD-Text: a handle whose entry holds nothing.
    const int empty = reader.Read(1);
    EXPECT_EQ(empty, 0);
    EXPECT_THROW(Get(reader, empty, 0, 2), CDTextProviderError);
    // A failing drive and a missing recorder give -1 and no entry.
    EXPECT_EQ(reader.Read(2), -1);
    EXPECT_EQ(reader.Read(5), -1);
    EXPECT_EQ(reader.Read(-2), -1);
    EXPECT_EQ(reader.Read(0), 1);
    EXPECT_EQ(registry.opened, 5);

    CDTextReaderImpl withoutRegistry(nullptr);
    EXPECT_EQ(withoutRegistry.Read(0), -1);
}

// The read recorder of the registry is the emulated one, its disc's packs
// read back with READ TOC format 5.
class EmulatedRegistry : public DrvLib::IDeviceOpener {
public:
    DrvLib::MMDevice* OpenDevice(int selector) override
    {
        if (selector != -2)
            return nullptr;
        // The rig keeps its device; a second object reaches the same recorder.
        Testing::MinimalDriver* driver = new Testing::MinimalDriver();
        driver->Scan();
        DrvLib::MMDevice* device = driver->CreateDevice(0);
        driver->Release();
        return device;
    }
};

TEST(CDTextReaderImplTest, ReadsTheDiscInTheEmulatedRecorder)
{
    qlntest::ImageDiscRig rig;
    rig.Insert(std::vector<uint8_t>(100 * 2048), Testing::MediumKind::CdRom);
    const CDTextBuilder builder(Album(u"Emulated"), false);
    for (const CDTextPack& p : builder.GetPacks())
        rig.Recorder().GetMedium()->cdText.insert(rig.Recorder().GetMedium()->cdText.end(), p.begin(), p.end());
    EmulatedRegistry registry;
    CDTextReaderImpl reader(&registry);
    const int handle = reader.Read(-2);
    ASSERT_EQ(handle, 0);
    EXPECT_EQ(Get(reader, handle, 0, 2), u"Emulated");
    EXPECT_EQ(Get(reader, handle, 1, 1), u"Composer");
    EXPECT_EQ(reader.Read(0), -1);
}

}  // namespace
