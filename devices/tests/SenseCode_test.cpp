// Sense data to text and to result codes.
#include "devices/recorder/SenseCode.h"
#include "events/texts/TextTable.h"
#include "foundation/ResultCode.h"
#include "testing/support/OutsideTools.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(SenseCodeTest, TakesBytesTwelveAndThirteenAndTheWholeKeyByte)
{
    uint8_t sense[32] = {};
    sense[0] = 0x70;
    sense[2] = 0x23;  // sense key 3 with the ILI bit
    sense[12] = 0x11;
    sense[13] = 0x05;
    const SenseCode code(sense);
    EXPECT_EQ(code.key, 0x23);
    EXPECT_EQ(code.ToText(), "23/11/05");
    EXPECT_EQ(SenseCode(0x03, 0x11, 0x05).ToText(), "03/11/05");
    EXPECT_EQ(SenseCode().ToText(), "00/00/00");
}

TEST(SenseToErrorCodeTest, Table)
{
    struct Row {
        uint8_t key, asc, ascq;
        int code;
    };
    const Row rows[] = {
            {0x05, 0x24, 0x00, Result::SenseInvalidFieldInCdb},
            {0x00, 0x24, 0x00, Result::SenseInvalidFieldInCdb},             // the key is not looked at
            {0x00, 0x00, 0x00, Result::SenseNoAdditionalSenseInformation},  // a command that did not fail
            {0x02, 0x3A, 0x01, Result::SenseMediumNotPresentTrayClosed},
            {0x02, 0x04, 0x08, Result::SenseLogicalUnitNotReadyLongWriteInProgress},
            {0x03, 0x11, 0x05, Result::SenseLEcUncorrectableError},
            {0x05, 0x21, 0x02, Result::SenseInvalidAddressForWrite},
            {0x05, 0x30, 0x05, Result::SenseCannotWriteMediumIncompatibleFormat},
            {0x05, 0x6F, 0x07, Result::SenseConflictInBindingNonceRecording},
            {0x05, 0x27, 0x00, Result::SenseWriteProtected},
            {0x05, 0x27, 0x01, Result::SenseHardwareWriteProtected},
            // Write protection (SPC-4): each ASCQ its own text.
            {0x07, 0x27, 0x02, Result::SenseLogicalUnitSoftwareWriteProtected},
            {0x07, 0x27, 0x03, Result::SenseAssociatedWriteProtect},
            {0x07, 0x27, 0x04, Result::SensePersistentWriteProtect},
            {0x07, 0x27, 0x05, Result::SensePermanentWriteProtect},
            {0x07, 0x27, 0x06, Result::SenseConditionalWriteProtect},
            {0x07, 0x27, 0x07, Result::GeneralError},
            // Write errors are write errors, never "write protected".
            {0x03, 0x0C, 0x01, Result::SenseWriteError},
            {0x03, 0x0C, 0x02, Result::SenseWriteError},
            {0x03, 0x0C, 0x03, Result::SenseWriteError},
            {0x03, 0x0C, 0x0F, Result::SenseWriteError},
            {0x03, 0x0C, 0x08, Result::SenseWriteErrorRecoveryFailed},
            // Target descriptor errors are not copy-target texts.
            {0x05, 0x26, 0x06, Result::SenseTooManyTargetDescriptors},
            {0x05, 0x26, 0x07, Result::SenseUnsupportedTargetDescriptorTypeCode},
            {0x05, 0x26, 0x08, Result::SenseTooManySegmentDescriptors},
            {0x05, 0x0D, 0x02, Result::SenseCopyTargetDeviceNotReachable},
            // General codes and the library's own pairs.
            {0x03, 0x51, 0x00, Result::DiscNotWritable},
            {0x03, 0x51, 0x01, Result::WrongMedium},
            {0x03, 0x5D, 0x01, Result::MediumError},
            {0x00, 0xFF, 0x01, Result::SenseTheDiscsAreNotIdentical},
            {0x00, 0xFF, 0x02, Result::SenseInvalidWriteSpeed},
            {0x00, 0xFF, 0x03, Result::FileExists},
            {0x01, 0x5D, 0xFF, Result::SenseFailurePredictionThresholdExceededFalse},
            {0x01, 0x5D, 0x04, Result::GeneralError},
            // Only the listed ASCQs of a listed ASC.
            {0x05, 0x3B, 0x00, Result::GeneralError},
            {0x05, 0x3B, 0x0D, Result::SenseMediumDestinationElementFull},
            {0x05, 0x3B, 0x16, Result::SenseMechanicalPositioningOrChangerError},
            {0x05, 0x3B, 0x10, Result::GeneralError},
            {0x05, 0x01, 0x00, Result::GeneralError},
            {0x05, 0xFF, 0x00, Result::GeneralError},
            {0x00, 0x73, 0x17, 474},
            {0x00, 0x73, 0x18, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(SenseCode(r.key, r.asc, r.ascq).ToText().ToUtf8());
        EXPECT_EQ(SenseToErrorCode(SenseCode(r.key, r.asc, r.ascq)), r.code);
    }
}

std::string Normalise(const std::string& text)
{
    std::string out;
    bool space = false;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (space && !out.empty())
                out += ' ';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            space = false;
        } else {
            space = true;
        }
    }
    return out;
}

// The T10 name of an (ASC, ASCQ) pair as sg3-utils decodes it (with its line
// end).
std::string T10Name(uint8_t asc, uint8_t ascq)
{
    std::vector<std::string> argv = {"sg_decode_sense"};
    for (int b : {0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, int(asc), int(ascq), 0, 0, 0, 0}) {
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%02x", b);
        argv.push_back(hex);
    }
    const std::string text = qlntest::RunTool(argv).out;
    std::string out;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        const auto at = line.find("Additional sense: ");
        if (at != std::string::npos)
            out = line.substr(at + 18);
        start = end;
    }
    return out;
}

// Every pair the library knows gives a result whose text is T10's name for
// that pair (compared without case and punctuation), except the pairs that
// deliberately give a general code and wordings the text table has its own
// way.
TEST(SenseToErrorCodeTest, TextsAgreeWithTheT10Names)
{
    QLN_REQUIRE_TOOLS("sg_decode_sense");
    const std::set<std::pair<int, int>> expectedDifferences = {
            // General write error for the write errors without a text of their own.
            {0x0C, 0x01},
            {0x0C, 0x02},
            {0x0C, 0x03},
            {0x0C, 0x0F},
            // General codes: disc not writable, wrong medium, medium error.
            {0x51, 0x00},
            {0x51, 0x01},
            {0x5D, 0x01},
            // The library's own pairs (vendor specific for T10).
            {0xFF, 0x01},
            {0xFF, 0x02},
            {0xFF, 0x03},
            // Older or shortened T10 wordings and spellings in the text table.
            {0x04, 0x02},
            {0x22, 0x00},
            {0x30, 0x11},
            {0x47, 0x03},
            {0x53, 0x00},
            {0x55, 0x00},
            {0x64, 0x00},
            {0x6F, 0x04},
            {0x72, 0x06},
            {0x73, 0x10},
    };
    int checked = 0;
    for (int asc = 0; asc <= 0xFF; ++asc) {
        for (int ascq = 0; ascq <= 0xFF; ++ascq) {
            const int code = SenseToErrorCode(SenseCode(5, asc, ascq));
            if (code == Result::GeneralError || expectedDifferences.count({asc, ascq}))
                continue;
            ++checked;
            const char* ours = TextTable::Find(code);
            SCOPED_TRACE(SenseCode(0, asc, ascq).ToText().ToUtf8() + " -> " + std::to_string(code));
            if (ours == nullptr) {
                ADD_FAILURE() << "no text for code " << code;
                continue;
            }
            EXPECT_EQ(Normalise(ours), Normalise(T10Name(asc, ascq)));
        }
    }
    EXPECT_GT(checked, 250);
}

}  // namespace
