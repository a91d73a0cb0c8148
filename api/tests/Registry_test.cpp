// The recorder registry over emulated recorders, the capability snapshots
// and the handle tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/registry/CapabilitySnapshot.h"
#include "api/registry/DeviceManager.h"
#include "api/registry/HandleTable.h"
#include "devices/image/ImageDeviceFactory.h"
#include "devices/mrw/MRWDeviceDecorator.h"
#include "devices/recorder/MMDevice.h"
#include "devices/transport/SPTIDriver.h"
#include "events/sink/CallBacks.h"
#include "foundation/ResultCode.h"
#include "platform/RecorderLocks.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MountRainierDisc.h"

using NewSDK::CapabilitySnapshot;
using NewSDK::DeviceManager;

namespace {

// A drive that takes nothing but two kinds of ROM media. Vendor and revision stay at the model's
// defaults, so its row in the device list reads "QUILLON EMULATED ROM 1.00".
Testing::DriveModel ReaderModel()
{
    Testing::DriveModel model;
    model.product = "EMULATED ROM";
    // Assigning replaces the default media list, so no writable kind is left. That is why the
    // writers-only list drops this drive and its snapshot answers false for CD-R writing.
    model.media = {Testing::MediumKind::CdRom, Testing::MediumKind::DvdRom};
    return model;
}

// Makes image recorders for a path, like the session does (for a DVD-R).
class ImageFactory : public NewSDK::IImageDeviceFactory {
public:
    explicit ImageFactory(CallBacks* events) : events_(events) {}
    // Notes the requested path in UTF-8, then hands back a real image device as a raw pointer. The
    // medium type and the second argument are fixed here; writtenByJobs is passed on as the
    // registry gave it.
    DrvLib::MMDevice* CreateImageDevice(const KString& path, bool writtenByJobs) override
    {
        paths.push_back(path.ToUtf8());
        return DrvLib::CreateImageDevice(path, true, MediumType::kDVDR, events_, writtenByJobs);
    }
    std::vector<std::string> paths;

private:
    // Borrowed, not owned: the callbacks must outlive this factory and the devices it makes.
    CallBacks* events_;
};

// One registry over a set of emulated drives. The backend, the drives and the callbacks are
// declared before the registry because it uses them for as long as it lives. The tests keep their
// own pointers to the drives so that they can insert media and read the command logs.
struct RegistryRig {
    Testing::ScopedRecorderBackend backend;
    std::vector<std::shared_ptr<Testing::EmulatedRecorder>> drives;
    std::vector<KString> nodes;
    CallBacks events;
    ImageFactory images{&events};
    std::unique_ptr<DeviceManager> registry;

    // Plugs in the drives in the order of the models, so drives[i] and nodes[i] belong together
    // and the tests find them as D:, E: and so on. No transport is chosen here: a test calls
    // SetASPI itself, after Initialize if it needs that.
    explicit RegistryRig(std::vector<Testing::DriveModel> models,
                         DeviceManager::DriverFactories factories = DeviceManager::SystemFactories())
    {
        for (const Testing::DriveModel& model : models) {
            drives.push_back(std::make_shared<Testing::EmulatedRecorder>(model));
            nodes.push_back(backend->Add(drives.back()));
        }
        registry = std::make_unique<DeviceManager>(&events, factories);
    }
    // Ends the registry, and with it its polling thread, while the backend, the drives and the
    // callbacks still exist. The explicit reset keeps this true even if the members are reordered.
    ~RegistryRig() { registry.reset(); }

    // Opens the recorder, asks for its path and closes it again. Selectors from 0 up are positions
    // in the burn list, -1 gives the burn recorder and -2 the read recorder. "none" stands for a
    // null device, so a failed open shows up as a plain mismatch.
    KString PathOf(int selector)
    {
        std::unique_ptr<DrvLib::MMDevice> device(registry->OpenDevice(selector));
        return device ? device->GetDeviceInfo().path : KString("none");
    }
};

TEST(DeviceManagerTest, ImageRecorderIsListedFirstAndSelected)
{
    RegistryRig rig({Testing::DriveModel()});
    rig.registry->Initialize(true, &rig.images);
    ASSERT_EQ(0, rig.registry->SetASPI(0));
    // The folder need not exist: the path is stored and later handed to the factory, and opening
    // the image recorder does not depend on it.
    rig.registry->SetImageFilePath(KString("/nonexistent-folder/out.iso"));

    const std::vector<KString> rows = rig.registry->GetDeviceList(false);
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("#: Image device", rows[0].ToUtf8());
    EXPECT_EQ("D:  [1;0;0] QUILLON EMULATED BDRW 1.00", rows[1].ToUtf8());
    EXPECT_EQ(0, rig.registry->FindDeviceByLetter('#'));
    EXPECT_EQ(1, rig.registry->GetBurnDeviceCount());
    EXPECT_EQ("#:", rig.PathOf(0).ToUtf8());
    // Starts as a letter no recorder has, so a call that returned 0 without writing the letter
    // would be noticed.
    char letter = 'x';
    EXPECT_EQ(0, rig.registry->GetReadDevice(&letter));
    EXPECT_EQ('#', letter);
    ASSERT_FALSE(rig.images.paths.empty());
    EXPECT_EQ("/nonexistent-folder/out.iso", rig.images.paths.back());

    // Without the image recorder the first drive is burn and read device.
    ASSERT_EQ(0, rig.registry->EnableImageDevice(false));
    // Switching the image recorder off also takes it out of the burn list, and D: moves up to
    // position 0. A letter that is not listed is answered with -1.
    EXPECT_EQ("D:", rig.PathOf(0).ToUtf8());
    EXPECT_EQ(-1, rig.registry->FindDeviceByLetter('#'));
    EXPECT_EQ(1u, rig.registry->GetDeviceList(false).size());
}

// Follows the burn list through its changes: [E] after SetBurnDevice, [E, D] after adding D,
// unchanged by adding it again, and [D] once E is removed. The read device is kept apart from this
// list.
TEST(DeviceManagerTest, LettersSelectBurnAndReadDevices)
{
    RegistryRig rig({Testing::DriveModel(), Testing::DriveModel()});
    ASSERT_EQ(0, rig.registry->SetASPI(0));
    char letter = 0;

    // Number 0 stays reserved for the image recorder even when none is offered, so D is 1 and E is
    // 2. Letters are accepted in either case.
    EXPECT_EQ(2, rig.registry->FindDeviceByLetter('e'));
    EXPECT_EQ(0, rig.registry->SetBurnDevice('e'));
    EXPECT_EQ("E:", rig.PathOf(0).ToUtf8());
    EXPECT_EQ(0, rig.registry->AddBurnDevice('D'));
    EXPECT_EQ(0, rig.registry->AddBurnDevice('d'));  // already there
    EXPECT_EQ(2, rig.registry->GetBurnDeviceCount());
    EXPECT_EQ("D:", rig.PathOf(1).ToUtf8());
    // The list holds two recorders at positions 0 and 1, so position 2 gives null and not the last
    // one.
    EXPECT_EQ(nullptr, rig.registry->OpenDevice(2));

    EXPECT_EQ(0, rig.registry->RemoveBurnDevice('E'));
    EXPECT_EQ(Result::NotAllowed, rig.registry->RemoveBurnDevice('D'));  // the only one stays
    // An absent letter is answered with 0 even while a single recorder is left; the refusal
    // applies to removing that last entry itself.
    EXPECT_EQ(0, rig.registry->RemoveBurnDevice('E'));                   // not in the list
    EXPECT_EQ(1, rig.registry->GetBurnDeviceCount());
    EXPECT_EQ("D:", rig.PathOf(-1).ToUtf8());

    EXPECT_EQ(Result::InvalidDevice, rig.registry->SetBurnDevice('Q'));
    EXPECT_EQ(Result::InvalidDevice, rig.registry->AddBurnDevice('#'));  // no image recorder offered
    // The two refused calls must leave the list as it was.
    EXPECT_EQ("D:", rig.PathOf(-1).ToUtf8());

    // '>' is accepted as a read device and reported back unchanged, although no drive here has
    // that letter.
    EXPECT_EQ(0, rig.registry->SetReadDevice('>'));
    EXPECT_EQ(0, rig.registry->GetReadDevice(&letter));
    EXPECT_EQ('>', letter);
    EXPECT_EQ(0, rig.registry->SetReadDevice('e'));
    EXPECT_EQ(0, rig.registry->GetReadDevice(&letter));
    EXPECT_EQ('E', letter);
    // The read device is now E while the burn list still holds D, which shows that selectors -1
    // and -2 are independent.
    EXPECT_EQ("E:", rig.PathOf(-2).ToUtf8());
    EXPECT_EQ(nullptr, rig.registry->OpenDevice(-3));
}

TEST(DeviceManagerTest, WithoutATransportOnlyTheImageRecorderCanBeChosen)
{
    // Default factories give the registry no driver to make, so the emulated drive stays out of
    // reach although it is plugged in.
    RegistryRig rig({Testing::DriveModel()}, DeviceManager::DriverFactories());
    rig.registry->Initialize(false, &rig.images);
    // SetASPI answers 0 even when no transport comes up. The missing transport shows in GetASPI
    // and in the calls that choose a drive by its letter.
    ASSERT_EQ(0, rig.registry->SetASPI(0));
    int mode = -1;
    EXPECT_EQ(Result::NotAllowed, rig.registry->GetASPI(&mode));
    EXPECT_EQ(Result::NotAllowed, rig.registry->SetBurnDevice('D'));
    EXPECT_EQ(Result::NotAllowed, rig.registry->AddBurnDevice('D'));
    EXPECT_EQ(Result::NotAllowed, rig.registry->SetReadDevice('D'));
    EXPECT_EQ(0, rig.registry->GetBurnDeviceCount());
    EXPECT_TRUE(rig.registry->GetDeviceList(false).empty());

    // Initialize(false, ...) left the image recorder off but handed over its factory, so it can
    // still be switched on later and chosen without any transport.
    ASSERT_EQ(0, rig.registry->EnableImageDevice(true));
    EXPECT_EQ(0, rig.registry->SetBurnDevice('#'));
    EXPECT_EQ(1, rig.registry->GetBurnDeviceCount());
}

// Transport factories that record the order in which they are tried; only
// the pass-through one makes a driver.
std::vector<std::string> g_tried;

// These factories are plain functions without state of their own, so each leaves its name in
// g_tried, which a test clears right before SetASPI.
DrvLib::Driver* TryPassThrough(CallBacks* events)
{
    g_tried.push_back("pass-through");
    return DrvLib::SPTIDriver::Create(events);
}

DrvLib::Driver* TryMissingAspi1(CallBacks*)
{
    g_tried.push_back("aspi1");
    return nullptr;
}

DrvLib::Driver* TryMissingAspi2(CallBacks*)
{
    g_tried.push_back("aspi2");
    return nullptr;
}

// Logs the same name as TryPassThrough, so the expected orders read alike whether or not the
// transport comes up.
DrvLib::Driver* TryNothing(CallBacks*)
{
    g_tried.push_back("pass-through");
    return nullptr;
}

// With factories that all fail, SetASPI has to walk its whole order, which makes every step
// visible. Mode 9, which is none of the modes 0 to 2, is tried in the order of mode 0.
TEST(DeviceManagerTest, TransportsAreTriedInTheOrderOfTheMode)
{
    struct Case {
        int mode;
        std::vector<std::string> order;
    };
    const Case cases[] = {
            {0, {"pass-through", "aspi2", "aspi1"}},
            {1, {"aspi1", "aspi2", "pass-through"}},
            {2, {"aspi2", "pass-through", "aspi1"}},
            {9, {"pass-through", "aspi2", "aspi1"}},
    };
    DeviceManager::DriverFactories none{&TryNothing, &TryMissingAspi1, &TryMissingAspi2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        RegistryRig rig({Testing::DriveModel()}, none);
        // Cleared after the rig is built, so that the comparison covers what SetASPI tries and
        // nothing from an earlier case.
        g_tried.clear();
        EXPECT_EQ(0, rig.registry->SetASPI(c.mode));
        EXPECT_EQ(c.order, g_tried);
    }

    // Mode 1 without the ASPI layers falls back to pass-through.
    DeviceManager::DriverFactories passThroughOnly{&TryPassThrough, &TryMissingAspi1, &TryMissingAspi2};
    RegistryRig rig({Testing::DriveModel()}, passThroughOnly);
    g_tried.clear();
    ASSERT_EQ(0, rig.registry->SetASPI(1));
    // The extra parentheses keep the commas of the braced list from being taken as separators of
    // the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"aspi1", "aspi2", "pass-through"}), g_tried);
    int mode = -1;
    EXPECT_EQ(0, rig.registry->GetASPI(&mode));
    // GetASPI reports the transport that came up, not the one asked for: 1 was requested,
    // pass-through answered, so the mode is 0.
    EXPECT_EQ(0, mode);
    EXPECT_EQ("D:", rig.PathOf(-1).ToUtf8());
}

// With the system factories over the emulated backend, modes 1 and 2 each get their own transport,
// so the mode reported is the one requested and no fallback takes place.
TEST(DeviceManagerTest, TheAspiTransportsReachTheSameRecorders)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        RegistryRig rig({Testing::DriveModel()});
        ASSERT_EQ(0, rig.registry->SetASPI(mode));
        int reported = -1;
        EXPECT_EQ(0, rig.registry->GetASPI(&reported));
        EXPECT_EQ(mode, reported);
        EXPECT_EQ("D:", rig.PathOf(-1).ToUtf8());
    }
}

TEST(DeviceManagerTest, WritersOnlyLeavesReadOnlyDrivesOut)
{
    RegistryRig rig({ReaderModel(), Testing::DriveModel()});
    ASSERT_EQ(0, rig.registry->SetASPI(0));
    const std::vector<KString> all = rig.registry->GetDeviceList(false);
    const std::vector<KString> writers = rig.registry->GetDeviceList(true);
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ("D:  [1;0;0] QUILLON EMULATED ROM 1.00", all[0].ToUtf8());
    ASSERT_EQ(1u, writers.size());
    // The filter drops the row of the reader at D: but does not renumber: the writer keeps the
    // letter E: it has in the full list.
    EXPECT_EQ("E:", writers[0].Left(2).ToUtf8());
}

// The stored path may differ from the given one: a .cue ending in either case becomes .bin, so
// "/tmp/disc.CUE" is kept as "/tmp/disc.bin". The return value tells whether there was a dot, not
// whether the path was usable; "/tmp/disc" is stored as it is and answered false.
TEST(DeviceManagerTest, ImageFilePath)
{
    struct Case {
        const char* given;
        const char* stored;
        bool hasDot;
    };
    const Case cases[] = {
            {"/tmp/disc.CUE", "/tmp/disc.bin", true},
            {"/tmp/disc.cue", "/tmp/disc.bin", true},
            {"/tmp/disc.iso", "/tmp/disc.iso", true},
            {"/tmp/disc", "/tmp/disc", false},
    };
    RegistryRig rig({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(c.hasDot, rig.registry->SetImageFilePath(KString(c.given)));
        EXPECT_EQ(c.stored, rig.registry->GetImageFilePath().ToUtf8());
    }
}

TEST(DeviceManagerTest, ThePollLeavesARecorderAJobHoldsAlone)
{
    RegistryRig rig({Testing::DriveModel()});
    rig.drives[0]->InsertMedium(Testing::MediumKind::CdR);
    ASSERT_EQ(0, rig.registry->SetASPI(0));
    const std::string node = rig.nodes[0].ToAnsi();

    // Takes the lock under the drive's node name, as a job would, so the poll has to find it held.
    ASSERT_TRUE(Platform::RecorderLocks::TryTake(node));
    // Choosing the transport may already have sent commands to the drive; they must not count
    // against the poll.
    rig.drives[0]->ClearLog();
    rig.registry->PollPass();
    EXPECT_TRUE(rig.drives[0]->GetLog().empty());
    Platform::RecorderLocks::Release(node);

    rig.registry->PollPass();
    // The counter-check: with the lock released the same call does reach the drive, so the empty
    // log above was due to the lock.
    EXPECT_FALSE(rig.drives[0]->GetLog().empty());
}

// A Mount Rainier disc is read by logical sector whoever translates: the
// decorator in a drive that does not know the format, the drive itself when
// it reports feature 0028h current (never both).
TEST(DeviceManagerTest, MountRainierDiscsAreOpenedTranslatedOnce)
{
    // Three cases side by side: a plain drive with a Mount Rainier disc, a drive that knows the
    // format with the same disc, and a plain drive with an ordinary CD-RW.
    Testing::DriveModel aware;
    aware.mountRainier = true;
    RegistryRig rig({Testing::DriveModel(), aware, Testing::DriveModel()});
    // Each of the 4400 sectors begins with its own number, so the first four bytes of a read tell
    // which logical sector was really delivered.
    std::vector<std::uint8_t> user(4400 * 2048);
    for (std::uint32_t i = 0; i < 4400; ++i)
        std::memcpy(&user[std::size_t(i) * 2048], &i, 4);
    ASSERT_EQ(0, rig.registry->SetASPI(0));
    rig.registry->PollPass();  // the drives are empty: nothing to test yet
    rig.drives[0]->InsertMedium(Testing::MountRainierDisc::Make(user));
    rig.drives[1]->InsertMedium(Testing::MountRainierDisc::Make(user));
    rig.drives[2]->InsertMedium(Testing::MediumKind::CdRw);
    // This pass finds the discs put in since the last one. It has to run before the recorders are
    // opened, as the choice of the decorator rests on what it learns of each disc.
    rig.registry->PollPass();

    const bool wrapped[] = {true, false, false};
    for (int number = 1; number <= 3; ++number) {
        std::unique_ptr<DrvLib::MMDevice> device(rig.registry->OpenDeviceByNumber(number));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(wrapped[number - 1], dynamic_cast<DrvLib::MRWDeviceDecorator*>(device.get()) != nullptr) << number;
        // The CD-RW was not filled with numbered sectors, so there is nothing to compare.
        if (number == 3)
            continue;
        std::uint8_t sector[2048];
        DrvLib::CommandBuffer buffer(sector, sizeof sector);
        // Sector 4352 lies inside the 4400 filled ones and must come back holding 4352. A
        // translation left out or applied twice would land on another sector and give another
        // number.
        ASSERT_TRUE(device->Read10(4352, 1, &buffer)) << number;
        std::uint32_t n = 0;
        std::memcpy(&n, sector, 4);
        EXPECT_EQ(4352u, n) << number;
    }
}

TEST(DeviceManagerTest, ThePollingThreadEndsWithTheRegistry)
{
    RegistryRig rig({Testing::DriveModel()});
    rig.registry->Initialize(false, &rig.images);
    ASSERT_EQ(0, rig.registry->SetASPI(0));
    // The rig's destructor later resets a pointer that is already empty, which does nothing.
    rig.registry.reset();  // joins the thread; a hang fails the test
    SUCCEED();
}

// --- capability snapshots -----------------------------------------------

CapabilitySnapshot PatternSnapshot()
{
    CapabilitySnapshot snapshot;
    // Page bytes 2-7: alternating bits so that neighbours differ.
    const std::uint8_t page[] = {0x00, 0x00, 0x15, 0x2A, 0x81, 0x55, 0x0A, 0x29};
    // Index i is the page's own byte number, so byte 2 is 0x15 (bits 0, 2 and 4 set) and byte 3 is
    // 0x2A (bits 1, 3 and 5 set).
    for (int i = 0; i < 8; ++i)
        snapshot.pageRecord[CapabilitySnapshot::kPageOffset + i] = page[i];
    snapshot.capabilities = 0x0000014000040040ull;  // bits 6, 18, 38, 40
    // Write mode flags are numbered from identifier 0x0000FFFF0000001A: flag 0 answers that one
    // and flag 12 answers ...26, since 0x1A + 12 = 0x26. Flags in between stay 0.
    snapshot.writeModes.flags[0] = 1;
    snapshot.writeModes.flags[12] = 1;
    return snapshot;
}

// Identifiers come in two forms: a single bit, or 0xFFFF in the high half with a number in the low
// half. Either form may lead to the page; the mask answers single bits and the write modes
// numbers. What fits neither form, such as two bits at once, is Unknown and answered false.
TEST(CapabilitySnapshotTest, IdentifiersAreAnsweredFromTheirSource)
{
    using Source = CapabilitySnapshot::Source;
    struct Case {
        std::uint64_t identifier;
        Source source;
        bool answer;
    };
    const Case cases[] = {
            {0x0000000000000001ull, Source::Page, true},   // byte 2 bit 0
            {0x0000000000000002ull, Source::Page, false},  // byte 2 bit 1
            {0x0000000000000004ull, Source::Page, false},  // byte 2 bit 3
            {0x0000000000000008ull, Source::Page, true},   // byte 2 bit 4
            {0x0000000000000010ull, Source::Page, true},   // the same bit
            {0x0000000000080000ull, Source::Page, false},  // byte 3 bit 0
            {0x0000000000100000ull, Source::Page, true},   // byte 3 bit 1
            {0x0000000000200000ull, Source::Page, false},  // byte 3 bit 4
            {0x0000000000800000ull, Source::Page, true},   // byte 3 bit 5
            {0x0000001000000000ull, Source::Page, false},  // byte 3 bit 2
            {0x0000002000000000ull, Source::Page, true},   // byte 4 bit 7
            {0x0000008000000000ull, Source::Page, false},  // byte 4 bit 6
            {0x0000FFFF00000001ull, Source::Page, true},   // byte 4 bit 0
            {0x0000FFFF00000007ull, Source::Page, true},   // byte 5 bit 0
            {0x0000FFFF0000000Eull, Source::Page, false},  // byte 5 bit 7
            {0x0000FFFF00000010ull, Source::Page, true},   // byte 6 bit 1
            {0x0000FFFF00000012ull, Source::Page, true},   // byte 6 bit 3
            {0x0000FFFF00000013ull, Source::Page, true},   // byte 7 bit 0
            {0x0000FFFF00000018ull, Source::Page, true},   // byte 7 bit 5
            {0x0000FFFF00000019ull, Source::Page, true},   // byte 2 bit 2
            {0x0000000000000040ull, Source::Mask, true},
            {0x0000000000000080ull, Source::Mask, false},
            {0x0000000000040000ull, Source::Mask, true},
            {0x0000000080000000ull, Source::Mask, false},
            {0x0000004000000000ull, Source::Mask, true},
            {0x0000010000000000ull, Source::Mask, true},
            {0x0000800000000000ull, Source::Mask, false},
            {0x0000FFFF0000001Aull, Source::WriteModes, true},
            {0x0000FFFF0000001Bull, Source::WriteModes, false},
            {0x0000FFFF00000026ull, Source::WriteModes, true},
            {0x0000FFFF00000000ull, Source::Unknown, false},
            {0x0000FFFF00000027ull, Source::Unknown, false},
            {0x0000000000000018ull, Source::Unknown, false},  // two bits
            {0x00000000000000C0ull, Source::Unknown, false},  // two mask bits
            {0x0000000000010000ull, Source::Unknown, false},  // bit 16: no identifier
            {0x0000000100000000ull, Source::Unknown, false},  // high bit 0
            {0, Source::Unknown, false},
    };
    const CapabilitySnapshot snapshot = PatternSnapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.identifier);
        // Starts as the opposite of the expected answer, so Query has to write it in every case,
        // Unknown included.
        bool answer = !c.answer;
        EXPECT_EQ(c.source, snapshot.Query(c.identifier, &answer));
        EXPECT_EQ(c.answer, answer);
    }
}

TEST(CapabilitySnapshotTest, TakenFromARecorder)
{
    RegistryRig rig({Testing::DriveModel(), ReaderModel()});
    ASSERT_EQ(0, rig.registry->SetASPI(0));
    // A read-only drive is accepted into the burn list too, which puts the writer at position 0
    // and the reader at position 1.
    ASSERT_EQ(0, rig.registry->AddBurnDevice('E'));
    std::unique_ptr<DrvLib::MMDevice> writer(rig.registry->OpenDevice(0));
    std::unique_ptr<DrvLib::MMDevice> reader(rig.registry->OpenDevice(1));
    CapabilitySnapshot w;
    CapabilitySnapshot r;
    // Take fills the snapshot from the open recorder and has to succeed before the queries below
    // mean anything.
    ASSERT_TRUE(w.Take(*writer));
    ASSERT_TRUE(r.Take(*reader));
    bool answer = false;
    EXPECT_EQ(CapabilitySnapshot::Source::Page, w.Query(0x80000, &answer));  // CD-R write
    EXPECT_TRUE(answer);
    EXPECT_EQ(CapabilitySnapshot::Source::Page, r.Query(0x80000, &answer));
    EXPECT_FALSE(answer);
    EXPECT_EQ(CapabilitySnapshot::Source::Page, r.Query(0x4, &answer));  // DVD-ROM read
    EXPECT_TRUE(answer);
    bool dvdR = false;
    // The two start out different, so the comparison cannot pass if neither query writes its
    // answer. Identifiers 0x8 and 0x10 read the same page bit and must agree.
    bool dvdRW = true;
    w.Query(0x8, &dvdR);
    w.Query(0x10, &dvdRW);
    EXPECT_EQ(dvdR, dvdRW);
}

// --- handle tables --------------------------------------------------------

TEST(HandleTableTest, HandlesCountUpAndAreNeverGivenOutTwice)
{
    NewSDK::HandleTable<int> table;
    EXPECT_EQ(0, table.Add(10));
    EXPECT_EQ(1, table.Add(11));
    int value = 0;
    EXPECT_TRUE(table.Find(1, &value));
    EXPECT_EQ(11, value);

    EXPECT_TRUE(table.Release(0));
    // A handle can be released once; a second release is refused, and so is a lookup of it.
    EXPECT_FALSE(table.Release(0));
    EXPECT_FALSE(table.Find(0, &value));
    // The freed handle 0 is not used again: the next one is 2, so a caller still holding 0 cannot
    // reach a newer object by mistake.
    EXPECT_EQ(2, table.Add(12));
    EXPECT_FALSE(table.Find(-1, &value));
    EXPECT_FALSE(table.Find(3, &value));
    EXPECT_FALSE(table.Release(-5));
    // Handles 1 and 2 are left; the refused calls with -1, 3 and -5 changed nothing.
    EXPECT_EQ(2, table.GetLiveCount());

    table.Clear();
    EXPECT_EQ(0, table.GetLiveCount());
    EXPECT_FALSE(table.Find(1, &value));
}

}  // namespace
