// DialogBurn: the ready-made burn dialog behind BurnDialog. The user picks
// the recorder, may adjust the settings (TabSettings), starts the burn of
// the session's project (or of an ISO image file the host named), follows
// progress, buffer fill, bytes written, elapsed and remaining time and a
// status line, stops the job, burns further copies one medium after another,
// runs a simulation first and then burns for real, and saves the log.
//
// While it is open the dialog takes over nine host callbacks of the event
// sink (the host's own still run first). They arrive on the event thread and
// only store flags and post to the dialog's message channel; everything else
// runs on the host thread inside the modal loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <fx.h>
#include <memory>

#include "dialogs/burn/RemainingTimeEstimator.h"
#include "dialogs/toolkit/ChainedEvent.h"
#include "dialogs/toolkit/MessageChannel.h"
#include "foundation/KString.h"
#include "records/OptionRecords.h"

namespace NewSDK {
class Quillon;
}

namespace Dialogs {

class TabSettings;

class DialogBurnCallbacks {
public:
    virtual void OnProcess(float progress, float buffer, float cache, double written, double total) = 0;
    virtual void OnFinalize() = 0;
    virtual void OnBurnDone(const char* errorText) = 0;
    virtual void OnStartVerify() = 0;
    virtual void OnVerifyFile(const char* name) = 0;
    virtual void OnVerifyError(const char* name, const char* text) = 0;
    virtual void OnVerifyDone(int errorCount) = 0;
    virtual void OnJobDone() = 0;
    virtual void OnInfoText(const char* text, int level) = 0;

protected:
    ~DialogBurnCallbacks() = default;
};

class DialogBurn : public FX::FXDialogBox, public DialogBurnCallbacks {
    FXDECLARE(DialogBurn)
public:
    enum {
        ID_DEVICE = FX::FXDialogBox::ID_LAST,  // 62
        ID_SETTINGS,                           // 63
        ID_START,                              // 64
        ID_SAVELOG,                            // 65
        ID_NEXTSTEP,                           // 66
        ID_AUTOSTART,                          // 67
        ID_STATUS,                             // 68
        ID_PROGRESS,                           // 69
        ID_RESCAN,                             // 70
    };

    // What the settings add to the dialog's height while they are shown.
    static constexpr int kSettingsHeight = 200;
    // A status text longer than this shows its start, "..." and its end.
    static constexpr std::size_t kStatusBytes = 50;

    struct Flags {
        bool startAtOnce = false;
        bool settingsShown = false;
        bool settingsOffered = false;
    };

    DialogBurn(FX::FXWindow* owner, NewSDK::Quillon* session, Flags flags, const KString& title,
               const KString& imagePath);
    DialogBurn(FX::FXApp* app, NewSDK::Quillon* session, Flags flags, const KString& title, const KString& imagePath);
    ~DialogBurn() override;

    void OnProcess(float progress, float buffer, float cache, double written, double total) override;
    void OnFinalize() override;
    void OnBurnDone(const char* errorText) override;
    void OnStartVerify() override;
    void OnVerifyFile(const char* name) override;
    void OnVerifyError(const char* name, const char* text) override;
    void OnVerifyDone(int errorCount) override;
    void OnJobDone() override;
    void OnInfoText(const char* text, int level) override;

    long onCmdCancel(FX::FXObject*, FX::FXSelector, void*);
    long onCmdDevice(FX::FXObject*, FX::FXSelector, void*);
    long onCmdSettings(FX::FXObject*, FX::FXSelector, void*);
    long onCmdStart(FX::FXObject*, FX::FXSelector, void*);
    long onCmdSaveLog(FX::FXObject*, FX::FXSelector, void*);
    long onNextStep(FX::FXObject*, FX::FXSelector, void*);
    long onStatus(FX::FXObject*, FX::FXSelector, void*);
    long onProgress(FX::FXObject*, FX::FXSelector, void*);
    long onCmdRescan(FX::FXObject*, FX::FXSelector, void*);

    // The status text as the status line shows it.
    static std::string Shortened(const std::string& text);

    // The widgets, for tests.
    FX::FXComboBox* DeviceList() const { return devices_; }
    FX::FXLabel* StatusLabel() const { return status_; }
    FX::FXProgressBar* ProgressBar() const { return progress_; }
    FX::FXLabel* WrittenLabel() const { return written_; }
    FX::FXLabel* RemainingLabel() const { return remaining_; }
    FX::FXCheckButton* SettingsButton() const { return settingsButton_; }
    FX::FXButton* StartButton() const { return start_; }
    FX::FXButton* ExitButton() const { return exit_; }
    TabSettings* Settings() const { return settings_; }
    bool Busy() const { return busy_; }

protected:
    DialogBurn() = default;

private:
    // The record the channel carries for ID_PROGRESS (24 bytes).
    struct ProgressRecord {
        float progress;
        float buffer;
        double written;
        double total;
    };

    void Build(const KString& title, Flags flags);
    void TakeOverCallbacks();
    void RestoreCallbacks();
    void FillDevices();
    void SetControlsEnabled(bool enabled);
    void FinishRun();
    void SendStatus(const FX::FXString& text);
    // Asks a yes/no or OK/cancel question: true for Yes or OK.
    bool Ask(FX::FXuint buttons, const FX::FXString& text);
    // Step 7 of a copy on the image recorder: the file to write. False when
    // the user cancelled.
    bool ChooseImageFile(ProjectOptions& options);
    // Steps 9 and 10 of a copy: burns the image or the project; a refusal
    // is shown and ends the run.
    void StartBurn(const ProjectOptions& options);

    NewSDK::Quillon* takeoverSession_ = nullptr;
    ChainedEvent<DialogBurn, float, float, float, double, double> process_;
    ChainedEvent<DialogBurn> finalize_;
    ChainedEvent<DialogBurn, const char*> burnDone_;
    ChainedEvent<DialogBurn> startVerify_;
    ChainedEvent<DialogBurn, const char*> verifyFile_;
    ChainedEvent<DialogBurn, const char*, const char*> verifyError_;
    ChainedEvent<DialogBurn, int> verifyDone_;
    ChainedEvent<DialogBurn> jobDone_;
    ChainedEvent<DialogBurn, const char*, int> infoText_;

    bool imagePathSet_ = false;
    std::atomic<std::int32_t> runNumber_{0};
    std::atomic<bool> aborting_{false};
    std::atomic<bool> jobFailed_{false};
    bool busy_ = false;
    std::atomic<bool> verifying_{false};
    FX::FXApp* application_ = nullptr;
    std::int64_t startTime_ = 0;
    bool startAtOnce_ = false;
    bool settingsShown_ = false;
    bool multiEntryPresent_ = false;
    KString imagePath_;
    FX::FXString title_;
    FX::FXComboBox* devices_ = nullptr;
    FX::FXProgressBar* progress_ = nullptr;
    FX::FXProgressBar* buffer_ = nullptr;
    FX::FXLabel* written_ = nullptr;
    FX::FXLabel* elapsed_ = nullptr;
    FX::FXLabel* remaining_ = nullptr;
    FX::FXLabel* status_ = nullptr;
    FX::FXCheckButton* settingsButton_ = nullptr;
    FX::FXButton* start_ = nullptr;
    FX::FXButton* exit_ = nullptr;
    TabSettings* settings_ = nullptr;
    FX::FXButton* saveLog_ = nullptr;
    FX::FXButton* rescan_ = nullptr;
    bool savedVerifyAfterBurn_ = false;
    bool savedEjectAfterBurn_ = false;
    std::unique_ptr<MessageChannel> channel_;
    NewSDK::Quillon* session_ = nullptr;
    RemainingTimeEstimator estimator_;
};

}  // namespace Dialogs
