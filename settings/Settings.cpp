/*
 * Maps each named setting to a row of a fixed table and reads or writes it through the platform
 * registries. User-store settings are read from the user registry alone. Machine-store settings
 * are read from the user registry first, then from the machine registry, with a direct store read
 * that creates no key. Every writer writes to the user registry, so the machine registry is only
 * ever read. Two text defaults are computed rather than fixed, the four FX buttons are cached
 * behind a mutex, and the stream password is kept in a separate file written through a temporary
 * file and a rename.
 */
#include "settings/Settings.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/Folders.h"

namespace tornel::settings {

namespace {

// One-letter aliases for the store and kind values keep each row of kSettings on a single line.
constexpr TStore M = TStore::Machine;
// Every extension the decoder plays; a fresh installation adds them all to the library.
constexpr const char* kAllFileTypes = "*.mp3;*.wma;*.wav;*.flac;*.ogg;*.oga;*.opus;*.m4a;*.mp4;*.aac;*.aif;*.aiff;"
                                      "*.wv;*.mpc;*.ape;*.mp2;*.ac3";
// What the first versions stored as their default: read as today's default, so an untouched
// list does not keep leaving FLAC, Ogg and M4A out.
constexpr std::string_view kFirstFileTypes = "*.mp3;*.wma;*.wav";
constexpr TStore U = TStore::User;
constexpr TKind I = TKind::Integer;
constexpr TKind B = TKind::Boolean;
constexpr TKind T = TKind::Text;

// Indexes into kSettings, in table order.
enum TId
{
    // Each enumerator must sit at the same position as its row in kSettings, because
    // Int(kMicVolume) reads kSettings[kMicVolume] by index; the static_assert below checks only
    // the count, not the order.
    kFilesTypes,
    kFilesExclude,
    kFilesMemCache,
    kFilesDiskCache,
    kFilesActiveCache,
    kSystemUseHwBuffers,
    kSystemBufferMs,
    kSystemFillLeadMs,
    kSystemServerLatencyMs,
    kSystemServerRequestMs,
    kControllerDeviceName,
    kMicInputDevice,
    kMicEnabled,
    kMicUseDirectMode,
    kMicLatencyMs,
    kPlayerUseAspi,
    kCoastUpTime,
    kCoastDownTime,
    kStartRemaining,
    kEkgEnabled,
    kLoadDefaultSongs,
    kFxButton1,
    kFxButton2,
    kFxButton3,
    kFxButton4,
    kStickInterval,
    kStickSensibility,
    kSkinsCurrent,
    kLanguage,
    kRecorderFileName,
    kRecorderFormat,
    kRecorderSkipSilence,
    kMicVolume,
    kEqualiserKill,
    kRestoreDecks,
    kRecorderFlacLevel,
    kRecorderMp3Quality,
    kRecorderVorbisQuality,
    kRecorderOpusBitrate,
    kRecorderSplitSeconds,
    kRecorderSplitMegabytes,
    kRecorderTitle,
    kRecorderArtist,
    kStreamServer,
    kStreamPort,
    kStreamMount,
    kStreamUser,
    kStreamPassword,
    kStreamFormat,
    kStreamBitrate,
    kStreamTitle,
    kKeyNotation,
    // Not a setting: its value equals the number of enumerators before it, so it can be compared
    // with the table's size.
    kCount
};

// Each row holds the store, the path, the kind, the integer default (Integer and Boolean) and the
// text default (Text); a null text default leaves the value to TextDefault, which computes it or
// falls back to an empty string.
const TSetting kSettings[] = {
    {M, "Files\\Types", T, 0, kAllFileTypes},
    {M, "Files\\Exclude", T, 0, nullptr},
    {M, "Files\\MemCache", I, 2097152, nullptr},
    {M, "Files\\DiskCache", I, 0, nullptr},
    {M, "Files\\ActiveCache", B, 1, nullptr},
    {M, "System\\UseHwBuffers", B, 1, nullptr},
    {M, "System\\BufferMs", I, 200, nullptr},
    {M, "System\\FillLeadMs", I, 25, nullptr},
    {M, "System\\ServerLatencyMs", I, 40, nullptr},
    {M, "System\\ServerRequestMs", I, 10, nullptr},
    {M, "Controller\\DeviceName", T, 0, "Velkor Deckpad"},
    {M, "Microphone\\InputDevice", I, -1, nullptr},
    {M, "Microphone\\Enabled", B, 1, nullptr},
    {M, "Microphone\\UseDirectMode", B, 1, nullptr},
    {M, "Microphone\\LatencyMs", I, 50, nullptr},
    {M, "Player\\UseASPI", B, 1, nullptr},
    {U, "Player\\CoastUpTime", I, 1000, nullptr},
    {U, "Player\\CoastDownTime", I, 1000, nullptr},
    {U, "Player\\StartRemaining", B, 1, nullptr},
    {U, "Player\\EKGEnabled", B, 1, nullptr},
    {U, "Player\\LoadDefaultSongs", B, 1, nullptr},
    {U, "Controller\\FxButton1", T, 0, "Flanger"},
    {U, "Controller\\FxButton2", T, 0, "Reverb"},
    {U, "Controller\\FxButton3", T, 0, "Scratch"},
    {U, "Controller\\FxButton4", T, 0, "GraphicEq"},
    {U, "Controller\\StickInterval", I, 100, nullptr},
    {U, "Controller\\StickSensibility", I, 80, nullptr},
    {U, "Skins\\Current", T, 0, "Velkor"},
    {U, "Language", T, 0, "English"},
    {U, "Recorder\\FileName", T, 0, nullptr},
    {U, "Recorder\\Format", I, 0, nullptr},
    {U, "Recorder\\SkipSilence", B, 0, nullptr},
    {U, "Microphone\\Volume", I, 80, nullptr},
    {U, "Player\\EqualiserKill", B, 1, nullptr},
    {U, "Player\\RestoreDecks", B, 1, nullptr},
    {U, "Recorder\\FlacLevel", I, 5, nullptr},
    {U, "Recorder\\Mp3Quality", I, 320, nullptr},
    {U, "Recorder\\VorbisQuality", I, 6, nullptr},
    {U, "Recorder\\OpusBitrate", I, 160, nullptr},
    {U, "Recorder\\SplitSeconds", I, 0, nullptr},
    {U, "Recorder\\SplitMegabytes", I, 0, nullptr},
    {U, "Recorder\\Title", T, 0, nullptr},
    {U, "Recorder\\Artist", T, 0, nullptr},
    {U, "Stream\\Server", T, 0, "127.0.0.1"},
    {U, "Stream\\Port", I, 8000, nullptr},
    {U, "Stream\\Mount", T, 0, "/tornel"},
    {U, "Stream\\User", T, 0, "source"},
    {U, "Stream\\Password", T, 0, nullptr},
    {U, "Stream\\Format", I, 1, nullptr},
    {U, "Stream\\Bitrate", I, 128, nullptr},
    {U, "Stream\\Title", T, 0, "Tornel"},
    {U, "Library\\KeyNotation", I, 0, nullptr},
};
// Adding a row without an enumerator, or an enumerator without a row, stops the build here.
static_assert(std::size(kSettings) == kCount);

// The folders a library scan leaves out by default: the system's own trees.
constexpr const char* kSystemFolders = "/proc;/sys;/dev;/run;/boot;/etc;/usr;/var;/lib;/lib64;/bin;/sbin;/snap";

// These helpers index the table by TId; Bool treats any nonzero stored integer as on (a stored 2
// reads as true), and SetBool only ever stores 1 or 0.
std::int32_t Int(TId id) { return ReadInteger(kSettings[id]); }
bool Bool(TId id) { return ReadInteger(kSettings[id]) != 0; }
std::string Text(TId id) { return ReadText(kSettings[id]); }
void SetInt(TId id, std::int32_t value) { WriteInteger(kSettings[id], value); }
void SetBool(TId id, bool value) { WriteInteger(kSettings[id], value ? 1 : 0); }
void SetText(TId id, std::string_view value) { WriteText(kSettings[id], value); }

// For example, Numbered("Controller\\Frequency", 2) gives Controller\Frequency2.
std::string Numbered(const char* prefix, int number) { return prefix + std::to_string(number); }

} // namespace

std::span<const TSetting> AllSettings() { return kSettings; }

// A fixed text default always wins; otherwise the row is recognised by its address, so only the
// table's own rows get a computed default, and a copy of a row gets an empty string.
std::string TextDefault(const TSetting& setting)
{
    if (setting.textDefault) return setting.textDefault;
    if (&setting == &kSettings[kFilesExclude]) return kSystemFolders;
    // RecordingFolder ends with "Recording/", so the default becomes the user data folder followed
    // by Recording/Tornel %Y-%m-%d %H-%M.wav.
    if (&setting == &kSettings[kRecorderFileName]) return RecordingFolder() + "Tornel %Y-%m-%d %H-%M.wav";
    return {};
}

platform::TVRegistry& Registry(TStore store)
{
    // Picks the registry object of a store; the readers and writers below call the two registries
    // directly rather than through this.
    return store == TStore::Machine ? platform::MachineRegistry() : platform::UserRegistry();
}

// A machine setting the user changed lives in the user's store, which an installed copy can
// write; the installation's machine store gives the value until then.
namespace {

// A value as stored, without the side effect of a registry read (which creates the key): the
// installation's store is only ever read.
std::optional<platform::TRegValue> PlainValue(platform::TVRegistry& registry, std::string_view path)
{
    // The path is split by the registry into the key and the value name, and the value is then
    // read from the backing store as it stands.
    const auto [key, name] = registry.Resolve(path);
    return registry.Store().Read(key, name);
}

std::int32_t StoredInteger(TStore store, std::string_view path, std::int32_t fallback)
{
    // A user setting is read from the user registry alone, with the fallback when nothing is
    // stored.
    if (store == TStore::User) return platform::UserRegistry().ReadInteger(path, fallback);
    // For a machine setting, the user's choice comes first and the installation's value second. A
    // value of the wrong type is skipped: a string "200" under a Dword setting passes on to the
    // machine registry, and then to the fallback.
    for (platform::TVRegistry* registry : {&platform::UserRegistry(), &platform::MachineRegistry()})
        if (const auto value = PlainValue(*registry, path); value && value->type == platform::TRegType::Dword)
            return static_cast<std::int32_t>(value->dword);
    return fallback;
}

std::string StoredText(TStore store, std::string_view path, std::string_view fallback)
{
    // Same order as StoredInteger; only a value of String type is accepted, and any other type is
    // passed over.
    if (store == TStore::User) return platform::UserRegistry().ReadString(path, fallback);
    for (platform::TVRegistry* registry : {&platform::UserRegistry(), &platform::MachineRegistry()})
        if (const auto value = PlainValue(*registry, path); value && value->type == platform::TRegType::String)
            return value->text;
    return std::string(fallback);
}

} // namespace

std::int32_t ReadInteger(const TSetting& setting)
{
    // The row's integerDefault is the fallback, so a Boolean row's 1 or 0 is the value read when
    // nothing is stored.
    return StoredInteger(setting.store, setting.path, setting.integerDefault);
}

std::string ReadText(const TSetting& setting)
{
    // TextDefault is computed on every read, even when a value is stored; for the recorder file
    // name this also builds the recording folder path each time.
    return StoredText(setting.store, setting.path, TextDefault(setting));
}

void WriteInteger(const TSetting& setting, std::int32_t value)
{
    // Always writes to the user registry, whatever the setting's store; a machine setting's new
    // value is therefore found first by StoredInteger's user-then-machine order.
    platform::UserRegistry().WriteInteger(setting.path, value);
}

void WriteText(const TSetting& setting, std::string_view value)
{
    platform::UserRegistry().WriteString(setting.path, value);
}

std::string InstallFolder() { return platform::InstallFolder(); }
std::string SkinsFolder() { return InstallFolder() + "Skins/"; }
std::string RecordingFolder() { return platform::UserDataFolder() + "Recording/"; }
std::string HelpFolder() { return InstallFolder() + "Help/"; }
std::string DatabaseFolder() { return platform::UserDataFolder() + "DB/"; }
std::string WelcomeSong(int number) { return InstallFolder() + "Audio/Welcome" + std::to_string(number) + ".wma"; }

std::vector<std::string> SkinList()
{
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads mean a missing or unreadable Skins folder gives an empty or partial
    // list instead of throwing. The first iteration error ends the loop, and an entry whose type
    // cannot be read is treated as not a folder.
    for (std::filesystem::directory_iterator it(SkinsFolder(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) names.push_back(it->path().filename().string());
    return names;
}

std::string FileTypes()
{
    std::string types = Text(kFilesTypes);
    // Only an exact match is replaced: "*.mp3;*.wma;*.wav" reads as the full list, but the same
    // types in another order, or with a trailing ';', are returned as stored.
    return types == kFirstFileTypes ? std::string(kAllFileTypes) : types;
}
void SetFileTypes(std::string_view value) { SetText(kFilesTypes, value); }
std::string FileExclude() { return Text(kFilesExclude); }
void SetFileExclude(std::string_view value) { SetText(kFilesExclude, value); }
std::int32_t MemCache() { return Int(kFilesMemCache); }
void SetMemCache(std::int32_t bytes) { SetInt(kFilesMemCache, bytes); }
std::int32_t DiskCache() { return Int(kFilesDiskCache); }
void SetDiskCache(std::int32_t bytes) { SetInt(kFilesDiskCache, bytes); }
bool ActiveCache() { return Bool(kFilesActiveCache); }
void SetActiveCache(bool on) { SetBool(kFilesActiveCache, on); }
bool UseHwBuffers() { return Bool(kSystemUseHwBuffers); }
void SetUseHwBuffers(bool on) { SetBool(kSystemUseHwBuffers, on); }
std::int32_t BufferMs() { return Int(kSystemBufferMs); }
void SetBufferMs(std::int32_t ms) { SetInt(kSystemBufferMs, ms); }
std::int32_t FillLeadMs() { return Int(kSystemFillLeadMs); }
void SetFillLeadMs(std::int32_t ms) { SetInt(kSystemFillLeadMs, ms); }
std::int32_t ServerLatencyMs() { return Int(kSystemServerLatencyMs); }
// These two have no setter in this file; they are read only, from the user store and then from the
// machine store.
std::int32_t ServerRequestMs() { return Int(kSystemServerRequestMs); }
std::string ControllerDeviceName() { return Text(kControllerDeviceName); }
void SetControllerDeviceName(std::string_view value) { SetText(kControllerDeviceName, value); }

std::int32_t ControllerFrequency(int band, std::int32_t defaultHz)
{
    // Band numbers are not checked: band 4 reads Controller\Frequency4. These paths are outside
    // the table, so the default comes from the caller.
    return StoredInteger(TStore::Machine, Numbered("Controller\\Frequency", band), defaultHz);
}
void SetControllerFrequency(int band, std::int32_t hz)
{
    platform::UserRegistry().WriteInteger(Numbered("Controller\\Frequency", band), hz);
}

std::int32_t MicInputDevice() { return Int(kMicInputDevice); }
void SetMicInputDevice(std::int32_t device) { SetInt(kMicInputDevice, device); }
bool MicEnabled() { return Bool(kMicEnabled); }
void SetMicEnabled(bool on) { SetBool(kMicEnabled, on); }
bool MicUseDirectMode() { return Bool(kMicUseDirectMode); }
void SetMicUseDirectMode(bool on) { SetBool(kMicUseDirectMode, on); }
std::int32_t MicLatencyMs() { return Int(kMicLatencyMs); }
void SetMicLatencyMs(std::int32_t ms) { SetInt(kMicLatencyMs, ms); }
bool UseAspi() { return Bool(kPlayerUseAspi); }
void SetUseAspi(bool on) { SetBool(kPlayerUseAspi, on); }

const char* DevicePath(TDeviceRole role)
{
    switch (role) {
    case TDeviceRole::Player1Output: return "Devices\\Player1Output";
    case TDeviceRole::Player2Output: return "Devices\\Player2Output";
    case TDeviceRole::MicroOutput: return "Devices\\MicroOutput";
    case TDeviceRole::Recorder: return "Devices\\Recorder";
    case TDeviceRole::Monitor: return "Devices\\Monitor";
    }
    // Reached only for a value outside the five enumerators, such as an integer cast to
    // TDeviceRole.
    return "Devices\\Unknown";
}

std::string DeviceKey(TDeviceRole role, std::string_view defaultKey)
{
    // A machine setting: a key the user chose is read first, then the installation's key, and then
    // the caller's default.
    return StoredText(TStore::Machine, DevicePath(role), defaultKey);
}
void SetDeviceKey(TDeviceRole role, std::string_view key) { platform::UserRegistry().WriteString(DevicePath(role), key); }

std::int32_t CoastUpTime() { return Int(kCoastUpTime); }
void SetCoastUpTime(std::int32_t ms) { SetInt(kCoastUpTime, ms); }
std::int32_t CoastDownTime() { return Int(kCoastDownTime); }
void SetCoastDownTime(std::int32_t ms) { SetInt(kCoastDownTime, ms); }
bool StartRemaining() { return Bool(kStartRemaining); }
void SetStartRemaining(bool on) { SetBool(kStartRemaining, on); }
bool EkgEnabled() { return Bool(kEkgEnabled); }
void SetEkgEnabled(bool on) { SetBool(kEkgEnabled, on); }
bool LoadDefaultSongs() { return Bool(kLoadDefaultSongs); }
void SetLoadDefaultSongs(bool on) { SetBool(kLoadDefaultSongs, on); }

// The four buttons' effects are asked on every display tick: read from the store once and kept,
// and kept up to date by the setter (the only writer), so a tick touches no file.
namespace {
// Guards both the cache and the write in SetFxButton, so a reader cannot cache a value between a
// write and its reset.
std::mutex g_fxMutex;
// One slot per button, 1 to 4; an empty optional means the store has not been read since the start
// or since the last SetFxButton for that button.
std::array<std::optional<std::string>, 4> g_fxButtons;
} // namespace

std::string FxButton(int number)
{
    // Only numbers 1 to 4 use the cache and the table's defaults; any other number reads the store
    // on every call, with an empty default.
    if (number >= 1 && number <= 4) {
        std::lock_guard lock(g_fxMutex);
        auto& cached = g_fxButtons[static_cast<std::size_t>(number - 1)];
        // Relies on kFxButton1 to kFxButton4 being consecutive enumerators: number 3 gives
        // kFxButton1 + 2, which is kFxButton3.
        if (!cached) cached = Text(TId(kFxButton1 + number - 1));
        return *cached;
    }
    return platform::UserRegistry().ReadString(Numbered("Controller\\FxButton", number), "");
}
void SetFxButton(int number, std::string_view effect)
{
    std::lock_guard lock(g_fxMutex);
    platform::UserRegistry().WriteString(Numbered("Controller\\FxButton", number), effect);
    // Resetting rather than storing the value makes the next FxButton read back what the registry
    // holds.
    if (number >= 1 && number <= 4) g_fxButtons[static_cast<std::size_t>(number - 1)].reset();
}

std::int32_t StickInterval() { return Int(kStickInterval); }
void SetStickInterval(std::int32_t ms) { SetInt(kStickInterval, ms); }
std::int32_t StickSensibility() { return Int(kStickSensibility); }
void SetStickSensibility(std::int32_t percent) { SetInt(kStickSensibility, percent); }
std::string CurrentSkin() { return Text(kSkinsCurrent); }
void SetCurrentSkin(std::string_view name) { SetText(kSkinsCurrent, name); }
std::string Language() { return Text(kLanguage); }
void SetLanguage(std::string_view name) { SetText(kLanguage, name); }
std::string RecorderFileName() { return Text(kRecorderFileName); }
void SetRecorderFileName(std::string_view path)
{
    // An empty path is not written, so the stored name, or the computed default, stays in effect.
    if (!path.empty()) SetText(kRecorderFileName, path);
}
std::int32_t RecorderFormat() { return Int(kRecorderFormat); }
void SetRecorderFormat(std::int32_t index)
{
    if (index >= 0) SetInt(kRecorderFormat, index);
}

namespace {
// The quality setting of an encoded recording format (4 FLAC, 5 MP3, 6 Vorbis, 7 Opus).
std::optional<TId> RecorderQualityId(std::int32_t format)
{
    // The other format values, such as 0, have no quality setting.
    switch (format) {
    case 4: return kRecorderFlacLevel;
    case 5: return kRecorderMp3Quality;
    case 6: return kRecorderVorbisQuality;
    case 7: return kRecorderOpusBitrate;
    default: return std::nullopt;
    }
}
} // namespace

std::int32_t RecorderQuality(std::int32_t format)
{
    const auto id = RecorderQualityId(format);
    // For example, RecorderQuality(0) returns -1, and RecorderQuality(4) returns the stored FLAC
    // level, or 5 when none is stored.
    return id ? Int(*id) : -1;
}
void SetRecorderQuality(std::int32_t format, std::int32_t quality)
{
    // Nothing is written unless the format has a quality setting and the quality is 0 or more.
    if (const auto id = RecorderQualityId(format); id && quality >= 0) SetInt(*id, quality);
}

// A negative stored value reads as 0, meaning not cut, and the setter stores negatives as 0 as
// well.
std::int32_t RecorderSplitSeconds() { return std::max(Int(kRecorderSplitSeconds), 0); }
void SetRecorderSplitSeconds(std::int32_t seconds) { SetInt(kRecorderSplitSeconds, std::max(seconds, 0)); }
std::int32_t RecorderSplitMegabytes() { return std::max(Int(kRecorderSplitMegabytes), 0); }
void SetRecorderSplitMegabytes(std::int32_t megabytes) { SetInt(kRecorderSplitMegabytes, std::max(megabytes, 0)); }

std::string RecorderTitle() { return Text(kRecorderTitle); }
void SetRecorderTitle(std::string_view title) { SetText(kRecorderTitle, title); }
std::string RecorderArtist() { return Text(kRecorderArtist); }
void SetRecorderArtist(std::string_view artist) { SetText(kRecorderArtist, artist); }

namespace {

// The stream's password lives apart from the other settings, in a file only its owner may read
// (as other desktop programs keep a server's password); a password an earlier version kept
// among the settings moves there at the next save.
std::filesystem::path StreamSecretFile()
{
    return std::filesystem::path(platform::UserConfigFolder()) / "Tornel" / "stream-password";
}

std::optional<std::string> ReadStreamSecret()
{
    // A missing or unreadable file gives nullopt, so StreamSetup falls back to the password stored
    // among the settings; an existing empty file gives an empty password instead.
    const int fd = ::open(StreamSecretFile().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string secret;
    char buffer[256];
    // Reads in 256-byte chunks until end of file or a read error, keeping what was read before the
    // error; it stops appending once the text has reached 4096 bytes.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && secret.size() < 4096;) secret.append(buffer, n);
    ::close(fd);
    return secret;
}

// False when the file could not be written whole.
bool WriteStreamSecret(const std::string& secret)
{
    const std::filesystem::path file = StreamSecretFile();
    // The settings folder may not exist yet on a first save; if it cannot be made, nothing is
    // written.
    if (!platform::EnsureFolder(file.parent_path())) return false;
    const std::filesystem::path temporary = file.string() + ".tmp";
    // Mode 0600 applies only when open creates the file, and umask can narrow it further.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // fchmod sets 0600 again in case a temporary file was left over from an earlier attempt with
    // another mode; a short write counts as a failure.
    const bool written = ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    const bool closed = ::close(fd) == 0;
    std::error_code ec;
    if (!written || !closed) {
        // A failed temporary file is removed, so the existing password file is left untouched.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    // The rename replaces the password file in one step, so a reader sees either the old file or
    // the new one whole.
    std::filesystem::rename(temporary, file, ec);
    return !ec;
}

} // namespace

TStreamSetup StreamSetup()
{
    // The aggregate initializer follows the member order of TStreamSetup: server, port, mount,
    // user, then password, format, bitrateKbps and title. The password is left empty here and
    // filled in below.
    TStreamSetup setup{Text(kStreamServer), Int(kStreamPort),    Text(kStreamMount),    Text(kStreamUser),
                       {},                  Int(kStreamFormat), Int(kStreamBitrate), Text(kStreamTitle)};
    // The file's password wins; the value kept among the settings is read on every call, but it is
    // used only when the file cannot be opened.
    setup.password = ReadStreamSecret().value_or(Text(kStreamPassword));
    return setup;
}

void SetStreamSetup(const TStreamSetup& setup)
{
    // Every field is written, even when it has not changed; the password goes only to its file.
    SetText(kStreamServer, setup.server);
    SetInt(kStreamPort, setup.port);
    SetText(kStreamMount, setup.mount);
    SetText(kStreamUser, setup.user);
    // Never among the settings: a password kept there before goes once the file holds it.
    if (WriteStreamSecret(setup.password)) SetText(kStreamPassword, "");
    SetInt(kStreamFormat, setup.format);
    SetInt(kStreamBitrate, setup.bitrateKbps);
    SetText(kStreamTitle, setup.title);
}

bool RecorderSkipSilence() { return Bool(kRecorderSkipSilence); }
void SetRecorderSkipSilence(bool on) { SetBool(kRecorderSkipSilence, on); }
// The stored value is clamped on read only: a stored 150 reads as 100, while the setter writes
// whatever it is given.
std::int32_t MicVolume() { return std::clamp(Int(kMicVolume), 0, 100); }
void SetMicVolume(std::int32_t percent) { SetInt(kMicVolume, percent); }
bool EqualiserKill() { return Bool(kEqualiserKill); }
void SetEqualiserKill(bool on) { SetBool(kEqualiserKill, on); }
// Clamped on both read and write, so a stored 5 reads as 2.
std::int32_t KeyNotation() { return std::clamp(Int(kKeyNotation), 0, 2); }
void SetKeyNotation(std::int32_t notation) { SetInt(kKeyNotation, std::clamp(notation, 0, 2)); }
bool RestoreDecks() { return Bool(kRestoreDecks); }
void SetRestoreDecks(bool on) { SetBool(kRestoreDecks, on); }

std::int32_t KeyboardShortcut(std::string_view action)
{
    // Not in the table: each action has its own value under Keyboard, and 0 when none is stored.
    return platform::UserRegistry().ReadInteger("Keyboard\\" + std::string(action), 0);
}
void SetKeyboardShortcut(std::string_view action, std::int32_t shortcut)
{
    platform::UserRegistry().WriteInteger("Keyboard\\" + std::string(action), shortcut);
}

std::string EffectPresetKey(std::string_view owner, std::string_view effect)
{
    // For example, owner "A" and effect "Reverb" give Effects\A\Reverb.
    return "Effects\\" + std::string(owner) + "\\" + std::string(effect);
}

} // namespace tornel::settings
