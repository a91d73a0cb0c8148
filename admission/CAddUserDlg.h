// CAddUserDlg: "Add user to group", a list of all users to choose one from.
#pragma once

#include <fx.h>
#include <string>

class CAddUserDlg : public FX::FXDialogBox {
    FXDECLARE(CAddUserDlg)
public:
    enum { ID_USER_LIST = 1006 };

    CAddUserDlg(FX::FXWindow* owner, const std::string& domain);

    // Fills the list, as the dialog's initialisation.
    void create() override;

    // The chosen user after OK; empty when no entry was chosen.
    const std::string& GetChosenUser() const { return m_user; }
    FX::FXList* GetUserList() const { return m_userBox; }

    long onAccept(FX::FXObject*, FX::FXSelector, void*);

protected:
    CAddUserDlg() = default;

private:
    FX::FXList* m_userBox = nullptr;
    std::string m_user;
    std::string m_domain;
};
