/*
 * Runs a modal dialog whose lookup works on a second thread while the dialog's own thread keeps
 * the widgets. create() starts the fetch, which makes the provider, reads the table of contents,
 * queries the database and leaves either matches_ or an error in result_. Its progress arrives as
 * messages: onStatus shows texts, and onListed fills the table and unlocks OK. OK then reads the
 * full entry through the same provider, which the fetch no longer uses by then. fetchState_
 * records how far the fetch came, and StopFetch must join the thread before result_ is judged or
 * the dialog is destroyed.
 */
#include "dialogs/cddb/InternetDBDlg.h"

#include <chrono>
#include <thread>

#include "api/session/Quillon.h"
#include "cddb/client/FreeDBError.h"
#include "dialogs/toolkit/DialogTexts.h"
#include "dialogs/toolkit/DialogToolkit.h"
#include "foundation/ILogger.h"
#include "foundation/ResultCode.h"

using namespace FX;

namespace Dialogs {

namespace {

constexpr int kTextStarted = 615;
constexpr int kTextNoProvider = 616;
constexpr int kTextGettingToc = 617;
constexpr int kTextNoToc = 618;
constexpr int kTextQuerying = 619;
constexpr int kTextQueryFailed = 620;
constexpr int kTextMultiple = 621;
constexpr int kTextSingle = 622;
constexpr int kTextSelectEntry = 623;
constexpr int kTextNotSelectable = 624;
constexpr int kTextFetching = 625;
constexpr int kTextReadFailed = 626;
constexpr int kTextTagsTitle = 685;
constexpr int kTextCategory = 686;
constexpr int kTextArtist = 687;
constexpr int kTextDiscTitle = 688;
constexpr int kTextDiscId = 689;
constexpr int kTextStatusCaption = 690;
// Error category used when no query parameter could be made; the provider has not been asked yet,
// so it has no error to report.
constexpr int kNoParameterCategory = 1;
constexpr const char* kLogTitle = "Internet tagging";
constexpr FXuint kClosableDecorations = DECOR_TITLE | DECOR_CLOSE | DECOR_BORDER;

}  // namespace

// The return value carries nothing: the outcome lies in the dialog's result_, matches_ and
// fetchState_.
FXint KMatchingEntriesThread::run()
{
    dialog_->FetchMatches();
    return 0;
}

// Every way out goes through Exit or OK: the toolkit's cancel (Escape) and
// the close box (SEL_CLOSE) would otherwise close the dialog directly, and
// its accept would hand back an entry nobody chose.
FXDEFMAP(InternetDBDlg)
InternetDBDlgMap[] = {
        FXMAPFUNC(SEL_COMMAND, InternetDBDlg::ID_EXIT, InternetDBDlg::onCmdExit),
        FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_CANCEL, InternetDBDlg::onCmdExit),
        FXMAPFUNC(SEL_CLOSE, 0, InternetDBDlg::onCmdExit),
        FXMAPFUNC(SEL_COMMAND, InternetDBDlg::ID_OK, InternetDBDlg::onCmdOk),
        FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, InternetDBDlg::onCmdOk),
        FXMAPFUNC(SEL_COMMAND, InternetDBDlg::ID_TABLE, InternetDBDlg::onCmdTable),
        FXMAPFUNC(SEL_CHORE, InternetDBDlg::ID_STATUS, InternetDBDlg::onStatus),
        FXMAPFUNC(SEL_CHORE, InternetDBDlg::ID_LISTED, InternetDBDlg::onListed),
};

FXIMPLEMENT(InternetDBDlg, FXDialogBox, InternetDBDlgMap, ARRAYNUMBER(InternetDBDlgMap))

InternetDBDlg::InternetDBDlg(FXWindow* owner, NewSDK::Quillon* session, int device, const FreeDBSettings& settings)
    : FXDialogBox(owner, DialogText(session, kTextTagsTitle), kClosableDecorations, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
      session_(session), device_(device), settings_(settings)
{
    Build();
}

InternetDBDlg::InternetDBDlg(FXApp* app, NewSDK::Quillon* session, int device, const FreeDBSettings& settings)
    : FXDialogBox(app, DialogText(session, kTextTagsTitle), kClosableDecorations, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
      session_(session), device_(device), settings_(settings)
{
    Build();
}

void InternetDBDlg::Build()
{
    // settings_ is this dialog's own copy. The flag is shared with it before the provider is made
    // from it, so that StopFetch can reach a running database operation by setting cancel_.
    settings_.cancel = cancel_;
    // Must exist before create() starts the thread, whose first step can already send a status.
    channel_ = std::make_unique<MessageChannel>(getApp(), this);

    auto* frame =
            new FXVerticalFrame(this, LAYOUT_FILL | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0, 460, 300, 4, 4, 4, 4);
    auto* statusRow = new FXHorizontalFrame(frame, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(statusRow, DialogText(session_, kTextStatusCaption));
    status_ = new FXLabel(statusRow, FXString(), nullptr, LAYOUT_FILL_X | JUSTIFY_LEFT);
    table_ = new FXTable(frame, this, ID_TABLE, LAYOUT_FILL | TABLE_COL_SIZABLE | TABLE_READONLY);
    table_->setTableSize(0, 4);
    table_->setRowHeaderWidth(0);
    // The column order must match the texts array in onListed.
    const int headers[] = {kTextCategory, kTextArtist, kTextDiscTitle, kTextDiscId};
    for (int column = 0; column < 4; ++column)
        table_->setColumnText(column, DialogText(session_, headers[column]));
    auto* buttons = new FXHorizontalFrame(frame, LAYOUT_FILL_X | LAYOUT_RIGHT, 0, 0, 0, 0, 4, 4, 4, 4);
    new FXButton(buttons, DialogText(session_, kTextExit), nullptr, this, ID_EXIT, BUTTON_NORMAL | LAYOUT_RIGHT, 0, 0,
                 0, 0, 10, 10, 5, 5);
    // Right-aligned children are packed from the right edge, so OK, added second, stands to the
    // left of Exit.
    ok_ = new FXButton(buttons, "&OK", nullptr, this, ID_OK, BUTTON_NORMAL | LAYOUT_RIGHT, 0, 0, 0, 0, 10, 10, 5, 5);
}

// The thread holds a plain pointer to the dialog, so it has to be joined before any member goes
// away. After an Exit this finds no thread and does nothing.
InternetDBDlg::~InternetDBDlg() { StopFetch(); }

// Goes through the Exit handler, so that a close from code also stops the fetch and sets the
// result; notify is ignored.
FXbool InternetDBDlg::close(FXbool)
{
    onCmdExit(this, FXSEL(SEL_COMMAND, ID_EXIT), nullptr);
    return TRUE;
}

void InternetDBDlg::create()
{
    FXDialogBox::create();
    status_->setText(DialogText(session_, kTextStarted));
    ok_->disable();
    fetchThread_ = std::make_unique<KMatchingEntriesThread>(this);
    fetchThread_->start();
}

void InternetDBDlg::SendStatus(const FXString& text)
{
    // The extra byte sends the terminating zero, which onStatus needs to read the data as a C
    // string: "abc" goes out as 4 bytes.
    channel_->Send(FXSEL(SEL_CHORE, ID_STATUS), text.text(), static_cast<std::size_t>(text.length()) + 1);
}

void InternetDBDlg::Log(const KString& text)
{
    if (ILogger* logger = session_->GetCallBacks()->GetLogger())
        logger->LogValue(KString(kLogTitle), text);
}

void InternetDBDlg::EndFetch(const NetworkTagResult& result, const FXString& text)
{
    // Stored before the state changes, so whoever sees kEnded finds the result in place.
    result_ = result;
    fetchState_ = kEnded;
    if (text.empty())
        return;
    SendStatus(text);
    Log(FXStringToKString(text));
}

// Each failure leaves through EndFetch with a result code and a text. Success leaves result_
// untouched, since only OK can supply an entry.
void InternetDBDlg::FetchMatches()
{
    fetchState_ = kCreatingProvider;
    provider_ = MakeFreeDBTagProvider(settings_);
    if (!provider_) {
        const FreeDBError error(FreeDBErrorCode::InternalError);
        EndFetch(NetworkTagResult(CategoryToResultCode(error.Category()), DiscEntry()),
                 DialogTextWithText(session_, kTextNoProvider, error.Text()));
        return;
    }
    fetchState_ = kReadingToc;
    SendStatus(DialogText(session_, kTextGettingToc));
    std::unique_ptr<CDTOCMatchParam> parameter = NewSDK::MakeCDTOCMatchParam(*session_, device_);
    if (!parameter) {
        EndFetch(NetworkTagResult(CategoryToResultCode(kNoParameterCategory), DiscEntry()),
                 DialogText(session_, kTextNoToc));
        return;
    }
    fetchState_ = kQuerying;
    SendStatus(DialogText(session_, kTextQuerying));
    std::vector<std::unique_ptr<IMatch>> matches;
    const bool found = provider_->Match(parameter.get(), &matches);
    parameter.reset();
    if (!found) {
        const IDBError& error = provider_->LastError();
        EndFetch(NetworkTagResult(CategoryToResultCode(error.Category()), DiscEntry()),
                 DialogTextWithText(session_, kTextQueryFailed, error.Text()));
        return;
    }
    // Filled before ID_LISTED is sent and not changed afterwards, which lets onListed and onCmdOk
    // read it without a lock.
    matches_ = std::move(matches);
    fetchState_ = kEnded;
    // Without matches no listing is sent, so selectable_ stays false and OK keeps refusing.
    if (matches_.empty())
        return;
    SendStatus(DialogText(session_, matches_.size() == 1 ? kTextSingle : kTextMultiple));
    // The dialog's thread lists the matches and enables OK.
    channel_->Send(FXSEL(SEL_CHORE, ID_LISTED));
}

long InternetDBDlg::onStatus(FXObject*, FXSelector, void* data)
{
    status_->setText(FXString(static_cast<const char*>(data)));
    return 1;
}

long InternetDBDlg::onListed(FXObject*, FXSelector, void*)
{
    // Table row n shows matches_[n]; onCmdOk relies on this to turn the current row back into a
    // match.
    table_->insertRows(0, static_cast<FXint>(matches_.size()));
    for (std::size_t row = 0; row < matches_.size(); ++row) {
        const MatchEntry& entry = matches_[row]->Entry();
        const KString* texts[] = {&entry.category, &entry.artist, &entry.title, &entry.discId};
        for (int column = 0; column < 4; ++column) {
            table_->setItemText(static_cast<FXint>(row), column, ToFXString(*texts[column]));
            table_->setItemJustify(static_cast<FXint>(row), column, FXTableItem::LEFT | FXTableItem::CENTER_Y);
        }
    }
    selectable_ = true;
    // Preselects the first match, so OK works without a click in the table.
    table_->setCurrentItem(0, 0);
    table_->selectRow(0);
    fetchState_ = kListed;
    ok_->enable();
    return 1;
}

// Widens a click on one cell to its whole row. The range check covers an empty table, which has no
// current row.
long InternetDBDlg::onCmdTable(FXObject*, FXSelector, void*)
{
    const FXint row = table_->getCurrentRow();
    if (row >= 0 && row < table_->getNumRows())
        table_->selectRow(row, false);
    return 1;
}

long InternetDBDlg::onCmdOk(FXObject* sender, FXSelector selector, void* data)
{
    // The disabled button is not enough: the toolkit's accept command also lands here and can come
    // before the matches are listed.
    if (!selectable_) {
        status_->setText(DialogText(session_, kTextNotSelectable));
        return 1;
    }
    const FXint row = table_->getCurrentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= matches_.size()) {
        status_->setText(DialogText(session_, kTextSelectEntry));
        return 1;
    }
    table_->selectRow(row, false);
    status_->setText(DialogText(session_, kTextFetching));
    // Read blocks this thread, so the new status text has to be painted first.
    getApp()->repaint();
    DiscEntry entry;
    if (provider_->Read(matches_[static_cast<std::size_t>(row)].get(), &entry)) {
        result_ = NetworkTagResult(CategoryToResultCode(provider_->LastError().Category()), entry);
        return FXDialogBox::onCmdAccept(sender, selector, data);
    }
    // A failed read leaves the dialog open and result_ unchanged, so the user can try again or
    // choose another row.
    const KString message = provider_->LastError().Text();
    Log(message);
    status_->setText(DialogTextWithText(session_, kTextReadFailed, message));
    return 1;
}

// Call it on the dialog's thread, since it joins the other one. Once the thread is gone, further
// calls just answer the current state.
int InternetDBDlg::StopFetch()
{
    if (!fetchThread_)
        return fetchState_.load();
    // Reading the table of contents cannot be cut short; a database
    // operation ends at once.
    while (fetchState_.load() == kReadingToc)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Taken before cancelling, because the fetch moves on to kEnded as it winds down: a query
    // stopped in kQuerying (3) would read as kEnded (4) after the join.
    const int stoppedIn = fetchState_.load();
    cancel_->store(true);
    fetchThread_->join();
    fetchThread_.reset();
    return stoppedIn;
}

// A fetch cut short answers AbortedByUser, with a message box only if the query was running. A
// fetch that failed by itself keeps its error code.
long InternetDBDlg::onCmdExit(FXObject* sender, FXSelector, void* data)
{
    const int stoppedIn = StopFetch();
    if (stoppedIn != kEnded && stoppedIn != kListed) {
        if (stoppedIn == kQuerying) {
            FXMessageBox::information(this, MBOX_OK, kLogTitle, "%s",
                                      DialogText(session_, Result::AbortedByUser).text());
        }
        // Replaces whatever the cancelled fetch stored through EndFetch; the thread is joined, so
        // nothing can overwrite it again.
        result_ = NetworkTagResult(Result::AbortedByUser, DiscEntry());
    } else if (result_.GetCode() == 0) {
        // Closed without choosing an entry: nothing to register.
        result_ = NetworkTagResult(Result::AbortedByUser, DiscEntry());
    }
    return FXDialogBox::onCmdCancel(sender, FXSEL(SEL_COMMAND, ID_CANCEL), data);
}

// One instance for the whole program, returned by reference so callers can change it. Each dialog
// copies it when constructed, so a change reaches only dialogs opened later.
FreeDBSettings& MatchDialogSettings()
{
    static FreeDBSettings settings;
    return settings;
}

NetworkTagResult RunInternetDBDialog(FXApp* app, NewSDK::Quillon* session, int device)
{
    std::unique_ptr<InternetDBDlg> dialog(MakeOwnedDialog<InternetDBDlg>(app, session, device, MatchDialogSettings()));
    dialog->execute(PLACEMENT_CURSOR);
    // Copied out before the dialog is deleted. The value of execute is not needed, as the result's
    // code already tells a choice from a cancel.
    return dialog->Result();
}

}  // namespace Dialogs
