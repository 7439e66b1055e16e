#include "recording/RecorderObject.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "settings/Settings.h"
#include "engine/AppSoundDevices.h"
#include "recording/FileWaveWriter.h"
#include "recording/SplitWriter.h"
#include "platform/formats/WaveFormats.h"
#include "foundation/Bindings.h"
#include "foundation/PropertyNotify.h"
#include "strings/LanguageText.h"

namespace tornel::recording {

TRecordingTags RecordingTags(std::time_t stopTime)
{
    std::tm local{};
    localtime_r(&stopTime, &local);
    char clock[32] = {};
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    return {"Personal Collection", "Personal", "DJ Mix", "Recorded with Tornel", std::string("DJ Mix - ") + clock};
}

namespace {

// Names the recording under way, so that one the program did not live to finish is found again
// at the next start.
std::filesystem::path UnfinishedMarker() { return std::filesystem::path(settings::RecordingFolder()) / ".unfinished"; }

// Whether the disk that is to hold path has no room for a recording: not even the file's header
// and a few blocks. A disk with a little more takes what fits, and the recording stops with a
// message when the disk is full.
bool DiskFull(const std::string& path)
{
    constexpr std::uint64_t kRoomBytes = 32 * 1024; // a fifth of a second of CD-quality sound
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    struct statvfs info{};
    if (::statvfs(folder.c_str(), &info) != 0) return false; // the writer will say what is wrong
    return std::uint64_t(info.f_bavail) * info.f_frsize < kRoomBytes;
}

} // namespace

TRecorderObject::TRecorderObject(TRecorderObjectOptions options) : m_options(std::move(options))
{
    m_fileName = m_options.fileName.empty() ? settings::RecorderFileName() : m_options.fileName;
    if (!m_options.format) m_options.format = [] { return settings::RecorderFormat(); };
    TRecorderPlayerOptions playerOptions;
    playerOptions.bufferMs = m_options.bufferMs > 0 ? m_options.bufferMs : settings::BufferMs();
    playerOptions.format = m_options.format;
    playerOptions.writerFactory = m_options.writerFactory;
    playerOptions.externalTick = m_options.externalTick;
    WAVEFORMATEX pcm{};
    engine::FillPcmFormat(44100, 16, 2, pcm);
    auto player = com::MakeComObject<TRecorderPlayer>(m_fileName, pcm, std::move(playerOptions));
    m_player = player.Get();
    m_mixer = std::make_unique<TBufferMixer>(com::TComPtr<IAudioPlayer>(player.Get()));

    if (m_options.deviceFromSettings) {
        engine::TAppSoundDevices& devices = engine::AppSoundDevices();
        if (devices.DeviceCount() > 0) {
            const engine::TDeviceKey key = engine::TextToKey(
                settings::DeviceKey(settings::TDeviceRole::Recorder, engine::KeyToText(devices.KeyOf(0))));
            const int index = devices.IndexOfKey(key);
            m_mixer->SetRecordedChannel(devices.ChannelOf(index >= 0 ? index : 0));
        }
    }
    RecoverUnfinished();
}

void TRecorderObject::RecoverUnfinished()
{
    std::error_code ec;
    const auto marker = UnfinishedMarker();
    if (!std::filesystem::exists(marker, ec)) return;
    std::string file;
    {
        std::ifstream in(marker);
        std::getline(in, file);
    }
    std::filesystem::remove(marker, ec);
    if (file.empty() || !std::filesystem::exists(file, ec)) return;
    // The sizes in a WAV header lag behind the sound on disk by up to a header interval: they
    // are brought up to all of it. Both writers keep their file playable while recording.
    // A take cut into parts left them all beside the first.
    std::vector<std::string> files{file};
    for (std::uint32_t part = 2; std::filesystem::exists(PartName(file, part), ec); ++part)
        files.push_back(PartName(file, part));
    bool added = true;
    for (const std::string& each : files) {
        if (std::filesystem::path(each).extension() == ".wav") RepairWaveHeader(each);
        added = AddToLibrary(each) && added;
    }
    Tell("The recording \"" + file + "\" was interrupted when Tornel stopped unexpectedly. What was recorded up to "
         "then is kept" + std::string(added ? " and has been added to the music library." : "."));
}

void TRecorderObject::MarkUnfinished(const std::string& file)
{
    std::error_code ec;
    const auto marker = UnfinishedMarker();
    if (file.empty()) {
        std::filesystem::remove(marker, ec);
        return;
    }
    std::filesystem::create_directories(marker.parent_path(), ec);
    std::ofstream(marker, std::ios::trunc) << file << '\n';
}

TRecorderObject::~TRecorderObject()
{
    std::lock_guard lock(m_lock);
    m_mixer.reset(); // stops a running recording and closes its file
    if (!m_recordingFile.empty()) MarkUnfinished({});
}

void TRecorderObject::GetPlayer(com::TComPtr<IAudioPlayer>& player)
{
    std::lock_guard lock(m_lock);
    player = com::TComPtr<IAudioPlayer>(m_mixer->Player());
}

void TRecorderObject::SetDevice(com::TComPtr<engine::IDirectSoundChannel> channel)
{
    std::lock_guard lock(m_lock);
    m_mixer->SetRecordedChannel(std::move(channel));
}

void TRecorderObject::SetFileName(const std::string& name)
{
    std::lock_guard lock(m_lock);
    m_fileName = name;
}

void TRecorderObject::GetFileName(std::string& name)
{
    std::lock_guard lock(m_lock);
    name = m_fileName;
}

bool TRecorderObject::GetChild(const std::string&, com::TComPtr<foundation::ISkinObject>& child)
{
    child = nullptr;
    return false;
}

bool TRecorderObject::Bind(const std::string& name, com::IUnknown* element)
{
    if (name == "Elapsed" && element && foundation::QueryAs<foundation::ITextBinding>(element)) {
        foundation::BindText(element, [this](std::string& text) { text = ElapsedText(); });
        return true;
    }
    if (name != "Record" || !element) return false;
    // A button takes the press, an indicator the state; an element may take both.
    bool bound = false;
    if (foundation::QueryAs<foundation::IPressBinding>(element)) {
        foundation::BindPress(element, [this] { Record(); });
        bound = true;
    }
    if (foundation::QueryAs<foundation::IIndexBinding>(element)) {
        foundation::BindIndex(element, [this] { return RecordIndex(); });
        bound = true;
    }
    return bound;
}

void TRecorderObject::Update(std::int32_t code, foundation::INotifier*, void*)
{
    if (code != foundation::kTickCode) return;
    const std::vector<std::string> changed = DisplayTick();
    if (!changed.empty()) foundation::NotifyPropertiesChanged(Notifier(), changed);
}

void TRecorderObject::Record()
{
    std::lock_guard lock(m_lock);
    if (m_mixer->IsStarted()) {
        m_mixer->StopPlayer();
        if (auto error = m_player->TakeError()) Tell(*error);
        for (const std::string& file : m_player->TakeFiles()) AddToLibrary(file);
        m_recordingFile.clear();
        MarkUnfinished({});
        return;
    }
    // A recording that stopped by itself was already closed; its file still goes to the library.
    if (!m_recordingFile.empty()) {
        if (auto error = m_player->TakeError()) Tell(*error);
        for (const std::string& file : m_player->TakeFiles()) AddToLibrary(file);
        m_recordingFile.clear();
    }
    m_player->SetFileName(ExpandTakeName(m_fileName, m_options.now ? m_options.now() : std::time(nullptr)));
    // On a full disk a writer would open an empty file and fail at its first block: say so first.
    if (DiskFull(m_player->FileName())) {
        Tell(skin::FormatLanguageText(skin::stridRecordingDiskFull, {m_player->FileName()}));
        return;
    }
    m_mixer->SetSkipSilence(m_options.skipSilence ? m_options.skipSilence() : settings::RecorderSkipSilence());
    if (m_mixer->StartPlayer()) {
        m_recordingFile = m_player->FileName();
        MarkUnfinished(m_recordingFile);
        return;
    }
    const auto error = m_player->TakeError();
    Tell(error ? *error : "Couldn't create output file for recording.\rVerify file path and drive free space.");
}

std::int32_t TRecorderObject::RecordIndex() { return m_mixer->IsStarted() ? 1 : 0; }

std::string TRecorderObject::ElapsedText()
{
    if (!m_mixer->IsStarted()) return {};
    std::int32_t rate = 0;
    if (com::Failed(m_player->GetSampleRate(&rate)) || rate <= 0) return {};
    const std::uint64_t seconds = m_player->FramesRecorded() / std::uint64_t(rate);
    char text[64];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    // The take's size: its first file and the parts that followed it.
    std::error_code ec;
    const std::string first = m_player->FileName();
    std::uint64_t bytes = std::filesystem::file_size(first, ec);
    if (ec) return text;
    for (std::uint32_t part = 2;; ++part) {
        const auto more = std::filesystem::file_size(PartName(first, part), ec);
        if (ec) break;
        bytes += more;
    }
    char size[32];
    std::snprintf(size, sizeof size, "  %.1f MB", double(bytes) / 1e6);
    return std::string(text) + size;
}

std::vector<std::string> TRecorderObject::DisplayTick()
{
    std::lock_guard lock(m_lock);
    if (!m_mixer->IsStarted() && !m_recordingFile.empty()) {
        // Stopped by itself (a write failure): tell the user, keep and catalogue the file.
        if (auto error = m_player->TakeError()) Tell(*error);
        for (const std::string& file : m_player->TakeFiles()) AddToLibrary(file);
        m_recordingFile.clear();
        MarkUnfinished({});
    }
    std::vector<std::string> changed;
    if (std::string elapsed = ElapsedText(); elapsed != m_elapsed) {
        m_elapsed = std::move(elapsed);
        changed.push_back("Elapsed");
    }
    const std::int32_t value = RecordIndex();
    if (value != m_viewRecord) {
        m_viewRecord = value;
        changed.push_back("ViewRecord");
    }
    return changed;
}

bool TRecorderObject::AddToLibrary(const std::string& fileName)
{
    if (!m_options.library || fileName.empty()) return true;
    std::string refusal;
    try {
        const std::time_t now = m_options.now ? m_options.now() : std::time(nullptr);
        TRecordingTags tags = RecordingTags(now);
        // The user's own title and artist, as the file's tags carry them.
        if (const std::string title = settings::RecorderTitle(); !title.empty()) tags.title = title;
        if (const std::string artist = settings::RecorderArtist(); !artist.empty()) tags.artist = artist;
        refusal = m_options.library->AddRecording(fileName, tags);
    } catch (const std::exception& error) {
        refusal = error.what();
    }
    if (refusal.empty()) return true;
    // The file stays on disk; the user learns where it is, since the library has not got it.
    Tell(skin::FormatLanguageText(skin::stridRecordingNotInLibrary, {fileName, refusal}));
    return false;
}

void TRecorderObject::Tell(const std::string& message)
{
    if (m_options.showMessage) m_options.showMessage(message);
}

} // namespace tornel::recording
