// Starting the filter service and handing a volume's password to the
// decoding reader, then clearing it; the password never reaches the log.
#include "devices/filter/FilterDriverControl.h"
#include "foundation/KLogger.h"
#include "platform/FilterDriver.h"
#include "platform/ServiceManager.h"
#include "testing/platform/FakeRecorderBackend.h"
#include "testing/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Drives FilterDriverControl against a real driver object and a service manager that can be told
// to fail, with a receiver at the far end that keeps what arrives. A start travels from the
// control through the scripted manager to the driver; a password travels from the control to the
// receiver attached to that driver. FilterRig wires these together afresh for a test, and the
// tests then compare the control's answers with the counters and access masks the doubles
// recorded. The last test uses the process-wide instances instead of a rig.
class RecordingReader : public Platform::VolumePasswordReceiver {
public:
    // Copies exactly length bytes, so the stored password needs no terminator and outlives the
    // caller's buffer. A second password for the same volume replaces the first, while requests
    // still counts both.
    void SetVolumePassword(const KString& volume, const uint8_t* bytes, size_t length) override
    {
        ++requests;
        lastLength = length;
        passwords[volume.ToUtf8()] = std::string(reinterpret_cast<const char*>(bytes), length);
    }
    // Leaves requests alone, so that counter stands for passwords handed over and not for clears.
    // Erasing an unknown volume changes nothing.
    void ClearVolumePassword(const KString& volume) override { passwords.erase(volume.ToUtf8()); }

    std::map<std::string, std::string> passwords;
    int requests = 0;
    size_t lastLength = 0;
};

// A service manager whose steps can be made to fail.
class ScriptedServices : public Platform::ServiceManager {
public:
    // The step captures this while the base is still being built, before starts is initialised, so
    // it may run only once construction is over. It also holds driver by reference, so the driver
    // must outlive this object.
    explicit ScriptedServices(Platform::FilterDriver& driver)
        : ServiceManager({{KString("QlnFilter"), [this, &driver] {
                               ++starts;
                               driver.Start();
                           }}})
    {
    }
    std::unique_ptr<ManagerHandle> OpenManager(uint32_t access) override
    {
        // Recorded before the scripted failure is applied, so a refused attempt leaves its mask
        // behind too.
        askedManagerAccess = access;
        return managerFails ? nullptr : ServiceManager::OpenManager(access);
    }
    std::unique_ptr<ServiceHandle> OpenService(const ManagerHandle& m, const KString& name, uint32_t access) override
    {
        askedServiceAccess = access;
        return ServiceManager::OpenService(m, name, access);
    }
    bool managerFails = false;
    int starts = 0;
    uint32_t askedManagerAccess = 0, askedServiceAccess = 0;
};

// Member order matters: services needs driver, and control needs both, so they are built in that
// order and destroyed in reverse.
struct FilterRig {
    PlatformTesting::ScopedFakeBackend recorders{"fake", 2};  // volumes D: and E:
    Platform::FilterDriver driver;
    ScriptedServices services{driver};
    RecordingReader reader;
    FilterDriverControl control{services, driver};
    FilterRig() { driver.SetReceiver(&reader); }
    // The reader is declared after the driver and so dies first; detaching it here keeps the
    // driver from holding a dangling pointer.
    ~FilterRig() { driver.SetReceiver(nullptr); }
};

TEST(FilterDriverControl, StartsTheServiceOnceWithTheLeastAccess)
{
    FilterRig rig;
    rig.services.managerFails = true;
    // A failed start must leave the control unstarted, so that the retry below can succeed on the
    // same object.
    EXPECT_FALSE(rig.control.Start());
    EXPECT_FALSE(rig.control.IsStarted());

    rig.services.managerFails = false;
    EXPECT_TRUE(rig.control.Start());
    EXPECT_TRUE(rig.control.IsStarted());
    EXPECT_TRUE(rig.driver.IsRunning());
    EXPECT_EQ(Platform::ServiceManager::kManagerConnect, rig.services.askedManagerAccess);
    EXPECT_EQ(Platform::ServiceManager::kServiceStart, rig.services.askedServiceAccess);
    EXPECT_TRUE(rig.control.Start());  // no second request
    EXPECT_EQ(1, rig.services.starts);

    // Another control in the same process finds the service running.
    FilterDriverControl second(rig.services, rig.driver);
    EXPECT_TRUE(second.Start());
    EXPECT_TRUE(second.IsStarted());
    EXPECT_EQ(1, rig.services.starts);
}

TEST(FilterDriverControl, HandsTheUtf8PasswordOverAndClearsIt)
{
    FilterRig rig;
    ASSERT_TRUE(rig.control.Start());
    ASSERT_TRUE(rig.control.SetVolumePassword(KString("E:"), KString(u"pa\u00DFwort")));
    EXPECT_EQ(1, rig.reader.requests);
    EXPECT_EQ(8u, rig.reader.lastLength);  // 7 characters, one of them two bytes
    EXPECT_EQ(std::string("pa\xC3\x9Fwort"), rig.reader.passwords["E:"]);

    ASSERT_TRUE(rig.control.SetVolumePassword(KString("D:"), KString("secret")));
    EXPECT_EQ(6u, rig.reader.lastLength);  // n characters: n bytes

    EXPECT_TRUE(rig.control.ClearVolumePassword(KString("E:")));
    // Looks up with count because operator[] would insert an empty entry and spoil the later check
    // that the map is empty.
    EXPECT_EQ(0u, rig.reader.passwords.count("E:"));
    EXPECT_EQ(1u, rig.reader.passwords.count("D:"));
    EXPECT_TRUE(rig.control.ClearVolumePassword(KString("D:")));
    EXPECT_TRUE(rig.reader.passwords.empty());
}

TEST(FilterDriverControl, RefusesBeforeSendingAnything)
{
    FilterRig rig;
    ASSERT_TRUE(rig.control.Start());
    EXPECT_FALSE(rig.control.SetVolumePassword(KString("F:"), KString("secret")));  // no such volume
    EXPECT_FALSE(rig.control.SetVolumePassword(KString("D:"), KString("")));        // empty
    // 0xD800 is a high surrogate, which needs a low one (0xDC00 to 0xDFFF) after it; u'b' is not
    // one.
    const char16_t unpaired[] = {u'a', 0xD800, u'b', 0};
    EXPECT_FALSE(rig.control.SetVolumePassword(KString("D:"), KString(unpaired)));  // no UTF-8 form
    EXPECT_FALSE(rig.control.ClearVolumePassword(KString("Q:")));
    EXPECT_EQ(0, rig.reader.requests);
}

TEST(FilterDriverControl, ThePasswordNeverReachesTheLog)
{
    FilterRig rig;
    // The logger is shared by the whole process, so lines from earlier tests are dropped first.
    KLogger::Instance()->Clear();
    const int level = KLogger::Instance()->GetLevel();
    KLogger::Instance()->SetLevel(0);
    ASSERT_TRUE(rig.control.Start());
    ASSERT_TRUE(rig.control.SetVolumePassword(KString("D:"), KString("Zq7-unlogged-Pw")));
    ASSERT_TRUE(rig.control.ClearVolumePassword(KString("D:")));
    KLogger::Instance()->SetLevel(level);
    ScratchDir dir;
    ASSERT_EQ(0, KLogger::Instance()->SaveToFile(KString(dir.Path("log.txt").c_str())));
    // Searches for the middle of the password, so a copy cut at either end would still be found.
    EXPECT_EQ(std::string::npos, ScratchDir::ReadAll(dir.Path("log.txt")).find("unlogged"));
}

TEST(FilterDriverControl, TheProcessInstanceUsesThePlatformService)
{
    FilterDriverControl& control = FilterDriverControl::Instance();
    EXPECT_EQ(&control, &FilterDriverControl::Instance());
    EXPECT_TRUE(control.Start());
    EXPECT_TRUE(Platform::FilterDriver::System().IsRunning());
}

}  // namespace
