// CGatelistDlg: the main dialog "Quillon User Admission". It shows the
// domain, the groups and the users of the local computer on the left and the
// users who may burn (the members of the group "Burner") on the right; the
// arrow buttons grant a chosen user the right to burn (creating "Burner" on
// the first grant), revoke it (deleting "Burner" when its last member is
// gone) and revoke it from everybody.
//
// Every change is read back from the account files by refilling the lists,
// and every failed change is shown as a "Group Error" message with its
// reason. The first analysis of the system runs on a worker thread while the
// progress window is shown.
#pragma once

#include <fx.h>
#include <memory>
#include <string>
#include <vector>

#include "admission/CDynmicProgress.h"
#include "admission/CNetworkUtilities.h"

class CGatelistDlg : public FX::FXDialogBox {
    FXDECLARE(CGatelistDlg)
public:
    enum {
        ID_DOMAIN_LIST = 1000,
        ID_GROUP_LIST = 1001,
        ID_USER_LIST = 1002,
        ID_BURNER_LIST = 1003,
        ID_ADD_TO_GROUP = 1004,
        ID_REMOVE_FROM_GROUP = 1005,
        ID_GRANT = 1007,
        ID_REVOKE = 1008,
        ID_REVOKE_ALL = 1009,
    };

    static constexpr const char* kBurnerGroup = "Burner";

    explicit CGatelistDlg(FX::FXApp* app);
    ~CGatelistDlg() override;

    // Creates the window, then runs the first analysis with the progress
    // window shown.
    void create() override;
    // Closes the progress window with the dialog.
    void destroy() override;

    FX::FXComboBox* GetDomainList() const { return m_domainList; }
    FX::FXComboBox* GetGroupList() const { return m_groupList; }
    FX::FXList* GetUserList() const { return m_userList; }
    FX::FXList* GetBurnerList() const { return m_burnerList; }
    bool BurnerGroupExists() const { return m_burnerGroupExists; }

    long onDomainChosen(FX::FXObject*, FX::FXSelector, void*);
    long onGroupChosen(FX::FXObject*, FX::FXSelector, void*);
    long onGrant(FX::FXObject*, FX::FXSelector, void*);
    long onRevoke(FX::FXObject*, FX::FXSelector, void*);
    long onRevokeAll(FX::FXObject*, FX::FXSelector, void*);
    long onAddToGroup(FX::FXObject*, FX::FXSelector, void*);
    long onRemoveFromGroup(FX::FXObject*, FX::FXSelector, void*);

protected:
    CGatelistDlg() = default;

private:
    // What the first analysis reads, off the user-interface thread.
    struct Snapshot {
        std::vector<std::string> domains;
        bool groupsRead = false;
        std::vector<std::string> groups;
        std::vector<std::string> burnerMembers;
        std::vector<std::string> users;
    };

    void OnInitDialog();
    void ReadGroups(Snapshot& snapshot);

    bool FillGroupList();
    void FillUserList();
    void ShowDomains(const std::vector<std::string>& domains);
    bool ShowGroups(const Snapshot& snapshot);
    void ShowBurners(const std::vector<std::string>& members);
    void ShowUsers(const std::vector<std::string>& users);

    // "Group Error" with the text and, on a line of its own, the reason
    // of the failed directory operation.
    void ShowGroupError(const std::string& text);

    std::unique_ptr<FX::FXIcon> m_icon;
    std::unique_ptr<FX::FXIcon> m_smallIcon;
    FX::FXList* m_userList = nullptr;
    FX::FXComboBox* m_domainList = nullptr;
    FX::FXComboBox* m_groupList = nullptr;
    std::string m_domain;
    std::string m_group;
    bool m_burnerGroupExists = false;
    CNetworkUtilities m_network;
    std::unique_ptr<FX::FXIcon> m_grantIcon;
    std::unique_ptr<FX::FXIcon> m_revokeIcon;
    std::unique_ptr<FX::FXIcon> m_userIcon;
    std::unique_ptr<FX::FXIcon> m_burnerIcon;
    CDynmicProgress m_progress;
    FX::FXList* m_burnerList = nullptr;
};
