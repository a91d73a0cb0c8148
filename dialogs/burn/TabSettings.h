// TabSettings: the settings book of the burn dialog, with the tabs "Medium",
// "Burning", "General", "Other" (compression and encryption) and "UDF".
//
// Load reads the session's project options, compression and encryption,
// UDF options and the burn recorder's speeds and offers only what the
// project reports as set. Speed, UDF revision, partition type, write
// streams and the disc-type flag take effect at once through the session;
// everything else is written into the option records by Apply when the
// burn starts.
//
// Encryption the host set stays as it is unless the user changes the
// encryption box or types a password: the session never hands a password
// back, so an untouched tab could not write it again.
#pragma once

#include <array>
#include <fx.h>

#include "api/include/QlnSDK.h"

namespace NewSDK {
class Quillon;
}

namespace Dialogs {

class TabSettings : public FX::FXTabBook {
    FXDECLARE(TabSettings)
public:
    // The book's own messages. FOX 1.6's tab book uses the numbers below
    // its ID_LAST for its tabs, so these follow it.
    enum {
        ID_DEVICE = FX::FXTabBook::ID_LAST,  // the burn recorder changed: reload the speeds
        ID_SPEED,
        ID_UDF_REVISION,
        ID_PARTITION_TYPE,
        ID_WRITE_STREAMS,
        ID_DISC_TYPE,
        ID_ENCRYPTION,
        ID_COMPRESSION,
        ID_WRITE_METHOD,
        ID_VERIFY,
        ID_PASSWORD,
        ID_LAST
    };

    static constexpr int kMaxSpeeds = 20;

    TabSettings(NewSDK::Quillon* session, FX::FXComposite* parent, FX::FXObject* target = nullptr,
                FX::FXSelector selector = 0, FX::FXuint options = 0, FX::FXint x = 0, FX::FXint y = 0,
                FX::FXint width = 0, FX::FXint height = 0, FX::FXint padLeft = 4, FX::FXint padRight = 4,
                FX::FXint padTop = 4, FX::FXint padBottom = 4);
    ~TabSettings() override;

    // Reads everything, builds the tabs and fills the speed list; imageMode
    // when the burn dialog burns an image file. 1.
    int Load(bool imageMode);
    // Writes the controls' values into the records: 0, or the text id 676
    // (password and confirmation differ) or 677 (empty password).
    int Apply(ProjectOptions& options, CompressEncrypt& compressEncrypt);

    void enable() override;
    void disable() override;

    long onDevice(FX::FXObject*, FX::FXSelector, void*);
    long onSpeed(FX::FXObject*, FX::FXSelector, void*);
    long onUdfRevision(FX::FXObject*, FX::FXSelector, void*);
    long onPartitionType(FX::FXObject*, FX::FXSelector, void*);
    long onWriteStreams(FX::FXObject*, FX::FXSelector, void*);
    long onDiscType(FX::FXObject*, FX::FXSelector, void*);
    long onEncryption(FX::FXObject*, FX::FXSelector, void*);
    long onCompression(FX::FXObject*, FX::FXSelector, void*);
    long onWriteMethod(FX::FXObject*, FX::FXSelector, void*);
    long onVerify(FX::FXObject*, FX::FXSelector, void*);
    long onPassword(FX::FXObject*, FX::FXSelector, void*);

    // The controls, for tests.
    struct Controls {
        FX::FXTextField* mediumName = nullptr;
        FX::FXCheckButton* bootable = nullptr;
        FX::FXSpinner* copies = nullptr;
        FX::FXCheckButton* testBurn = nullptr;
        FX::FXCheckButton* finalize = nullptr;
        FX::FXCheckButton* underrun = nullptr;
        FX::FXComboBox* writeMethod = nullptr;
        FX::FXComboBox* speed = nullptr;
        FX::FXCheckButton* eject = nullptr;
        FX::FXCheckButton* joliet = nullptr;
        FX::FXCheckButton* verify = nullptr;
        FX::FXCheckButton* autoErase = nullptr;
        FX::FXCheckButton* rockRidge = nullptr;
        FX::FXCheckButton* pad = nullptr;
        FX::FXSlider* cache = nullptr;
        FX::FXCheckButton* encryption = nullptr;
        FX::FXTextField* password = nullptr;
        FX::FXTextField* confirmation = nullptr;
        FX::FXCheckButton* compression = nullptr;
        FX::FXSlider* level = nullptr;
        FX::FXComboBox* udfRevision = nullptr;
        FX::FXComboBox* partitionType = nullptr;
        FX::FXCheckButton* writeStreams = nullptr;
        FX::FXCheckButton* discType = nullptr;
    };
    const Controls& GetControls() const { return controls_; }

protected:
    TabSettings() = default;

private:
    enum Target : int {
        kTestBurn,
        kFinalize,
        kUnderrun,
        kEject,
        kJoliet,
        kRockRidge,
        kVerify,
        kAutoErase,
        kPad,
        kCache,
        kMediumName,
        kBootable,
        kCopies,
        kCompress,
        kLevel,
        kEncrypt,
        kPassword,
        kConfirmation,
        kWriteStreams,
        kDiscType,
        kTargetCount
    };

    // One option of the project: its value and whether the project offers it.
    struct Option {
        FX::FXint value = 0;
        bool offered = false;
    };

    void BindTargets();
    void BuildMediumTab();
    void BuildBurningTab();
    void BuildGeneralTab();
    void BuildOtherTab();
    void BuildUdfTab();
    FX::FXVerticalFrame* AddTab(int textId);
    FX::FXCheckButton* AddCheck(FX::FXComposite* parent, int textId, Target target, bool offered,
                                bool boxAfterText = false);
    void RefreshUdfTab();
    int SetUdf(unsigned mask, unsigned revision, unsigned partitionType, int writeStreams, int discType);
    void LockWriteMethod(bool locked);
    void ApplyBootRule();
    static void SetEnabled(FX::FXWindow* control, bool enabled);

    NewSDK::Quillon* session_ = nullptr;
    FX::FXint compress_ = 0;
    FX::FXint encrypt_ = 0;
    FX::FXString password_;
    FX::FXString confirmation_;
    FX::FXint compressLevel_ = 9;
    bool otherTabOffered_ = false;
    bool encryptionEdited_ = false;
    Controls controls_;
    FX::FXString mediumName_;
    bool mediumNameOffered_ = false;
    Option bootable_;
    FX::FXint copies_ = 1;
    Option testBurn_, finalize_, underrun_, eject_, joliet_, rockRidge_, verify_, autoErase_, pad_;
    Option cacheSize_{0x400000, false};
    Option writeMethod_;
    bool udfOffered_ = false;
    bool udfEditable_ = false;
    bool partitionEditable_ = false;
    bool streamsEditable_ = false;
    int projectType_ = QLN_PROJECT_NONE;
    FX::FXint writeStreams_ = 0;
    FX::FXint discTypeFlag_ = 0;
    std::array<SpeedEntry, kMaxSpeeds> speeds_{};
    std::array<FX::FXDataTarget, kTargetCount> targets_;
};

}  // namespace Dialogs
