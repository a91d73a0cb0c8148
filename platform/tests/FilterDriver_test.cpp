// The stand-in service manager and filter driver.
#include "platform/FilterDriver.h"
#include "platform/ServiceManager.h"
#include "testing/platform/FakeRecorderBackend.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Platform;
using PlatformTesting::ScopedFakeBackend;

namespace {

// Tests the service manager with a counting start action, then the filter driver with a receiver
// that records what it is handed. A password travels from DeviceControl on an opened volume to the
// registered receiver, and arrives only if the driver has been started and a receiver is set.
// RecordingReceiver keeps the passwords in a map keyed by volume name, so the tests can tell a
// stored password from a cleared one.
class RecordingReceiver : public VolumePasswordReceiver {
public:
    void SetVolumePassword(const KString& volume, const uint8_t* bytes, size_t length) override
    {
        passwords[volume.ToAnsi()] = std::string(reinterpret_cast<const char*>(bytes), length);
    }
    void ClearVolumePassword(const KString& volume) override { passwords.erase(volume.ToAnsi()); }
    std::map<std::string, std::string> passwords;
};

TEST(ServiceManager, StartsOnceThenReportsAlreadyRunning)
{
    int started = 0;
    // The start action only counts, so a second StartService that ran it again would show up as 2.
    ServiceManager manager({{KString("QlnFilter"), [&started] { ++started; }}});
    auto scm = manager.OpenManager(ServiceManager::kManagerConnect);
    ASSERT_NE(nullptr, scm);
    EXPECT_EQ(nullptr, manager.OpenService(*scm, KString("Other"), ServiceManager::kServiceStart));
    auto service = manager.OpenService(*scm, KString("QlnFilter"), ServiceManager::kServiceStart);
    ASSERT_NE(nullptr, service);
    EXPECT_FALSE(manager.IsRunning(KString("QlnFilter")));
    EXPECT_EQ(ServiceManager::kSuccess, manager.StartService(*service));
    EXPECT_EQ(ServiceManager::kServiceAlreadyRunning, manager.StartService(*service));
    EXPECT_EQ(1, started);
    EXPECT_TRUE(manager.IsRunning(KString("QlnFilter")));

    // Rights are checked: no connect right, no start right.
    auto noConnect = manager.OpenManager(0);
    // The missing connect right shows when the service is opened. A missing start right shows
    // later: the service still opens, and StartService refuses.
    EXPECT_EQ(nullptr, manager.OpenService(*noConnect, KString("QlnFilter"), ServiceManager::kServiceStart));
    auto noStart = manager.OpenService(*scm, KString("QlnFilter"), 0);
    EXPECT_EQ(ServiceManager::kAccessDenied, manager.StartService(*noStart));
}

TEST(ServiceManager, SystemManagerStartsTheSystemFilterDriver)
{
    ServiceManager& manager = ServiceManager::System();
    auto scm = manager.OpenManager(ServiceManager::kManagerConnect);
    auto service = manager.OpenService(*scm, KString(FilterDriver::kServiceName), ServiceManager::kServiceStart);
    ASSERT_NE(nullptr, service);
    const int result = manager.StartService(*service);
    // The system manager is shared by the whole process, so an earlier test may have started the
    // service already. Both results are valid.
    EXPECT_TRUE(result == ServiceManager::kSuccess || result == ServiceManager::kServiceAlreadyRunning);
    EXPECT_TRUE(FilterDriver::System().IsRunning());
}

TEST(FilterDriver, HandsThePasswordToTheReaderAndClearsIt)
{
    ScopedFakeBackend fake("fake", 2);
    FilterDriver driver;
    RecordingReceiver reader;
    driver.SetReceiver(&reader);
    auto volume = driver.OpenVolume(KString("e:"));
    ASSERT_NE(nullptr, volume);
    EXPECT_TRUE(driver.Dismount(*volume));
    // Includes two bytes outside ASCII, to show that the password reaches the receiver byte for
    // byte.
    const uint8_t secret[] = {'s', 0xC3, 0xA9, 'c'};

    // Not started: nothing reaches the reader.
    EXPECT_FALSE(driver.DeviceControl(*volume, FilterDriver::kSetPasswordCode, secret, sizeof(secret)));
    EXPECT_TRUE(reader.passwords.empty());

    driver.Start();
    EXPECT_FALSE(driver.DeviceControl(*volume, 0x21112404, secret, sizeof(secret)));
    EXPECT_TRUE(driver.DeviceControl(*volume, FilterDriver::kSetPasswordCode, secret, sizeof(secret)));
    // The volume was opened as "e:", but the receiver gets the letter in upper case.
    ASSERT_EQ(1u, reader.passwords.count("E:"));
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the c would become part of \xA9.
    EXPECT_EQ(std::string("s\xC3\xA9"
                          "c"),
              reader.passwords["E:"]);
    // An empty password means clear: the receiver's entry is erased, not replaced by an empty
    // string.
    EXPECT_TRUE(driver.DeviceControl(*volume, FilterDriver::kSetPasswordCode, nullptr, 0));
    EXPECT_TRUE(reader.passwords.empty());

    driver.SetReceiver(nullptr);
    EXPECT_FALSE(driver.DeviceControl(*volume, FilterDriver::kSetPasswordCode, secret, sizeof(secret)));
}

TEST(FilterDriver, OnlyRecorderVolumesOpen)
{
    ScopedFakeBackend fake("fake", 1);
    FilterDriver driver;
    EXPECT_NE(nullptr, driver.OpenVolume(KString("D:")));
    // With a single recorder only D is a recorder volume; a device path is no substitute for the
    // letter.
    for (const char* name : {"E:", "C:", "D:\\", "/dev/sr0", ""})
        EXPECT_EQ(nullptr, driver.OpenVolume(KString(name))) << name;
}

}  // namespace
