// The SG_IO backend: sysfs enumeration on fixture trees, open modes, the
// mapping of SG_IO results through an injected ioctl, and exclusive use.
#include "foundation/ResultCode.h"
#include "platform/RecorderLocks.h"
#include "platform/SenseFormat.h"
#include "platform/SgioBackend.h"
#include "platform/SgioLink.h"
#include "platform/SgioSystem.h"
#include "testing/support/ForkAlone.h"
#include "testing/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace Platform;

namespace {

// A sysfs tree shaped like the kernel's: class entries are links into devices/.
class FakeSysfs {
public:
    // The tree's root is a "sys" entry inside the scratch directory. The tests hand it to
    // SgioBackend in place of the real sysfs.
    std::string Root() const { return dir_.Path("sys"); }

    // A SCSI device at devicePath (below devices/) with identity and type.
    void AddScsiDevice(const std::string& devicePath, const std::string& vendor, const std::string& model, int type = 5)
    {
        // The last component of devicePath is the address as host:channel:target:lun. kSasDevice
        // ends in 300:0:4:2, so the enumeration test expects host 300, channel 0, target 4 and lun
        // 2.
        const fs::path dev = fs::path(Root()) / "devices" / devicePath;
        fs::create_directories(dev);
        // The attributes end in a newline, as in the real sysfs, so the backend has to strip it
        // together with padding blanks. The fixture's "DVDRAM GH24NSD1  " must appear in the
        // drive's name without its two trailing blanks.
        Write(dev / "vendor", vendor + "\n");
        Write(dev / "model", model + "\n");
        // Type 5 is the SCSI device type of CD and DVD drives and 0 that of disks, which is what
        // keeps kDiskDevice out of the list.
        Write(dev / "type", std::to_string(type) + "\n");
    }

    // /sys/class/block/<name> -> devices/<devicePath>/block/<name>, with its device link.
    void AddBlock(const std::string& devicePath, const std::string& name)
    {
        const fs::path dev = fs::path(Root()) / "devices" / devicePath;
        fs::create_directories(dev / "block" / name);
        // The link is relative to the directory it lies in. From 1:0:0:0/block/sr0 three steps up
        // lead to target1:0:0, and appending 1:0:0:0 comes back to the device itself.
        fs::create_directory_symlink("../../../" + fs::path(devicePath).filename().string(),
                                     dev / "block" / name / "device");
        Link("block", devicePath + "/block/" + name, name);
    }

    // /sys/class/scsi_generic/<name> -> devices/<devicePath>/scsi_generic/<name>.
    void AddGeneric(const std::string& devicePath, const std::string& name)
    {
        const fs::path dev = fs::path(Root()) / "devices" / devicePath;
        fs::create_directories(dev / "scsi_generic" / name);
        fs::create_directory_symlink("../../../" + fs::path(devicePath).filename().string(),
                                     dev / "scsi_generic" / name / "device");
        Link("scsi_generic", devicePath + "/scsi_generic/" + name, name);
    }

    // libata's view of a port device: devices/<portPath>/linkN/devN.M/ata_device/devN.M/xfer_mode.
    void AddAtaDevice(const std::string& portPath, const std::string& link, const std::string& dev,
                      const std::string& mode)
    {
        // portPath has to be a leading part of the SCSI device's own path, as kAtaPort is of
        // kAtaDevice, so that drive and transfer mode meet under one port. The device name occurs
        // twice, above and below ata_device.
        const fs::path d = fs::path(Root()) / "devices" / portPath / link / dev / "ata_device" / dev;
        fs::create_directories(d);
        Write(d / "xfer_mode", mode + "\n");
    }

private:
    // The temporary stream closes at the end of the statement, so the text is on disk when Write
    // returns. It creates no directories; callers make the parent first.
    static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

    void Link(const std::string& cls, const std::string& target, const std::string& name)
    {
        const fs::path dir = fs::path(Root()) / "class" / cls;
        fs::create_directories(dir);
        // Two steps up from class/<cls> is the root, hence "../../devices/". Creating a link that
        // exists throws, so a name can be added only once per class and tree.
        fs::create_directory_symlink("../../devices/" + target, dir / name);
    }

    ScratchDir dir_;
};

// Stands in for open/close/ioctl(SG_IO).
class FakeSystem : public SgioSystem {
public:
    struct OpenCall {
        std::string path;
        int flags;
    };

    int Open(const std::string& path, int flags) override
    {
        // Recorded before the answer is known, so refused attempts count too. Tests rely on this
        // to see both tries of an open that falls back to read-only.
        opens.push_back({path, flags});
        // openResult answers as the system call would: a negative value is -errno and refuses the
        // open. Zero or more only lets it pass; the descriptor still comes from nextFd.
        if (openResult) {
            const int r = openResult(path, flags);
            if (r < 0)
                return r;
        }
        // Numbers are not reused after Close, so a changed descriptor number proves a reopen, and
        // openFds holds exactly what is still open.
        const int fd = nextFd++;
        openFds.insert(fd);
        return fd;
    }

    void Close(int fd) override
    {
        if (fd >= 0)
            openFds.erase(fd);
    }

    int SgIo(int fd, sg_io_hdr_t* request) override
    {
        ++ioctls;
        lastFd = fd;
        // This copies the header but not what its pointers refer to. The command bytes are
        // therefore saved separately in lastCdb, and tests read only the plain fields of last once
        // the call is over.
        last = *request;
        if (request->cmdp != nullptr)
            lastCdb.assign(request->cmdp, request->cmdp + request->cmd_len);
        // Without a reply the call succeeds and the header goes back as the link filled it, so the
        // status fields keep the values they came in with. A reply may write to the header and
        // returns 0 or -errno.
        return reply ? reply(request) : 0;
    }

    std::function<int(const std::string&, int)> openResult;
    std::function<int(sg_io_hdr_t*)> reply;
    std::vector<OpenCall> opens;
    std::set<int> openFds;
    int nextFd = 10;
    int ioctls = 0;
    int lastFd = -1;
    sg_io_hdr_t last{};
    std::vector<uint8_t> lastCdb;
};

// The directories above the host tell the bus: ata2, usb2 and fw0 are expected to give Atapi, Usb
// and Ieee1394. kSasDevice has no such component and is expected to be plain Scsi.
const char* kAtaPort = "pci0000:00/0000:00:1f.2/ata2";
const char* kAtaDevice = "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0";
const char* kUsbDevice = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
const char* kSasDevice = "pci0000:00/0000:00:03.0/host300/target300:0:4/300:0:4:2";
const char* kFwDevice = "pci0000:00/0000:00:1e.0/fw0/fw0.0/host8/target8:0:0/8:0:0:0";
const char* kDiskDevice = "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";

// Each test gets a new tree and a new fake system. The system is shared with the backends and
// links, so a test can change openResult or reply after a link is open and the next call sees it.
class SgioBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sysfs.AddScsiDevice(kAtaDevice, "HL-DT-ST", "DVDRAM GH24NSD1  ");
        sysfs.AddBlock(kAtaDevice, "sr0");
        // The same drive has a block node and a generic node. It must be listed once, as sr0, and
        // opening it as sg1 is refused.
        sysfs.AddGeneric(kAtaDevice, "sg1");
        sysfs.AddAtaDevice(kAtaPort, "link2", "dev2.0", "UDMA/100");

        sysfs.AddScsiDevice(kUsbDevice, "ASUS", "SDRW-08D2S-U");
        // Number 10 is chosen for the ordering test: compared as text sr10 would come before sr2,
        // compared by number it comes after.
        sysfs.AddBlock(kUsbDevice, "sr10");

        sysfs.AddScsiDevice(kSasDevice, "PIONEER", "BD-RW BDR-209M");
        sysfs.AddBlock(kSasDevice, "sr2");

        // Reached only through the generic driver.
        sysfs.AddScsiDevice(kFwDevice, "PLEXTOR", "DVDR PX-716A", 5);
        sysfs.AddGeneric(kFwDevice, "sg4");

        // A disk: never listed.
        sysfs.AddScsiDevice(kDiskDevice, "ATA", "Samsung SSD", 0);
        sysfs.AddGeneric(kDiskDevice, "sg0");
    }

    std::unique_ptr<SgioBackend> Backend() { return std::make_unique<SgioBackend>(sysfs.Root(), "/dev", system); }

    std::unique_ptr<RecorderLink> OpenLink(const char* node)
    {
        // The backend ends with this function while the link is returned, so a link must work
        // without the backend that opened it.
        auto backend = Backend();
        int error = -1;
        auto link = backend->Open(KString(node), &error);
        EXPECT_NE(nullptr, link) << node << " errno " << error;
        return link;
    }

    FakeSysfs sysfs;
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
};

TEST_F(SgioBackendTest, EnumeratesOpticalDrivesInNodeOrderWithAddressAndBus)
{
    // Five devices are in the tree but four are expected: the disk is left out, and sg1 is the
    // same drive as sr0.
    const std::vector<RecorderDescriptor> found = Backend()->Enumerate();
    ASSERT_EQ(4u, found.size());

    // The rows stand in the expected order, sr nodes by number and then the sg node. Only the
    // drive on the ATA port has a transfer mode to read, UDMA/100, which counts as Dma; the other
    // buses give OtherBus.
    struct Expected {
        const char* node;
        const char* name;
        RecorderAddress address;
        BusType bus;
        BusTransfer transfer;
    } const expected[] = {
            {"/dev/sr0", "HL-DT-ST DVDRAM GH24NSD1", {1, 0, 0, 0}, BusType::Atapi, BusTransfer::Dma},
            {"/dev/sr2", "PIONEER BD-RW BDR-209M", {300, 0, 4, 2}, BusType::Scsi, BusTransfer::OtherBus},
            {"/dev/sr10", "ASUS SDRW-08D2S-U", {6, 0, 0, 0}, BusType::Usb, BusTransfer::OtherBus},
            {"/dev/sg4", "PLEXTOR DVDR PX-716A", {8, 0, 0, 0}, BusType::Ieee1394, BusTransfer::OtherBus},
    };
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(expected[i].node);
        EXPECT_EQ(KString(expected[i].node), found[i].node);
        EXPECT_EQ(KString(expected[i].name), found[i].name);
        EXPECT_TRUE(found[i].hasAddress);
        EXPECT_EQ(expected[i].address.host, found[i].address.host);
        EXPECT_EQ(expected[i].address.channel, found[i].address.channel);
        EXPECT_EQ(expected[i].address.target, found[i].address.target);
        EXPECT_EQ(expected[i].address.lun, found[i].address.lun);
        EXPECT_EQ(expected[i].bus, found[i].bus);
        EXPECT_EQ(expected[i].transfer, found[i].transfer);
    }
}

TEST_F(SgioBackendTest, AtaTransferKindFollowsTheDriveOnItsPort)
{
    // Master and slave on one port: the target number picks the device.
    FakeSysfs tree;
    const std::string port = "pci0000:00/0000:00:1f.1/ata5";
    tree.AddScsiDevice(port + "/host4/target4:0:0/4:0:0:0", "A", "MASTER");
    tree.AddBlock(port + "/host4/target4:0:0/4:0:0:0", "sr0");
    tree.AddScsiDevice(port + "/host4/target4:0:1/4:0:1:0", "B", "SLAVE");
    tree.AddBlock(port + "/host4/target4:0:1/4:0:1:0", "sr1");
    // The number after the dot matches the target in the SCSI address. Address 4:0:1:0 has target
    // 1 and so belongs to dev5.1, whose PIO4 must give ProgrammedIo, while target 0 reads UDMA/33
    // from dev5.0.
    tree.AddAtaDevice(port, "link5", "dev5.0", "UDMA/33");
    tree.AddAtaDevice(port, "link5", "dev5.1", "PIO4");
    // A drive whose libata device shows no transfer mode.
    const std::string bare = "pci0000:00/0000:00:1f.1/ata6/host5/target5:0:0/5:0:0:0";
    tree.AddScsiDevice(bare, "C", "BARE");
    tree.AddBlock(bare, "sr2");

    const auto found = SgioBackend(tree.Root(), "/dev", system).Enumerate();
    ASSERT_EQ(3u, found.size());
    EXPECT_EQ(BusTransfer::Dma, found[0].transfer);
    EXPECT_EQ(BusTransfer::ProgrammedIo, found[1].transfer);
    // AddAtaDevice was not called for ata6, so there is no xfer_mode to read. The bus is still
    // known from the path; only the transfer kind stays Unknown.
    EXPECT_EQ(BusTransfer::Unknown, found[2].transfer);
    EXPECT_EQ(BusType::Atapi, found[2].bus);
}

TEST_F(SgioBackendTest, EmptyOrMissingSysfsListsNothing)
{
    FakeSysfs empty;
    // Nothing was added to this tree, so it has no class directories. That and a root that does
    // not exist must both give an empty list rather than an error.
    EXPECT_TRUE(SgioBackend(empty.Root(), "/dev", system).Enumerate().empty());
    EXPECT_TRUE(SgioBackend("/nonexistent/sys", "/dev", system).Enumerate().empty());
}

TEST_F(SgioBackendTest, OwnsOnlyPlainRecorderNodes)
{
    auto backend = Backend();
    // Ownership goes by the form of the name: the device directory, then sr or sg, then digits up
    // to the end. /dev/sr123 is owned although the tree has no such drive, and a path that leads
    // back to a valid node through ".." is not.
    const struct {
        const char* node;
        bool owned;
    } cases[] = {
            {"/dev/sr0", true}, {"/dev/sg4", true},         {"/dev/sr123", true},       {"/dev/sda", false},
            {"/dev/sr", false}, {"/dev/sr0/../sda", false}, {"/dev/../dev/sr0", false}, {"/devx/sr0", false},
            {"sr0", false},     {"/dev/sr-1", false},       {"/dev/sr0 ", false},       {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.owned, backend->Owns(KString(c.node))) << c.node;
}

TEST_F(SgioBackendTest, OpensReadWriteNonBlockingElseReadOnly)
{
    auto link = OpenLink("/dev/sr0");
    ASSERT_EQ(1u, system->opens.size());
    EXPECT_EQ("/dev/sr0", system->opens[0].path);
    EXPECT_EQ(O_RDWR | O_NONBLOCK, system->opens[0].flags);
    EXPECT_TRUE(link->IsWritable());

    system->opens.clear();
    // The access mode is masked out because the flags also carry O_NONBLOCK. Read-write is refused
    // with EACCES and anything else passes, which forces the fallback.
    system->openResult = [](const std::string&, int flags) { return (flags & O_ACCMODE) == O_RDWR ? -EACCES : 0; };
    auto readOnly = OpenLink("/dev/sr2");
    // The first entry is the refused read-write attempt and the second the read-only one that gave
    // the link.
    ASSERT_EQ(2u, system->opens.size());
    EXPECT_EQ(O_RDONLY | O_NONBLOCK, system->opens[1].flags);
    EXPECT_FALSE(readOnly->IsWritable());
    EXPECT_EQ(BusType::Scsi, readOnly->GetBusType());
    EXPECT_EQ(300, readOnly->GetAddress().host);
}

TEST_F(SgioBackendTest, RefusesNodesSysfsDoesNotListAndReportsOpenErrors)
{
    auto backend = Backend();
    int error = 0;
    EXPECT_EQ(nullptr, backend->Open(KString("/dev/sr7"), &error));  // no such drive
    EXPECT_EQ(ENODEV, error);
    EXPECT_EQ(nullptr, backend->Open(KString("/dev/sg0"), &error));  // a disk
    EXPECT_EQ(nullptr, backend->Open(KString("/dev/sg1"), &error));  // listed as sr0
    // All three refusals come from the sysfs listing alone, so no device node was touched.
    EXPECT_TRUE(system->opens.empty());

    system->openResult = [](const std::string&, int) { return -ENOENT; };
    EXPECT_EQ(nullptr, backend->Open(KString("/dev/sr0"), &error));
    // The system layer reports -ENOENT; the caller of Open gets the positive errno value.
    EXPECT_EQ(ENOENT, error);
}

TEST_F(SgioBackendTest, RequestCarriesCommandDirectionLengthAndCallerTimeout)
{
    auto link = OpenLink("/dev/sr0");
    uint8_t cdb[12] = {0xBE, 0, 0, 0, 0, 16, 0, 0, 1, 0xF8, 0, 0};
    uint8_t data[2352];
    // The last row asks for a time-out of 0, which selects SgioLink::kDefaultTimeoutMs. Other
    // values pass unchanged, even 4800000 ms, which is 80 minutes.
    const struct {
        DataDirection direction;
        uint32_t length;
        uint32_t timeoutMs;
        int expectedDirection;
        unsigned expectedTimeout;
    } cases[] = {
            {DataDirection::FromDevice, 2352, 4800000, SG_DXFER_FROM_DEV, 4800000},
            {DataDirection::ToDevice, 2048, 10000, SG_DXFER_TO_DEV, 10000},
            {DataDirection::None, 0, 5000, SG_DXFER_NONE, 5000},
            {DataDirection::FromDevice, 8, 0, SG_DXFER_FROM_DEV, SgioLink::kDefaultTimeoutMs},
    };
    for (const auto& c : cases) {
        ScsiCommand command;
        command.cdb = cdb;
        command.cdbLength = 12;
        // A command without data has a null buffer, a length of 0 and direction None, and must be
        // accepted.
        command.data = c.length ? data : nullptr;
        command.transferLength = c.length;
        command.direction = c.direction;
        command.timeoutMs = c.timeoutMs;
        const ScsiOutcome out = link->Execute(command);
        EXPECT_TRUE(out.Succeeded());
        EXPECT_EQ('S', system->last.interface_id);
        EXPECT_EQ(c.expectedDirection, system->last.dxfer_direction);
        EXPECT_EQ(c.length, system->last.dxfer_len);
        EXPECT_EQ(c.expectedTimeout, system->last.timeout);
        EXPECT_EQ(12, system->last.cmd_len);
        // The link must offer room for at least 32 bytes of sense data with every command, also
        // with those expected to succeed.
        EXPECT_GE(system->last.mx_sb_len, 32);
        EXPECT_EQ(std::vector<uint8_t>(cdb, cdb + 12), system->lastCdb);
        EXPECT_EQ(system->opens[0].flags, O_RDWR | O_NONBLOCK);
    }
}

TEST_F(SgioBackendTest, MalformedCommandsNeverReachTheDrive)
{
    auto link = OpenLink("/dev/sr0");
    // The array holds 16 bytes while tooLong claims 17. The length has to be refused before the
    // bytes are read, or the read would run past the array.
    uint8_t cdb[16] = {0x28};
    uint8_t data[16];
    ScsiCommand noCdb;
    ScsiCommand tooLong;
    tooLong.cdb = cdb;
    tooLong.cdbLength = 17;
    ScsiCommand dataWithoutBuffer;
    dataWithoutBuffer.cdb = cdb;
    dataWithoutBuffer.cdbLength = 10;
    dataWithoutBuffer.transferLength = 16;
    dataWithoutBuffer.direction = DataDirection::FromDevice;
    // This copy keeps the length of 16 and gains a buffer, so the missing direction is the only
    // thing wrong with it.
    ScsiCommand dataWithoutDirection = dataWithoutBuffer;
    dataWithoutDirection.data = data;
    dataWithoutDirection.direction = DataDirection::None;
    for (const ScsiCommand& c : {noCdb, tooLong, dataWithoutBuffer, dataWithoutDirection}) {
        const ScsiOutcome out = link->Execute(c);
        EXPECT_EQ(ScsiOutcome::kFailed, out.status);
        EXPECT_EQ(ScsiOutcome::kHostError, out.hostStatus);
        EXPECT_EQ(EINVAL, out.osError);
    }
    // EINVAL could also come from the kernel, so the counter is what proves the link refused all
    // four commands itself.
    EXPECT_EQ(0, system->ioctls);
}

// One row: what the kernel answers, and what the outcome must say.
struct SgioCase {
    const char* name;
    int ioctlResult;       // 0 or -errno
    unsigned char status;  // SCSI status byte
    unsigned short host;
    unsigned short driver;
    int resid;
    std::vector<uint8_t> sense;
    // expected
    uint8_t outStatus;
    uint8_t outHost;
    uint8_t outTarget;
    // Bytes not transferred, out of the 512 that every row requests.
    uint32_t outResidual;
    int outError;
    uint8_t key, asc, ascq;
};

TEST_F(SgioBackendTest, MapsEveryKindOfResult)
{
    // In fixed format the sense key is in byte 2 and the additional codes are in bytes 12 and 13,
    // here 5, 0x24 and 0. The descriptor format below has them in bytes 1 to 3 instead, here 2, 4
    // and 8.
    const std::vector<uint8_t> fixedIllegal = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00, 0, 0, 0, 0};
    const std::vector<uint8_t> fixedRecovered = {0xF0, 0, 0x01, 0, 0, 0x10, 0, 10, 0, 0, 0, 0, 0x17, 0x01, 0, 0, 0, 0};
    // Descriptor format: NOT READY / LONG WRITE IN PROGRESS with progress 0x8000 (SPC-4 4.5.2.4).
    const std::vector<uint8_t> descriptorNotReady = {0x72, 0x02, 0x04, 0x08, 0,    0,    0,    8,
                                                     0x02, 0x06, 0,    0,    0x80, 0x80, 0x00, 0};
    // Residuals are held to 0 to 512: 9999 becomes 512 and -4 becomes 0. A refused ioctl counts as
    // nothing transferred, 512. Status 1 is success and 4 failure, and a check condition with
    // sense key 1 still counts as success. SCSI status errors leave osError at 0; transport errors
    // set it.
    const std::vector<SgioCase> cases = {
            {"good with residual", 0, 0x00, 0, 0, 100, {}, 1, 0, 0, 100, 0, 0, 0, 0},
            {"residual beyond the transfer", 0, 0x00, 0, 0, 9999, {}, 1, 0, 0, 512, 0, 0, 0, 0},
            {"negative residual", 0, 0x00, 0, 0, -4, {}, 1, 0, 0, 0, 0, 0, 0, 0},
            {"refused: EPERM", -EPERM, 0, 0, 0, 0, {}, 4, ScsiOutcome::kHostError, 0, 512, EPERM, 0, 0, 0},
            {"refused: ENOMEDIUM", -ENOMEDIUM, 0, 0, 0, 0, {}, 4, ScsiOutcome::kHostError, 0, 512, ENOMEDIUM, 0, 0, 0},
            {"host time-out", 0, 0, 0x03, 0, 512, {}, 4, ScsiOutcome::kHostTimedOut, 0, 512, ETIMEDOUT, 0, 0, 0},
            {"driver time-out", 0, 0, 0, 0x06, 512, {}, 4, ScsiOutcome::kHostTimedOut, 0, 512, ETIMEDOUT, 0, 0, 0},
            {"host error", 0, 0, 0x07, 0, 0, {}, 4, ScsiOutcome::kHostError, 0, 0, EIO, 0, 0, 0},
            {"check condition, fixed sense", 0, 0x02, 0, 0x08, 512, fixedIllegal, 4, 0, 2, 512, 0, 5, 0x24, 0},
            {"recovered error is success", 0, 0x02, 0, 0x08, 0, fixedRecovered, 1, 0, 2, 0, 0, 1, 0x17, 1},
            {"descriptor sense converted", 0, 0x02, 0, 0x08, 512, descriptorNotReady, 4, 0, 2, 512, 0, 2, 4, 8},
            {"busy", 0, 0x08, 0, 0, 512, {}, 4, 0, 8, 512, 0, 0, 0, 0},
            {"reservation conflict", 0, 0x18, 0, 0, 512, {}, 4, 0, 0x18, 512, 0, 0, 0, 0},
    };
    auto link = OpenLink("/dev/sr0");
    uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0};
    uint8_t data[512];
    for (const SgioCase& c : cases) {
        SCOPED_TRACE(c.name);
        system->reply = [&c](sg_io_hdr_t* r) {
            // A failed ioctl leaves the header untouched, so the outcome has to be built from the
            // error code alone.
            if (c.ioctlResult < 0)
                return c.ioctlResult;
            r->status = c.status;
            r->masked_status = c.status >> 1;
            r->host_status = c.host;
            r->driver_status = c.driver;
            r->resid = c.resid;
            // Writes no more sense than the link made room for and reports the length in
            // sb_len_wr, as the kernel does.
            const size_t n = std::min<size_t>(c.sense.size(), r->mx_sb_len);
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (n != 0)
                std::memcpy(r->sbp, c.sense.data(), n);
            r->sb_len_wr = static_cast<unsigned char>(n);
            return 0;
        };
        ScsiCommand command;
        command.cdb = cdb;
        command.cdbLength = 10;
        command.data = data;
        command.transferLength = sizeof(data);
        command.direction = DataDirection::FromDevice;
        command.timeoutMs = 5000;
        const ScsiOutcome out = link->Execute(command);
        EXPECT_EQ(c.outStatus, out.status);
        EXPECT_EQ(c.outHost, out.hostStatus);
        EXPECT_EQ(c.outTarget, out.targetStatus);
        EXPECT_EQ(c.outResidual, out.residual);
        EXPECT_EQ(c.outError, out.osError);
        EXPECT_EQ(c.key, out.SenseKey());
        EXPECT_EQ(c.asc, out.Asc());
        EXPECT_EQ(c.ascq, out.Ascq());
        // Sense of either format must come out in fixed format, so the descriptor row's 0x72 has
        // to turn into 0x70. The mask drops the top bit, which is set in the 0xF0 of the recovered
        // row.
        if (c.sense.empty())
            EXPECT_EQ(0, out.senseLength);
        else
            EXPECT_EQ(0x70, out.sense[0] & 0x7F);
    }
}

TEST_F(SgioBackendTest, ExclusiveUseHoldsAnExclusiveDescriptorAndGives183WhenBusy)
{
    auto link = OpenLink("/dev/sr0");
    // Two links to one node stand for two jobs in the same process.
    auto second = OpenLink("/dev/sr0");
    ASSERT_EQ(0, link->TakeExclusiveUse());
    // For an sr node the claim is an additional read-only descriptor; the one that carries
    // commands stays open beside it.
    EXPECT_EQ(O_RDONLY | O_NONBLOCK | O_EXCL, system->opens.back().flags);
    EXPECT_TRUE(RecorderLocks::IsHeld("/dev/sr0"));
    EXPECT_EQ(0, link->TakeExclusiveUse());  // taken twice is still taken once

    // Another job of this process: refused before any system call.
    const size_t opens = system->opens.size();
    EXPECT_EQ(Result::DeviceLocked, second->TakeExclusiveUse());
    EXPECT_EQ(opens, system->opens.size());

    const size_t fds = system->openFds.size();
    link->ReleaseExclusiveUse();
    // Releasing closes just the claiming descriptor. Both links keep the ones they send commands
    // through.
    EXPECT_EQ(fds - 1, system->openFds.size());
    EXPECT_FALSE(RecorderLocks::IsHeld("/dev/sr0"));

    // Another program holds it, or its disc is mounted: EBUSY.
    system->openResult = [](const std::string&, int flags) { return (flags & O_EXCL) ? -EBUSY : 0; };
    EXPECT_EQ(Result::DeviceLocked, second->TakeExclusiveUse());
    // The process-wide lock must be given back when the exclusive open fails, or the drive would
    // stay locked here after the other program lets go.
    EXPECT_FALSE(RecorderLocks::IsHeld("/dev/sr0"));
}

TEST_F(SgioBackendTest, GenericNodeReopensItsCommandDescriptorExclusively)
{
    auto link = OpenLink("/dev/sg4");
    uint8_t cdb[6] = {0x00};
    ScsiCommand tur;
    tur.cdb = cdb;
    tur.cdbLength = 6;
    link->Execute(tur);
    // The command descriptor before the claim, kept to show that later commands use another one.
    const int before = system->lastFd;

    ASSERT_EQ(0, link->TakeExclusiveUse());
    // The sg driver grants O_EXCL only while nobody else has the node open, and the link's own
    // descriptor would count. The link therefore replaces that descriptor, read-write because
    // commands go through it.
    EXPECT_EQ(O_RDWR | O_NONBLOCK | O_EXCL, system->opens.back().flags);
    EXPECT_EQ(1u, system->openFds.size());  // the old descriptor was closed first
    link->Execute(tur);
    EXPECT_NE(before, system->lastFd);

    link->ReleaseExclusiveUse();
    // Giving up the claim means another reopen, this time without O_EXCL, so the link can still
    // send commands and others can open the node.
    EXPECT_EQ(O_RDWR | O_NONBLOCK, system->opens.back().flags);
    EXPECT_EQ(1u, system->openFds.size());
    link.reset();
    EXPECT_TRUE(system->openFds.empty());
}

TEST_F(SgioBackendTest, ClosingALinkReleasesEverything)
{
    {
        auto link = OpenLink("/dev/sr10");
        ASSERT_EQ(0, link->TakeExclusiveUse());
        // One descriptor for commands and one for the claim. The link then goes out of scope
        // without a release, and its destructor has to close both and drop the lock.
        EXPECT_EQ(2u, system->openFds.size());
    }
    EXPECT_TRUE(system->openFds.empty());
    EXPECT_FALSE(RecorderLocks::IsHeld("/dev/sr10"));
}

}  // namespace

namespace {

// This computer's own sysfs: whatever it lists is a recorder node the backend owns.
TEST(SgioBackendOnThisComputer, ListsOnlyRecorderNodes)
{
    Platform::SgioBackend backend;
    // On a computer without a recorder the loop has nothing to check and the test passes.
    for (const Platform::RecorderDescriptor& d : backend.Enumerate()) {
        const std::string node = d.node.ToAnsi();
        EXPECT_TRUE(node.rfind("/dev/sr", 0) == 0 || node.rfind("/dev/sg", 0) == 0) << node;
        EXPECT_TRUE(backend.Owns(d.node)) << node;
    }
}

}  // namespace

namespace {

// The system calls of this computer: a descriptor opened exclusively (the
// recorder claimed for a job) is held from forked children until it is
// closed, any other is not. A regular file stands in for the node (O_EXCL
// without O_CREAT claims block devices only).
TEST(SgioSystemOnThisComputer, AnExclusiveDescriptorIsHeldFromForksUntilClosed)
{
    // Returns true when the descriptor is a character device in a forked child. /dev/null is one
    // and the regular file used here is not, so true means the child got the replacement. A failed
    // fork or a child that did not exit normally gives false.
    const auto seenInAChild = [](int fd) {
        const pid_t child = qlntest::ForkAlone();
        if (child == 0) {
            struct stat status {};
            // _exit ends the child at once, so it runs no destructors and none of the remaining
            // tests. If the descriptor is closed, fstat fails and the answer is 0.
            _exit(fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) ? 1 : 0);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 1;
    };
    ScratchDir dir;
    const std::string node = dir.Write("sr0", "node");
    const std::shared_ptr<Platform::SgioSystem> system = Platform::SgioSystem::Native();
    // Both descriptors are on the same file and differ only in O_EXCL, so a difference seen in the
    // child comes from that flag.
    const int claimed = system->Open(node, O_RDONLY | O_NONBLOCK | O_EXCL);
    const int plain = system->Open(node, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(claimed, 0);
    ASSERT_GE(plain, 0);
    EXPECT_TRUE(seenInAChild(claimed)) << "the claim is /dev/null in the child";
    EXPECT_FALSE(seenInAChild(plain));
    system->Close(claimed);
    system->Close(plain);
    EXPECT_FALSE(seenInAChild(claimed)) << "closed, the claim is no longer held";
    // The native layer reports failure as -errno, the convention that FakeSystem follows.
    EXPECT_EQ(-ENOENT, system->Open(dir.Path("none"), O_RDONLY | O_EXCL));
}

}  // namespace
