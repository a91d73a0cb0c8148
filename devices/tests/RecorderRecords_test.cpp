// Medium types, speeds, device records, the driver's reference count and the
// recorder interface's own bodies.
#include "devices/recorder/DeviceRecords.h"
#include "devices/recorder/DiscState.h"
#include "devices/recorder/Driver.h"
#include "devices/recorder/MediumType.h"
#include "devices/recorder/Speed.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/devices/RecordingDevice.h"

#include <gtest/gtest.h>

#include <random>

using namespace DrvLib;

namespace {

TEST(MediumTypeTest, ClassesFollowTheTraitsTable)
{
    // One row per type code: the name, the class flags in the order of the fields, and the single
    // speed. Every overwritable type here is rewritable too, but not the reverse: CD-RW and the
    // DVD-RW codes 7 to 9 are rewritable only.
    struct Row {
        uint8_t code;
        const char* name;
        bool cd, dvd, bd, hddvd, overwritable, rewritable, recordable;
        double oneX;
    };
    const Row rows[] = {
            {0, "UNKNOWN", 0, 0, 0, 0, 0, 0, 1, 176.4f},
            {1, "CD-ROM", 1, 0, 0, 0, 0, 0, 0, 176.4f},
            {2, "CD-R", 1, 0, 0, 0, 0, 0, 1, 176.4f},
            {3, "CD-RW", 1, 0, 0, 0, 0, 1, 1, 176.4f},
            {4, "DVD-ROM", 0, 1, 0, 0, 0, 0, 0, 1385},
            {5, "DVD-R", 0, 1, 0, 0, 0, 0, 1, 1385},
            {6, "DVD-RAM", 0, 1, 0, 0, 1, 1, 1, 1385},
            {7, "DVD-RW Restricted Overwrite", 0, 1, 0, 0, 0, 1, 1, 1385},
            {8, "DVD-RW", 0, 1, 0, 0, 0, 1, 1, 1385},
            {9, "DVD-RW Sequential Recording", 0, 1, 0, 0, 0, 1, 1, 1385},
            {10, "DVD+RW", 0, 1, 0, 0, 1, 1, 1, 1385},
            {11, "DVD+R", 0, 1, 0, 0, 0, 0, 1, 1385},
            {12, "DDCD-ROM", 0, 0, 0, 0, 0, 0, 1, 176.4f},
            {13, "DDCD-R", 0, 0, 0, 0, 0, 0, 1, 176.4f},
            {14, "DDCD-RW", 0, 0, 0, 0, 0, 0, 1, 176.4f},
            {15, "DVD+R DL", 0, 1, 0, 0, 0, 0, 1, 1385},
            {16, "DVD+RW DL", 0, 1, 0, 0, 1, 1, 1, 1385},
            {17, "DVD-R DL", 0, 1, 0, 0, 0, 0, 1, 1385},
            {18, "BD-R", 0, 0, 1, 0, 0, 0, 1, 4495.5},
            {19, "BD-RE", 0, 0, 1, 0, 1, 1, 1, 4495.5},
            {20, "BD-ROM", 0, 0, 1, 0, 0, 0, 0, 4495.5},
            {21, "BD-R RRM", 0, 0, 1, 0, 0, 0, 1, 4495.5},
            {22, "HD DVD-R", 0, 0, 0, 1, 0, 0, 1, 176.4f},
            {23, "HD DVD-RW", 0, 0, 0, 1, 0, 0, 1, 176.4f},
            {24, "HD DVD-ROM", 0, 0, 0, 1, 0, 0, 0, 176.4f},
            // Named HD DVD, yet outside the HD DVD class.
            {25, "HD DVD-RAM", 0, 0, 0, 0, 0, 0, 1, 176.4f},
            {26, "HD DVD-R DL", 0, 0, 0, 0, 0, 0, 1, 176.4f},
            {27, "HD DVD-RW DL", 0, 0, 0, 0, 0, 0, 1, 176.4f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const MediumType m(r.code);
        EXPECT_EQ(m.GetName(), r.name);
        EXPECT_EQ(m.IsCD(), r.cd);
        EXPECT_EQ(m.IsDVD(), r.dvd);
        EXPECT_EQ(m.IsBD(), r.bd);
        EXPECT_EQ(m.IsHDDVD(), r.hddvd);
        EXPECT_EQ(m.IsOverwritable(), r.overwritable);
        EXPECT_EQ(m.IsRewritable(), r.rewritable);
        EXPECT_EQ(m.IsRecordable(), r.recordable);
        // The comparison is made in double, so the CD rows are written as 176.4f: the float
        // nearest to 176.4, widened, is about 176.399994 and differs from the double 176.4.
        EXPECT_DOUBLE_EQ(m.GetOneXSpeed(), r.oneX);
    }
    // A medium type built without a code is code 0, the UNKNOWN row.
    EXPECT_EQ(MediumType().GetCode(), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(MediumType(3).GetOneXSpeed()), 176.399994f);
}

TEST(MediumTypeTest, NameOfAnUnknownCodeThrowsFour)
{
    try {
        // 28 is the first code after the last row above, 27. Asking for its name must throw; a
        // normal return reaches FAIL.
        MediumType(28).GetName();
        FAIL() << "no exception";
    } catch (const KException& e) {
        EXPECT_EQ(e.GetCode(), Result::GeneralError);
    }
}

TEST(SpeedTest, ComparisonsHaveATwoKilobyteTolerance)
{
    // Speeds up to 2 apart count as equal, and "<" and ">" need a larger gap. So 1000 and 1002 are
    // equal and neither is less, while 1000 and 1003 are ordered.
    EXPECT_TRUE(Speed(1000) == Speed(1002));
    EXPECT_FALSE(Speed(1000) == Speed(1003));
    EXPECT_TRUE(Speed(1003) > Speed(1000));
    EXPECT_TRUE(Speed(1000) < Speed(1003));
    EXPECT_FALSE(Speed(1000) < Speed(1002));
    EXPECT_TRUE(Speed(1000) <= Speed(1002) && Speed(1002) >= Speed(1000));
    // The tolerance works downwards as well: 997 is 3 below 1000 and thus different.
    EXPECT_TRUE(Speed(1000) != Speed(997));
    EXPECT_EQ(Speed().GetValue(), 557568u);
}

TEST(SpeedSetTest, KeepsTheFirstOfNearEqualValues)
{
    SpeedSet set;
    EXPECT_TRUE(set.Insert(1000));
    // 1001 is within 2 of the 1000 already held, so it is refused and the older value stays. 1003
    // is 3 away and gets in.
    EXPECT_FALSE(set.Insert(1001));
    EXPECT_TRUE(set.Insert(1003));
    ASSERT_EQ(set.GetCount(), 2u);
    EXPECT_EQ(set[0].GetValue(), 1000u);
    EXPECT_EQ(set[1].GetValue(), 1003u);
    // Contains uses the same tolerance: 1002 is near a member and 1005 is 2 above 1003, while 1006
    // and 997 are each 3 away from the nearest member.
    EXPECT_TRUE(set.Contains(1002));
    EXPECT_TRUE(set.Contains(1005));
    EXPECT_FALSE(set.Contains(1006));
    EXPECT_FALSE(set.Contains(997));
}

// Chains of values each within 2 of the next (where a tolerant "<" is no
// strict weak order) still give an ascending set, pairwise more than 2 apart,
// in which every inserted value has a near-equal member.
TEST(SpeedSetTest, StaysOrderedForChainsOfNearValues)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        SpeedSet set;
        std::vector<uint32_t> inserted;
        for (int i = 0; i < 40; ++i) {
            // The values lie between 1000 and 1059, where at most 20 can be more than 2 apart.
            // With 40 insertions every round must therefore refuse many.
            const uint32_t v = 1000 + random() % 60;
            set.Insert(v);
            inserted.push_back(v);
        }
        // Comparing neighbours is enough: if each exceeds the one before by more than 2, the set
        // ascends and all pairs are that far apart.
        for (size_t i = 1; i < set.GetCount(); ++i)
            EXPECT_GT(set[i].GetValue(), set[i - 1].GetValue() + 2);
        // Refused values are looked up too, since the member that kept them out must be near them.
        for (uint32_t v : inserted)
            EXPECT_TRUE(set.Contains(v));
    }
    // At the ends of the 32-bit range the tolerance must not wrap: 0xFFFFFFFF + 2 would come out
    // as 1, and 0 - 2 as 0xFFFFFFFE.
    SpeedSet edge;
    EXPECT_TRUE(edge.Insert(0));
    EXPECT_FALSE(edge.Insert(2));
    EXPECT_TRUE(edge.Insert(0xFFFFFFFF));
    EXPECT_FALSE(edge.Insert(0xFFFFFFFE));
}

TEST(DeviceInfoTest, TextsForTheListAndForFailureLines)
{
    DeviceInfo info = qlntest::MakeInfo("HL-DT-ST", "DVDRAM GH24NSD1 ", "LG00", "D:");
    info.adapter = 1;
    info.target = 2;
    info.lun = 0;
    // The list text keeps the inquiry's padding, so the product's trailing space and the separator
    // give two spaces before the revision. The display name drops that padding, the bus address
    // and the revision.
    EXPECT_EQ(info.ToText(), "D: [1:2:0] HL-DT-ST DVDRAM GH24NSD1  LG00");
    EXPECT_EQ(info.DisplayName(), "D: HL-DT-ST DVDRAM GH24NSD1");
    const DeviceInfo empty;
    EXPECT_EQ(empty.adapter + empty.target + empty.lun, 0);
    EXPECT_EQ(empty.vendor[0] + empty.product[0] + empty.revision[0], 0);
}

TEST(DeviceInfoTest, IdentityFromAShortInquiryStopsAtTheReply)
{
    uint8_t inquiry[56] = {};
    // Standard inquiry layout: vendor in bytes 8 to 15, product in 16 to 31, revision in 32 to 35,
    // so 8 + 16 + 4 = 28 characters.
    std::memcpy(inquiry + 8, "VENDOR  PRODUCT-NAME-16!REV1", 28);
    DeviceInfo info;
    // Length 20 leaves bytes 16 to 19 for the product, "PROD", and none for the revision. The
    // buffer does hold more text, so reading past the given length would show.
    info.SetIdentity(inquiry, 20);  // reply ends inside the product
    EXPECT_STREQ(info.vendor, "VENDOR  ");
    EXPECT_STREQ(info.product, "PROD");
    EXPECT_STREQ(info.revision, "");
    // Filling the same record again replaces the shortened texts. The product now takes all 16
    // characters, with the terminator added behind them.
    info.SetIdentity(inquiry, sizeof(inquiry));
    EXPECT_STREQ(info.product, "PRODUCT-NAME-16!");
    EXPECT_STREQ(info.revision, "REV1");
}

TEST(DeviceFeatureSetTest, ClearSetAndIntersect)
{
    DeviceFeatureSet all, some;
    all.SetAll();
    some.Set(DeviceFeatureSet::kRaw2352, true);
    some.Set(DeviceFeatureSet::kBDWriteFlag2, true);
    // Only flags set on both sides survive. As one side has them all, exactly the two of the other
    // remain.
    all.Intersect(some);
    for (int i = 0; i < DeviceFeatureSet::kCount; ++i)
        EXPECT_EQ(all.flags[i], (i == DeviceFeatureSet::kRaw2352 || i == DeviceFeatureSet::kBDWriteFlag2) ? 1 : 0);
    all.ClearAll();
    for (uint8_t f : all.flags)
        EXPECT_EQ(f, 0);
}

// A driver that does nothing but report its destruction through a counter outside itself, which
// can still be read once the object is gone. The counter must outlive the driver.
class CountingDriver : public Driver {
public:
    explicit CountingDriver(int* deleted) : Driver(nullptr), deleted_(deleted) {}
    bool Scan() override { return true; }
    int GetDeviceCount() override { return 0; }
    DeviceInfo GetDeviceDescriptor(int) override { return DeviceInfo(); }
    MMDevice* CreateDevice(int) override { return nullptr; }
    KString GetDeviceID(MMDevice*) override { return KString(); }
    int GetMode() override { return 0; }

protected:
    // Protected, so the tests cannot delete a CountingDriver directly and have to go through
    // Release.
    ~CountingDriver() override { ++*deleted_; }

private:
    int* deleted_;
};

TEST(DriverTest, ReleaseDeletesOnTheLastReference)
{
    int deleted = 0;
    Driver* d = new CountingDriver(&deleted);
    // A new driver already holds one reference and Retain makes it two. Release returns what is
    // left: 1 while the object lives, then 0 once it has been deleted, after which d must not be
    // used.
    d->Retain();
    EXPECT_EQ(d->Release(), 1);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(d->Release(), 0);
    EXPECT_EQ(deleted, 1);
}

// Write12 of a recorder without its own body goes through Write10 and drops
// both flags; StartStopUnit's own body does nothing and succeeds.
class Write10Only : public qlntest::RecordingDevice {
public:
    using RecordingDevice::RecordingDevice;
    bool Write12(uint32_t lba, uint32_t count, CommandBuffer* b, bool s, bool f) override
    {
        // Naming the base class bypasses the recording device's override and runs the interface's
        // own body. The Write10 call made there is still virtual and lands in the recording
        // device.
        return MMDevice::Write12(lba, count, b, s, f);
    }
    bool StartStopUnit(bool start) override { return MMDevice::StartStopUnit(start); }
};

TEST(MMDeviceTest, DefaultBodies)
{
    qlntest::CapturingLogger log;
    Write10Only device(qlntest::MakeInfo("V", "P"), &log);
    uint8_t data[4096] = {};
    CommandBuffer buffer(data, sizeof(data));
    EXPECT_TRUE(device.Write12(100, 2, &buffer, true, true));
    ASSERT_EQ(device.commands.size(), 1u);
    // 0x2A is WRITE(10); a WRITE(12) would have been recorded as 0xAA. The 4096 bytes of the
    // buffer are two blocks of 2048.
    EXPECT_EQ(device.commands[0].opcode(), 0x2A);
    EXPECT_EQ(device.commands[0].TransferBlocks(), 2u);
    EXPECT_TRUE(device.StartStopUnit(true));
    // The count is still one, so StartStopUnit succeeded without sending a command.
    EXPECT_EQ(device.commands.size(), 1u);
}

// Disc-state checks over a drive whose disc information answers as given.
struct DiscStateCase {
    const char* what;
    bool infoOk;
    // Byte 2 of the disc information: the low two bits are the disc status (0 blank, 1 appendable,
    // 2 complete), and 0x10 is the erasable bit.
    uint8_t byte2;
    // The current profile, which tells the kind of medium even when the disc information is
    // refused.
    uint16_t profile;
    bool erasable, writable;
};

TEST(DiscStateTest, ErasableAndWritable)
{
    // With disc information, erasable follows its bit: the DVD+RW has it clear and is not
    // erasable, yet it is writable though complete, unlike the complete CD-R. Without it the
    // profile alone decides: DVD-RW counts as erasable but not writable, BD-RE as both, and the
    // DVD-ROM, DVD-R and DVD+R as neither.
    const DiscStateCase cases[] = {
            {"finalised DVD+RW", true, 0x02, 0x001A, false, true},
            {"finalised CD-R", true, 0x02, 0x0009, false, false},
            {"blank CD-RW", true, 0x10, 0x000A, true, true},
            {"appendable DVD-R", true, 0x01, 0x0011, false, true},
            {"DVD-ROM, no disc information", false, 0, 0x0010, false, false},
            {"DVD-R, no disc information", false, 0, 0x0011, false, false},
            {"DVD+R, no disc information", false, 0, 0x001B, false, false},
            {"DVD-RW, no disc information", false, 0, 0x0014, true, false},
            {"BD-RE, no disc information", false, 0, 0x0043, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qlntest::CapturingLogger log;
        qlntest::RecordingDevice device(qlntest::MakeInfo("V", "P"), &log);
        device.respond = [&](const qlntest::RecordedCommand& cmd) {
            // READ DISC INFORMATION. A refusal answers sense 5/24/00, illegal request with an
            // invalid field in the command.
            if (cmd.opcode() == 0x51) {
                if (!c.infoOk)
                    return qlntest::Reply::Sense(5, 0x24, 0);
                std::vector<uint8_t> info(34, 0);
                // The length field does not count its own two bytes: 34 - 2 = 32.
                info[1] = 32;
                info[2] = c.byte2;
                return qlntest::Reply::Data(info);
            }
            // GET CONFIGURATION: an 8-byte header, then one feature descriptor of 4 + 4 bytes.
            if (cmd.opcode() == 0x46) {
                std::vector<uint8_t> r(16, 0);
                // The length leaves out its own four bytes, 16 - 4 = 12. The profile follows high
                // byte first, so 0x001A becomes 00 1A, and byte 11 gives the four data bytes that
                // end the descriptor.
                r[3] = 12;
                r[6] = c.profile >> 8;
                r[7] = c.profile & 0xFF;
                r[11] = 4;
                return qlntest::Reply::Data(r);
            }
            return qlntest::Reply();
        };
        EXPECT_EQ(IsDiscErasable(&device), c.erasable);
        EXPECT_EQ(CanWriteDisc(&device), c.writable);
    }
}

}  // namespace
