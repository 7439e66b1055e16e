#pragma once
// Every setting of Tornel: its store, type and default, with one reader and one writer each.
// Machine store: sound hardware, caches, files, the controller device. User store: playing
// preferences, skin, language, keyboard table, effect presets. A machine setting is the
// installation's default: what the user chooses is written to the user's store, which is read
// first, so an installation that the user cannot write keeps every choice. Ranges are kept by the
// configuration dialog's controls, not here: writers write what they are given (two guard
// their value, as noted).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/VRegistry.h"

namespace tornel::settings {

enum class TStore
{
    Machine,
    User
};

enum class TKind
{
    Integer,
    Boolean,
    Text
};

// A setting with a fixed default.
struct TSetting
{
    TStore store;
    const char* path;
    TKind kind;
    std::int32_t integerDefault; // Integer and Boolean
    const char* textDefault;     // Text; null where the default is computed (see TextDefault)
};

// The table of all settings with a fixed path (the families below are not in it).
std::span<const TSetting> AllSettings();
std::string TextDefault(const TSetting& setting);
platform::TVRegistry& Registry(TStore store);
std::int32_t ReadInteger(const TSetting& setting);
std::string ReadText(const TSetting& setting);
void WriteInteger(const TSetting& setting, std::int32_t value);
void WriteText(const TSetting& setting, std::string_view value);

// Folders. The installation folder holds the read-only content; recordings go to the user's
// data folder. All end with '/'.
std::string InstallFolder();
std::string SkinsFolder();
std::string RecordingFolder();
std::string HelpFolder();
std::string DatabaseFolder();
std::string WelcomeSong(int number);
// Names of the skin folders, in the order the file system lists them.
std::vector<std::string> SkinList();

// Machine store.
std::string FileTypes();
void SetFileTypes(std::string_view value);
std::string FileExclude();
void SetFileExclude(std::string_view value);
std::int32_t MemCache();
void SetMemCache(std::int32_t bytes);
std::int32_t DiskCache();
void SetDiskCache(std::int32_t bytes);
bool ActiveCache();
void SetActiveCache(bool on);
bool UseHwBuffers();
void SetUseHwBuffers(bool on);
// The deck's ring: how late a fill pass may come before the output starves.
std::int32_t BufferMs();
void SetBufferMs(std::int32_t ms);
// How far ahead of the output the fill pass renders: the delay from a control (EQ, effect) to
// the speakers, besides the output's own queue.
std::int32_t FillLeadMs();
void SetFillLeadMs(std::int32_t ms);
// The queue asked of the sound server (target latency and request size).
std::int32_t ServerLatencyMs();
std::int32_t ServerRequestMs();
std::string ControllerDeviceName();
void SetControllerDeviceName(std::string_view value);
// Centre frequency of equaliser band 1, 2 or 3 ("Controller\Frequency<band>"); the default is
// the caller's (the deck logic uses 170, 770, 7500).
std::int32_t ControllerFrequency(int band, std::int32_t defaultHz);
void SetControllerFrequency(int band, std::int32_t hz);
std::int32_t MicInputDevice();
void SetMicInputDevice(std::int32_t device);
bool MicEnabled();
void SetMicEnabled(bool on);
bool MicUseDirectMode();
void SetMicUseDirectMode(bool on);
std::int32_t MicLatencyMs();
void SetMicLatencyMs(std::int32_t ms);
bool UseAspi();
void SetUseAspi(bool on);

// Device keys ("Devices\Player1Output" ...). The default key is computed by the device catalogue,
// which also parses the text and falls back when it names no device.
enum class TDeviceRole
{
    Player1Output,
    Player2Output,
    MicroOutput,
    Recorder,
    Monitor
};
const char* DevicePath(TDeviceRole role);
std::string DeviceKey(TDeviceRole role, std::string_view defaultKey);
void SetDeviceKey(TDeviceRole role, std::string_view key);

// User store.
std::int32_t CoastUpTime();
void SetCoastUpTime(std::int32_t ms);
std::int32_t CoastDownTime();
void SetCoastDownTime(std::int32_t ms);
bool StartRemaining();
void SetStartRemaining(bool on);
bool EkgEnabled();
void SetEkgEnabled(bool on);
bool LoadDefaultSongs();
void SetLoadDefaultSongs(bool on);
// Effect of FX button 1 to 4: "Flanger", "Reverb", "Scratch", "GraphicEq"; other numbers empty.
std::string FxButton(int number);
void SetFxButton(int number, std::string_view effect);
std::int32_t StickInterval();
void SetStickInterval(std::int32_t ms);
std::int32_t StickSensibility();
void SetStickSensibility(std::int32_t percent);
std::string CurrentSkin();
void SetCurrentSkin(std::string_view name);
std::string Language();
void SetLanguage(std::string_view name);
// The recording's file: a folder and a name whose date and time fields (strftime's, "%Y-%m-%d")
// are filled in when a take starts; default: the recording folder + "Tornel %Y-%m-%d %H-%M.wav".
std::string RecorderFileName();
void SetRecorderFileName(std::string_view path); // ignored when empty
std::int32_t RecorderFormat();
void SetRecorderFormat(std::int32_t index); // ignored when negative
// The quality of an encoded recording format (4 FLAC: level 0 to 8, default 5; 5 MP3: 32 to 320
// kbit/s constant or 0 to 9 variable, default 320; 6 Vorbis: 0 to 10, default 6; 7 Opus: kbit/s,
// default 160); -1 for any other format. Negative values are not written.
std::int32_t RecorderQuality(std::int32_t format);
void SetRecorderQuality(std::int32_t format, std::int32_t quality);
// A take is cut into files of this length (seconds) or size (megabytes); 0: not cut.
std::int32_t RecorderSplitSeconds();
void SetRecorderSplitSeconds(std::int32_t seconds);
std::int32_t RecorderSplitMegabytes();
void SetRecorderSplitMegabytes(std::int32_t megabytes);
// The title and artist of a take, written as its tags and into the library; empty: "DJ Mix - "
// and the time, and "Personal".
std::string RecorderTitle();
void SetRecorderTitle(std::string_view title);
std::string RecorderArtist();
void SetRecorderArtist(std::string_view artist);
// The live stream ("Stream\Server", "Stream\Port", ...): where it goes and how. The password is
// kept apart, in a file of the user's settings folder that only the user may read
// ("stream-password", mode 0600), and is never shown or logged.
struct TStreamSetup
{
    std::string server;
    std::int32_t port = 8000;
    std::string mount;
    std::string user;
    std::string password;
    std::int32_t format = 1; // 0 MP3, 1 Ogg/Opus
    std::int32_t bitrateKbps = 128;
    std::string title;
};
TStreamSetup StreamSetup();
void SetStreamSetup(const TStreamSetup& setup);
// Blocks of the main output in which nothing played are left out of a recording (off: the
// recording is what was heard, pauses included).
bool RecorderSkipSilence();
void SetRecorderSkipSilence(bool on);
// The microphone's volume in percent, kept from one run to the next.
std::int32_t MicVolume();
void SetMicVolume(std::int32_t percent);
// The decks' equaliser: on, a three-band isolator whose knobs remove their band at the minimum;
// off, the three parametric bells.
bool EqualiserKill();
void SetEqualiserKill(bool on);
// At start the decks take again the songs they held when the program ended, each where it was,
// paused (off: the decks start empty and take their playlists' songs as an idle deck does). The
// playlists come back either way.
bool RestoreDecks();
void SetRestoreDecks(bool on);
// How the song list writes keys: 0 musical ("A minor"), 1 Camelot ("8A"), 2 Open Key ("1m").
std::int32_t KeyNotation();
void SetKeyNotation(std::int32_t notation);
// Keyboard shortcut of an action ("Keyboard\<action>"), 0 when none.
std::int32_t KeyboardShortcut(std::string_view action);
void SetKeyboardShortcut(std::string_view action, std::int32_t shortcut);
// The key of the presets of one effect of one owner: "Effects\<owner>\<effect>".
std::string EffectPresetKey(std::string_view owner, std::string_view effect);

// Fixed parameters served by the same layer.
inline constexpr int kJogFilterLength = 5;

} // namespace tornel::settings
