// The log of a successful burn, as SaveLogToFile saves it: it begins with
// the date and holds no line at Warning or above, no failure and no internal
// name, for each kind of data project written into an image file by the
// image recorder (UDF 2.50 Blu-ray into a BD-RE image) and onto the discs of
// several recorders driven as one. The
// burns of the other project kinds check their logs where they are tested
// (LogProblems of the rig).
#include <gtest/gtest.h>

#include <string>

#include "api/include/QlnSDK.h"
#include "api/tests/HostBurnSupport.h"
#include "testing/MediumProfile.h"

namespace {

using namespace hostburn;

struct BurnLogTest : apitest::HostTest {};

TEST_F(BurnLogTest, ASuccessfulBurnLogsNoWarningOrFailure)
{
    const fs::path source = dir.Path() / "source";
    MakeTree(source);
    const struct {
        const char* name;
        int type;
        int writeMethod;
        const char* image;  // "" for the recorders "D" and "E" as one
    } cases[] = {
            {"ISO image", QLN_PROJECT_ISO, QLN_WRITE_TAO, "image.iso"},
            {"ISO BIN/CUE disc at once", QLN_PROJECT_ISO, QLN_WRITE_DAO, "dao.cue"},
            {"ISO BIN/CUE raw", QLN_PROJECT_ISO, QLN_WRITE_DAO96, "raw.cue"},
            {"UDF image", QLN_PROJECT_UDF, QLN_WRITE_TAO, "udf.iso"},
            {"ISO+UDF image", QLN_PROJECT_ISO_UDF, QLN_WRITE_TAO, "bridge.iso"},
            {"Blu-ray BD-RE image", QLN_PROJECT_BLURAY, QLN_WRITE_TAO, "bd.iso"},
            {"ISO on two recorders", QLN_PROJECT_ISO, QLN_WRITE_TAO, ""},
            {"ISO+UDF on two recorders", QLN_PROJECT_ISO_UDF, QLN_WRITE_TAO, ""},
    };
    AddTarget();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool image = *c.image != '\0';
        if (!image) {
            drive->InsertMedium(Testing::MediumKind::DvdPlusR);
            target->InsertMedium(Testing::MediumKind::DvdPlusR);
        }
        Start(image);
        if (image) {
            UseImageRecorder(dir / c.image);
        } else {
            ASSERT_EQ(0, SetBurnDevice('D'));
            ASSERT_EQ(0, AddBurnDevice('E'));
        }
        ASSERT_EQ(0, CreateProject(c.type, -1));
        ProjectOptions options = DataOptions(true);
        options.WriteMethod = c.writeMethod;
        ASSERT_EQ(0, SetOptions(options));
        ASSERT_EQ(0, AddFolder(source));
        BurnProject();
        ExpectAnHonestLog();
        ASSERT_EQ(0, DeInitialize());
        events.Clear();
        drive->RemoveMedium();
        target->RemoveMedium();
    }
}

}  // namespace
