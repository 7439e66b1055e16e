/*
 * Builds the tabbed settings dialog and runs it, reading current values in and writing confirmed
 * ones back. Each Make…Page method creates one page's widgets. LoadValues then fills them from the
 * settings store, the sound-device catalogue and the capture system, and WriteBack stores them
 * again page by page. ConfigureDialog fixes the order: it runs the dialog modally, asks
 * RestartNeeded before WriteBack overwrites the stored language and skin, then lets the decks
 * apply the rest. Widgets depend on each other through shared state: the monitor list leaves out
 * the devices taken by the player and microphone outputs, the quality list follows the recorder
 * format, and each FX list, when it drops down, leaves out effects chosen on the other two.
 * THotKeyEdit is a read-only field that captures one key combination for one keyboard action.
 */
#include "app/ConfigForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "app/AppRoot.h"
#include "app/KeyDispatcher.h"
#include "settings/Settings.h"
#include "controllers/AppKeyManager.h"
#include "engine/AppParams.h"
#include "engine/AppSoundDevices.h"
#include "recording/EncodedWriter.h"
#include "platform/capture/Capture.h"
#include "strings/LanguageText.h"
#include "skin/MessageBox.h"
#include "library/KeyColumn.h"
#include "library/MediaLibrary.h"
#include "library/MediaObject.h"

namespace tornel::app {

using controllers::TAppKeyManager;
using settings::TDeviceRole;
using skin::LanguageText;

namespace {

// Looks up a string in the current language and converts it for Qt widgets.
QString Text(skin::TStringId id) { return QString::fromStdString(LanguageText(id)); }

// Shared builders: each makes one widget with an object name, and spin boxes also get their range
// and step; the layout a widget is added to becomes its parent.
QSpinBox* Spin(const char* name, int low, int high, int step = 1)
{
    auto* spin = new QSpinBox;
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(low, high);
    spin->setSingleStep(step);
    return spin;
}

QCheckBox* Check(const char* name, skin::TStringId caption)
{
    auto* box = new QCheckBox(Text(caption));
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QComboBox* List(const char* name, bool editable = false)
{
    auto* list = new QComboBox;
    list->setObjectName(QString::fromLatin1(name));
    list->setEditable(editable);
    return list;
}

QLineEdit* Edit(const char* name)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// Fills a device list with the catalogue and selects the stored device (the first when it is
// not in the catalogue).
void FillDevices(QComboBox* list, const engine::TDeviceKey& stored)
{
    // Rows are added in catalogue order, so a row number equals the device index; WriteBack's
    // keyOf and RebuildMonitorList both rely on this.
    engine::TAppSoundDevices& devices = engine::AppSoundDevices();
    for (int i = 0; i < devices.DeviceCount(); ++i) list->addItem(QString::fromStdString(devices.DisplayName(i)));
    const int index = devices.IndexOfKey(stored);
    // With an empty catalogue the list keeps no selection, so its currentIndex stays -1 and keyOf
    // later writes a default-constructed key for it.
    list->setCurrentIndex(index >= 0 ? index : 0);
}

// Preset values offered in each editable band list; any other whole number can be typed instead.
constexpr int kBandChoices[] = {80, 170, 360, 770, 1600, 3500, 7500, 16000};
// Fallbacks for the bass, medium and treble bands, indexed as m_bands is, used by LoadValues when
// no frequency is stored.
constexpr std::int32_t kBandDefaults[] = {kDefaultBassHz, 770, 7500};
// An FX list refills itself each time it drops down, so one effect sits on one button only.
class TFxList final : public QComboBox
{
public:
    // MakeControllerPage sets this to FillFxList for this list, so the entries are rebuilt from
    // the other lists' current choices just before the popup opens.
    std::function<void()> beforePopup;
    void showPopup() override
    {
        if (beforePopup) beforePopup();
        QComboBox::showPopup();
    }
};

// Stored language values: item data of the language list and what RestartNeeded and WriteBack
// compare and store. Position i here matches position i in kLanguageNames.
const char* const kLanguages[] = {"English", "French", "Spanish"};
// Each language by its own name, as its speakers look for it.
const char* const kLanguageNames[] = {"English", "Français", "Español"};

} // namespace

// ---- the hot-key field ----

THotKeyEdit::THotKeyEdit(QWidget* parent) : QLineEdit(parent)
{
    // Read-only so typing never edits the text directly; the shown text changes only through
    // SetKey.
    setReadOnly(true);
    setFixedWidth(100);
}

void THotKeyEdit::SetKey(std::uint16_t key)
{
    // m_key holds the code that WriteBack reads through Key(); the text is only its rendering by
    // KeyText.
    m_key = key;
    setText(QString::fromStdString(controllers::KeyText(key)));
}

std::uint16_t THotKeyEdit::Accepted(std::uint16_t typed)
{
    // The low byte holds the key and the higher bits the modifiers; a press with no key in the low
    // byte, such as a lone modifier, is refused with 0.
    if ((typed & 0xFF) == 0) return 0;
    // Every combination with Shift loses its modifiers: the key alone is assigned.
    if (typed & TAppKeyManager::kShift) return static_cast<std::uint16_t>(typed & 0xFF);
    // Combinations without Shift, including a plain key, are kept whole.
    return typed;
}

void THotKeyEdit::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is dropped so a keypad key's modifiers compare like those of the main keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_Backspace) {
        SetKey(0);
        return;
    }
    // Tab and Shift+Tab move between fields as everywhere else.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && !(modifiers & ~Qt::ShiftModifier)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // ShortcutOf turns the event into the same code the dispatcher matches; a refused code leaves
    // the field as it was.
    const std::uint16_t key = Accepted(TKeyDispatcher::ShortcutOf(*event));
    if (key != 0) SetKey(key);
    // Accepting stops the press from reaching the dialog, so keys such as Enter or Escape are
    // captured as hot keys instead of closing the dialog.
    event->accept();
}

// ---- the dialog ----

TConfigForm::TConfigForm(TAppRoot* root, TAppKeyManager& keys, QWidget* parent)
    : QDialog(parent), m_root(root), m_keys(keys)
{
    setWindowTitle(Text(skin::dlgidConfiguration));
    setObjectName(QStringLiteral("ConfigForm"));
    // Sorted so row i of m_skin is entry i of m_skins; RefreshDependents and LoadValues index
    // m_skins by the list row.
    m_skins = settings::SkinList();
    std::sort(m_skins.begin(), m_skins.end());
    // With one skin or none there is nothing to choose, so the Skins page and every use of m_skin
    // are skipped.
    m_skinsShown = m_skins.size() > 1;

    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget;
    m_pages->setObjectName(QStringLiteral("Pages"));
    // Every page's name shows whole, in every language: the dialog is as wide as its tabs.
    m_pages->setUsesScrollButtons(false);
    m_pages->setElideMode(Qt::ElideNone);
    if (m_skinsShown) m_pages->addTab(MakeSkinsPage(), Text(skin::dlgidSkins));
    m_pages->addTab(MakeGeneralPage(), Text(skin::dlgidGeneral));
    m_pages->addTab(MakePlayersPage(), Text(skin::dlgidPlayers));
    m_pages->addTab(MakeRecorderPage(), Text(skin::dlgidRecorder));
    m_pages->addTab(MakeStreamPage(), Text(skin::dlgidStream));
    m_pages->addTab(MakeControllerPage(), Text(skin::dlgidController));
    // The keyboard page is shown: the keys act (see TKeyDispatcher), so the user may change them.
    m_pages->addTab(MakeKeyboardPage(), Text(skin::dlgidKeyboard));
    layout->addWidget(m_pages);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(Text(skin::dlgidOK), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OK"));
    QPushButton* cancel = buttons->addButton(Text(skin::dlgidCancel), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Enter anywhere (outside a list that is dropped down) confirms with OK.
    ok->setDefault(true);
    // LoadValues must come after every Make…Page call, because it fills the widgets they create
    // and links values across pages.
    LoadValues();
    m_pages->setCurrentIndex(0);
    // The dialog is at least 420 by 460 and larger when the tabs or rows need more.
    resize(std::max(sizeHint().width(), 420), std::max(sizeHint().height(), 460));
}

QWidget* TConfigForm::MakeSkinsPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_skin = List("SkinsCurrent");
    for (const std::string& name : m_skins) m_skin->addItem(QString::fromStdString(name));
    form->addRow(Text(skin::dlgidSkinName), m_skin);
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("Preview"));
    m_preview->setFixedSize(200, 150);
    m_preview->setFrameShape(QFrame::Box);
    form->addRow(Text(skin::dlgidSkinPreview), m_preview);
    // Each skin change redraws the preview through RefreshDependents.
    connect(m_skin, &QComboBox::currentIndexChanged, this, [this] { RefreshDependents(); });
    return page;
}

QWidget* TConfigForm::MakeGeneralPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_memCache = Spin("MemCache", 128, 4096);
    m_diskCache = Spin("DiskCache", 0, 40);
    m_fileTypes = Edit("FileTypes");
    m_exclude = Edit("FileExclude");
    m_activeCache = Check("ActiveCache", skin::dlgidActiveCache);
    m_useAspi = Check("UseASPI", skin::dlgidUseASPI);
    m_coastUp = Spin("CoastUpTime", 0, 3000, 50);
    m_coastDown = Spin("CoastDownTime", 0, 3000, 50);
    m_startRemaining = Check("StartRemaining", skin::dlgidStartRemain);
    m_loadDefaultSongs = Check("LoadDefaultSongs", skin::dlgidLoadDefaultSongs);
    // The song list's Key column: the three ways DJs write keys, each shown by A minor's name.
    m_keyNotation = List("KeyNotation");
    // The row order is the stored notation number: LoadValues selects row KeyNotation() and
    // WriteBack stores the selected row.
    for (const char* example : {"A minor", "8A (Camelot)", "1m (Open Key)"}) m_keyNotation->addItem(QString::fromLatin1(example));
    // The language is always there to choose, whatever the number of skins.
    m_language = List("Language");
    // The shown text is the language's own name and the item data its stored value; RestartNeeded
    // and WriteBack read the data, not the text.
    for (std::size_t i = 0; i < std::size(kLanguages); ++i)
        m_language->addItem(QString::fromUtf8(kLanguageNames[i]), QString::fromLatin1(kLanguages[i]));
    form->addRow(Text(skin::dlgidUseLanguage), m_language);
    form->addRow(Text(skin::dlgidInMemoryCache), m_memCache);
    form->addRow(Text(skin::dlgidDiskCache), m_diskCache);
    form->addRow(Text(skin::dlgidFileTypes), m_fileTypes);
    form->addRow(Text(skin::dlgidExcludedFolders), m_exclude);
    form->addRow(m_activeCache);
    form->addRow(m_useAspi);
    form->addRow(Text(skin::dlgidCoastStart), m_coastUp);
    form->addRow(Text(skin::dlgidCoastStop), m_coastDown);
    form->addRow(m_startRemaining);
    form->addRow(m_loadDefaultSongs);
    form->addRow(Text(skin::dlgidKeyNotation), m_keyNotation);
    // Toggling the active cache enables or disables the disk cache field.
    connect(m_activeCache, &QCheckBox::toggled, this, [this] { RefreshDependents(); });
    return page;
}

QWidget* TConfigForm::MakePlayersPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_player1 = List("Player1Device");
    m_player2 = List("Player2Device");
    m_monitor = List("MonitorDevice");
    m_bufferMs = Spin("BufferMs", 50, 3000);
    m_hwBuffers = Check("UseHwBuffers", skin::dlgidUseHwBuffers);
    m_hwBuffers->setToolTip(Text(skin::dlgidHintUseHwBuffers));
    m_micInput = List("MicInputDevice");
    m_micOutput = List("MicOutputDevice");
    m_micLatency = Spin("MicLatencyMs", 50, 3000);
    m_micEnabled = Check("MicEnabled", skin::dlgidMicEnabled);
    m_micDirect = Check("MicDirectMode", skin::dlgidMicHardwareMode);
    form->addRow(Text(skin::dlgidPlayer1Device), m_player1);
    form->addRow(Text(skin::dlgidPlayer2Device), m_player2);
    form->addRow(Text(skin::dlgidMonitorDevice), m_monitor);
    form->addRow(Text(skin::dlgidBufferSize), m_bufferMs);
    form->addRow(m_hwBuffers);
    auto* mic = new QGroupBox(Text(skin::dlgidMicSettings));
    auto* micForm = new QFormLayout(mic);
    micForm->addRow(Text(skin::dlgidInputDevice), m_micInput);
    micForm->addRow(Text(skin::dlgidOutputDevice), m_micOutput);
    micForm->addRow(Text(skin::dlgidLatency), m_micLatency);
    micForm->addRow(m_micEnabled);
    micForm->addRow(m_micDirect);
    form->addRow(mic);
    // Unchecking hardware-mixed buffers is confirmed; only Yes leaves the box unchecked.
    connect(m_hwBuffers, &QCheckBox::clicked, this, [this](bool checked) {
        // Checking the box needs no confirmation.
        if (checked) return;
        const int answer = skin::MessageBox(LanguageText(skin::dlgidConfirmHwBuf),
                                            {LanguageText(skin::stridYes), LanguageText(skin::stridNo)}, 1, 1);
        // Any answer other than the first button, Yes, checks the box again; clicked is not
        // emitted by setChecked, so this does not ask twice.
        if (answer != 0) m_hwBuffers->setChecked(true);
    });
    // activated fires only on user choices, so the monitor list is rebuilt when the user picks a
    // player or microphone output, and the current monitor is kept if it is still free; the fills
    // done by LoadValues do not trigger this.
    for (QComboBox* list : {m_player1, m_player2, m_micOutput})
        connect(list, &QComboBox::activated, this, [this] { RebuildMonitorList(MonitorChoice()); });
    return page;
}

void TConfigForm::FillRecorderQuality()
{
    // The quality list follows the format: the stored choice of that format, or its default.
    m_recorderQuality->clear();
    // -1 means no format is selected and is passed to QualityChoices as it is.
    const std::int32_t format = m_recorderFormat->currentIndex() >= 0 ? m_recorderFormat->currentData().toInt() : -1;
    for (const recording::TChoice& choice : recording::QualityChoices(format))
        m_recorderQuality->addItem(QString::fromStdString(choice.caption), choice.value);
    // A format with no quality choices leaves the list empty and disabled.
    m_recorderQuality->setEnabled(m_recorderQuality->count() > 0);
    // findData gives -1 when the stored quality is not among the choices, which leaves no row
    // selected, so WriteBack then stores no quality.
    if (m_recorderQuality->count() > 0) m_recorderQuality->setCurrentIndex(m_recorderQuality->findData(settings::RecorderQuality(format)));
}

QWidget* TConfigForm::MakeRecorderPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_recorderDevice = List("RecorderDevice");
    m_recorderFile = Edit("RecorderFileName");
    auto* browse = new QPushButton(Text(skin::dlgidRecorderBrowse));
    browse->setObjectName(QStringLiteral("RecorderBrowse"));
    // Not an auto-default button, so Enter in the file field still reaches OK instead of opening
    // the file dialog.
    browse->setAutoDefault(false);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_recorderFile);
    fileRow->addWidget(browse);
    m_recorderFormat = List("RecorderFormat");
    form->addRow(Text(skin::dlgidRecorderDevice), m_recorderDevice);
    // The label's underlined letter reaches the file field (a row of two has no buddy of its own).
    auto* fileLabel = new QLabel(Text(skin::dlgidRecorderFileName));
    // Without a buddy set here, the label's mnemonic would move focus nowhere.
    fileLabel->setBuddy(m_recorderFile);
    form->addRow(fileLabel, fileRow);
    form->addRow(Text(skin::dlgidRecorderFormat), m_recorderFormat);
    m_recorderQuality = List("RecorderQuality");
    form->addRow(Text(skin::dlgidRecorderQuality), m_recorderQuality);
    m_recorderSplitSeconds = Spin("RecorderSplitSeconds", 0, 24 * 3600);
    form->addRow(Text(skin::dlgidRecorderSplitSeconds), m_recorderSplitSeconds);
    m_recorderSplitMegabytes = Spin("RecorderSplitMegabytes", 0, 4000);
    form->addRow(Text(skin::dlgidRecorderSplitMegabytes), m_recorderSplitMegabytes);
    m_recorderTitle = Edit("RecorderTitle");
    form->addRow(Text(skin::dlgidRecorderTitle), m_recorderTitle);
    m_recorderArtist = Edit("RecorderArtist");
    form->addRow(Text(skin::dlgidRecorderArtist), m_recorderArtist);
    // The quality list is refilled on every format change, including the ones caused by LoadValues
    // adding formats.
    connect(m_recorderFormat, &QComboBox::currentIndexChanged, this, [this] { FillRecorderQuality(); });
    connect(browse, &QPushButton::clicked, this, [this] {
        // The dialog starts at the current file text. In save mode the wav suffix is appended when
        // the typed name has none, and a cancelled dialog leaves the field unchanged.
        QFileDialog dialog(this, Text(skin::dlgidRecorderFileName), m_recorderFile->text(),
                           QStringLiteral("Audio Files (*.wav);;All Files (*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("wav"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            m_recorderFile->setText(dialog.selectedFiles().front());
    });
    return page;
}

QWidget* TConfigForm::MakeStreamPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_streamServer = Edit("StreamServer");
    form->addRow(Text(skin::dlgidStreamServer), m_streamServer);
    // The spin box keeps the port between 1 and 65535.
    m_streamPort = Spin("StreamPort", 1, 65535);
    form->addRow(Text(skin::dlgidStreamPort), m_streamPort);
    m_streamMount = Edit("StreamMount");
    form->addRow(Text(skin::dlgidStreamMount), m_streamMount);
    m_streamUser = Edit("StreamUser");
    form->addRow(Text(skin::dlgidStreamUser), m_streamUser);
    m_streamPassword = Edit("StreamPassword");
    // Hidden while typed; WriteBack stores it untrimmed, unlike the other stream texts.
    m_streamPassword->setEchoMode(QLineEdit::Password);
    form->addRow(Text(skin::dlgidStreamPassword), m_streamPassword);
    m_streamFormat = List("StreamFormat");
    // The item data is the stored format number that LoadValues looks up with findData.
    m_streamFormat->addItem(QStringLiteral("MP3"), 0);
    m_streamFormat->addItem(QStringLiteral("Ogg Opus"), 1);
    form->addRow(Text(skin::dlgidStreamFormat), m_streamFormat);
    // The bitrate steps by 32 within 32 to 320.
    m_streamBitrate = Spin("StreamBitrate", 32, 320, 32);
    form->addRow(Text(skin::dlgidStreamBitrate), m_streamBitrate);
    m_streamTitle = Edit("StreamTitle");
    form->addRow(Text(skin::dlgidStreamTitle), m_streamTitle);
    return page;
}

QWidget* TConfigForm::MakeControllerPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_deviceName = Edit("ControllerDeviceName");
    form->addRow(Text(skin::dlgidDeviceName), m_deviceName);
    const skin::TStringId fxCaptions[] = {skin::dlgidFx1, skin::dlgidFx2, skin::dlgidFx3};
    for (int i = 0; i < 3; ++i) {
        // Each list starts empty; LoadValues adds the stored name and FillFxList adds the effects.
        auto* list = new TFxList;
        list->setObjectName(QString::fromStdString("FxButton" + std::to_string(i + 1)));
        // Each drop-down refills the list from m_effectNames, leaving out effects shown on the
        // other two lists.
        list->beforePopup = [this, list] { FillFxList(list); };
        m_fx[i] = list;
        form->addRow(Text(fxCaptions[i]), m_fx[i]);
    }
    const skin::TStringId bandCaptions[] = {skin::dlgidBass, skin::dlgidMedium, skin::dlgidTreble};
    for (int band = 2; band >= 0; --band) { // treble, medium, bass from the top
        // Editable so a value outside kBandChoices can be typed; the object names run from
        // Frequency1 for bass to Frequency3 for treble.
        m_bands[band] = List(("Frequency" + std::to_string(band + 1)).c_str(), true);
        for (int hz : kBandChoices) m_bands[band]->addItem(QString::number(hz));
        form->addRow(Text(bandCaptions[band]), m_bands[band]);
    }
    auto* stick = new QGroupBox(Text(skin::dlgidStickControl));
    auto* stickForm = new QFormLayout(stick);
    m_stickInterval = Spin("StickInterval", 50, 5000);
    m_stickSensibility = Spin("StickSensibility", 0, 100);
    stickForm->addRow(Text(skin::dlgidStickInterval), m_stickInterval);
    stickForm->addRow(Text(skin::dlgidStickSensibility), m_stickSensibility);
    form->addRow(stick);
    return page;
}

QWidget* TConfigForm::MakeKeyboardPage()
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("KeyboardPage"));
    auto* inner = new QWidget;
    auto* form = new QFormLayout(inner);
    // Field i belongs to action i: LoadValues and WriteBack pair m_keyFields[i] with index i of
    // m_keys.
    for (std::int32_t i = 0; i < m_keys.Count(); ++i) {
        auto* field = new THotKeyEdit;
        field->setObjectName(QString::fromStdString(m_keys.ActionName(i)));
        form->addRow(QString::fromStdString(m_keys.ActionText(i) + ":"), field);
        m_keyFields.push_back(field);
    }
    scroll->setWidget(inner);
    // The inner form stretches to the scroll area's width, and a long list of actions scrolls.
    scroll->setWidgetResizable(true);
    return scroll;
}

void TConfigForm::LoadValues()
{
    // General.
    m_memCache->setValue(settings::MemCache() / 1024);
    m_diskCache->setValue(settings::DiskCache() / 1048576);
    m_fileTypes->setText(QString::fromStdString(settings::FileTypes()));
    m_exclude->setText(QString::fromStdString(settings::FileExclude()));
    m_activeCache->setChecked(settings::ActiveCache());
    m_useAspi->setChecked(settings::UseAspi());
    m_coastUp->setValue(settings::CoastUpTime());
    m_coastDown->setValue(settings::CoastDownTime());
    m_startRemaining->setChecked(settings::StartRemaining());
    m_loadDefaultSongs->setChecked(settings::LoadDefaultSongs());
    // The stored notation number is used directly as the row.
    m_keyNotation->setCurrentIndex(settings::KeyNotation());
    // Players.
    FillDevices(m_player1, engine::ReadOutputKey(TDeviceRole::Player1Output));
    FillDevices(m_player2, engine::ReadOutputKey(TDeviceRole::Player2Output));
    FillDevices(m_micOutput, engine::ReadOutputKey(TDeviceRole::MicroOutput));
    // A stored monitor missing from the catalogue gives -1, which selects the No device row.
    RebuildMonitorList(engine::AppSoundDevices().IndexOfKey(engine::ReadMonitorKey()));
    m_bufferMs->setValue(settings::BufferMs());
    m_hwBuffers->setChecked(settings::UseHwBuffers());
    m_micLatency->setValue(settings::MicLatencyMs());
    m_micEnabled->setChecked(settings::MicEnabled());
    m_micDirect->setChecked(settings::MicUseDirectMode());
    // The microphone's inputs: the default input (-1), then every capture device.
    m_micInput->addItem(QStringLiteral("Default input"));
    m_micDevices.push_back(-1);
    try {
        const auto devices = platform::capture::TCaptureSystem::Default()->Devices();
        // Each device shows its description, or its name when the description is empty.
        for (std::size_t i = 0; i < devices.size(); ++i) {
            m_micInput->addItem(QString::fromStdString(devices[i].description.empty() ? devices[i].name
                                                                                      : devices[i].description));
            m_micDevices.push_back(static_cast<std::int32_t>(i));
        }
    } catch (const std::exception&) {
        // No capture system: only the default input is offered.
    }
    // A stored value found at position r selects row r; for example, stored device 1 is row 2. A
    // value not found selects no row, and WriteBack then stores -1.
    const auto stored = std::find(m_micDevices.begin(), m_micDevices.end(), settings::MicInputDevice());
    m_micInput->setCurrentIndex(stored == m_micDevices.end() ? -1 : static_cast<int>(stored - m_micDevices.begin()));
    // Recorder.
    FillDevices(m_recorderDevice, engine::ReadOutputKey(TDeviceRole::Recorder));
    m_recorderFile->setText(QString::fromStdString(settings::RecorderFileName()));
    // Adding the first format already fires FillRecorderQuality through the currentIndexChanged
    // connection.
    for (const recording::TChoice& choice : recording::RecordingFormatChoices())
        m_recorderFormat->addItem(QString::fromStdString(choice.caption), choice.value);
    m_recorderFormat->setCurrentIndex(m_recorderFormat->findData(settings::RecorderFormat()));
    // Called again so the quality list matches the final format even when setting the stored index
    // emitted no change.
    FillRecorderQuality();
    m_recorderSplitSeconds->setValue(settings::RecorderSplitSeconds());
    m_recorderSplitMegabytes->setValue(settings::RecorderSplitMegabytes());
    m_recorderTitle->setText(QString::fromStdString(settings::RecorderTitle()));
    m_recorderArtist->setText(QString::fromStdString(settings::RecorderArtist()));
    // Stream.
    const settings::TStreamSetup stream = settings::StreamSetup();
    m_streamServer->setText(QString::fromStdString(stream.server));
    m_streamPort->setValue(stream.port);
    m_streamMount->setText(QString::fromStdString(stream.mount));
    m_streamUser->setText(QString::fromStdString(stream.user));
    m_streamPassword->setText(QString::fromStdString(stream.password));
    // An unknown stored stream format selects row 0.
    m_streamFormat->setCurrentIndex(std::max(0, m_streamFormat->findData(stream.format)));
    m_streamBitrate->setValue(stream.bitrateKbps);
    m_streamTitle->setText(QString::fromStdString(stream.title));
    // Controller.
    m_deviceName->setText(QString::fromStdString(settings::ControllerDeviceName()));
    // With a first player, its effect names are offered. Without one, the four stored button names
    // are offered and the lists are disabled, so WriteBack leaves the stored FX settings alone.
    if (m_root && m_root->Player1()) {
        m_root->Player1()->GetEffectNames(m_effectNames);
    } else {
        for (int n = 1; n <= 4; ++n) m_effectNames.push_back(settings::FxButton(n));
        for (QComboBox* list : m_fx) list->setEnabled(false);
    }
    for (int i = 0; i < 3; ++i) {
        const QString storedName = QString::fromStdString(settings::FxButton(i + 1));
        // Each list first holds only its stored name, so the FillFxList calls below can see every
        // list's remembered choice while they leave out duplicates.
        m_fx[i]->addItem(storedName); // the remembered text FillFxList keeps when it is offered
        m_fx[i]->setCurrentIndex(0);
    }
    // The lists are filled in order, so a later list also leaves out whatever an earlier list
    // selected after its own refill.
    for (QComboBox* list : m_fx) FillFxList(list);
    for (int band = 0; band < 3; ++band)
        m_bands[band]->setEditText(QString::number(settings::ControllerFrequency(band + 1, kBandDefaults[band])));
    m_stickInterval->setValue(settings::StickInterval());
    m_stickSensibility->setValue(settings::StickSensibility());
    // Keyboard.
    for (std::size_t i = 0; i < m_keyFields.size(); ++i) m_keyFields[i]->SetKey(m_keys.GetKey(static_cast<std::int32_t>(i)));
    // Language and skins.
    const auto language = std::find(std::begin(kLanguages), std::end(kLanguages), settings::Language());
    // An unknown stored language selects the first entry.
    m_language->setCurrentIndex(language == std::end(kLanguages) ? 0 : static_cast<int>(language - std::begin(kLanguages)));
    if (m_skinsShown) {
        const auto skinIt = std::find(m_skins.begin(), m_skins.end(), settings::CurrentSkin());
        // An unknown stored skin selects the first sorted skin; the index change redraws the
        // preview.
        m_skin->setCurrentIndex(skinIt == m_skins.end() ? 0 : static_cast<int>(skinIt - m_skins.begin()));
    }
    // Applies the active-cache rule and draws the preview once, for the case where no index change
    // fired.
    RefreshDependents();
}

int TConfigForm::MonitorChoice() const
{
    // m_monitorEntries runs parallel to the monitor rows; the No device row, no selection and a
    // row out of range all give -1.
    const int row = m_monitor->currentIndex();
    if (row < 0 || row >= static_cast<int>(m_monitorEntries.size())) return -1;
    return m_monitorEntries[row];
}

void TConfigForm::RebuildMonitorList(int remembered)
{
    // These rows equal catalogue indexes because FillDevices adds every device in order.
    const std::vector<int> taken = {m_player1->currentIndex(), m_player2->currentIndex(), m_micOutput->currentIndex()};
    // A remembered device now taken by one of those outputs is dropped, so No device is selected
    // instead.
    if (std::find(taken.begin(), taken.end(), remembered) != taken.end()) remembered = -1;
    m_monitor->clear();
    m_monitorEntries.clear();
    m_monitor->addItem(Text(skin::dlgidNoDevice));
    m_monitorEntries.push_back(-1);
    engine::TAppSoundDevices& devices = engine::AppSoundDevices();
    int select = 0;
    for (int i = 0; i < devices.DeviceCount(); ++i) {
        if (std::find(taken.begin(), taken.end(), i) != taken.end()) continue;
        // select is the row the remembered device lands on. Example: four devices, player 1 on 0,
        // player 2 and the microphone output on 1, remembered 3; the rows are No device, device 2
        // and device 3, so row 2 is selected.
        if (i == remembered) select = m_monitor->count();
        m_monitor->addItem(QString::fromStdString(devices.DisplayName(i)));
        m_monitorEntries.push_back(i);
    }
    m_monitor->setCurrentIndex(select);
}

void TConfigForm::FillFxList(QComboBox* list)
{
    const QString remembered = list->currentText();
    // Signals are blocked while the list is rebuilt, so clearing and re-adding items emit no index
    // changes.
    QSignalBlocker block(list);
    list->clear();
    for (const std::string& name : m_effectNames) {
        const QString effect = QString::fromStdString(name);
        bool elsewhere = false;
        for (QComboBox* other : m_fx)
            if (other && other != list && other->currentText() == effect) elsewhere = true;
        if (!elsewhere) list->addItem(effect);
    }
    const int index = list->findText(remembered);
    // When the remembered name is no longer offered, the first remaining effect is selected; an
    // empty list keeps no selection.
    list->setCurrentIndex(index >= 0 ? index : 0);
}

void TConfigForm::RefreshDependents()
{
    // With the active cache on, the disk cache size cannot be edited.
    m_diskCache->setEnabled(!m_activeCache->isChecked());
    // Without a skins page, or with no skin selected, there is no preview to draw.
    if (!m_skinsShown || m_skin->currentIndex() < 0) return;
    // The path is the skins folder, then the skin name, then /preview.bmp.
    const QString file =
        QString::fromStdString(settings::SkinsFolder() + m_skins[static_cast<std::size_t>(m_skin->currentIndex())] +
                               "/preview.bmp");
    QPixmap preview(file);
    if (preview.isNull()) {
        // No picture: a red cross from corner to corner.
        QPixmap cross(m_preview->size());
        cross.fill(Qt::white);
        QPainter p(&cross);
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(0, 0, cross.width() - 1, cross.height() - 1);
        p.drawLine(0, cross.height() - 1, cross.width() - 1, 0);
        m_preview->setPixmap(cross);
    } else {
        // Scaled to fit the label with its proportions kept.
        m_preview->setPixmap(preview.scaled(m_preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

bool TConfigForm::RestartNeeded() const
{
    // Compares the stored value in the item data, not the shown name.
    const std::string language = m_language->currentData().toString().toStdString();
    if (language != settings::Language()) return true;
    // Only a changed language, or a changed skin when skins are shown, forces a restart here;
    // ConfigureDialog adds the decks' own answer.
    return m_skinsShown && m_skin->currentText().toStdString() != settings::CurrentSkin();
}

void TConfigForm::ReconfigureRecorder()
{
    // Without an application root there is no recorder to reconfigure.
    if (!m_root) return;
    recording::TRecorderObject* recorder = m_root->GetRecorder();
    // A running recorder is stopped before its device and file change, and started again at the
    // end.
    bool recording = recorder && recorder->GetMixer()->IsStarted();
    if (recording) recorder->GetMixer()->StopPlayer();
    if (!recorder) {
        // With no recorder yet, CreateRecorder makes one and nothing more is set here.
        m_root->CreateRecorder();
        return;
    }
    try {
        engine::TAppSoundDevices& devices = engine::AppSoundDevices();
        const int index = devices.IndexOfKey(engine::ReadOutputKey(TDeviceRole::Recorder));
        // A stored device missing from the catalogue falls back to device 0.
        recorder->SetDevice(devices.ChannelOf(index >= 0 ? index : 0));
        recorder->SetFileName(settings::RecorderFileName());
        recorder->SetFormatIndex(settings::RecorderFormat());
    } catch (const std::exception&) {
        // Any exception while changing the device, file or format shows an error, removes the
        // recorder and keeps recording stopped.
        skin::MessageBox(LanguageText(skin::stridRecErrorOutputFile), {LanguageText(skin::stridOK)}, 0, 0);
        m_root->RemoveRecorder();
        recording = false;
    }
    // Only a recorder that was running and was reconfigured without error is started again.
    if (recording) m_root->GetRecorder()->GetMixer()->StartPlayer();
}

void TConfigForm::WriteBack()
{
    engine::TAppSoundDevices& devices = engine::AppSoundDevices();
    // Maps a list row to a device key; a negative row, meaning no selection or No device, writes a
    // default-constructed key.
    auto keyOf = [&devices](int index) { return index >= 0 ? devices.KeyOf(index) : engine::TDeviceKey{}; };
    // 1. Sound devices, microphone, buffers, default songs, recorder.
    settings::SetMicEnabled(m_micEnabled->isChecked());
    engine::WriteDeviceKey(TDeviceRole::Player1Output, keyOf(m_player1->currentIndex()));
    engine::WriteDeviceKey(TDeviceRole::Player2Output, keyOf(m_player2->currentIndex()));
    engine::WriteDeviceKey(TDeviceRole::Monitor, keyOf(MonitorChoice()));
    const int micRow = m_micInput->currentIndex();
    settings::SetMicInputDevice(micRow >= 0 ? m_micDevices[static_cast<std::size_t>(micRow)] : -1);
    engine::WriteDeviceKey(TDeviceRole::MicroOutput, keyOf(m_micOutput->currentIndex()));
    settings::SetMicLatencyMs(m_micLatency->value());
    settings::SetMicUseDirectMode(m_micDirect->isChecked());
    settings::SetBufferMs(m_bufferMs->value());
    settings::SetUseHwBuffers(m_hwBuffers->isChecked());
    settings::SetLoadDefaultSongs(m_loadDefaultSongs->isChecked());
    // A notation change takes effect at once: the library gets the new notation, and when media is
    // available its source is refreshed.
    if (m_keyNotation->currentIndex() != settings::KeyNotation()) {
        settings::SetKeyNotation(m_keyNotation->currentIndex());
        library::SetKeyNotation(static_cast<engine::EKeyNotation>(settings::KeyNotation()));
        if (m_root && m_root->Media() && m_root->Media()->Available()) m_root->Media()->Library().GetSource().Refresh();
    }
    engine::WriteDeviceKey(TDeviceRole::Recorder, keyOf(m_recorderDevice->currentIndex()));
    // File names and most texts lose surrounding spaces before they are stored.
    settings::SetRecorderFileName(m_recorderFile->text().trimmed().toStdString());
    // With no format selected, neither format nor quality is stored; quality is stored per format.
    if (m_recorderFormat->currentIndex() >= 0) {
        const std::int32_t format = m_recorderFormat->currentData().toInt();
        settings::SetRecorderFormat(format);
        if (m_recorderQuality->currentIndex() >= 0)
            settings::SetRecorderQuality(format, m_recorderQuality->currentData().toInt());
    }
    settings::SetRecorderSplitSeconds(m_recorderSplitSeconds->value());
    settings::SetRecorderSplitMegabytes(m_recorderSplitMegabytes->value());
    settings::SetRecorderTitle(m_recorderTitle->text().trimmed().toStdString());
    settings::SetRecorderArtist(m_recorderArtist->text().trimmed().toStdString());
    // The password is stored exactly as typed, while the other stream texts are trimmed.
    settings::SetStreamSetup({m_streamServer->text().trimmed().toStdString(), m_streamPort->value(),
                              m_streamMount->text().trimmed().toStdString(), m_streamUser->text().trimmed().toStdString(),
                              m_streamPassword->text().toStdString(), m_streamFormat->currentData().toInt(),
                              m_streamBitrate->value(), m_streamTitle->text().trimmed().toStdString()});
    // 2. The recorder takes its new device and file at once.
    ReconfigureRecorder();
    // 3. Files and the controller's device.
    settings::SetMemCache(m_memCache->value() * 1024);
    // Both cache sizes go back in stored units: 256 in the memory field becomes 262144, and 10 in
    // the disk field becomes 10485760.
    settings::SetDiskCache(m_diskCache->value() * 1048576);
    settings::SetFileTypes(m_fileTypes->text().toStdString());
    settings::SetFileExclude(m_exclude->text().toStdString());
    settings::SetUseAspi(m_useAspi->isChecked());
    settings::SetControllerDeviceName(m_deviceName->text().toStdString());
    // 4. The FX buttons.
    for (int i = 0; i < 3; ++i)
        if (m_fx[i]->isEnabled()) settings::SetFxButton(i + 1, m_fx[i]->currentText().toStdString());
    // 5. The band frequencies; a text that is not a whole number leaves the stored value.
    for (int band = 0; band < 3; ++band) {
        bool ok = false;
        // Example: " 1600 " stores 1600, while "0", "-5" or "1.6k" leave the stored value
        // unchanged.
        const int hz = m_bands[band]->currentText().trimmed().toInt(&ok);
        if (ok && hz > 0) settings::SetControllerFrequency(band + 1, hz);
    }
    // 6. The stick.
    settings::SetStickInterval(m_stickInterval->value());
    settings::SetStickSensibility(m_stickSensibility->value());
    // 7. The keys (they reach the settings at program end).
    for (std::size_t i = 0; i < m_keyFields.size(); ++i) m_keys.SetKey(static_cast<std::int32_t>(i), m_keyFields[i]->Key());
    // 8. Playing preferences.
    settings::SetCoastUpTime(m_coastUp->value());
    settings::SetCoastDownTime(m_coastDown->value());
    settings::SetStartRemaining(m_startRemaining->isChecked());
    settings::SetActiveCache(m_activeCache->isChecked());
    // 9. Skin and language.
    settings::SetLanguage(m_language->currentIndex() >= 0 ? m_language->currentData().toString().toStdString() : kLanguages[0]);
    if (m_skinsShown) {
        const std::string chosen = m_skin->currentText().toStdString();
        // An empty name, or the skin already stored, is not written again.
        if (!chosen.empty() && chosen != settings::CurrentSkin()) settings::SetCurrentSkin(chosen);
    }
}

bool ConfigureDialog(TAppRoot* root)
{
    // Over the window the user pressed SETUP in, so that it opens on top of the skin.
    TConfigForm form(root, TAppKeyManager::Instance(), QApplication::activeWindow());
    // Returns false only when the dialog is cancelled, and nothing is stored then.
    if (form.exec() != QDialog::Accepted) return false;
    // Asked before WriteBack, because WriteBack overwrites the stored language and skin that this
    // compares against.
    bool restart = form.RestartNeeded();
    form.WriteBack();
    // When the decks cannot take the new settings, a restart is asked for too; they are not asked
    // at all when a restart is already needed.
    if (!restart && root && root->Players()) restart = !root->Players()->ApplySettingsToDecks();
    if (restart)
        skin::MessageBox(LanguageText(skin::stridShouldRestart), {LanguageText(skin::stridOK)}, 0, 0);
    return true;
}

} // namespace tornel::app
