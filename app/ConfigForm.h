#pragma once
// The configuration dialog behind "Config": the settings on six pages (Skins, only with two or
// more skins; General; Players; Recorder; Controller; Keyboard), written back in a fixed order
// when closed with OK, the recorder reconfigured at once, the decks' settings applied at once
// when nothing needs a restart, and the user told when a restart is needed. GUI thread only.
//
// Controls carry object names (the setting they edit: "BufferMs", "Player1Device", ...), so
// tests and screen readers find them.

#include <QDialog>
#include <QLineEdit>
#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QTabWidget;

namespace tornel::controllers {
class TAppKeyManager;
}

namespace tornel::app {

class TAppRoot;

// The hot-key field: shows a shortcut and takes the next key combination typed into it. A plain
// key, Ctrl, Alt and Ctrl+Alt combinations are taken; Shift is dropped (Shift+F5 gives F5,
// Shift+Ctrl+P gives P); a modifier pressed alone assigns nothing. Backspace clears the field.
class THotKeyEdit final : public QLineEdit
{
public:
    explicit THotKeyEdit(QWidget* parent = nullptr);
    std::uint16_t Key() const { return m_key; }
    void SetKey(std::uint16_t key);
    // What the field keeps of a combination typed into it (0: nothing is assigned).
    static std::uint16_t Accepted(std::uint16_t typed);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::uint16_t m_key = 0;
};

class TConfigForm final : public QDialog
{
public:
    // root: the running system (none: the effect lists are the defaults and disabled, and the
    // recorder is left alone).
    TConfigForm(TAppRoot* root, controllers::TAppKeyManager& keys, QWidget* parent = nullptr);

    // After OK: whether the chosen skin or language differs from the stored one.
    bool RestartNeeded() const;
    // Writes every page back to the settings in their order and reconfigures the recorder.
    void WriteBack();

    QTabWidget* Pages() const { return m_pages; }
    bool SkinsPageShown() const { return m_skinsShown; }

private:
    QWidget* MakeSkinsPage();
    QWidget* MakeGeneralPage();
    QWidget* MakePlayersPage();
    QWidget* MakeRecorderPage();
    QWidget* MakeStreamPage();
    void FillRecorderQuality();
    QWidget* MakeControllerPage();
    QWidget* MakeKeyboardPage();
    void LoadValues();
    void RebuildMonitorList(int rememberedCatalogueIndex);
    int MonitorChoice() const; // catalogue index, -1 for "No device"
    void FillFxList(QComboBox* list);
    void RefreshDependents();
    void ReconfigureRecorder();

    TAppRoot* m_root;
    controllers::TAppKeyManager& m_keys;
    QTabWidget* m_pages = nullptr;
    bool m_skinsShown = false;
    std::vector<std::string> m_skins;
    std::vector<std::string> m_effectNames;
    std::vector<std::int32_t> m_micDevices; // device number behind each input list entry
    std::vector<int> m_monitorEntries;      // catalogue index behind each monitor entry (-1 first)

    // Skins
    QComboBox* m_skin = nullptr;
    QLabel* m_preview = nullptr;
    QComboBox* m_language = nullptr;
    // General
    QSpinBox* m_memCache = nullptr;
    QSpinBox* m_diskCache = nullptr;
    QLineEdit* m_fileTypes = nullptr;
    QLineEdit* m_exclude = nullptr;
    QCheckBox* m_activeCache = nullptr;
    QCheckBox* m_useAspi = nullptr;
    QSpinBox* m_coastUp = nullptr;
    QSpinBox* m_coastDown = nullptr;
    QCheckBox* m_startRemaining = nullptr;
    QCheckBox* m_loadDefaultSongs = nullptr;
    QComboBox* m_keyNotation = nullptr;
    // Players
    QComboBox* m_player1 = nullptr;
    QComboBox* m_player2 = nullptr;
    QComboBox* m_monitor = nullptr;
    QSpinBox* m_bufferMs = nullptr;
    QCheckBox* m_hwBuffers = nullptr;
    QComboBox* m_micInput = nullptr;
    QComboBox* m_micOutput = nullptr;
    QSpinBox* m_micLatency = nullptr;
    QCheckBox* m_micEnabled = nullptr;
    QCheckBox* m_micDirect = nullptr;
    // Recorder
    QComboBox* m_recorderDevice = nullptr;
    QLineEdit* m_recorderFile = nullptr;
    QComboBox* m_recorderFormat = nullptr;
    QComboBox* m_recorderQuality = nullptr; // the choices of the chosen format
    QSpinBox* m_recorderSplitSeconds = nullptr;
    QSpinBox* m_recorderSplitMegabytes = nullptr;
    QLineEdit* m_recorderTitle = nullptr;
    QLineEdit* m_recorderArtist = nullptr;
    // Stream
    QLineEdit* m_streamServer = nullptr;
    QSpinBox* m_streamPort = nullptr;
    QLineEdit* m_streamMount = nullptr;
    QLineEdit* m_streamUser = nullptr;
    QLineEdit* m_streamPassword = nullptr; // shown as dots
    QComboBox* m_streamFormat = nullptr;
    QSpinBox* m_streamBitrate = nullptr;
    QLineEdit* m_streamTitle = nullptr;
    // Controller
    QLineEdit* m_deviceName = nullptr;
    QComboBox* m_fx[3] = {};
    QComboBox* m_bands[3] = {}; // bass, medium, treble
    QSpinBox* m_stickInterval = nullptr;
    QSpinBox* m_stickSensibility = nullptr;
    // Keyboard
    std::vector<THotKeyEdit*> m_keyFields;
};

// Opens the dialog over the running system; true when it closed with OK.
bool ConfigureDialog(TAppRoot* root);

// The first equaliser band's frequency when none is stored: what the decks play with.
inline constexpr std::int32_t kDefaultBassHz = 170;

} // namespace tornel::app
