// The row of traits of each project type code, against what the host's
// numbers have always meant: the recorder of a new image, the file systems
// a continued session must hold, which types take a disc's session, and the
// UDF settings the burn dialog offers.
#include <gtest/gtest.h>

#include <string>

#include "devices/content/ProjectTraits.h"
#include "records/ProjectTypes.h"

namespace {

using namespace DrvLib;
using R = ProjectImageRecorder;

TEST(ProjectTraits, EachCodeAnswersAsTheHostsNumbersAlwaysDid)
{
    const struct Row {
        int code;  // the number hosts pass to CreateProject
        int named;
        R recorder;
        ContentKind content;
        bool imports;
        bool fixedUDF;
        bool dvdOnRequest;
    } rows[] = {
            {0, QLN_PROJECT_AUDIO, R::Audio, kContentUnknown, false, false, false},
            {1, QLN_PROJECT_CUE, R::Medium, kContentUnknown, false, false, false},
            {2, QLN_PROJECT_ISO, R::Medium, kContentISO9660, true, false, false},
            {3, QLN_PROJECT_VIDEO_CD, R::VideoCD, kContentUnknown, false, false, false},
            {4, QLN_PROJECT_SUPER_VIDEO_CD, R::VideoCD, kContentUnknown, false, false, false},
            {5, QLN_PROJECT_DVD_VIDEO, R::Medium, kContentUnknown, false, true, false},
            {6, QLN_PROJECT_UDF, R::Medium, kContentUDF, true, false, false},
            {7, QLN_PROJECT_ISO_UDF, R::Medium, kContentISOAndUDF, true, false, false},
            {8, QLN_PROJECT_BLURAY, R::Medium, kContentUDF, true, false, true},
            {9, QLN_PROJECT_MIXED_MODE, R::MixedMode, kContentUnknown, false, false, false},
            {10, QLN_PROJECT_RAW, R::Medium, kContentUnknown, false, false, false},
            // No project, and codes no project has: nothing of a project's own.
            {-1, QLN_PROJECT_NONE, R::Medium, kContentUnknown, false, false, false},
            {11, QLN_PROJECT_TYPE_COUNT, R::Medium, kContentUnknown, false, false, false},
            {-2, -2, R::Medium, kContentUnknown, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.code));
        EXPECT_EQ(row.code, row.named);
        const ProjectTraits& traits = TraitsOfProject(row.code);
        EXPECT_EQ(row.recorder, traits.imageRecorder);
        EXPECT_EQ(row.recorder != R::Medium, traits.HasCDImageRecorder());
        EXPECT_EQ(row.content, traits.continuedContent);
        EXPECT_EQ(row.imports, traits.importsSession);
        EXPECT_EQ(row.fixedUDF, traits.fixedUDFOptions);
        EXPECT_EQ(row.dvdOnRequest, traits.dvdMediaOnRequest);
    }
}

}  // namespace
