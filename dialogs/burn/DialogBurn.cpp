/*
 * Shows the burn dialog and drives a job through its copies, one step at a time. onCmdStart stores
 * the settings and queues onNextStep, which decides whether to simulate, burn, ask for another
 * disc or stop, and calls StartBurn. The session then reports through the callbacks this dialog
 * has taken over; these post status and progress through channel_ to onStatus and onProgress, and
 * OnJobDone posts the next onNextStep. That loop ends in FinishRun, and the state shared by the
 * steps is runNumber_, aborting_, jobFailed_ and verifying_.
 */
#include "dialogs/burn/DialogBurn.h"

#include <cstring>
#include <ctime>
#include <string>

#include "api/session/Quillon.h"
#include "devices/content/ProjectTraits.h"
#include "dialogs/burn/TabSettings.h"
#include "dialogs/erase/DialogMultiDevice.h"
#include "dialogs/toolkit/DeviceChoice.h"
#include "dialogs/toolkit/DialogTexts.h"
#include "dialogs/toolkit/DialogToolkit.h"
#include "foundation/ILogger.h"
#include "foundation/ResultCode.h"
#include "projects/options/ProjectOptionsRecord.h"

using namespace FX;

namespace Dialogs {

namespace {

// Entry numbers of the table DialogText reads. Result codes are passed to the same function, so
// both share one numbering.
constexpr int kTextFinalizing = 606;
constexpr int kTextAborting = 608;
constexpr int kTextInsertNext = 611;
constexpr int kTextStartVerify = 612;
constexpr int kTextVerifyErrors = 613;
constexpr int kTextVerifying = 614;
constexpr int kTextSettings = 638;
constexpr int kTextStart = 639;
constexpr int kTextStop = 640;
constexpr int kTextSimulationDone = 656;
constexpr int kTextBurnNow = 657;
constexpr int kTextWritten = 660;
constexpr int kTextElapsed = 661;
constexpr int kTextBuffer = 662;
constexpr int kTextRemaining = 663;
constexpr int kTextSaveLog = 671;

// Stored in runNumber_ to end the copy loop: onNextStep raises it to 100, which is past NCopies
// for any count up to 99.
constexpr std::int32_t kNoMoreCopies = 99;
// A text that is too long keeps its start and its end, where a path has its file name: 25 + 3 dots
// + 22 = 50.
constexpr std::size_t kStatusHead = 25;
constexpr std::size_t kStatusTail = 22;
constexpr const char* kAudioDecodeError = "Error while decode audio file.";

// Project types that write a CUE/BIN image: those with a CD image recorder
// of their own (audio, Video CD, Super Video CD and mixed mode).
bool WritesCueBin(int projectType) { return DrvLib::TraitsOfProject(projectType).HasCDImageRecorder(); }

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Hours are not wrapped at 24 and may take more than two digits. 3725 seconds give 01:02:05,
// 360000 give 100:00:00.
FXString Clock(std::int64_t seconds)
{
    return FXStringFormat("%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                          static_cast<int>(seconds % 60));
}

}  // namespace

// The chores are how work reaches the dialog from its own queue: ID_AUTOSTART shares the handler
// of the Start button, and the other three are posted by onCmdStart, the session callbacks and
// onNextStep itself.
FXDEFMAP(DialogBurn)
DialogBurnMap[] = {
        FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_CANCEL, DialogBurn::onCmdCancel),
        FXMAPFUNC(SEL_COMMAND, DialogBurn::ID_DEVICE, DialogBurn::onCmdDevice),
        FXMAPFUNC(SEL_COMMAND, DialogBurn::ID_SETTINGS, DialogBurn::onCmdSettings),
        FXMAPFUNC(SEL_COMMAND, DialogBurn::ID_START, DialogBurn::onCmdStart),
        FXMAPFUNC(SEL_COMMAND, DialogBurn::ID_SAVELOG, DialogBurn::onCmdSaveLog),
        FXMAPFUNC(SEL_CHORE, DialogBurn::ID_NEXTSTEP, DialogBurn::onNextStep),
        FXMAPFUNC(SEL_CHORE, DialogBurn::ID_AUTOSTART, DialogBurn::onCmdStart),
        FXMAPFUNC(SEL_CHORE, DialogBurn::ID_STATUS, DialogBurn::onStatus),
        FXMAPFUNC(SEL_CHORE, DialogBurn::ID_PROGRESS, DialogBurn::onProgress),
        FXMAPFUNC(SEL_COMMAND, DialogBurn::ID_RESCAN, DialogBurn::onCmdRescan),
};

FXIMPLEMENT(DialogBurn, FXDialogBox, DialogBurnMap, ARRAYNUMBER(DialogBurnMap))

DialogBurn::DialogBurn(FXWindow* owner, NewSDK::Quillon* session, Flags flags, const KString& title,
                       const KString& imagePath)
    : FXDialogBox(owner, ToFXString(title), kDialogDecorations, 0, 0, 0, 0, 10, 10, 10, 10, 4, 4),
      application_(owner->getApp()), imagePath_(imagePath), session_(session)
{
    Build(title, flags);
}

DialogBurn::DialogBurn(FXApp* app, NewSDK::Quillon* session, Flags flags, const KString& title,
                       const KString& imagePath)
    : FXDialogBox(app, ToFXString(title), kDialogDecorations, 0, 0, 0, 0, 10, 10, 10, 10, 4, 4), application_(app),
      imagePath_(imagePath), session_(session)
{
    Build(title, flags);
}

void DialogBurn::Build(const KString& title, Flags flags)
{
    title_ = ToFXString(title);
    startAtOnce_ = flags.startAtOnce;
    settingsShown_ = flags.settingsShown;
    // Must exist before the callbacks are taken over and before the SendStatus at the end, as both
    // send through it.
    channel_ = std::make_unique<MessageChannel>(application_, this);

    auto* deviceRow = new FXHorizontalFrame(this, LAYOUT_FILL_X, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
    new FXLabel(deviceRow, DialogText(session_, kTextDevice), nullptr, JUSTIFY_LEFT);
    devices_ = new FXComboBox(deviceRow, 30, this, ID_DEVICE,
                              COMBOBOX_STATIC | FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X, 0, 0, 0, 0, 2, 2, 2, 2);
    rescan_ = new FXButton(deviceRow, DialogText(session_, kTextRescan), nullptr, this, ID_RESCAN,
                           BUTTON_DEFAULT | FRAME_RAISED | FRAME_THICK, 0, 0, 0, 0, 5, 5, 2, 2);

    new FXLabel(this, DialogText(session_, kTextProgress));
    progress_ = new FXProgressBar(this, nullptr, 0, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X, 0, 0, 0, 0, 2, 2, 2, 2);

    auto* figures =
            new FXMatrix(this, 4, MATRIX_BY_COLUMNS | FRAME_GROOVE | LAYOUT_FILL_X, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
    const FXuint rightLabel = JUSTIFY_RIGHT | LAYOUT_RIGHT | LAYOUT_FILL_COLUMN;
    new FXLabel(figures, DialogText(session_, kTextWritten));
    written_ = new FXLabel(figures, "0,0 MB");
    new FXLabel(figures, DialogText(session_, kTextBuffer), nullptr, rightLabel);
    buffer_ = new FXProgressBar(figures, nullptr, 0,
                                PROGRESSBAR_PERCENTAGE | FRAME_SUNKEN | FRAME_THICK | LAYOUT_FIX_WIDTH | LAYOUT_RIGHT,
                                0, 0, 100, 0);
    new FXLabel(figures, DialogText(session_, kTextElapsed));
    elapsed_ = new FXLabel(figures, "00:00:00");
    new FXLabel(figures, DialogText(session_, kTextRemaining), nullptr, rightLabel);
    remaining_ = new FXLabel(figures, "00:00:00");
    remaining_->setText("...");

    new FXLabel(this, DialogText(session_, kTextStatus));
    status_ = new FXLabel(this, FXString(), nullptr, FRAME_GROOVE | LAYOUT_FIX_HEIGHT | LAYOUT_FILL_X, 0, 0, 0, 50);

    auto* buttons = new FXHorizontalFrame(this, LAYOUT_FILL_X, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
    if (flags.settingsOffered) {
        settingsButton_ = new FXCheckButton(buttons, DialogText(session_, kTextSettings), this, ID_SETTINGS,
                                            CHECKBUTTON_NORMAL | ICON_BEFORE_TEXT);
        settingsButton_->setCheck(flags.settingsShown, false);
    }
    exit_ = new FXButton(buttons, DialogText(session_, kTextExit), nullptr, this, ID_CANCEL, kDialogButton, 0, 0, 70,
                         25);
    start_ = new FXButton(buttons, DialogText(session_, kTextStart), nullptr, this, ID_START,
                          kDialogButton | BUTTON_INITIAL, 0, 0, 70, 25);
    saveLog_ = new FXButton(buttons, DialogText(session_, kTextSaveLog), nullptr, this, ID_SAVELOG, kDialogButton, 0, 0,
                            70, 25);

    // Without flags.settingsOffered both settingsButton_ and settings_ are left unset, which is
    // why the other methods test them for null before use.
    if (flags.settingsOffered) {
        settings_ = new TabSettings(session_, this, nullptr, 0, LAYOUT_FILL, 0, 0, 0, 0, 4, 4, 4, 4);
        settings_->Load(!imagePath_.IsEmpty());
        if (!flags.settingsShown)
            settings_->hide();
    }

    // Done after all widgets are built, since the messages that follow from it write to them.
    TakeOverCallbacks();
    FillDevices();
    // Queued rather than called, so the job starts from the event loop once construction has
    // finished.
    if (startAtOnce_)
        application_->addChore(this, ID_AUTOSTART);
    SendStatus(DialogText(session_, kTextWaiting));
}

DialogBurn::~DialogBurn()
{
    // A chore still queued for this dialog would be delivered to a destroyed object, so both are
    // withdrawn first.
    application_->removeChore(this, ID_AUTOSTART);
    application_->removeChore(this, ID_NEXTSTEP);
    // The image path was set in the session, which outlives this dialog; left there it would carry
    // over to later jobs.
    if (imagePathSet_)
        session_->SetImageFilePath(KString(""));
    // The callbacks go back in the destructor body, while channel_ still exists; members are
    // destroyed after it.
    RestoreCallbacks();
}

void DialogBurn::TakeOverCallbacks()
{
    // Remembers whose callbacks were taken, so that RestoreCallbacks returns them to the same
    // session. Each Install here needs its matching Restore there, or the session would keep
    // calling into a dialog that is gone.
    takeoverSession_ = session_;
    CallBacks* sink = session_->GetCallBacks();
    process_.Install<&DialogBurn::OnProcess>(sink, &CallBacks::GetProcessEventCallback,
                                             &CallBacks::SetProcessEventCallback, this);
    finalize_.Install<&DialogBurn::OnFinalize>(sink, &CallBacks::GetFinalizeEventCallback,
                                               &CallBacks::SetFinalizeEventCallback, this);
    burnDone_.Install<&DialogBurn::OnBurnDone>(sink, &CallBacks::GetBurnDoneEventCallback,
                                               &CallBacks::SetBurnDoneEventCallback, this);
    startVerify_.Install<&DialogBurn::OnStartVerify>(sink, &CallBacks::GetStartVerifyEventCallback,
                                                     &CallBacks::SetStartVerifyEventCallback, this);
    verifyFile_.Install<&DialogBurn::OnVerifyFile>(sink, &CallBacks::GetVerifyFileEventCallback,
                                                   &CallBacks::SetVerifyFileEventCallback, this);
    verifyError_.Install<&DialogBurn::OnVerifyError>(sink, &CallBacks::GetVerifyErrorEventCallback,
                                                     &CallBacks::SetVerifyErrorEventCallback, this);
    verifyDone_.Install<&DialogBurn::OnVerifyDone>(sink, &CallBacks::GetVerifyDoneEventCallback,
                                                   &CallBacks::SetVerifyDoneEventCallback, this);
    jobDone_.Install<&DialogBurn::OnJobDone>(sink, &CallBacks::GetJobDoneEventCallback,
                                             &CallBacks::SetJobDoneEventCallback, this);
    infoText_.Install<&DialogBurn::OnInfoText>(sink, &CallBacks::GetInfoTextEventCallback,
                                               &CallBacks::SetInfoTextEventCallback, this);
}

void DialogBurn::RestoreCallbacks()
{
    if (takeoverSession_ == nullptr)
        return;
    CallBacks* sink = takeoverSession_->GetCallBacks();
    process_.Restore(sink, &CallBacks::SetProcessEventCallback);
    finalize_.Restore(sink, &CallBacks::SetFinalizeEventCallback);
    burnDone_.Restore(sink, &CallBacks::SetBurnDoneEventCallback);
    startVerify_.Restore(sink, &CallBacks::SetStartVerifyEventCallback);
    verifyFile_.Restore(sink, &CallBacks::SetVerifyFileEventCallback);
    verifyError_.Restore(sink, &CallBacks::SetVerifyErrorEventCallback);
    verifyDone_.Restore(sink, &CallBacks::SetVerifyDoneEventCallback);
    jobDone_.Restore(sink, &CallBacks::SetJobDoneEventCallback);
    infoText_.Restore(sink, &CallBacks::SetInfoTextEventCallback);
    // Makes a second call do nothing.
    takeoverSession_ = nullptr;
}

// The flag records whether the list ends with the entry that opens the multi-device chooser;
// onCmdDevice relies on that entry being last.
void DialogBurn::FillDevices() { multiEntryPresent_ = FillDeviceList(devices_, session_, false); }

void DialogBurn::SendStatus(const FXString& text)
{
    // The terminating zero is sent along because onStatus reads the data as a C string.
    channel_->Send(FXSEL(SEL_CHORE, ID_STATUS), text.text(), static_cast<std::size_t>(text.length()) + 1);
}

std::string DialogBurn::Shortened(const std::string& text)
{
    // The length is counted in bytes, not characters, so the cutting is left to the UTF-8 helpers,
    // which work on byte limits.
    if (text.size() <= kStatusBytes)
        return text;
    return Utf8Prefix(text, kStatusHead) + "..." + Utf8Suffix(text, kStatusTail);
}

void DialogBurn::SetControlsEnabled(bool enabled)
{
    // The Exit button is left out on purpose of the loop: it stays usable during a job and acts as
    // the Stop button, with onCmdCancel choosing by busy_.
    for (FXWindow* control :
         {static_cast<FXWindow*>(devices_), static_cast<FXWindow*>(settingsButton_), static_cast<FXWindow*>(start_),
          static_cast<FXWindow*>(settings_), static_cast<FXWindow*>(rescan_)}) {
        if (control == nullptr)
            continue;
        if (enabled)
            control->enable();
        else
            control->disable();
    }
    exit_->setText(DialogText(session_, enabled ? kTextExit : kTextStop));
}

// Each path of onNextStep and StartBurn that leaves no job running must come through here, or the
// controls stay disabled and Exit keeps acting as Stop.
void DialogBurn::FinishRun()
{
    busy_ = false;
    SetControlsEnabled(true);
}

bool DialogBurn::Ask(FXuint buttons, const FXString& text)
{
    const FXuint answer = FXMessageBox::question(this, buttons, title_.text(), "%s", text.text());
    // Closing the box or answering No or Cancel counts as a refusal.
    return answer == MBOX_CLICKED_YES || answer == MBOX_CLICKED_OK;
}

long DialogBurn::onCmdDevice(FXObject* sender, FXSelector, void* data)
{
    const FXint current = devices_->getCurrentItem();
    // The last entry is not a device but opens the chooser. The list is refilled whether or not
    // the chooser was confirmed, because its own entry is still the selected one.
    if (multiEntryPresent_ && current == devices_->getNumItems() - 1) {
        if (RunMultiDeviceChooser(session_, application_) && settings_ != nullptr)
            settings_->handle(sender, FXSEL(SEL_COMMAND, TabSettings::ID_DEVICE), data);
        FillDevices();
        return 1;
    }
    if (current >= 0)
        SendStatus(ChooseDevice(session_, devices_->getItemText(current)));
    // The settings tab follows the device through the same command, so its choices can match the
    // newly chosen recorder.
    if (settings_ != nullptr)
        settings_->handle(sender, FXSEL(SEL_COMMAND, TabSettings::ID_DEVICE), data);
    return 1;
}

long DialogBurn::onCmdRescan(FXObject*, FXSelector, void*)
{
    const int result = session_->RescanDevices();
    if (result != 0)
        SendStatus(DialogText(session_, result));
    // The list is refilled even after a failed rescan, so it shows what the session holds now.
    FillDevices();
    return 1;
}

long DialogBurn::onCmdSettings(FXObject*, FXSelector, void*)
{
    if (settings_ == nullptr)
        return 1;
    if (settingsButton_->getCheck()) {
        settings_->show();
        // The window grows and shrinks by the same constant, so switching the settings on and off
        // returns it to its former height.
        resize(getWidth(), getHeight() + kSettingsHeight);
    } else {
        settings_->hide();
        resize(getWidth(), getHeight() - kSettingsHeight);
    }
    return 1;
}

long DialogBurn::onCmdStart(FXObject*, FXSelector, void*)
{
    // The button and the ID_AUTOSTART chore both lead here; a start while a job runs is ignored.
    if (busy_)
        return 1;
    if (settings_ != nullptr) {
        ProjectOptions options;
        // The record is zeroed and reset before the session fills it, so a field that GetOptions
        // might leave alone still has a defined value.
        std::memset(&options, 0, sizeof options);
        ResetOptionsRecord(options);
        session_->GetOptions(&options);
        CompressEncrypt compressEncrypt{QLN_UNSET_BYTE, 0, QLN_UNSET_BYTE, nullptr};
        session_->GetCompressEncrypt(&compressEncrypt);
        const int refused = settings_->Apply(options, compressEncrypt);
        // Refused settings are reported before anything is written to the session, which therefore
        // keeps its former options, and no run begins.
        if (refused != 0) {
            status_->setText(DialogText(session_, refused));
            return 1;
        }
        session_->SetCompressEncrypt(compressEncrypt);
        session_->SetOptions(options);
    }
    // onNextStep raises this first, so copies count from 1.
    runNumber_ = 0;
    aborting_ = false;
    jobFailed_ = false;
    busy_ = true;
    SetControlsEnabled(false);
    application_->addChore(this, ID_NEXTSTEP);
    return 1;
}

long DialogBurn::onNextStep(FXObject*, FXSelector, void*)
{
    // Clears the bars left over from the previous copy or simulation.
    const ProgressRecord zero{0.0f, 0.0f, 0.0, 0.0};
    channel_->Send(FXSEL(SEL_CHORE, ID_PROGRESS), &zero, sizeof zero);
    remaining_->setText("...");
    estimator_.Reset(Now());
    // Tested before anything else is decided, so an abort ends the run whatever copies or
    // questions were still due. aborting_ stays set until the next onCmdStart.
    if (aborting_) {
        status_->setText(DialogText(session_, Result::AbortedByUser));
        FinishRun();
        return 1;
    }
    startTime_ = Now();
    const std::int32_t run = ++runNumber_;
    verifying_ = false;

    ProjectOptions options;
    std::memset(&options, 0, sizeof options);
    ResetOptionsRecord(options);
    session_->GetOptions(&options);
    KString burnDevice;
    session_->GetBurnDevice(&burnDevice);

    // With TestBurn set, run 1 is the simulation and the next step asks whether to burn for real.
    // A simulation leaves nothing on the disc to verify, and the disc must stay in for the real
    // burn, so both options are saved and switched off for it.
    if (options.TestBurn != 0) {
        if (run == 1) {
            savedVerifyAfterBurn_ = options.VerifyAfterBurn != 0;
            savedEjectAfterBurn_ = options.EjectAfterBurn != 0;
            options.VerifyAfterBurn = 0;
            options.EjectAfterBurn = 0;
        } else {
            if (jobFailed_ || !Ask(MBOX_YES_NO, DialogText(session_, kTextSimulationDone) + "\n" +
                                                        DialogText(session_, kTextBurnNow))) {
                FinishRun();
                return 1;
            }
            // The simulation does not count as a copy. With NCopies = 2 the simulation is run 1,
            // the real burn counts as run 1 again, the second copy is run 2, and the step after
            // that sees 3 and stops. TestBurn is 0 in the session from here on, so this branch is
            // not entered again in the run.
            --runNumber_;
            options.TestBurn = 0;
            options.VerifyAfterBurn = savedVerifyAfterBurn_;
            options.EjectAfterBurn = savedEjectAfterBurn_;
        }
    }
    // Comes after the simulation branch because that may have lowered runNumber_.
    if (options.NCopies < runNumber_) {
        FinishRun();
        return 1;
    }
    // A device name with '#' is written to an image file instead of a disc, so it asks for a file
    // name, not for another disc.
    if (burnDevice.Find(u'#') < 0) {
        if (runNumber_ > 1 && !Ask(MBOX_OK_CANCEL, DialogText(session_, kTextInsertNext))) {
            FinishRun();
            return 1;
        }
    } else if (!ChooseImageFile(options)) {
        imagePathSet_ = false;
        FinishRun();
        return 1;
    }
    // Stored before StartBurn, since Burn takes no options and works from those in the session.
    session_->SetOptions(options);
    StartBurn(options);
    return 1;
}

bool DialogBurn::ChooseImageFile(ProjectOptions& options)
{
    int projectType = QLN_PROJECT_NONE;
    session_->GetProjectType(&projectType);
    const bool cueBin = WritesCueBin(projectType);
    FXFileDialog saveAs(this, "Save As", 0, 0, 0, 500, 300);
    saveAs.setPatternList(cueBin ? "CUE/BIN Files (*.bin)" : "ISO Files (*.iso)");
    saveAs.setSelectMode(SELECTFILE_ANY);
    if (!saveAs.execute(PLACEMENT_CURSOR))
        return false;
    // The full path goes to the session; the process's working directory is
    // left alone.
    FXString file = Normalised(saveAs.getFilename());
    // The extension is added only when the user typed none; one that was typed stays, even if it
    // differs from the pattern.
    if (FXPath::extension(file).empty())
        file += cueBin ? ".bin" : ".iso";
    session_->SetImageFilePath(FXStringToKString(file));
    imagePathSet_ = true;
    // For an image file the simulation and verification are switched off, so a set TestBurn has no
    // effect here and the file is written in the first run.
    options.EjectAfterBurn = 1;
    options.TestBurn = 0;
    options.VerifyAfterBurn = 0;
    return true;
}

void DialogBurn::StartBurn(const ProjectOptions& options)
{
    const bool image = !imagePath_.IsEmpty();
    // An existing image is burned as it is; a project has to be prepared first, and a failure
    // there ends the run.
    if (!image) {
        const int prepared = session_->Prepare();
        if (prepared != 0) {
            status_->setText(Shortened(DialogText(session_, prepared).text()).c_str());
            FinishRun();
            return;
        }
    }
    // Result 0 means the job is under way: busy_ stays set and the next step comes from OnJobDone.
    // A missing disc is asked for again, but only from the second copy on; for the first one it is
    // an error like the others.
    for (;;) {
        const int result = image ? session_->BurnISO(imagePath_, options) : session_->Burn();
        if (result == 0)
            return;
        if (result == Result::NoMedium && runNumber_ > 1 && Ask(MBOX_OK_CANCEL, DialogText(session_, kTextInsertNext)))
            continue;
        status_->setText(Shortened(DialogText(session_, result).text()).c_str());
        FinishRun();
        return;
    }
}

long DialogBurn::onCmdCancel(FXObject* sender, FXSelector selector, void* data)
{
    // When no job runs this is the ordinary Exit. During a job the dialog stays open, and the run
    // ends when onNextStep finds aborting_ set.
    if (!busy_)
        return FXDialogBox::onCmdCancel(sender, selector, data);
    aborting_ = true;
    SendStatus(DialogText(session_, kTextAborting));
    if (!verifying_)
        runNumber_ = kNoMoreCopies;
    session_->Abort();
    return 1;
}

long DialogBurn::onCmdSaveLog(FXObject*, FXSelector, void*)
{
    FXFileDialog saveLog(this, "Save Log to file", 0, 0, 0, 500, 300);
    saveLog.setSelectMode(SELECTFILE_ANY);
    if (!saveLog.execute(PLACEMENT_CURSOR))
        return 1;
    // Without a logger the chosen name is dropped and nothing is written.
    if (ILogger* logger = session_->GetCallBacks()->GetLogger())
        logger->SaveToFile(FXStringToKString(Normalised(saveLog.getFilename())));
    return 1;
}

long DialogBurn::onStatus(FXObject*, FXSelector, void* data)
{
    status_->setText(Shortened(static_cast<const char*>(data)).c_str());
    return 1;
}

long DialogBurn::onProgress(FXObject*, FXSelector, void* data)
{
    ProgressRecord record;
    // The record arrives as raw bytes from the channel, so it is copied out rather than read in
    // place.
    std::memcpy(&record, data, sizeof record);
    // Negative values become 0, as converting them to an unsigned number would be undefined.
    progress_->setProgress(record.progress > 0.0f ? static_cast<FXuint>(record.progress) : 0u);
    buffer_->setProgress(record.buffer > 0.0f ? static_cast<FXuint>(record.buffer) : 0u);
    const std::int64_t now = Now();
    if (now - startTime_ > 0)
        elapsed_->setText(Clock(now - startTime_));
    // The figure is in units of 1024 * 1024 bytes: 734003200 bytes show as 700.00 MB.
    if (record.written > 0.0)
        written_->setText(FXStringFormat("%.2f MB", record.written / 1024.0 / 1024.0));
    // The estimator returns either seconds or one of two marks, which must be tested before the
    // value is formatted as a time.
    const std::int64_t left = estimator_.Estimate(record.total, record.written, now);
    if (left == RemainingTimeEstimator::kInfinite)
        remaining_->setText("infinity...");
    else if (left == RemainingTimeEstimator::kUnknown)
        remaining_->setText("...");
    else
        remaining_->setText(Clock(left));
    return 1;
}

void DialogBurn::OnProcess(float progress, float buffer, float, double written, double total)
{
    // Progress that still comes in after an abort is dropped; status texts are still shown.
    if (aborting_)
        return;
    const ProgressRecord record{progress, buffer, written, total};
    channel_->Send(FXSEL(SEL_CHORE, ID_PROGRESS), &record, sizeof record);
}

void DialogBurn::OnFinalize() { SendStatus(DialogText(session_, kTextFinalizing)); }

void DialogBurn::OnBurnDone(const char* errorText)
{
    // A null or empty text is how success is reported. jobFailed_ matters after a simulation,
    // where onNextStep then stops without offering the real burn.
    if (errorText == nullptr || *errorText == 0) {
        SendStatus(DialogText(session_, kTextCompleted));
        jobFailed_ = false;
        return;
    }
    // A file that cannot be decoded would fail again on each further copy, so the remaining ones
    // are cancelled.
    if (std::strcmp(errorText, kAudioDecodeError) == 0)
        runNumber_ = kNoMoreCopies;
    SendStatus(AnsiToFXString(errorText));
    jobFailed_ = true;
}

void DialogBurn::OnStartVerify()
{
    SendStatus(DialogText(session_, kTextStartVerify));
    // While this is set, onCmdCancel leaves runNumber_ alone; onNextStep and OnVerifyDone clear
    // it.
    verifying_ = true;
}

void DialogBurn::OnVerifyFile(const char* name)
{
    SendStatus(DialogTextWithText(session_, kTextVerifying, KString(name != nullptr ? name : "")));
}

void DialogBurn::OnVerifyError(const char* name, const char* text)
{
    SendStatus(AnsiToFXString(text) + ": " + AnsiToFXString(name));
}

void DialogBurn::OnVerifyDone(int errorCount)
{
    // Errors found are only shown as a count; they do not set jobFailed_ and so do not stop
    // further copies.
    SendStatus(errorCount != 0 ? DialogTextWithNumber(session_, kTextVerifyErrors, errorCount)
                               : DialogText(session_, kTextCompleted));
    verifying_ = false;
}

// Closes the loop: the next step is posted, not called, so the session's callback returns before a
// new burn is started.
void DialogBurn::OnJobDone() { channel_->Send(FXSEL(SEL_CHORE, ID_NEXTSTEP)); }

void DialogBurn::OnInfoText(const char* text, int) { SendStatus(AnsiToFXString(text)); }

}  // namespace Dialogs
