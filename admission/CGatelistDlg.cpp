/*
 * Connects the lists and buttons of the main window to the account directory. When the window is
 * created, a worker thread reads one Snapshot, which the Show methods then put into the widgets.
 * Later the handlers work on the user-interface thread: they read the selection, call m_network
 * and refill the lists from what it reports. m_burnerGroupExists, set in ShowGroups, tells them
 * whether the burner group has to be created first or whether there is anything to revoke.
 */
#include "admission/CGatelistDlg.h"

#include <algorithm>

#include "admission/CAddUserDlg.h"
#include "admission/CAppUtilities.h"
#include "admission/DialogUnits.h"
#include "admission/WorkerCall.h"

using namespace FX;

namespace {

constexpr const char* kAllUsers = "All Users";
constexpr const char* kBurnerDescription = "DVD Burner Group";
constexpr const char* kGroupErrorTitle = "Group Error";
constexpr const char* kGroupsUnreadable = "It ws not possible to receive the user groups, please contact support";
constexpr const char* kCreateFailed =
        "It ws not possible to create the BURNER_GROUP_NAME groups, please contact support";
constexpr const char* kAnalyzing = "Analyze System. Please wait...";
constexpr const char* kDefaultDomain = "WORKGROUP";
constexpr int kListIconSize = 16;
constexpr int kButtonIconSize = 24;

constexpr FXuint kListStyle = kFixedPlacement | LIST_SINGLESELECT | FRAME_SUNKEN | FRAME_THICK | HSCROLLING_OFF;

// The text of the selected item of a single-selection list; false when
// none is selected.
bool SelectedText(const FXList* list, std::string& text)
{
    // With single selection the first hit is the only one. The text is left untouched when nothing
    // is selected.
    for (FXint i = 0; i < list->getNumItems(); ++i) {
        if (list->isItemSelected(i)) {
            text = list->getItemText(i).text();
            return true;
        }
    }
    return false;
}

std::string AddFailedText(const std::string& user, const std::string& group)
{
    return "It was not possible to add the user " + user + " to the group " + group + ".";
}

std::string RemoveFailedText(const std::string& user, const std::string& group)
{
    return "It was not possible to remove the user " + user + " from the group " + group + ".";
}

std::string DeleteFailedText(const std::string& group)
{
    return "It was not possible to delete the group " + group + ".";
}

std::string Upper(std::string text)
{
    // Changes only a to z, whatever the locale: "workgroup" becomes "WORKGROUP", while the bytes
    // of UTF-8 letters beyond ASCII pass unchanged.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return text;
}

}  // namespace

// An id at or below ID_LAST could be taken for a message of a base class. Testing the lowest id,
// 1000, covers the others, which are all higher.
static_assert(int(CGatelistDlg::ID_DOMAIN_LIST) > int(FXDialogBox::ID_LAST), "control ids above the dialog's own");

// The user and burner lists have no entry, because their selection is read when a button is
// pressed. "Close" sends ID_ACCEPT, which the base class handles.
FXDEFMAP(CGatelistDlg)
CGatelistDlgMap[] = {
        FXMAPFUNC(SEL_COMMAND, CGatelistDlg::ID_DOMAIN_LIST, CGatelistDlg::onDomainChosen),
        FXMAPFUNC(SEL_COMMAND, CGatelistDlg::ID_GROUP_LIST, CGatelistDlg::onGroupChosen),
        FXMAPFUNC(SEL_COMMAND, CGatelistDlg::ID_GRANT, CGatelistDlg::onGrant),
        FXMAPFUNC(SEL_COMMAND, CGatelistDlg::ID_REVOKE, CGatelistDlg::onRevoke),
        FXMAPFUNC(SEL_COMMAND, CGatelistDlg::ID_REVOKE_ALL, CGatelistDlg::onRevokeAll),
        FXMAPFUNC(SEL_COMMAND, CGatelistDlg::ID_ADD_TO_GROUP, CGatelistDlg::onAddToGroup),
        FXMAPFUNC(SEL_COMMAND, CGatelistDlg::ID_REMOVE_FROM_GROUP, CGatelistDlg::onRemoveFromGroup),
};

FXIMPLEMENT(CGatelistDlg, FXDialogBox, CGatelistDlgMap, ARRAYNUMBER(CGatelistDlgMap))

CGatelistDlg::CGatelistDlg(FXApp* app)
    : FXDialogBox(app, kProgramTitle, DECOR_TITLE | DECOR_BORDER | DECOR_CLOSE | DECOR_MINIMIZE, 0, 0, 0, 0, 0, 0, 0, 0,
                  0, 0)
{
    DialogUnits units(app->getNormalFont());
    // Icons are painted onto the background of the widget that shows them: the base colour for
    // buttons, the back colour for lists.
    FXColor base = app->getBaseColor();
    FXColor listBack = app->getBackColor();
    m_icon = CAppUtilities::LoadIcon(app, IconResource::Application, 32, base);
    m_smallIcon = CAppUtilities::LoadIcon(app, IconResource::Application, 16, base);
    m_grantIcon = CAppUtilities::LoadIcon(app, IconResource::Grant, kButtonIconSize, base);
    m_revokeIcon = CAppUtilities::LoadIcon(app, IconResource::Revoke, kButtonIconSize, base);
    m_userIcon = CAppUtilities::LoadIcon(app, IconResource::User, kListIconSize, listBack);
    m_burnerIcon = CAppUtilities::LoadIcon(app, IconResource::Burner, kListIconSize, listBack);
    setIcon(m_icon.get());
    setMiniIcon(m_smallIcon.get());

    // The layout in dialog units, 357 x 186.
    resize(units.X(357), units.Y(186));
    new FXButton(this, "Close", nullptr, this, ID_ACCEPT, kFixedPlacement | BUTTON_NORMAL, units.X(295), units.Y(166),
                 units.X(56), units.Y(16));
    new FXLabel(this, "Domain:", nullptr, kFixedPosition, units.X(7), units.Y(10), 0, 0, 0, 0, 0, 0);
    m_domainList = new FXComboBox(this, 0, this, ID_DOMAIN_LIST,
                                  COMBOBOX_STATIC | FRAME_SUNKEN | FRAME_THICK | kFixedPosition | LAYOUT_FIX_WIDTH,
                                  units.X(36), units.Y(7), units.X(132), 0);
    new FXLabel(this, "Group:", nullptr, kFixedPosition, units.X(7), units.Y(28), 0, 0, 0, 0, 0, 0);
    m_groupList = new FXComboBox(this, 0, this, ID_GROUP_LIST,
                                 COMBOBOX_STATIC | FRAME_SUNKEN | FRAME_THICK | kFixedPosition | LAYOUT_FIX_WIDTH,
                                 units.X(36), units.Y(26), units.X(132), 0);
    m_domainList->setNumVisible(8);
    m_groupList->setNumVisible(8);
    m_userList = new FXList(this, this, ID_USER_LIST, kListStyle, units.X(7), units.Y(44), units.X(160), units.Y(118));
    new FXLabel(this, "Users with Burnrights", nullptr, kFixedPosition, units.X(194), units.Y(33), 0, 0, 0, 0, 0, 0);
    m_burnerList =
            new FXList(this, this, ID_BURNER_LIST, kListStyle, units.X(192), units.Y(44), units.X(158), units.Y(118));
    new FXButton(this, FXString::null, m_grantIcon.get(), this, ID_GRANT, kFixedPlacement | BUTTON_NORMAL, units.X(169),
                 units.Y(44), units.X(21), units.Y(19));
    new FXButton(this, FXString::null, m_revokeIcon.get(), this, ID_REVOKE, kFixedPlacement | BUTTON_NORMAL,
                 units.X(169), units.Y(64), units.X(21), units.Y(19));
    new FXButton(this, FXString::null, m_revokeIcon.get(), this, ID_REVOKE_ALL, kFixedPlacement | BUTTON_NORMAL,
                 units.X(169), units.Y(143), units.X(21), units.Y(19));
}

// CloseProgress does nothing without a window, so it does not matter that destroy() may have
// called it already.
CGatelistDlg::~CGatelistDlg() { m_progress.CloseProgress(); }

void CGatelistDlg::create()
{
    // The window has to exist first, as the progress window is created with it as owner.
    FXDialogBox::create();
    OnInitDialog();
}

void CGatelistDlg::destroy()
{
    m_progress.CloseProgress();
    FXDialogBox::destroy();
}

void CGatelistDlg::OnInitDialog()
{
    m_progress.StartProgress(this, false);
    // The text is only handed over here; the label shows it when events are next dispatched.
    m_progress.SetProgressText(kAnalyzing);
    m_domain = kDefaultDomain;
    m_network.SetDomain(m_domain);

    m_progress.ShowProgress();
    Snapshot snapshot;
    // The worker writes into the local snapshot by reference, so Run must not return before it has
    // finished. It touches no widget, since those belong to this thread; that is why reading and
    // showing are separate methods.
    WorkerCall::Run(getApp(), [&] {
        EnumNetworkDomains(snapshot.domains);
        ReadGroups(snapshot);
        m_network.GetAllUsers(snapshot.users);
    });
    ShowDomains(snapshot.domains);
    if (!ShowGroups(snapshot))
        ShowGroupError(kGroupsUnreadable);
    // After a failed read the group list is empty and has no current item, so no users are shown
    // either.
    if (m_groupList->getCurrentItem() >= 0)
        ShowUsers(snapshot.users);
    m_progress.HideProgress();
}

// Runs on the worker thread as well as on the user-interface thread, so it must not touch a
// widget. The members are asked for only when the burner group is listed; otherwise they stay
// empty.
void CGatelistDlg::ReadGroups(Snapshot& snapshot)
{
    snapshot.groupsRead = m_network.GetGroups(snapshot.groups);
    if (snapshot.groupsRead &&
        std::find(snapshot.groups.begin(), snapshot.groups.end(), kBurnerGroup) != snapshot.groups.end())
        m_network.GetGroupMembers(kBurnerGroup, snapshot.burnerMembers);
}

void CGatelistDlg::ShowDomains(const std::vector<std::string>& domains)
{
    m_domainList->clearItems();
    FXint selection = 0;
    for (const std::string& domain : domains) {
        FXint index = m_domainList->appendItem(Upper(domain).c_str());
        // Compared in upper case, so "Workgroup" matches too. Without a match the first entry is
        // selected.
        if (Upper(domain) == kDefaultDomain)
            selection = index;
    }
    // An empty list has no entry 0 that could be made current.
    if (m_domainList->getNumItems() > 0)
        m_domainList->setCurrentItem(selection);
}

// Does the same read and show as the first analysis, but directly on the calling thread.
bool CGatelistDlg::FillGroupList()
{
    Snapshot snapshot;
    ReadGroups(snapshot);
    return ShowGroups(snapshot);
}

bool CGatelistDlg::ShowGroups(const Snapshot& snapshot)
{
    m_groupList->clearItems();
    // A failed read tells nothing about the burner group, so m_burnerGroupExists keeps its last
    // value while the lists are emptied.
    if (!snapshot.groupsRead) {
        ShowBurners({});
        return false;
    }
    m_burnerGroupExists = false;
    // This must stay entry 0: FillUserList takes index 0 for all accounts and a higher index for a
    // group name.
    m_groupList->appendItem(kAllUsers);
    for (const std::string& group : snapshot.groups) {
        // "Burner" shows only through the list of users who may burn.
        if (group == kBurnerGroup)
            m_burnerGroupExists = true;
        else
            m_groupList->appendItem(group.c_str());
    }
    m_groupList->setCurrentItem(0);
    // Comes after the loop because ShowBurners relies on the flag set there.
    ShowBurners(snapshot.burnerMembers);
    return true;
}

void CGatelistDlg::ShowBurners(const std::vector<std::string>& members)
{
    m_burnerList->clearItems();
    if (!m_burnerGroupExists)
        return;
    for (const std::string& member : members)
        m_burnerList->appendItem(member.c_str(), m_burnerIcon.get());
}

void CGatelistDlg::FillUserList()
{
    FXint selection = m_groupList->getCurrentItem();
    std::vector<std::string> users;
    if (selection == 0) {
        m_network.GetAllUsers(users);
    } else if (selection > 0) {
        // Remembered as the group that onAddToGroup and onRemoveFromGroup work on.
        m_group = m_groupList->getItemText(selection).text();
        m_network.GetGroupMembers(m_group, users);
    }
    // With no current item the index is -1: nothing is queried and the list is just emptied.
    if (selection >= 0)
        ShowUsers(users);
    else
        m_userList->clearItems();
}

void CGatelistDlg::ShowUsers(const std::vector<std::string>& users)
{
    m_userList->clearItems();
    // The items share one icon owned by the dialog, so clearing the list does not free it.
    for (const std::string& user : users)
        m_userList->appendItem(user.c_str(), m_userIcon.get());
}

void CGatelistDlg::ShowGroupError(const std::string& text)
{
    // Fetched here, so call this right after the failed operation, before another one can replace
    // the reason. Without a reason the text stands alone, with no empty line after it.
    std::string reason = m_network.GetLastErrorText();
    CAppUtilities::ShowMessage(this, kGroupErrorTitle, reason.empty() ? text : text + "\n" + reason, MessageError);
}

long CGatelistDlg::onDomainChosen(FXObject*, FXSelector, void*)
{
    m_domain = m_domainList->getText().text();
    // CAddUserDlg is given the same m_domain, so both query the same domain.
    m_network.SetDomain(m_domain);
    FillGroupList();
    return 1;
}

long CGatelistDlg::onGroupChosen(FXObject*, FXSelector, void*)
{
    FillUserList();
    return 1;
}

// Creates the burner group if needed, then adds the user. When adding fails, a group created here
// is deleted again, while one that existed before is kept.
long CGatelistDlg::onGrant(FXObject*, FXSelector, void*)
{
    std::string user;
    if (!SelectedText(m_userList, user))
        return 1;
    bool created = false;
    if (!m_burnerGroupExists) {
        if (!m_network.CreateGroup(kBurnerGroup, kBurnerDescription)) {
            ShowGroupError(kCreateFailed);
            return 1;
        }
        created = true;
    }
    if (!m_network.AddOrRemoveMember(kBurnerGroup, user, true)) {
        // Saved before DeleteGroup, which could replace it with a reason of its own;
        // ShowGroupError would fetch it too late.
        std::string reason = m_network.GetLastErrorText();
        // A group made for this grant alone does not stay behind empty.
        if (created)
            m_network.DeleteGroup(kBurnerGroup);
        CAppUtilities::ShowMessage(this, kGroupErrorTitle, AddFailedText(user, kBurnerGroup) + "\n" + reason,
                                   MessageError);
    }
    // Runs after a failed addition too, so the flag and the lists follow what the directory holds
    // now.
    FillGroupList();
    return 1;
}

long CGatelistDlg::onRevoke(FXObject*, FXSelector, void*)
{
    if (!m_burnerGroupExists)
        return 1;
    std::string user;
    if (!SelectedText(m_burnerList, user))
        return 1;
    if (!m_network.AddOrRemoveMember(kBurnerGroup, user, false))
        ShowGroupError(RemoveFailedText(user, kBurnerGroup));
    // The members are read afresh, not counted in the list on screen. Only a successful read that
    // finds none leads to deletion: of two members one remains and the group stays; after the last
    // one it goes. A failed read leaves the group alone.
    std::vector<std::string> members;
    if (m_network.GetGroupMembers(kBurnerGroup, members) && members.empty() && !m_network.DeleteGroup(kBurnerGroup))
        ShowGroupError(DeleteFailedText(kBurnerGroup));
    FillGroupList();
    return 1;
}

// Takes the right from everybody in one step by deleting the group instead of removing member
// after member. The next grant creates it again.
long CGatelistDlg::onRevokeAll(FXObject*, FXSelector, void*)
{
    if (!m_burnerGroupExists)
        return 1;
    if (!m_network.DeleteGroup(kBurnerGroup))
        ShowGroupError(DeleteFailedText(kBurnerGroup));
    FillGroupList();
    return 1;
}

long CGatelistDlg::onAddToGroup(FXObject*, FXSelector, void*)
{
    CAddUserDlg dialog(this, m_domain);
    // 0 means the dialog was cancelled, so there is nothing to change or refill.
    if (dialog.execute(PLACEMENT_OWNER) == 0)
        return 1;
    if (!m_network.AddOrRemoveMember(m_group, dialog.GetChosenUser(), true))
        ShowGroupError(AddFailedText(dialog.GetChosenUser(), m_group));
    FillUserList();
    return 1;
}

long CGatelistDlg::onRemoveFromGroup(FXObject*, FXSelector, void*)
{
    std::string user;
    if (!SelectedText(m_userList, user))
        return 1;
    if (!m_network.AddOrRemoveMember(m_group, user, false))
        ShowGroupError(RemoveFailedText(user, m_group));
    // Only the membership of the chosen group was touched, so refilling the user list is enough
    // and the group selection is kept.
    FillUserList();
    return 1;
}
