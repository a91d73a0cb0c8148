// InternetDBDlg: the CD-database match dialog behind TagsFromNetworkDialog.
// For the audio disc in a recorder it asks the CD database for matching
// entries on a thread of its own (KMatchingEntriesThread), lists them, and
// fetches the full entry of the one the user chooses.
//
// The fetch thread changes no widget: its texts and the listing reach the
// dialog through the message channel. Closing while the fetch runs cancels the
// database operation, waits for the thread and answers
// Result::AbortedByUser (138); closing without choosing an entry answers
// Result::AbortedByUser (138) too, whichever way it is closed (Exit, Escape,
// the close box): only OK hands an entry back.
#pragma once

#include <atomic>
#include <fx.h>
#include <memory>
#include <vector>

#include "cddb/client/FreeDBTagProvider.h"
#include "cddb/records/TagRecords.h"
#include "dialogs/toolkit/MessageChannel.h"

namespace NewSDK {
class Quillon;
}

namespace Dialogs {

class InternetDBDlg;

class KMatchingEntriesThread : public FX::FXThread {
public:
    explicit KMatchingEntriesThread(InternetDBDlg* dialog) : dialog_(dialog) {}
    FX::FXint run() override;

private:
    InternetDBDlg* dialog_;
};

class InternetDBDlg : public FX::FXDialogBox {
    FXDECLARE(InternetDBDlg)
public:
    enum {
        ID_EXIT = FX::FXDialogBox::ID_LAST,  // 62
        ID_OK,                               // 63
        ID_STATUS,                           // 64: a status text from the fetch thread
        ID_LISTED,                           // 65: the matches are listed
        ID_FAILED,                           // 66: the fetch ended with an error
        ID_TABLE,                            // 67
    };

    // Fetch states. The fetch thread sets kEnded before it sends its last
    // messages, so a dialog that shows them knows the fetch is over.
    enum State : int { kCreated, kCreatingProvider, kReadingToc, kQuerying, kEnded, kListed };

    InternetDBDlg(FX::FXWindow* owner, NewSDK::Quillon* session, int device, const FreeDBSettings& settings);
    InternetDBDlg(FX::FXApp* app, NewSDK::Quillon* session, int device, const FreeDBSettings& settings);
    ~InternetDBDlg() override;

    void create() override;
    // Closing the window (the toolkit's close command): as Exit.
    FX::FXbool close(FX::FXbool notify = FALSE) override;

    // The fetch, on the fetch thread.
    void FetchMatches();

    NetworkTagResult Result() const { return result_; }

    long onCmdExit(FX::FXObject*, FX::FXSelector, void*);
    long onCmdOk(FX::FXObject*, FX::FXSelector, void*);
    long onCmdTable(FX::FXObject*, FX::FXSelector, void*);
    long onStatus(FX::FXObject*, FX::FXSelector, void*);
    long onListed(FX::FXObject*, FX::FXSelector, void*);

    // The widgets and state, for tests.
    FX::FXLabel* StatusLabel() const { return status_; }
    FX::FXTable* MatchTable() const { return table_; }
    FX::FXButton* OkButton() const { return ok_; }
    int FetchState() const { return fetchState_.load(); }

protected:
    InternetDBDlg() = default;

private:
    void Build();
    void SendStatus(const FX::FXString& text);
    void Log(const KString& text);
    // The fetch ends with result; text (when not empty) is shown and logged.
    void EndFetch(const NetworkTagResult& result, const FX::FXString& text);
    // Ends a fetch that still runs: the database operation is cancelled and
    // the thread waited for. Answers the state the fetch was stopped in.
    int StopFetch();

    std::unique_ptr<ITagProvider> provider_;
    NewSDK::Quillon* session_ = nullptr;
    int device_ = -1;
    NetworkTagResult result_;
    FX::FXLabel* status_ = nullptr;
    FX::FXTable* table_ = nullptr;
    FX::FXButton* ok_ = nullptr;
    bool selectable_ = false;
    std::vector<std::unique_ptr<IMatch>> matches_;
    std::unique_ptr<KMatchingEntriesThread> fetchThread_;
    std::atomic<int> fetchState_{kCreated};
    FreeDBSettings settings_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<MessageChannel> channel_;
};

// The settings of the CD database the match dialog asks (the library's
// default server unless a test points it elsewhere).
FreeDBSettings& MatchDialogSettings();

// Runs the match dialog owned by the application's active window (or free)
// at the cursor and answers what it leaves.
NetworkTagResult RunInternetDBDialog(FX::FXApp* app, NewSDK::Quillon* session, int device);

}  // namespace Dialogs
