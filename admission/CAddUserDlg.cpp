/*
 * Lets the user pick one account from a sorted list in a modal dialog. The constructor lays out
 * the widgets, create() fills the list from the account directory, and OK copies the selected
 * entry into m_user, which the caller reads after execute() returns.
 */
#include "admission/CAddUserDlg.h"

#include <vector>

#include "admission/CNetworkUtilities.h"
#include "admission/DialogUnits.h"

using namespace FX;

// ID_CANCEL is left to FXDialogBox, which closes the dialog without touching m_user.
FXDEFMAP(CAddUserDlg)
CAddUserDlgMap[] = {
        FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, CAddUserDlg::onAccept),
};

FXIMPLEMENT(CAddUserDlg, FXDialogBox, CAddUserDlgMap, ARRAYNUMBER(CAddUserDlgMap))

CAddUserDlg::CAddUserDlg(FXWindow* owner, const std::string& domain)
    : FXDialogBox(owner, "Add user to group", DECOR_TITLE | DECOR_BORDER | DECOR_CLOSE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
      m_domain(domain)
{
    // The layout in dialog units: 167 x 169, the list at 7,7 (153 x 137),
    // "OK" at 57,148 and "Cancel" at 110,148 (50 x 14 each).
    DialogUnits units(getApp()->getNormalFont());
    resize(units.X(167), units.Y(169));
    m_userBox = new FXList(this, this, ID_USER_LIST,
                           kFixedPlacement | LIST_SINGLESELECT | FRAME_SUNKEN | FRAME_THICK | HSCROLLING_OFF,
                           units.X(7), units.Y(7), units.X(153), units.Y(137));
    new FXButton(this, "OK", nullptr, this, ID_ACCEPT,
                 kFixedPlacement | BUTTON_NORMAL | BUTTON_DEFAULT | BUTTON_INITIAL, units.X(57), units.Y(148),
                 units.X(50), units.Y(14));
    new FXButton(this, "Cancel", nullptr, this, ID_CANCEL, kFixedPlacement | BUTTON_NORMAL, units.X(110), units.Y(148),
                 units.X(50), units.Y(14));
}

void CAddUserDlg::create()
{
    FXDialogBox::create();
    CNetworkUtilities directory;
    directory.SetDomain(m_domain);
    std::vector<std::string> users;
    directory.GetAllUsers(users);
    // Emptied first, so that a second create() does not list the users twice.
    m_userBox->clearItems();
    for (const std::string& user : users)
        m_userBox->appendItem(user.c_str());
    m_userBox->sortItems();
}

long CAddUserDlg::onAccept(FXObject* sender, FXSelector selector, void* data)
{
    // Cleared first, so that OK without a selection hands back an empty name.
    m_user.clear();
    for (FXint i = 0; i < m_userBox->getNumItems(); ++i) {
        if (m_userBox->isItemSelected(i))
            m_user = m_userBox->getItemText(i).text();
    }
    // The base handler ends the modal loop with a nonzero result, which the caller tells apart
    // from the 0 of Cancel.
    return FXDialogBox::onCmdAccept(sender, selector, data);
}
