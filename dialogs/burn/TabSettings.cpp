/*
 * Builds the tab pages on which the user adjusts a burn and carries their values between the
 * session and the widgets. Load reads the session's options, decides which are offered, ties
 * members to widgets through FOX data targets and builds the pages. Check boxes, sliders and text
 * fields then write into the members, which Apply copies into the caller's records. Speed and UDF
 * choices take another path: their handlers write them to the session at once. enable and disable
 * lock the pages and restore them from the members, so the offered flags must stay correct in
 * between.
 */
#include "dialogs/burn/TabSettings.h"

#include <cstring>
#include <string>

#include "api/session/Quillon.h"
#include "devices/content/ProjectTraits.h"
#include "dialogs/toolkit/DialogTexts.h"
#include "projects/options/ProjectOptionsRecord.h"

using namespace FX;

namespace Dialogs {

namespace {

// Unit of the cache slider: Load divides the option by it and Apply multiplies by it again, so
// slider position 8 stands for 4194304.
constexpr int kHalfMegabyte = 524288;
// Limit for the medium name in Apply, counted in bytes of UTF-8 and not in characters, so a name
// with accented letters reaches it sooner.
constexpr int kLabelBytes = 127;

// Texts.
constexpr int kTextMax = 610;
constexpr int kTextSimulate = 641;
constexpr int kTextFinalize = 642;
constexpr int kTextBurnproof = 643;
constexpr int kTextSpeed = 644;
constexpr int kTextEjectAfterBurn = 645;
constexpr int kTextJoliet = 646;
constexpr int kTextCacheSize = 647;
constexpr int kTextCacheMin = 648;
constexpr int kTextCacheMax = 649;
constexpr int kTextMediumName = 650;
constexpr int kTextBootable = 651;
constexpr int kTextCopies = 652;
constexpr int kTextMediumTab = 653;
constexpr int kTextBurningTab = 654;
constexpr int kTextGeneralTab = 655;
constexpr int kTextVerify = 658;
constexpr int kTextOtherTab = 664;
constexpr int kTextCompression = 665;
constexpr int kTextEncryption = 666;
constexpr int kTextPassword = 667;
constexpr int kTextUdfTab = 668;
constexpr int kTextVersion = 669;
constexpr int kTextPartitionType = 670;
constexpr int kTextWriteMethod = 674;
constexpr int kTextConfirm = 675;
// Apply returns this id or the next one as its error result, where 0 means success, so neither may
// become 0.
constexpr int kTextPasswordsDiffer = 676;
constexpr int kTextPasswordEmpty = 677;
constexpr int kTextWriteStreams = 678;
constexpr int kTextAutoErase = 680;
constexpr int kTextRockRidge = 681;
constexpr int kTextPad = 682;
constexpr int kTextAvchd = 684;

// The position in this list is the number stored in options.WriteMethod, so the entries cannot be
// reordered. BuildBurningTab also relies on there being three.
constexpr const char* kWriteMethods[] = {"Track at Once", "Disk at Once", "Disk at Once 96"};
constexpr int kDiskAtOnce96 = 2;
// The hexadecimal digits spell the version, 0x0250 for 2.50. This array and kRevisionNames run in
// step: a position found in one is used as the list entry of the other.
constexpr unsigned kRevisions[] = {0x0102, 0x0150, 0x0200, 0x0201, 0x0250, 0x0260};
constexpr const char* kRevisionNames[] = {"1.02", "1.50", "2.00", "2.01", "2.50", "2.60"};
// The list position is passed to the session as the PartitionType value, so the order matters here
// too.
constexpr const char* kPartitionTypes[] = {"Physical partition", "Virtual partition", "Sparable partition"};

constexpr FXuint kCombo = COMBOBOX_STATIC | FRAME_SUNKEN | FRAME_THICK;

// A byte field of the options record taken as a signed value.
FXint Signed(std::uint8_t byte) { return static_cast<std::int8_t>(byte); }
bool IsSet(std::uint8_t byte) { return byte != QLN_UNSET_BYTE; }

// When offer is false, value and offered both stay as they were: the member keeps its initial
// value, its control is built disabled and Apply leaves the matching record field alone.
void TakeByte(std::uint8_t byte, bool offer, FXint* value, bool* offered)
{
    if (!offer)
        return;
    *value = Signed(byte);
    *offered = true;
}

}  // namespace

// Combo boxes send their commands here directly. The check boxes and password fields reach it
// through their data targets, which store the new value first and then forward the message.
FXDEFMAP(TabSettings)
TabSettingsMap[] = {
        FXMAPFUNC(SEL_COMMAND, TabSettings::ID_DEVICE, TabSettings::onDevice),
        FXMAPFUNC(SEL_COMMAND, TabSettings::ID_SPEED, TabSettings::onSpeed),
        FXMAPFUNC(SEL_COMMAND, TabSettings::ID_UDF_REVISION, TabSettings::onUdfRevision),
        FXMAPFUNC(SEL_COMMAND, TabSettings::ID_PARTITION_TYPE, TabSettings::onPartitionType),
        FXMAPFUNC(SEL_COMMAND, TabSettings::ID_WRITE_STREAMS, TabSettings::onWriteStreams),
        FXMAPFUNC(SEL_COMMAND, TabSettings::ID_DISC_TYPE, TabSettings::onDiscType),
        FXMAPFUNC(SEL_COMMAND, TabSettings::ID_ENCRYPTION, TabSettings::onEncryption),
        FXMAPFUNC(SEL_COMMAND, TabSettings::ID_COMPRESSION, TabSettings::onCompression),
        FXMAPFUNC(SEL_COMMAND, TabSettings::ID_WRITE_METHOD, TabSettings::onWriteMethod),
        FXMAPFUNC(SEL_COMMAND, TabSettings::ID_VERIFY, TabSettings::onVerify),
        FXMAPFUNC(SEL_COMMAND, TabSettings::ID_PASSWORD, TabSettings::onPassword),
};

FXIMPLEMENT(TabSettings, FXTabBook, TabSettingsMap, ARRAYNUMBER(TabSettingsMap))

TabSettings::TabSettings(NewSDK::Quillon* session, FXComposite* parent, FXObject* target, FXSelector selector,
                         FXuint options, FXint x, FXint y, FXint width, FXint height, FXint padLeft, FXint padRight,
                         FXint padTop, FXint padBottom)
    : FXTabBook(parent, target, selector, options, x, y, width, height, padLeft, padRight, padTop, padBottom),
      session_(session)
{
    // -1 marks an entry without a speed. The pages do not exist yet at this point; Load creates
    // them.
    for (SpeedEntry& speed : speeds_) {
        speed.factor = -1.0f;
        speed.kilobytesPerSecond = -1;
    }
}

TabSettings::~TabSettings()
{
    // The password leaves no copy behind in this object's memory.
    password_.assign('\0', password_.length());
    confirmation_.assign('\0', confirmation_.length());
}

// Call it once after construction, since each call would append another set of pages. With
// imageMode set, the options that concern the content of a project (name, boot, Joliet, Rock
// Ridge, verify, padding, encryption, UDF) are not offered, because the image file already fixes
// that content.
int TabSettings::Load(bool imageMode)
{
    ProjectOptions options;
    std::memset(&options, 0, sizeof options);
    ResetOptionsRecord(options);
    session_->GetOptions(&options);

    // A field that still holds its unset marker is not offered to the user. strnlen ends the copy
    // after 128 bytes if no terminating zero comes earlier.
    if (!imageMode && !Projects::IsUnsetText(options.VolumeLabel, sizeof options.VolumeLabel)) {
        mediumName_ = AnsiToFXString(std::string(options.VolumeLabel, strnlen(options.VolumeLabel, 128)).c_str());
        mediumNameOffered_ = true;
    }
    TakeByte(options.Bootable, IsSet(options.Bootable) && !imageMode, &bootable_.value, &bootable_.offered);
    // The spinner runs from 1 to 99, so an unset count starts as one copy.
    copies_ = options.NCopies != QLN_UNSET_INT ? options.NCopies : 1;
    TakeByte(options.TestBurn, IsSet(options.TestBurn), &testBurn_.value, &testBurn_.offered);
    TakeByte(options.UnderrunProtection, IsSet(options.UnderrunProtection), &underrun_.value, &underrun_.offered);
    TakeByte(options.AutoErase, IsSet(options.AutoErase), &autoErase_.value, &autoErase_.offered);
    // Finalize, eject and the write method are offered for an image even if the session left them
    // unset, unlike the options before them.
    TakeByte(options.Finalize, IsSet(options.Finalize) || imageMode, &finalize_.value, &finalize_.offered);
    TakeByte(options.EjectAfterBurn, IsSet(options.EjectAfterBurn) || imageMode, &eject_.value, &eject_.offered);
    if (options.WriteMethod != QLN_UNSET_INT || imageMode) {
        writeMethod_ = {options.WriteMethod, true};
    }
    TakeByte(options.Joliet, IsSet(options.Joliet) && !imageMode, &joliet_.value, &joliet_.offered);
    TakeByte(options.RockRidge, IsSet(options.RockRidge) && !imageMode, &rockRidge_.value, &rockRidge_.offered);
    TakeByte(options.VerifyAfterBurn, IsSet(options.VerifyAfterBurn) && !imageMode, &verify_.value, &verify_.offered);
    TakeByte(options.PadDataTracks, IsSet(options.PadDataTracks) && !imageMode, &pad_.value, &pad_.offered);
    // Whole steps only: 8388608 becomes slider position 16.
    if (options.CacheSize != QLN_UNSET_INT)
        cacheSize_ = {options.CacheSize / kHalfMegabyte, true};

    CompressEncrypt compressEncrypt{QLN_UNSET_BYTE, 0, QLN_UNSET_BYTE, nullptr};
    // A result of 0 is taken as success and is what makes the compression and encryption page
    // appear at all.
    if (session_->GetCompressEncrypt(&compressEncrypt) == 0 && !imageMode) {
        compress_ = compressEncrypt.Compress;
        // The session never hands a password back: the fields start empty
        // and the box shows whether the project encrypts.
        encrypt_ = compressEncrypt.Encrypt;
        otherTabOffered_ = true;
        compressLevel_ = compressEncrypt.CompressionLevel;
    }

    UDFOptionsEx udf;
    std::memset(&udf, 0, sizeof udf);
    udf.Size = sizeof udf;
    udf.FieldMask = 0xFFFFFFFFu;
    // The project type is needed before the UDF check below, which looks up its traits, and again
    // whenever the disc type box is enabled.
    session_->GetProjectType(&projectType_);
    // Only the result counts here; RefreshUdfTab reads the values again when the page is built. A
    // project with fixed UDF options still gets the page, but with its controls locked.
    if (session_->GetUDFOptions(&udf) == 0 && !imageMode) {
        udfOffered_ = true;
        udfEditable_ = !DrvLib::TraitsOfProject(projectType_).fixedUDFOptions;
    }

    // The members must be loaded by now, because the builders take the offered flags, slider
    // positions and selections from them.
    BindTargets();
    BuildMediumTab();
    BuildBurningTab();
    BuildGeneralTab();
    if (otherTabOffered_)
        BuildOtherTab();
    if (udfOffered_)
        BuildUdfTab();
    // Has to follow BuildMediumTab, which creates the box, and the loading of compress_ and
    // encrypt_, which decide whether a bootable medium is possible.
    if (bootable_.offered)
        ApplyBootRule();
    // Fills the speed list for the current recorder by calling the handler directly. Before
    // BuildBurningTab it would return without doing anything, as there is no speed box yet.
    onDevice(this, FXSEL(SEL_COMMAND, ID_DEVICE), nullptr);
    return 1;
}

// The targets keep the addresses of these members, so a change in a widget is written straight
// into them and a change to a member shows up in the widget at the next GUI update. The members
// must therefore live as long as the widgets.
void TabSettings::BindTargets()
{
    targets_[kTestBurn].connect(testBurn_.value);
    targets_[kFinalize].connect(finalize_.value);
    targets_[kUnderrun].connect(underrun_.value);
    targets_[kEject].connect(eject_.value);
    targets_[kJoliet].connect(joliet_.value);
    targets_[kRockRidge].connect(rockRidge_.value);
    targets_[kVerify].connect(verify_.value);
    targets_[kAutoErase].connect(autoErase_.value);
    targets_[kPad].connect(pad_.value);
    targets_[kCache].connect(cacheSize_.value);
    targets_[kMediumName].connect(mediumName_);
    targets_[kBootable].connect(bootable_.value);
    targets_[kCopies].connect(copies_);
    targets_[kCompress].connect(compress_);
    targets_[kLevel].connect(compressLevel_);
    targets_[kEncrypt].connect(encrypt_);
    targets_[kPassword].connect(password_);
    targets_[kConfirmation].connect(confirmation_);
    targets_[kWriteStreams].connect(writeStreams_);
    targets_[kDiscType].connect(discTypeFlag_);
    // These targets also send a message to this object once the value is stored, so the handlers
    // can read the member instead of asking the widget. Both password fields share one message,
    // since either edit means the same to Apply.
    const std::pair<Target, FXuint> messages[] = {{kVerify, ID_VERIFY},         {kCompress, ID_COMPRESSION},
                                                  {kEncrypt, ID_ENCRYPTION},    {kPassword, ID_PASSWORD},
                                                  {kConfirmation, ID_PASSWORD}, {kWriteStreams, ID_WRITE_STREAMS},
                                                  {kDiscType, ID_DISC_TYPE}};
    for (const auto& [target, message] : messages) {
        targets_[target].setTarget(this);
        targets_[target].setSelector(message);
    }
}

// FXTabBook takes its children in pairs, a tab item followed by its panel. Adding any other direct
// child to the book would shift the pairing, so page content goes into the returned frame.
FXVerticalFrame* TabSettings::AddTab(int textId)
{
    new FXTabItem(this, DialogText(session_, textId), nullptr, TAB_TOP_NORMAL);
    return new FXVerticalFrame(this, FRAME_RAISED | FRAME_THICK, 0, 0, 0, 0, 4, 4, 4, 4);
}

// The box is bound to its target even when it is not offered; it is then merely disabled. Its
// caption can stand before or after the box.
FXCheckButton* TabSettings::AddCheck(FXComposite* parent, int textId, Target target, bool offered, bool boxAfterText)
{
    auto* box = new FXCheckButton(parent, DialogText(session_, textId), &targets_[target], FXDataTarget::ID_VALUE,
                                  (boxAfterText ? ICON_AFTER_TEXT : ICON_BEFORE_TEXT) | JUSTIFY_NORMAL);
    SetEnabled(box, offered);
    return box;
}

// Accepts null, so that enable, disable and the handlers can name controls of the UDF and
// encryption pages even if those pages were not built.
void TabSettings::SetEnabled(FXWindow* control, bool enabled)
{
    if (control == nullptr)
        return;
    if (enabled)
        control->enable();
    else
        control->disable();
}

void TabSettings::BuildMediumTab()
{
    FXVerticalFrame* tab = AddTab(kTextMediumTab);
    auto* nameRow = new FXHorizontalFrame(tab, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(nameRow, DialogText(session_, kTextMediumName));
    controls_.mediumName = new FXTextField(nameRow, 16, &targets_[kMediumName], FXDataTarget::ID_VALUE,
                                           TEXTFIELD_NORMAL | FRAME_SUNKEN | FRAME_THICK);
    SetEnabled(controls_.mediumName, mediumNameOffered_);
    controls_.bootable = AddCheck(tab, kTextBootable, kBootable, bootable_.offered);
    new FXHorizontalSeparator(tab, SEPARATOR_GROOVE | LAYOUT_FILL_X);
    auto* copiesRow = new FXHorizontalFrame(tab, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    controls_.copies = new FXSpinner(copiesRow, 5, &targets_[kCopies], FXDataTarget::ID_VALUE,
                                     SPIN_NORMAL | FRAME_SUNKEN | FRAME_THICK);
    // Keeps the count that Apply writes to NCopies between 1 and 99.
    controls_.copies->setRange(1, 99);
    new FXLabel(copiesRow, DialogText(session_, kTextCopies));
}

void TabSettings::BuildBurningTab()
{
    FXVerticalFrame* tab = AddTab(kTextBurningTab);
    controls_.testBurn = AddCheck(tab, kTextSimulate, kTestBurn, testBurn_.offered);
    controls_.finalize = AddCheck(tab, kTextFinalize, kFinalize, finalize_.offered);
    controls_.underrun = AddCheck(tab, kTextBurnproof, kUnderrun, underrun_.offered);
    new FXHorizontalSeparator(tab, SEPARATOR_GROOVE | LAYOUT_FILL_X);
    auto* methodRow = new FXHorizontalFrame(tab, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(methodRow, DialogText(session_, kTextWriteMethod));
    controls_.writeMethod = new FXComboBox(methodRow, 20, this, ID_WRITE_METHOD, kCombo);
    for (const char* method : kWriteMethods)
        controls_.writeMethod->appendItem(method);
    controls_.writeMethod->setNumVisible(3);
    // Selecting with notification runs onWriteMethod, which greys the finalize box for Disk at
    // Once 96; that box has to be built before this point. An offered value outside 0 to 2 selects
    // nothing, and the list stays usable on its first entry.
    if (writeMethod_.offered && writeMethod_.value >= 0 && writeMethod_.value < 3) {
        controls_.writeMethod->setCurrentItem(writeMethod_.value, true);
    } else if (!writeMethod_.offered) {
        controls_.writeMethod->disable();
    }
    new FXHorizontalSeparator(tab, SEPARATOR_GROOVE | LAYOUT_FILL_X);
    auto* speedRow = new FXHorizontalFrame(tab, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(speedRow, DialogText(session_, kTextSpeed));
    // Left empty here, because its entries depend on the recorder and are filled by onDevice.
    controls_.speed = new FXComboBox(speedRow, 20, this, ID_SPEED, kCombo);
}

void TabSettings::BuildGeneralTab()
{
    FXVerticalFrame* tab = AddTab(kTextGeneralTab);
    auto* columns = new FXHorizontalFrame(tab, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
    auto* left = new FXVerticalFrame(columns, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    auto* right = new FXVerticalFrame(columns, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    controls_.eject = AddCheck(left, kTextEjectAfterBurn, kEject, eject_.offered);
    controls_.joliet = AddCheck(left, kTextJoliet, kJoliet, joliet_.offered);
    controls_.verify = AddCheck(left, kTextVerify, kVerify, verify_.offered);
    controls_.autoErase = AddCheck(left, kTextAutoErase, kAutoErase, autoErase_.offered);
    controls_.rockRidge = AddCheck(right, kTextRockRidge, kRockRidge, rockRidge_.offered);
    controls_.pad = AddCheck(right, kTextPad, kPad, pad_.offered);
    new FXHorizontalSeparator(tab, SEPARATOR_GROOVE | LAYOUT_FILL_X);
    auto* cacheRow = new FXHorizontalFrame(tab, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(cacheRow, DialogText(session_, kTextCacheSize));
    new FXLabel(cacheRow, DialogText(session_, kTextCacheMin));
    controls_.cache = new FXSlider(cacheRow, &targets_[kCache], FXDataTarget::ID_VALUE,
                                   SLIDER_NORMAL | LAYOUT_FIX_WIDTH, 0, 0, 100, 0);
    // In steps of 524288 bytes this spans 524288 up to 67108864.
    controls_.cache->setRange(1, 128);
    controls_.cache->setValue(cacheSize_.value, true);
    SetEnabled(controls_.cache, cacheSize_.offered);
    new FXLabel(cacheRow, DialogText(session_, kTextCacheMax));
}

void TabSettings::BuildOtherTab()
{
    FXVerticalFrame* tab = AddTab(kTextOtherTab);
    controls_.encryption = AddCheck(tab, kTextEncryption, kEncrypt, true, true);
    auto* fields = new FXMatrix(tab, 2, MATRIX_BY_COLUMNS, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(fields, DialogText(session_, kTextPassword));
    controls_.password = new FXTextField(fields, 16, &targets_[kPassword], FXDataTarget::ID_VALUE,
                                         TEXTFIELD_PASSWD | FRAME_SUNKEN | FRAME_THICK);
    new FXLabel(fields, DialogText(session_, kTextConfirm));
    controls_.confirmation = new FXTextField(fields, 16, &targets_[kConfirmation], FXDataTarget::ID_VALUE,
                                             TEXTFIELD_PASSWD | FRAME_SUNKEN | FRAME_THICK);
    // Password fields are open only while encryption is on; onEncryption and enable apply the same
    // condition later.
    SetEnabled(controls_.password, encrypt_ != 0);
    SetEnabled(controls_.confirmation, encrypt_ != 0);
    new FXHorizontalSeparator(tab, SEPARATOR_GROOVE | LAYOUT_FILL_X);
    controls_.compression = AddCheck(tab, kTextCompression, kCompress, true, true);
    auto* levelRow = new FXHorizontalFrame(tab, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(levelRow, "min");
    controls_.level = new FXSlider(levelRow, &targets_[kLevel], FXDataTarget::ID_VALUE,
                                   SLIDER_NORMAL | LAYOUT_FIX_WIDTH, 0, 0, 100, 0);
    // The position is handed to the session unchanged as CompressionLevel.
    controls_.level->setRange(0, 9);
    controls_.level->setValue(compressLevel_, true);
    new FXLabel(levelRow, "max");
    SetEnabled(controls_.level, compress_ != 0);
}

void TabSettings::BuildUdfTab()
{
    FXVerticalFrame* tab = AddTab(kTextUdfTab);
    auto* columns = new FXHorizontalFrame(tab, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
    auto* left = new FXVerticalFrame(columns, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    auto* right = new FXVerticalFrame(columns, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(left, DialogText(session_, kTextVersion));
    controls_.udfRevision = new FXComboBox(left, 20, this, ID_UDF_REVISION, kCombo);
    for (const char* name : kRevisionNames)
        controls_.udfRevision->appendItem(name);
    controls_.udfRevision->setNumVisible(static_cast<FXint>(std::size(kRevisionNames)));
    new FXLabel(left, DialogText(session_, kTextPartitionType));
    controls_.partitionType = new FXComboBox(left, 20, this, ID_PARTITION_TYPE, kCombo);
    for (const char* name : kPartitionTypes)
        controls_.partitionType->appendItem(name);
    controls_.partitionType->setNumVisible(static_cast<FXint>(std::size(kPartitionTypes)));
    controls_.writeStreams = AddCheck(left, kTextWriteStreams, kWriteStreams, true);
    controls_.discType = AddCheck(right, kTextAvchd, kDiscType, true);
    // Selections and enabled states come from the session, so the boxes above are built without
    // any.
    RefreshUdfTab();
}

// Shows what the session holds now and not what the user last clicked. The handlers ignore the
// result of SetUdf and call this instead, so a change the session did not take disappears from the
// page again.
void TabSettings::RefreshUdfTab()
{
    UDFOptionsEx udf;
    std::memset(&udf, 0, sizeof udf);
    udf.Size = sizeof udf;
    udf.FieldMask = 0xFFFFFFFFu;
    session_->GetUDFOptions(&udf);
    // Turns the revision into a list position: 0x0201 gives 3, shown as 2.01. A revision missing
    // from the table keeps -1 and leaves the field blank.
    FXint revision = -1;
    for (FXint i = 0; i < static_cast<FXint>(std::size(kRevisions)); ++i) {
        if (kRevisions[i] == udf.Revision)
            revision = i;
    }
    if (revision >= 0)
        controls_.udfRevision->setCurrentItem(revision);
    else
        controls_.udfRevision->setText(FXString());
    if (udf.PartitionType < std::size(kPartitionTypes))
        controls_.partitionType->setCurrentItem(static_cast<FXint>(udf.PartitionType));
    else
        controls_.partitionType->setText(FXString());
    // Member and box are set together, because the data target would otherwise push the old member
    // value back into the box.
    writeStreams_ = udf.WriteStreams;
    discTypeFlag_ = udf.AllowDVDMedia;
    controls_.writeStreams->setCheck(writeStreams_ != 0);
    controls_.discType->setCheck(discTypeFlag_ != 0);

    // Partition types need a revision other than 1.02 and write streams need at least 2.00. With
    // 0x0150 the partition list is open and the streams box is locked; with 0x0102 both are
    // locked. The results are kept in members so that enable can restore them after a burn.
    partitionEditable_ = udfEditable_ && udf.Revision != 0x0102;
    streamsEditable_ = udfEditable_ && udf.Revision >= 0x0200;
    SetEnabled(controls_.udfRevision, udfEditable_);
    SetEnabled(controls_.partitionType, partitionEditable_);
    SetEnabled(controls_.writeStreams, streamsEditable_);
    SetEnabled(controls_.discType, udfEditable_ && DrvLib::TraitsOfProject(projectType_).dvdMediaOnRequest);
}

// Changes only the fields named in mask; callers pass 0 for the others. Size and FieldMask have to
// be filled in for the session to know which part of the record counts. Returns the session's
// result code.
int TabSettings::SetUdf(unsigned mask, unsigned revision, unsigned partitionType, int writeStreams, int discType)
{
    UDFOptionsEx udf;
    std::memset(&udf, 0, sizeof udf);
    udf.Size = sizeof udf;
    udf.FieldMask = mask;
    udf.Revision = revision;
    udf.PartitionType = partitionType;
    udf.WriteStreams = static_cast<std::uint8_t>(writeStreams != 0);
    udf.AllowDVDMedia = static_cast<std::uint8_t>(discType != 0);
    return session_->SetUDFOptions(udf);
}

// Refills the speed list, both at the end of Load and when the recorder changes.
long TabSettings::onDevice(FXObject*, FXSelector, void*)
{
    if (controls_.speed == nullptr)
        return 1;
    int current = 0;
    session_->GetBurnSpeed(-1, &current);
    controls_.speed->clearItems();
    // Goes in as the capacity of speeds_ and comes back as the number of speeds. The limits below
    // keep the loop inside the array even if the returned number is larger or negative.
    int count = kMaxSpeeds;
    for (SpeedEntry& speed : speeds_) {
        speed.factor = -1.0f;
        speed.kilobytesPerSecond = -1;
    }
    if (session_->GetPossibleBurnSpeeds(-1, speeds_.data(), &count) != 0 && count > kMaxSpeeds)
        count = kMaxSpeeds;
    if (count < 0)
        count = 0;
    // The maximum takes entry 0, so speeds_[i] sits at entry i + 1. onSpeed reverses this shift,
    // and both must change together.
    controls_.speed->appendItem(DialogText(session_, kTextMax));
    for (int i = 0; i < count && i < kMaxSpeeds; ++i) {
        controls_.speed->appendItem(FXStringFormat("%.1fx (%i KB/s)", static_cast<double>(speeds_[i].factor),
                                                   speeds_[i].kilobytesPerSecond));
        // Without a match the maximum stays selected. If two speeds have the same rate, the later
        // one ends up selected.
        if (speeds_[i].kilobytesPerSecond == current)
            controls_.speed->setCurrentItem(controls_.speed->getNumItems() - 1);
    }
    controls_.speed->setNumVisible(controls_.speed->getNumItems());
    return 1;
}

// Takes effect in the session at once and is not part of Apply. Entry 0 sets speed 0 for the
// maximum; entry 3 sets the rate in speeds_[2].
long TabSettings::onSpeed(FXObject*, FXSelector, void*)
{
    const FXint entry = controls_.speed->getCurrentItem();
    if (entry == 0)
        session_->SetBurnSpeed(-1, 0);
    else if (entry > 0 && entry <= kMaxSpeeds)
        session_->SetBurnSpeed(-1, speeds_[entry - 1].kilobytesPerSecond);
    return 1;
}

long TabSettings::onUdfRevision(FXObject*, FXSelector, void*)
{
    const FXint entry = controls_.udfRevision->getCurrentItem();
    if (entry < 0 || entry >= static_cast<FXint>(std::size(kRevisions)))
        return 1;
    const unsigned revision = kRevisions[entry];
    // Fields the chosen revision cannot carry are reset to 0 in the same call. Choosing 1.02
    // resets partition type and write streams, 1.50 resets only the streams, and from 2.00 on both
    // keep their values.
    unsigned mask = QLN_UDF_FIELD_REVISION;
    if (revision == 0x0102)
        mask |= QLN_UDF_FIELD_PARTITION_TYPE | QLN_UDF_FIELD_WRITE_STREAMS;
    else if (revision == 0x0150)
        mask |= QLN_UDF_FIELD_WRITE_STREAMS;
    SetUdf(mask, revision, 0, 0, 0);
    RefreshUdfTab();
    return 1;
}

long TabSettings::onPartitionType(FXObject*, FXSelector, void*)
{
    const FXint entry = controls_.partitionType->getCurrentItem();
    if (entry >= 0) {
        // The zeros stand for fields outside the mask; the revision is not changed by this call.
        SetUdf(QLN_UDF_FIELD_PARTITION_TYPE, 0, static_cast<unsigned>(entry), 0, 0);
        RefreshUdfTab();
    }
    return 1;
}

long TabSettings::onWriteStreams(FXObject*, FXSelector, void*)
{
    // writeStreams_ already holds the new state, as the data target stores it before sending the
    // message.
    SetUdf(QLN_UDF_FIELD_WRITE_STREAMS, 0, 0, writeStreams_, 0);
    return 1;
}

long TabSettings::onDiscType(FXObject*, FXSelector, void*)
{
    SetUdf(QLN_UDF_FIELD_ALLOW_DVD, 0, 0, 0, discTypeFlag_);
    return 1;
}

// Compression and encryption force Track at Once. Selecting it with notification runs
// onWriteMethod, which frees the finalize box again if Disk at Once 96 had greyed it. Unlocking
// leaves Track at Once selected; the earlier choice is not remembered.
void TabSettings::LockWriteMethod(bool locked)
{
    if (locked) {
        writeMethod_.value = 0;
        controls_.writeMethod->setCurrentItem(0, true);
        writeMethod_.offered = false;
        controls_.writeMethod->disable();
    } else {
        writeMethod_.offered = true;
        controls_.writeMethod->enable();
    }
}

// A bootable medium excludes compression and encryption, so the tick is removed as soon as either
// is on. Turning both off makes the box available again but does not bring the tick back.
void TabSettings::ApplyBootRule()
{
    if (!bootable_.offered || controls_.bootable == nullptr)
        return;
    if (compress_ != 0 || encrypt_ != 0) {
        controls_.bootable->setCheck(false, true);
        bootable_.value = 0;
        controls_.bootable->disable();
    } else {
        controls_.bootable->enable();
    }
}

// Leaves encryptionEdited_ alone, so changing only the compression keeps the project's encryption
// and password.
long TabSettings::onCompression(FXObject*, FXSelector, void*)
{
    LockWriteMethod(compress_ != 0 || encrypt_ != 0);
    SetEnabled(controls_.level, compress_ != 0);
    ApplyBootRule();
    return 1;
}

long TabSettings::onEncryption(FXObject*, FXSelector, void*)
{
    // From now on Apply sends the encryption state, and a password if it is on, instead of leaving
    // the project's own in place.
    encryptionEdited_ = true;
    LockWriteMethod(compress_ != 0 || encrypt_ != 0);
    SetEnabled(controls_.password, encrypt_ != 0);
    SetEnabled(controls_.confirmation, encrypt_ != 0);
    ApplyBootRule();
    return 1;
}

long TabSettings::onPassword(FXObject*, FXSelector, void*)
{
    encryptionEdited_ = true;
    return 1;
}

long TabSettings::onWriteMethod(FXObject*, FXSelector, void*)
{
    // Greys the box only; finalize_ keeps its value. The same condition appears in enable and has
    // to match it.
    if (finalize_.offered)
        SetEnabled(controls_.finalize, controls_.writeMethod->getCurrentItem() != kDiskAtOnce96);
    return 1;
}

long TabSettings::onVerify(FXObject*, FXSelector, void*) { return 1; }

// Returns 0, or the id of the text to show when the password entries are unusable. By then options
// has already been filled, so after an error the caller should not go on with the records. Fields
// of options that are not offered keep what the caller put there.
int TabSettings::Apply(ProjectOptions& options, CompressEncrypt& compressEncrypt)
{
    if (mediumNameOffered_) {
        // The length limit is applied to the UTF-8 text, before normalising and the conversion to
        // ANSI.
        const std::string cut = Utf8Prefix(std::string(mediumName_.text()), kLabelBytes);
        const std::string label = FXStringToKString(Normalised(FXString(cut.c_str()))).ToAnsi();
        Projects::CopyTextField(options.VolumeLabel, sizeof options.VolumeLabel, label.data(), label.size());
    }
    if (bootable_.offered)
        options.Bootable = static_cast<std::uint8_t>(bootable_.value);
    options.NCopies = copies_;
    const std::pair<const Option*, std::uint8_t*> bytes[] = {{&testBurn_, &options.TestBurn},
                                                             {&finalize_, &options.Finalize},
                                                             {&underrun_, &options.UnderrunProtection},
                                                             {&eject_, &options.EjectAfterBurn},
                                                             {&joliet_, &options.Joliet},
                                                             {&rockRidge_, &options.RockRidge},
                                                             {&verify_, &options.VerifyAfterBurn},
                                                             {&autoErase_, &options.AutoErase},
                                                             {&pad_, &options.PadDataTracks}};
    // Copies the value of each offered option back, the reverse of TakeByte; a -1 becomes 0xFF
    // again.
    for (const auto& [option, field] : bytes) {
        if (option->offered)
            *field = static_cast<std::uint8_t>(option->value);
    }
    if (cacheSize_.offered)
        options.CacheSize = cacheSize_.value * kHalfMegabyte;
    // Read from the list, because a choice by the user is not written back to writeMethod_.
    options.WriteMethod = controls_.writeMethod->getCurrentItem();

    if (otherTabOffered_) {
        compressEncrypt.Compress = static_cast<std::uint8_t>(compress_ != 0);
        compressEncrypt.CompressionLevel = compressLevel_;
        // The password fields start empty even for an encrypted project. Without this flag an
        // untouched page would be rejected for its empty password.
        if (!encryptionEdited_) {
            // Untouched: the project keeps its encryption and its password.
            compressEncrypt.Encrypt = QLN_UNSET_BYTE;
            compressEncrypt.Password = nullptr;
        } else {
            compressEncrypt.Encrypt = static_cast<std::uint8_t>(encrypt_ != 0);
            if (encrypt_ != 0) {
                // Compared first, so one filled and one empty field is reported as a difference;
                // only two empty fields give the other message.
                if (password_ != confirmation_)
                    return kTextPasswordsDiffer;
                if (password_.empty())
                    return kTextPasswordEmpty;
                // Points into password_ and is not a copy: it is valid only while this object
                // exists and the field is not edited.
                compressEncrypt.Password = password_.text();
            }
        }
    }
    return 0;
}

// FOX does not pass the enabled state on to child windows, so each control is set here. The
// conditions repeat those of the builders and handlers, so a new rule for a control has to be
// added here as well, or the control would open up after a burn.
void TabSettings::enable()
{
    FXTabBook::enable();
    SetEnabled(controls_.speed, true);
    SetEnabled(controls_.testBurn, true);
    SetEnabled(controls_.copies, true);
    SetEnabled(controls_.mediumName, mediumNameOffered_);
    SetEnabled(controls_.bootable, bootable_.offered && compress_ == 0 && encrypt_ == 0);
    SetEnabled(controls_.finalize, finalize_.offered && controls_.writeMethod->getCurrentItem() != kDiskAtOnce96);
    SetEnabled(controls_.underrun, underrun_.offered);
    SetEnabled(controls_.writeMethod, writeMethod_.offered);
    SetEnabled(controls_.eject, eject_.offered);
    SetEnabled(controls_.joliet, joliet_.offered);
    SetEnabled(controls_.verify, verify_.offered);
    SetEnabled(controls_.autoErase, autoErase_.offered);
    SetEnabled(controls_.rockRidge, rockRidge_.offered);
    SetEnabled(controls_.pad, pad_.offered);
    SetEnabled(controls_.cache, cacheSize_.offered);
    if (udfOffered_ && udfEditable_) {
        SetEnabled(controls_.udfRevision, true);
        SetEnabled(controls_.partitionType, partitionEditable_);
        SetEnabled(controls_.writeStreams, streamsEditable_);
        SetEnabled(controls_.discType, DrvLib::TraitsOfProject(projectType_).dvdMediaOnRequest);
    }
    if (otherTabOffered_) {
        SetEnabled(controls_.encryption, true);
        SetEnabled(controls_.password, encrypt_ != 0);
        SetEnabled(controls_.confirmation, encrypt_ != 0);
        SetEnabled(controls_.compression, true);
        SetEnabled(controls_.level, compress_ != 0);
    }
}

// Touches only the widgets. The offered flags and values stay as they are, which is what lets
// enable bring back the former state.
void TabSettings::disable()
{
    FXTabBook::disable();
    for (FXWindow* control :
         {static_cast<FXWindow*>(controls_.speed),         static_cast<FXWindow*>(controls_.testBurn),
          static_cast<FXWindow*>(controls_.copies),        static_cast<FXWindow*>(controls_.mediumName),
          static_cast<FXWindow*>(controls_.bootable),      static_cast<FXWindow*>(controls_.finalize),
          static_cast<FXWindow*>(controls_.underrun),      static_cast<FXWindow*>(controls_.writeMethod),
          static_cast<FXWindow*>(controls_.eject),         static_cast<FXWindow*>(controls_.joliet),
          static_cast<FXWindow*>(controls_.verify),        static_cast<FXWindow*>(controls_.autoErase),
          static_cast<FXWindow*>(controls_.rockRidge),     static_cast<FXWindow*>(controls_.pad),
          static_cast<FXWindow*>(controls_.cache),         static_cast<FXWindow*>(controls_.udfRevision),
          static_cast<FXWindow*>(controls_.partitionType), static_cast<FXWindow*>(controls_.writeStreams),
          static_cast<FXWindow*>(controls_.discType),      static_cast<FXWindow*>(controls_.encryption),
          static_cast<FXWindow*>(controls_.password),      static_cast<FXWindow*>(controls_.confirmation),
          static_cast<FXWindow*>(controls_.compression),   static_cast<FXWindow*>(controls_.level)})
        SetEnabled(control, false);
}

}  // namespace Dialogs
