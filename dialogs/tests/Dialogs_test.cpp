// The dialogs opened from their exports on the test process's own Xvfb
// display and driven in-process: burns to the image recorder and the
// emulated recorder, the settings book, an erase, the multi-recorder
// chooser and a CD database lookup from a loopback server. Every dialog is
// saved as a screenshot for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fxkeys.h>
#include <memory>
#include <string>

#include "DialogScript.h"
#include "DialogSessionTest.h"
#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "dialogs/burn/DialogBurn.h"
#include "dialogs/burn/TabSettings.h"
#include "dialogs/cddb/InternetDBDlg.h"
#include "dialogs/erase/DialogErase.h"
#include "dialogs/erase/DialogMultiDevice.h"
#include "dialogs/toolkit/DialogToolkit.h"
#include "foundation/ResultCode.h"
#include "projects/core/SideInterfaces.h"
#include "projects/iso/ISOProject.h"
#include "projects/options/ProjectOptionsRecord.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MediumImage.h"
#include "testing/cddb/LoopbackCddbServer.h"
#include "testing/gui/GuiDriver.h"
#include "testing/gui/XvfbServer.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

using namespace FX;
using dialogtest::Click;
using dialogtest::DialogScript;
using dialogtest::ModalAs;

namespace {

namespace fs = std::filesystem;

// Opens dialogs through their exported functions and plays the user's part from inside the
// process. A test usually builds a DialogScript first, then makes the export call, which does not
// return until a script step has closed the dialog. A step is handed the modal window and returns
// false while that is not yet the window or state it waits for, true once it has acted. Results
// travel out through captured locals and are compared after the call, together with the script's
// Finished(). The fixture adds the source tree, burn options and image comparison that the burn
// tests share.
struct DialogsTest : dialogtest::DialogSessionTest {
    ScratchDir dir;

    // A small tree added to the current project.
    void AddTree()
    {
        // The nested directory is made first, so both files below have a place to go and the tree
        // has one subdirectory to carry over.
        fs::create_directories(dir.Path("source/data"));
        dir.Write("source/readme.txt", "the dialogs burn this file\n");
        // 70000 bytes are 34 full sectors of 2048 bytes and a partly filled 35th, so the
        // comparison also covers a file that spans sectors and ends inside one.
        dir.Write("source/data/numbers.bin", std::string(70000, '7'));
        AddDirParams params;
        // Fields not set below go to AddDir as zero or null instead of stack leftovers.
        std::memset(&params, 0, sizeof params);
        // A named string keeps the pointer from c_str() valid until AddDir has returned.
        const std::string source = dir.Path("source");
        params.SourcePath = source.c_str();
        // The literal is a single backslash. The contents of source must land at the top of the
        // image, since ExpectImageHoldsTree compares that directory with the extraction root.
        params.Destination = "\\";
        params.FileMask = "";
        params.Attributes = 0x37;
        params.Recursive = 1;
        // ASSERT in a helper leaves the helper, not the test that called it; the failure is
        // recorded and the caller runs on.
        ASSERT_EQ(0, AddDir(params));
    }
    // Reads the current options, changes four fields and writes the whole record back, so whatever
    // else the session had set stays as it was.
    void SetCopiesAndSimulation(int copies, bool simulate)
    {
        ProjectOptions options;
        ASSERT_EQ(0, GetOptions(&options));
        options.NCopies = copies;
        options.TestBurn = simulate ? 1 : 0;
        options.Finalize = 1;
        // No verify pass is requested; the tests compare the written image themselves.
        options.VerifyAfterBurn = 0;
        ASSERT_EQ(0, SetOptions(options));
    }
    // The image holds the source tree (extracted with osirrox, compared with
    // diff -r).
    void ExpectImageHoldsTree(const std::string& image)
    {
        // The extraction directory takes the image's full name, so first.iso unpacks to
        // first.iso.out and two images of one test do not mix.
        const std::string out = image + ".out";
        const qlntest::ToolRun extracted = qlntest::ExtractIso(image, out);
        // Without an extracted tree the comparison would say nothing, so a failed extraction stops
        // here and prints the tool's output.
        ASSERT_EQ(0, extracted.status) << extracted.Output();
        const qlntest::ToolRun diff = qlntest::DiffTrees(dir.Path("source"), out);
        // diff exits with 0 for equal trees, 1 for differences and 2 for trouble, so this one
        // check covers both a wrong image and a failed comparison.
        EXPECT_EQ(0, diff.status) << diff.Output();
    }
};

// Returns a copy, so the text outlives the label when the dialog is destroyed.
std::string StatusOf(FXLabel* label) { return label->getText().text(); }

// Serves as one script step for a save dialog. Any other modal window gets false back and is left
// untouched, so the step can be tried again later.
bool AcceptFile(FXWindow* modal, const std::string& path, const char* screenshot)
{
    auto* save = ModalAs<FXFileDialog>(modal);
    if (save == nullptr)
        return false;
    // Taken before the name is set, so the picture shows the dialog as it opened; a null name
    // skips it.
    if (screenshot != nullptr)
        SaveScreenshot(save, screenshot);
    // The name has to be in place before the accept message, because that message ends the dialog
    // with whatever name it holds.
    save->setFilename(path.c_str());
    Click(save, FXDialogBox::ID_ACCEPT);
    return true;
}

// The text of a message box: its plain label with text (buttons are labels
// too, and the icon is one without text).
std::string MessageOf(FXWindow* window)
{
    // Depth first, in sibling order: a child is tested itself, then its subtree, and the first
    // match ends the search.
    for (FXWindow* child = window->getFirst(); child != nullptr; child = child->getNext()) {
        // The class is compared exactly. A test that also accepted derived classes would let a
        // button caption pass as the message.
        if (child->getMetaClass() == &FXLabel::metaClass && !static_cast<FXLabel*>(child)->getText().empty())
            return static_cast<FXLabel*>(child)->getText().text();
        // An empty result means the subtree held no message, and the loop moves on to the next
        // sibling.
        if (std::string found = MessageOf(child); !found.empty())
            return found;
    }
    return {};
}

// Serves as one script step for a message box: answer is the message ID of the button to press,
// and text, if given, receives the message. Windows of another kind get false and stay open.
bool Answer(FXWindow* modal, FXuint answer, const char* screenshot, std::string* text = nullptr)
{
    auto* box = ModalAs<FXMessageBox>(modal);
    if (box == nullptr)
        return false;
    if (screenshot != nullptr)
        SaveScreenshot(box, screenshot);
    // Read before the click, since the click ends the box and its labels may go with it.
    if (text != nullptr)
        *text = MessageOf(box);
    Click(box, answer);
    return true;
}

// A plain TEST without the fixture, so no session has been started by this test when the exports
// are called.
TEST(DialogExports, AnswerOneWithoutASession)
{
    // Starts at -1 so the check after the call shows that a refused lookup leaves the caller's
    // handle alone.
    int handle = -1;
    EXPECT_EQ(1, BurnDialog(1, 1, 1, nullptr, nullptr));
    EXPECT_EQ(1, EraseDialog(nullptr));
    EXPECT_EQ(1, MultiDeviceDialog());
    EXPECT_EQ(1, TagsFromNetworkDialog(-1, &handle));
    EXPECT_EQ(-1, handle);
    // Tearing down the toolkit and passing a null application both answer 0 here, even though no
    // session was started.
    EXPECT_EQ(0, DeInitALL());
    EXPECT_EQ(0, SetFXApp(nullptr));
}

// The toolkit torn down (DeInitALL) and dialogs opened again, in any order
// with the session's end and a new start.
TEST_F(DialogsTest, DialogsOpenAgainAfterTheToolkitIsTornDown)
{
    Start();
    // Opens one dialog, cancels it and checks the export's result. The script is built anew for
    // every call, because its step is used up by one dialog and App() must be asked again after a
    // teardown.
    const auto cancel = [&](int expected, const std::function<int()>& open) {
        DialogScript script(App(), {[&](FXWindow* modal) {
                                // The common base class lets one step serve the burn, erase and
                                // chooser dialogs alike.
                                auto* dialog = ModalAs<FXDialogBox>(modal);
                                if (dialog == nullptr)
                                    return false;
                                Click(dialog, FXDialogBox::ID_CANCEL);
                                return true;
                            }});
        // Returns after the step has sent the cancel; if the step did not match, the next line
        // reports it.
        EXPECT_EQ(expected, open());
        EXPECT_TRUE(script.Finished());
    };
    const auto burn = [] { return BurnDialog(0, 1, 1, nullptr, nullptr); };
    const auto erase = [] { return EraseDialog(nullptr); };
    // Torn down before this test has opened a dialog, so the first burn dialog has to come up
    // after a DeInitALL.
    EXPECT_EQ(0, DeInitALL());
    cancel(0, burn);
    EXPECT_EQ(0, DeInitALL());
    // A second teardown in a row has nothing new to free and must still answer 0.
    EXPECT_EQ(0, DeInitALL());
    cancel(0, erase);
    EXPECT_EQ(0, DeInitALL());
    // Cancelling the chooser gives its own result code, while the burn and erase dialogs answer 0
    // for the same click.
    cancel(Result::AbortedByUser, [] { return MultiDeviceDialog(); });
    // Here the session ends before the toolkit does; the lines above tear the toolkit down with
    // the session still running.
    EXPECT_EQ(0, DeInitialize());
    EXPECT_EQ(0, DeInitALL());
    // A new session must be able to open dialogs again. ASSERT, because the two calls below would
    // answer 1 without one.
    ASSERT_EQ(0, Initialize("dialog test again", 0, 1));
    cancel(0, burn);
    EXPECT_EQ(0, DeInitALL());
    cancel(0, erase);
}

// Two copies with a simulation to the image recorder: each copy asks for a
// file (a name without extension gets ".iso"), and the image recorder writes
// for real, so no simulation question comes.
TEST_F(DialogsTest, BurnDialogWritesTwoCopiesToTheImageRecorder)
{
    // ExpectImageHoldsTree depends on both tools, so they are asked for before any work is done.
    QLN_REQUIRE_TOOLS("osirrox", "diff");
    Start();
    AddTree();
    // '#' is the image recorder's device letter; the first step finds the same sign at the start
    // of the selected list entry.
    ASSERT_EQ(0, SetBurnDevice('#'));
    SetCopiesAndSimulation(2, true);
    // One name lacks an extension and one has it, so the checks below cover both the added ".iso"
    // and a name that must be kept as it is.
    const std::string first = dir.Path("first");
    const std::string second = dir.Path("second.iso");
    std::string finalStatus;
    DialogScript script(
            App(), {[&](FXWindow* modal) {
                        auto* burn = ModalAs<Dialogs::DialogBurn>(modal);
                        if (burn == nullptr)
                            return false;
                        EXPECT_EQ("CD/DVD Burner", std::string(burn->getTitle().text()));
                        // find() gives 0 only if the text begins with "#:"; a later position or no
                        // match fails the check.
                        EXPECT_EQ(0, burn->DeviceList()->getItemText(burn->DeviceList()->getCurrentItem()).find("#:"));
                        EXPECT_TRUE(burn->SettingsButton()->getCheck());
                        SaveScreenshot(burn, "burn_dialog");
                        Click(burn, Dialogs::DialogBurn::ID_START);
                        // Checked straight after the click, before the file dialog is answered:
                        // the exit button must already have turned into the stop button.
                        EXPECT_EQ("Stop", std::string(burn->ExitButton()->getText().text()));
                        return true;
                    },
                    [&](FXWindow* modal) { return AcceptFile(modal, first, "burn_save_as"); },
                    [&](FXWindow* modal) { return AcceptFile(modal, second, nullptr); },
                    [&](FXWindow* modal) {
                        auto* burn = ModalAs<Dialogs::DialogBurn>(modal);
                        // The burn dialog can be the modal window again while the burn is still
                        // running. Returning false then makes the step wait, so the cancel below
                        // meets a finished run.
                        if (burn == nullptr || burn->Busy())
                            return false;
                        // Taken before the cancel, as the label is gone once the export returns.
                        finalStatus = StatusOf(burn->StatusLabel());
                        SaveScreenshot(burn, "burn_dialog_done");
                        Click(burn, FXDialogBox::ID_CANCEL);
                        return true;
                    }});
    // All four steps run inside this call: start, two file names, close.
    EXPECT_EQ(0, BurnDialog(0, 1, 1, nullptr, nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ("Process successfully completed.", finalStatus);
    ExpectImageHoldsTree(first + ".iso");
    ExpectImageHoldsTree(second);
    // The dialog gave the image path back when it closed.
    char path[300] = "unchanged";
    // Holds the buffer size for the call. The buffer starts with other text, so the comparison
    // below also shows that the call wrote to it.
    int length = sizeof path;
    EXPECT_EQ(0, GetImageFilePath(path, &length));
    EXPECT_STREQ("", path);
}

// A simulation on the emulated recorder, then the real burn after "Yes";
// the second copy asks for the next disc, and Cancel ends the run.
TEST_F(DialogsTest, BurnDialogSimulatesFirstThenBurnsAndAsksForTheNextDisc)
{
    QLN_REQUIRE_TOOLS("osirrox", "diff");
    // Inserted before the session starts, so the drive already holds its disc when the session
    // first looks at it.
    drive->InsertMedium(Testing::MediumKind::CdR);
    // Tests that use the emulated drive start with 0; the others that call Start take its default.
    Start(0);
    AddTree();
    ASSERT_EQ(0, SetBurnDevice('D'));
    // With two copies, the simulation and the first real burn use the inserted disc, and the
    // second copy then has to ask for another one.
    SetCopiesAndSimulation(2, true);
    std::string question;
    std::string nextDisc;
    std::string finalStatus;
    // startAtOnce: the simulation runs without a click, so its question is
    // the first thing to answer.
    DialogScript script(App(), {[&](FXWindow* modal) {
                                    // Yes leads from the simulation to the real burn on the same
                                    // disc.
                                    return Answer(modal, FXMessageBox::ID_CLICKED_YES, "burn_simulation_question",
                                                  &question);
                                },
                                [&](FXWindow* modal) {
                                    // This box comes up after the first copy is written. Cancel
                                    // drops the second copy, yet the final status still has to
                                    // report success.
                                    return Answer(modal, FXMessageBox::ID_CLICKED_CANCEL, "burn_next_disc", &nextDisc);
                                },
                                [&](FXWindow* modal) {
                                    auto* burn = ModalAs<Dialogs::DialogBurn>(modal);
                                    if (burn == nullptr || burn->Busy())
                                        return false;
                                    // The dialog was opened with its second and third arguments 0,
                                    // and then neither the settings book nor its button exists.
                                    // Code that uses them must expect null.
                                    EXPECT_EQ(nullptr, burn->Settings());
                                    EXPECT_EQ(nullptr, burn->SettingsButton());
                                    finalStatus = StatusOf(burn->StatusLabel());
                                    Click(burn, FXDialogBox::ID_CANCEL);
                                    return true;
                                }});
    // A leading 1 starts the run as the dialog opens, which is why no step clicks the start
    // button.
    EXPECT_EQ(0, BurnDialog(1, 0, 0, "Burner", nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ("Simulation was successful.\nBurn the medium now?", question);
    EXPECT_EQ("Please insert next CD/DVD.", nextDisc);
    EXPECT_EQ("Process successfully completed.", finalStatus);
    const std::string image = dir.Path("disc.iso");
    std::string error;
    // The emulated disc is not a file, so its contents are exported to one, and the same
    // extraction and comparison as for the image recorder can follow. The error text is printed if
    // the export fails.
    ASSERT_TRUE(Testing::MediumImage::ExportIso(*drive->GetMedium(), image, &error)) << error;
    ExpectImageHoldsTree(image);
}

TEST_F(DialogsTest, BurnDialogRefusesAMalformedImagePathAndOpensForAMissingFile)
{
    Start();
    // A path of 5000 characters is refused with 7 before a dialog opens. No script exists at this
    // point, so a dialog that did open would find nobody to close it.
    EXPECT_EQ(7, BurnDialog(0, 0, 0, nullptr, std::string(5000, 'a').c_str()));
    DialogScript script(App(), {[&](FXWindow* modal) {
                            auto* burn = ModalAs<Dialogs::DialogBurn>(modal);
                            if (burn == nullptr)
                                return false;
                            Click(burn, FXDialogBox::ID_CANCEL);
                            return true;
                        }});
    // A missing file is no reason to refuse: the dialog opens and a cancel answers 0. The
    // temporary path string lives until the whole expression is done, so its pointer holds for the
    // call.
    EXPECT_EQ(0, BurnDialog(0, 0, 0, nullptr, dir.Path("missing.iso").c_str()));
    EXPECT_TRUE(script.Finished());
}

// The settings book reads the project's options, writes the controls back
// on Apply, refuses unusable passwords and keeps the encryption the host
// set while the user leaves it alone.
TEST_F(DialogsTest, SettingsBookLoadsAndAppliesTheOptions)
{
    Start();
    ASSERT_EQ(0, SetBurnDevice('#'));
    ProjectOptions options;
    ASSERT_EQ(0, GetOptions(&options));
    // 4 MiB is 4194304 bytes. The cache control counts in steps of 512 KiB, so the script expects
    // it to show 4194304 / 524288 = 8.
    options.CacheSize = 4 * 1024 * 1024;
    options.Bootable = 0;
    std::strcpy(options.VolumeLabel, "HOST_LABEL");
    ASSERT_EQ(0, SetOptions(options));
    // In order: compression off, level 6, encryption on, password. The level control must show
    // this 6, and the encryption must still be there at the end of the test.
    ASSERT_EQ(0, SetCompressEncrypt(CompressEncrypt{0, 6, 1, "host secret"}));

    using Controls = Dialogs::TabSettings::Controls;
    // One round on the settings book: edit works the controls, result is what Apply must return,
    // and check looks at the records Apply has filled.
    struct Case {
        const char* name;
        std::function<void(const Controls&)> edit;
        int result;
        // Null for rounds that Apply refuses, where the records are not examined.
        std::function<void(const ProjectOptions&, const CompressEncrypt&)> check;
    };
    // The order matters: the rounds run on one open book and the controls keep their state. The
    // round with an empty password, for instance, relies on encryption having been switched on by
    // the round before it.
    const Case cases[] = {
            {"untouched", [](const Controls&) {}, 0,
             [](const ProjectOptions& o, const CompressEncrypt& c) {
                 EXPECT_EQ(4194304, o.CacheSize);
                 EXPECT_STREQ("HOST_LABEL", o.VolumeLabel);
                 EXPECT_EQ(1, o.NCopies);
                 // GetCompressEncrypt reports 1 for this project, as the end of the test shows, so
                 // the 255 comes from Apply and stands for "leave as it is".
                 EXPECT_EQ(255, c.Encrypt);  // the project keeps its encryption
                 EXPECT_EQ(nullptr, c.Password);
                 EXPECT_EQ(6, c.CompressionLevel);
             }},
            {"copies, simulation, label, cache",
             [](const Controls& c) {
                 // The second argument, true, makes the FOX control notify its target, so the
                 // book's handlers run as they would for a user's input.
                 c.copies->setValue(3, true);
                 c.testBurn->setCheck(true, true);
                 c.mediumName->setText("NEW LABEL", true);
                 // 16 steps of 512 KiB are 8 MiB, the value checked below.
                 c.cache->setValue(16, true);
             },
             0,
             [](const ProjectOptions& o, const CompressEncrypt&) {
                 EXPECT_EQ(3, o.NCopies);
                 EXPECT_EQ(1, o.TestBurn);
                 EXPECT_STREQ("NEW LABEL", o.VolumeLabel);
                 EXPECT_EQ(8 * 1024 * 1024, o.CacheSize);
             }},
            {"passwords differ",
             [](const Controls& c) {
                 // The box is already checked because the host set a password. Switching it off
                 // and on counts as a change by the user, and from then on the two password fields
                 // matter.
                 c.encryption->setCheck(false, true);
                 c.encryption->setCheck(true, true);
                 c.password->setText("one", true);
                 c.confirmation->setText("two", true);
             },
             676, nullptr},
            {"password empty",
             [](const Controls& c) {
                 // The two fields match now, so the refusal is about the empty password and has
                 // its own code, 677 instead of 676.
                 c.password->setText("", true);
                 c.confirmation->setText("", true);
             },
             677, nullptr},
            {"new password",
             [](const Controls& c) {
                 c.password->setText("new secret", true);
                 c.confirmation->setText("new secret", true);
             },
             0,
             [](const ProjectOptions& o, const CompressEncrypt& c) {
                 EXPECT_EQ(1, c.Encrypt);
                 // Leaves this check function, not the whole test, if there is no password to
                 // compare.
                 ASSERT_NE(nullptr, c.Password);
                 EXPECT_STREQ("new secret", c.Password);
                 EXPECT_EQ(0, o.WriteMethod);  // encryption writes track at once
             }},
            {"compression on",
             [](const Controls& c) {
                 // Encryption goes off before compression goes on. As the user has touched the
                 // box, Apply reports a plain 0 for it below, not the 255 of the untouched round.
                 c.encryption->setCheck(false, true);
                 c.compression->setCheck(true, true);
             },
             0,
             [](const ProjectOptions& o, const CompressEncrypt& c) {
                 EXPECT_EQ(1, c.Compress);
                 EXPECT_EQ(0, c.Encrypt);
                 EXPECT_EQ(0, o.WriteMethod);
             }},
    };

    // Set inside the script and checked after the dialog has closed; if the step never ran they
    // stay false and the checks fail.
    bool encryptionShown = false;
    bool bootLocked = false;
    bool writeMethodLocked = false;
    DialogScript script(App(), {[&](FXWindow* modal) {
                            auto* burn = ModalAs<Dialogs::DialogBurn>(modal);
                            if (burn == nullptr)
                                return false;
                            Dialogs::TabSettings* book = burn->Settings();
                            const Controls& controls = book->GetControls();
                            // The 4 MiB set by the host, shown as 8 steps of 512 KiB.
                            EXPECT_EQ(8, controls.cache->getValue());
                            EXPECT_EQ(6, controls.level->getValue());
                            encryptionShown = controls.encryption->getCheck() == TRUE;
                            bootLocked = !controls.bootable->isEnabled();
                            // The host's password is not put into the field, although the box
                            // shows encryption as on.
                            EXPECT_TRUE(controls.password->getText().empty());
                            SaveScreenshot(burn, "burn_settings_medium");
                            for (const Case& c : cases) {
                                // Names the round in any failure reported from here to the end of
                                // the loop body.
                                SCOPED_TRACE(c.name);
                                c.edit(controls);
                                // Fresh records in every round, read from the session, so nothing
                                // Apply wrote for one round can leak into the next check.
                                ProjectOptions o;
                                ResetOptionsRecord(o);
                                EXPECT_EQ(0, GetOptions(&o));
                                CompressEncrypt ce{255, 0, 255, nullptr};
                                EXPECT_EQ(0, GetCompressEncrypt(&ce));
                                EXPECT_EQ(c.result, book->Apply(o, ce));
                                // A std::function made from null tests false, which skips the
                                // check for refused rounds.
                                if (c.check)
                                    c.check(o, ce);
                            }
                            // Read after the loop on purpose: the last round leaves compression
                            // on, and in that state the write method may not be chosen.
                            writeMethodLocked = !controls.writeMethod->isEnabled();
                            // Pages count from 0, so this is the fourth one.
                            book->setCurrent(3);
                            SaveScreenshot(burn, "burn_settings_other");
                            // Leaves without starting, so the edits above are not carried into the
                            // session; the second dialog below depends on that.
                            Click(burn, FXDialogBox::ID_CANCEL);
                            return true;
                        }});
    EXPECT_EQ(0, BurnDialog(0, 1, 1, nullptr, nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(encryptionShown);
    EXPECT_TRUE(bootLocked);
    EXPECT_TRUE(writeMethodLocked);

    // Start with the book untouched: the host's encryption survives.
    DialogScript start(App(), {[&](FXWindow* modal) {
                                   auto* burn = ModalAs<Dialogs::DialogBurn>(modal);
                                   if (burn == nullptr)
                                       return false;
                                   // Starting takes the settings over from the book. Nothing was
                                   // edited in this second dialog, so the host's encryption must
                                   // pass through.
                                   Click(burn, Dialogs::DialogBurn::ID_START);
                                   return true;
                               },
                               [&](FXWindow* modal) {
                                   auto* save = ModalAs<FXFileDialog>(modal);
                                   if (save == nullptr)
                                       return false;
                                   // Cancelling the file name ends the run before an image is
                                   // written; the test is about the settings alone.
                                   Click(save, FXDialogBox::ID_CANCEL);
                                   return true;
                               },
                               [&](FXWindow* modal) {
                                   auto* burn = ModalAs<Dialogs::DialogBurn>(modal);
                                   // The run may still be winding down after the cancelled file
                                   // name, so the close waits until the dialog is idle.
                                   if (burn == nullptr || burn->Busy())
                                       return false;
                                   Click(burn, FXDialogBox::ID_CANCEL);
                                   return true;
                               }});
    EXPECT_EQ(0, BurnDialog(0, 1, 1, nullptr, nullptr));
    EXPECT_TRUE(start.Finished());
    // Filled with 255 beforehand, so the 1 expected below must have come from the session.
    CompressEncrypt after{255, 0, 255, nullptr};
    ASSERT_EQ(0, GetCompressEncrypt(&after));
    EXPECT_EQ(1, after.Encrypt);
}

// An image burn offers no medium name, boot, file-system or verify choice
// and no Other or UDF tab.
TEST_F(DialogsTest, SettingsBookInImageMode)
{
    Start();
    // 20 sectors of 2048 bytes, 40960 in all. The contents play no part, since the dialog is
    // cancelled without a burn.
    dir.Write("image.iso", std::string(2048 * 20, '\0'));
    DialogScript script(App(), {[&](FXWindow* modal) {
                            auto* burn = ModalAs<Dialogs::DialogBurn>(modal);
                            if (burn == nullptr)
                                return false;
                            const auto& c = burn->Settings()->GetControls();
                            // Two kinds of absence follow: choices on pages that remain are there
                            // but disabled, while those of the missing pages have null pointers.
                            // Code using the controls must test the latter before touching them.
                            EXPECT_FALSE(c.mediumName->isEnabled());
                            EXPECT_FALSE(c.bootable->isEnabled());
                            EXPECT_FALSE(c.joliet->isEnabled());
                            EXPECT_FALSE(c.rockRidge->isEnabled());
                            EXPECT_FALSE(c.verify->isEnabled());
                            EXPECT_TRUE(c.finalize->isEnabled());
                            EXPECT_TRUE(c.eject->isEnabled());
                            EXPECT_TRUE(c.writeMethod->isEnabled());
                            EXPECT_EQ(nullptr, c.encryption);
                            EXPECT_EQ(nullptr, c.udfRevision);
                            // A FOX tab book holds two children per page, the tab and its
                            // contents, so three pages make six children.
                            EXPECT_EQ(3, burn->Settings()->numChildren() / 2);
                            Click(burn, FXDialogBox::ID_CANCEL);
                            return true;
                        }});
    EXPECT_EQ(0, BurnDialog(0, 1, 1, "Image", dir.Path("image.iso").c_str()));
    EXPECT_TRUE(script.Finished());
}

// A fast erase of the emulated CD-RW; Exit while it runs keeps the dialog,
// and so does DeInitALL while it is shown.
TEST_F(DialogsTest, EraseDialogErasesTheRewritableDisc)
{
    // A rewritable disc, put in before the session starts, gives the erase something to work on.
    drive->InsertMedium(Testing::MediumKind::CdRw);
    Start(0);
    std::string whileBusy;
    std::string done;
    DialogScript script(App(), {[&](FXWindow* modal) {
                                    auto* erase = ModalAs<Dialogs::DialogErase>(modal);
                                    if (erase == nullptr)
                                        return false;
                                    EXPECT_EQ("Eraser", std::string(erase->getTitle().text()));
                                    // A host callback during the dialog cannot free its toolkit.
                                    EXPECT_EQ(Result::NotAllowedWhileBurning, DeInitALL());
                                    EXPECT_EQ(0, erase->DeviceList()->getText().find("D:"));
                                    SaveScreenshot(erase, "erase_dialog");
                                    // The erase is still running when the cancel on the next line
                                    // arrives. The dialog must refuse it, stay open and say so in
                                    // its status line.
                                    Click(erase, Dialogs::DialogErase::ID_FAST);
                                    Click(erase, FXDialogBox::ID_CANCEL);
                                    whileBusy = StatusOf(erase->StatusLabel());
                                    return true;
                                },
                                [&](FXWindow* modal) {
                                    auto* erase = ModalAs<Dialogs::DialogErase>(modal);
                                    // Waits for the erase to end; the same cancel then closes the
                                    // dialog.
                                    if (erase == nullptr || erase->Busy())
                                        return false;
                                    done = StatusOf(erase->StatusLabel());
                                    SaveScreenshot(erase, "erase_dialog_done");
                                    Click(erase, FXDialogBox::ID_CANCEL);
                                    return true;
                                }});
    EXPECT_EQ(0, EraseDialog("Eraser"));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ("Cannot close dialog\r\nPlease stop process first.", whileBusy);
    EXPECT_EQ("Process successfully completed.", done);
    bool blanked = false;
    // The status line alone could claim success, so the drive's own log is searched: at least one
    // command must have 0xA1 as its first byte, the operation code of a SCSI command.
    for (const Testing::LoggedCommand& command : drive->GetLog())
        blanked = blanked || command.cdb[0] == 0xA1;
    EXPECT_TRUE(blanked);
}

// The chooser selects the burn recorders; OK makes the selection the burn
// list, Exit changes nothing and answers Result::AbortedByUser (138).
TEST_F(DialogsTest, MultiDeviceDialogChoosesTheBurnRecorders)
{
    // Added before the session starts, so it is found with the first one; the two become D and E.
    backend->Add(std::make_shared<Testing::EmulatedRecorder>());
    Start(0);
    ASSERT_EQ(0, SetBurnDevice('D'));
    DialogScript choose(App(), {[&](FXWindow* modal) {
                            auto* chooser = ModalAs<Dialogs::DialogMultiDevice>(modal);
                            if (chooser == nullptr)
                                return false;
                            FXIconList* list = chooser->RecorderList();
                            EXPECT_EQ(2, list->getNumItems());
                            // D was the sole burn recorder set above, so the chooser must open
                            // with the first row selected and the second not.
                            EXPECT_TRUE(list->isItemSelected(0));
                            EXPECT_FALSE(list->isItemSelected(1));
                            list->selectItem(1, true);
                            // Passes the list's own message to the chooser, as a click by the user
                            // would, so it takes note of the new selection before OK.
                            Click(chooser, Dialogs::DialogMultiDevice::ID_LIST);
                            SaveScreenshot(chooser, "multi_device_dialog");
                            Click(chooser, FXDialogBox::ID_ACCEPT);
                            return true;
                        }});
    EXPECT_EQ(0, MultiDeviceDialog());
    EXPECT_TRUE(choose.Finished());
    // Both are burn recorders now, driven as one.
    int count = 0;
    ASSERT_EQ(0, GetActiveDevicesCount(&count));
    EXPECT_EQ(2, count);
    char letters[16] = {};
    // Tells the call how large the buffer is. The letters come back joined without a separator,
    // "DE" for the two recorders.
    int length = sizeof letters;
    ASSERT_EQ(0, GetBurnDevice(letters, &length));
    EXPECT_STREQ("DE", letters);

    DialogScript cancel(App(), {[&](FXWindow* modal) {
                            auto* chooser = ModalAs<Dialogs::DialogMultiDevice>(modal);
                            if (chooser == nullptr)
                                return false;
                            // The current set is preselected.
                            FXIconList* list = chooser->RecorderList();
                            EXPECT_TRUE(list->isItemSelected(0));
                            EXPECT_TRUE(list->isItemSelected(1));
                            list->killSelection(true);
                            // The chooser must react to the emptied selection at once: the next
                            // line expects OK to be disabled, so an empty set cannot be accepted.
                            Click(chooser, Dialogs::DialogMultiDevice::ID_LIST);
                            EXPECT_FALSE(chooser->OkButton()->isEnabled());
                            Click(chooser, FXDialogBox::ID_CANCEL);
                            return true;
                        }});
    EXPECT_EQ(138, MultiDeviceDialog());
    EXPECT_TRUE(cancel.Finished());
    // The selection was cleared in the dialog, yet the burn list must still hold both recorders,
    // because the dialog was left without OK.
    ASSERT_EQ(0, GetActiveDevicesCount(&count));
    EXPECT_EQ(2, count);
    // Set again because the earlier call was given its address and may have changed it.
    length = sizeof letters;
    ASSERT_EQ(0, GetBurnDevice(letters, &length));
    EXPECT_STREQ("DE", letters);

    // The erase dialog shows the set as its last entry, "several recorders".
    DialogScript erase(App(), {[&](FXWindow* modal) {
                           auto* dialog = ModalAs<Dialogs::DialogErase>(modal);
                           if (dialog == nullptr)
                               return false;
                           FXComboBox* list = dialog->DeviceList();
                           // Two recorders and one entry for the set make three, and index 2, the
                           // set, is the current one.
                           EXPECT_EQ(3, list->getNumItems());
                           EXPECT_EQ(2, list->getCurrentItem());
                           Click(dialog, FXDialogBox::ID_CANCEL);
                           return true;
                       }});
    EXPECT_EQ(0, EraseDialog(nullptr));
    EXPECT_TRUE(erase.Finished());
}

// A Blu-ray data project as far as the settings book sees it: an ISO
// project that keeps a UDF options record (the fields the mask names).
class UdfOptionsProject : public Projects::ISOProject, public Projects::ISupportUDFOptions {
public:
    explicit UdfOptionsProject(CallBacks* context) : ISOProject(context)
    {
        // Written as hexadecimal digits, so 0x0201 reads as revision 2.01, the text the tab must
        // show first. The record is static, so constructing a project changes what the test sees.
        udf_.Revision = 0x0201;
        udf_.PartitionType = 0;
    }
    // Reports a Blu-ray project, the kind for which the tab offers the disc-type box.
    int GetProjectType() const override { return QLN_PROJECT_BLURAY; }
    // Takes over just the fields whose bits are set in the mask. A record with only the revision
    // bit changes the revision and leaves the partition type, streams and disc type as they were.
    int SetUDFOptions(const UDFOptionsEx& record) override
    {
        if ((record.FieldMask & QLN_UDF_FIELD_REVISION) != 0)
            udf_.Revision = record.Revision;
        if ((record.FieldMask & QLN_UDF_FIELD_PARTITION_TYPE) != 0)
            udf_.PartitionType = record.PartitionType;
        if ((record.FieldMask & QLN_UDF_FIELD_WRITE_STREAMS) != 0)
            udf_.WriteStreams = record.WriteStreams;
        if ((record.FieldMask & QLN_UDF_FIELD_ALLOW_DVD) != 0)
            udf_.AllowDVDMedia = record.AllowDVDMedia;
        return 0;
    }
    // Fills the same four fields and leaves the caller's field mask alone.
    int GetUDFOptions(UDFOptionsEx& record) override
    {
        record.Revision = udf_.Revision;
        record.PartitionType = udf_.PartitionType;
        record.WriteStreams = udf_.WriteStreams;
        record.AllowDVDMedia = udf_.AllowDVDMedia;
        return 0;
    }

    // Static because the session creates and holds the project; the test has no pointer to it and
    // reads the record here. All instances share it, so a test must reset it first.
    static UDFOptionsEx udf_;
};

UDFOptionsEx UdfOptionsProject::udf_{};

// The factory handed to StartSession, which takes ownership of the project through the returned
// pointer. The number it is called with is ignored.
std::unique_ptr<Projects::IProject> MakeUdfOptionsProject(int, CallBacks* context)
{
    return std::make_unique<UdfOptionsProject>(context);
}

// The UDF tab writes each choice through the session at once: a revision
// without partition kinds (1.02) resets the partition type and streams and
// locks both; later revisions unlock them; the disc-type box is offered for
// Blu-ray. Burning locks every UDF control and unlocks them after.
TEST_F(DialogsTest, SettingsBookUdfTabSetsTheOptionsAtOnce)
{
    // Cleared before the session starts, because the project's constructor then writes its
    // starting values; the other way round they would be lost.
    UdfOptionsProject::udf_ = UDFOptionsEx{};
    // Started directly and not through Start(), because the session has to be given the project
    // factory.
    ASSERT_EQ(0, NewSDK::StartSession(KString("dialog test"), 0, true, &MakeUdfOptionsProject));
    ASSERT_TRUE(Dialogs::Ready());
    ASSERT_EQ(0, SetBurnDevice('#'));
    // A reference to the live record, so each check below sees what the control's handler has just
    // stored, without an Apply or a click on Start.
    const UDFOptionsEx& udf = UdfOptionsProject::udf_;
    DialogScript script(App(), {[&](FXWindow* modal) {
                            auto* burn = ModalAs<Dialogs::DialogBurn>(modal);
                            if (burn == nullptr)
                                return false;
                            Dialogs::TabSettings* book = burn->Settings();
                            const Dialogs::TabSettings::Controls& c = book->GetControls();
                            EXPECT_EQ("2.01", std::string(c.udfRevision->getText().text()));
                            EXPECT_TRUE(c.partitionType->isEnabled());
                            EXPECT_TRUE(c.writeStreams->isEnabled());
                            EXPECT_TRUE(c.discType->isEnabled());
                            book->setCurrent(4);
                            SaveScreenshot(burn, "burn_settings_udf");

                            // The item's index is the stored value here: choosing item 2 stores
                            // partition type 2.
                            c.partitionType->setCurrentItem(2, true);
                            EXPECT_EQ(2u, udf.PartitionType);
                            c.writeStreams->setCheck(true, true);
                            EXPECT_EQ(1, udf.WriteStreams);

                            // The type and streams were set to nonzero values just before, so the
                            // zeros below prove a reset and not a value that was there all along.
                            c.udfRevision->setCurrentItem(0, true);  // 1.02
                            EXPECT_EQ(0x0102u, udf.Revision);
                            EXPECT_EQ(0u, udf.PartitionType);
                            EXPECT_EQ(0, udf.WriteStreams);
                            EXPECT_EQ("Physical partition", std::string(c.partitionType->getText().text()));
                            EXPECT_FALSE(c.writeStreams->getCheck());
                            EXPECT_FALSE(c.partitionType->isEnabled());
                            EXPECT_FALSE(c.writeStreams->isEnabled());

                            // The two locks open at different revisions: 1.50 frees the partition
                            // type while the streams box stays locked.
                            c.udfRevision->setCurrentItem(1, true);  // 1.50: partitions, no streams
                            EXPECT_EQ(0x0150u, udf.Revision);
                            EXPECT_TRUE(c.partitionType->isEnabled());
                            EXPECT_FALSE(c.writeStreams->isEnabled());

                            // At 2.50 all four controls are usable, which the disable and enable
                            // check further down needs as its starting state.
                            c.udfRevision->setCurrentItem(4, true);  // 2.50
                            c.partitionType->setCurrentItem(1, true);
                            c.discType->setCheck(true, true);
                            EXPECT_EQ(0x0250u, udf.Revision);
                            EXPECT_EQ(1u, udf.PartitionType);
                            EXPECT_EQ(1, udf.AllowDVDMedia);
                            EXPECT_TRUE(c.writeStreams->isEnabled());

                            // Stands in for a running burn: with the whole book disabled, each of
                            // the four controls must be locked too.
                            book->disable();
                            // The casts give the braced list a single element type, without which
                            // the loop could not deduce it from four kinds of pointer.
                            for (FXWindow* control :
                                 {static_cast<FXWindow*>(c.udfRevision), static_cast<FXWindow*>(c.partitionType),
                                  static_cast<FXWindow*>(c.writeStreams), static_cast<FXWindow*>(c.discType)})
                                EXPECT_FALSE(control->isEnabled());
                            // Unlocking follows the chosen revision. It is 2.50 here, so all four
                            // controls must come back.
                            book->enable();
                            for (FXWindow* control :
                                 {static_cast<FXWindow*>(c.udfRevision), static_cast<FXWindow*>(c.partitionType),
                                  static_cast<FXWindow*>(c.writeStreams), static_cast<FXWindow*>(c.discType)})
                                EXPECT_TRUE(control->isEnabled());
                            Click(burn, FXDialogBox::ID_CANCEL);
                            return true;
                        }});
    EXPECT_EQ(0, BurnDialog(0, 1, 1, nullptr, nullptr));
    EXPECT_TRUE(script.Finished());
}

// Adds an audio disc in the drive and a CD database server on the local machine to the dialog
// tests. A test calls Serve before it opens the dialog; the server's address goes into settings
// shared by the whole process, which TearDown puts back.
struct MatchDialogTest : DialogsTest {
    void SetUp() override
    {
        DialogsTest::SetUp();
        // A skip or fatal failure in the base SetUp merely returns from that function, so it has
        // to be checked here before the drive is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // An audio CD of three tracks (starts 0, 300 and 750, lead-out 1200).
        dir.Write("audio.cue", "FILE \"audio.bin\" BINARY\n"
                               "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                               "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n"
                               "  TRACK 03 AUDIO\n    INDEX 01 00:10:00\n");
        // 1200 frames of 2352 bytes. At 75 frames a second the cue times 00:04:00 and 00:10:00 are
        // frames 300 and 750, and the data ends at frame 1200, or 16 seconds.
        dir.Write("audio.bin", std::string(1200 * 2352, '\0'));
        std::string error;
        auto medium = Testing::MediumImage::LoadBinCue(dir.Path("audio.cue"), Testing::MediumKind::CdRom, &error);
        // Stops before an empty medium is moved into the drive, and prints the loader's reason.
        ASSERT_NE(nullptr, medium) << error;
        drive->InsertMedium(std::move(medium));
    }
    void TearDown() override
    {
        // Reset so that a later test does not ask a server that has gone with this one.
        Dialogs::MatchDialogSettings() = FreeDBSettings();
        DialogsTest::TearDown();
    }
    void Serve(cddbtest::LoopbackCddbServer& server)
    {
        // The offsets are the track starts plus 150 frames: 0, 300 and 750 become 150, 450 and
        // 900. The length counts the same lead: (1200 + 150) / 75 = 18 seconds. The title line
        // holds artist and album around " / ", which the lookup splits.
        server.entry = "# Track frame offsets:\r\n#\t150\r\n#\t450\r\n#\t900\r\n# Disc length: 18 seconds\r\n"
                       "DTITLE=Loopback Artist / Loopback Album\r\nTTITLE0=One\r\nTTITLE1=Two\r\nTTITLE2=Three\r\n";
        // Started before Ask, which puts the address of a running server into the settings.
        server.Start();
        Ask(server);
    }
    // The dialogs from now on ask this (started) server.
    static void Ask(const cddbtest::LoopbackCddbServer& server)
    {
        Dialogs::MatchDialogSettings().serverHost = KString(server.Address().c_str());
    }
};

TEST_F(MatchDialogTest, TheChosenMatchIsRegistered)
{
    cddbtest::LoopbackCddbServer server;
    Serve(server);
    Start(0);
    std::string status;
    std::string artist;
    DialogScript script(App(), {[&](FXWindow* modal) {
                            auto* match = ModalAs<Dialogs::InternetDBDlg>(modal);
                            // OK stays disabled until the matches are listed, so an enabled button
                            // is the sign that the lookup is done.
                            if (match == nullptr || !match->OkButton()->isEnabled())
                                return false;
                            status = StatusOf(match->StatusLabel());
                            artist = match->MatchTable()->getItemText(0, 1).text();
                            // The single match is already selected, which is why the step can
                            // press OK without choosing a row.
                            EXPECT_TRUE(match->MatchTable()->isRowSelected(0));
                            SaveScreenshot(match, "match_dialog");
                            Click(match, Dialogs::InternetDBDlg::ID_OK);
                            return true;
                        }});
    int handle = -1;
    EXPECT_EQ(0, TagsFromNetworkDialog(-1, &handle));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ("Single match.", status);
    EXPECT_EQ("Loopback Artist", artist);
    // The handle started at -1, so this shows that the call stored a new one; the tag query below
    // depends on it.
    ASSERT_GE(handle, 0);
    char title[64] = {};
    int length = sizeof title;
    // Tag 3 must give the album half of the title line, without the artist.
    EXPECT_EQ(0, GetNetworkDiskTagString(handle, 3, title, &length));
    EXPECT_STREQ("Loopback Album", title);
}

// Leaving without a choice registers nothing and answers
// Result::AbortedByUser (138), whichever way the dialog is left: Exit, Escape
// (the toolkit's cancel) or the close box; after the listing, and while the
// query still runs (the query is cut short and the user is told).
TEST_F(MatchDialogTest, LeavingWithoutAChoiceAnswers138)
{
    // One way to leave the dialog. Every way is tried twice, after the listing and during the
    // query, and must have the same outcome.
    struct Way {
        const char* name;
        std::function<void(Dialogs::InternetDBDlg*)> leave;
    };
    const Way ways[] = {
            {"Exit", [](Dialogs::InternetDBDlg* match) { Click(match, Dialogs::InternetDBDlg::ID_EXIT); }},
            {"Escape", [](Dialogs::InternetDBDlg* match) { PressKey(match, FX::KEY_Escape); }},
            {"close box", [](Dialogs::InternetDBDlg* match) { CloseBox(match); }},
    };
    cddbtest::LoopbackCddbServer listed;
    // Answers as usual until a line begins with "cddb query", then stalls. Returning false leaves
    // a line to the server's normal handling, so the dialog gets as far as the query and hangs
    // there.
    cddbtest::LoopbackCddbServer stalling([](const std::string& line, cddbtest::Reply* reply) {
        if (line.rfind("cddb query", 0) != 0)
            return false;
        reply->stall = true;
        return true;
    });
    Serve(listed);
    // This second call leaves the settings pointing at the stalling server, so the loop names the
    // wanted server again before each dialog.
    Serve(stalling);
    Start(0);
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Ask(listed);
        DialogScript afterListing(App(), {[&](FXWindow* modal) {
                                      auto* match = ModalAs<Dialogs::InternetDBDlg>(modal);
                                      if (match == nullptr || !match->OkButton()->isEnabled())
                                          return false;
                                      // A match is listed and OK is enabled at this moment;
                                      // leaving must still count as no choice.
                                      way.leave(match);
                                      return true;
                                  }});
        int handle = -1;
        EXPECT_EQ(138, TagsFromNetworkDialog(-1, &handle));
        EXPECT_TRUE(afterListing.Finished());
        EXPECT_EQ(-1, handle);

        Ask(stalling);
        std::string told;
        DialogScript whileQuerying(
                App(), {[&](FXWindow* modal) {
                            auto* match = ModalAs<Dialogs::InternetDBDlg>(modal);
                            // Acting in an earlier state would test something else, so the step
                            // waits until the query is under way and stalled.
                            if (match == nullptr || match->FetchState() != Dialogs::InternetDBDlg::kQuerying)
                                return false;
                            SaveScreenshot(match, "match_dialog_querying");
                            way.leave(match);
                            return true;
                        },
                        [&](FXWindow* modal) {
                            // Leaving during the query brings up a message box, which has to be
                            // answered before the export can return.
                            return Answer(modal, FXMessageBox::ID_CLICKED_OK, "match_dialog_aborted", &told);
                        }});
        EXPECT_EQ(138, TagsFromNetworkDialog(-1, &handle));
        EXPECT_TRUE(whileQuerying.Finished());
        EXPECT_EQ("Operation aborted by user", told);
        EXPECT_EQ(-1, handle);
    }
    // Nothing was registered: the first handle was never given out.
    char title[64] = {};
    int length = sizeof title;
    // 490 is the answer for a handle that does not exist; six dialogs have been left by now and
    // none may have created handle 0.
    EXPECT_EQ(490, GetNetworkDiskTagString(0, 3, title, &length));
}

TEST_F(MatchDialogTest, NoDiscAnswers177)
{
    // Undoes the disc inserted by SetUp, before the session starts. No server is set up either,
    // since the dialog must fail while preparing the query.
    drive->RemoveMedium();
    Start(0);
    std::string status;
    DialogScript script(App(), {[&](FXWindow* modal) {
                            auto* match = ModalAs<Dialogs::InternetDBDlg>(modal);
                            // OK is not a usable signal here because no match arrives, so the step
                            // waits for the error text itself.
                            if (match == nullptr ||
                                match->StatusLabel()->getText() != "Error creating matching parameter.")
                                return false;
                            Click(match, Dialogs::InternetDBDlg::ID_EXIT);
                            return true;
                        }});
    int handle = -1;
    // The dialog is left with Exit as in the test above, but the earlier failure decides the
    // result: 177, not 138.
    EXPECT_EQ(177, TagsFromNetworkDialog(-1, &handle));
    EXPECT_TRUE(script.Finished());
}

}  // namespace
