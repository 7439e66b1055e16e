#include "recording/MicPlayer.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/Settings.h"
#include "platform/formats/DSHelpers.h"
#include "engine/SoundChannels.h"
#include "platform/sound/DeviceMixer.h"
#include "platform/sound/SoundDevice.h"
#include "platform/registry/Folders.h"
#include "platform/sound/SoundSystem.h"

namespace tornel::recording {

using namespace platform::capture;

TMicSettings TMicSettings::Stored()
{
    TMicSettings settings;
    settings.enabled = settings::MicEnabled();
    settings.inputDevice = settings::MicInputDevice();
    settings.latencyMs = static_cast<std::uint32_t>(std::max(1, settings::MicLatencyMs()));
    settings.useDirectMode = settings::MicUseDirectMode();
    return settings;
}

TMicPlayer::TMicPlayer(com::TComPtr<engine::IDirectSoundSet> set) : TMicPlayer(std::move(set), TMicSettings::Stored()) {}

TMicPlayer::TMicPlayer(com::TComPtr<engine::IDirectSoundSet> set, const TMicSettings& settings,
                       std::shared_ptr<ICaptureBackend> backend)
    : TBaseStreamerPlayer(kMicKind), m_settings(settings)
{
    m_capture = std::make_unique<TWaveRecorder>();
    m_capture->SetBufferMs(m_settings.latencyMs);
    m_capture->SetDevice(m_settings.inputDevice);
    m_capture->SetFormat(kRate, 16, 2);
    m_capture->SetBackend(std::move(backend));
    m_capture->SetOnData([this](const std::uint8_t* data, std::uint32_t bytes) { return m_ring->Write(data, bytes); });

    SetFormat(engine::NewPcmFormat(kRate, 16, 2));
    m_host = std::make_unique<effects::TDMOEngine>();
    m_host->SetFormat(Format());
    // Two capture buffers: the reader's pass and the next buffer's arrival never meet in
    // one buffer's room, so nothing is overwritten while the player keeps up.
    m_ring = std::make_unique<TBufferMgr>(2 * m_capture->BufferBytes(), Format()->nBlockAlign);
    SetSoundSet(std::move(set));
    SetBufferMs(m_settings.latencyMs);
    Rebuild();

    if (!m_settings.enabled) {
        m_captureError = "The microphone is disabled";
        m_capture.reset();
        return;
    }
    try {
        m_capture->Start();
    } catch (const std::exception& error) {
        m_captureError = error.what();
        m_capture.reset();
        return;
    }
    if (m_settings.useDirectMode) OpenDirectMode();
}

TMicPlayer::~TMicPlayer()
{
    Shutdown();
    SetPlaying(false);
    {
        std::lock_guard lock(Lock());
        m_host.reset();
    }
    m_capture.reset(); // ends the capture thread, which closes the device
    CloseDirectMode();
}

void TMicPlayer::Rebuild()
{
    std::lock_guard lock(Lock());
    if (!Format()) return;
    const std::uint32_t align = Format()->nBlockAlign;
    const std::uint32_t bytes =
        static_cast<std::uint32_t>(std::uint64_t(Format()->nAvgBytesPerSec) * BufferMs() / 1000) / align * align;
    if (Buffer() && Buffer()->RingSize() == bytes) {
        // A new buffer (a recording tap attached) starts at full volume.
        ApplyVolume();
        return;
    }
    ReleaseBuffer();
    try {
        SetBufferInternal(NewStreamingBuffer(std::max(bytes, align)));
    } catch (const std::exception& error) {
        m_captureError = error.what();
        return;
    }
    ApplyVolume();
    if (IsActiveState()) Buffer()->Play();
}

namespace {

// The sound server's name of the device the microphone plays on; empty when it plays elsewhere.
std::string OutputSinkName(engine::IDirectSoundSet* set)
{
    if (!set || set->GetCount() == 0) return {};
    com::TComPtr<engine::IDirectSoundChannel> channel = engine::ChannelAt(set, 0);
    com::TComPtr<platform::sound::IDirectSound> device;
    if (!channel || channel->GetDirectSound(device.Put()) < 0 || !device) return {};
    auto* soundDevice = dynamic_cast<platform::sound::TSoundDevice*>(device.Get());
    auto system = platform::sound::TSoundSystem::Default();
    if (!soundDevice || !system || system->Backend().Name() != "pulse") return {};
    for (const auto& entry : system->Devices())
        if (entry.guid == soundDevice->Guid()) return entry.module;
    return {};
}

// What direct mode found on the input's mixer line before it changed anything, kept on disk
// while it runs, so that a program that was killed has it put back at the next start.
std::filesystem::path DirectModeStateFile() { return std::filesystem::path(platform::UserConfigFolder()) / "direct-mode.state"; }

void SaveDirectModeState(const std::string& mixer, bool mute, const std::vector<std::int64_t>& volume)
{
    std::error_code ec;
    std::filesystem::create_directories(DirectModeStateFile().parent_path(), ec);
    std::ofstream out(DirectModeStateFile(), std::ios::trunc);
    out << mixer << '\n' << (mute ? 1 : 0);
    for (const std::int64_t v : volume) out << ' ' << v;
    out << '\n';
}

// The state a killed program left for this mixer, if any.
bool LoadDirectModeState(const std::string& mixer, bool& mute, std::vector<std::int64_t>& volume)
{
    std::ifstream in(DirectModeStateFile());
    std::string id, line;
    if (!std::getline(in, id) || id != mixer || !std::getline(in, line)) return false;
    std::istringstream values(line);
    int muted = 0;
    if (!(values >> muted)) return false;
    mute = muted != 0;
    volume.clear();
    for (std::int64_t v; values >> v;) volume.push_back(v);
    return true;
}

} // namespace

void TMicPlayer::OpenDirectMode()
{
    std::lock_guard lock(m_mixerLock);
    const std::string id = m_capture ? m_capture->MixerId() : std::string();
    try {
        if (id.empty()) throw EMixer("No such mixer line");
        auto mixer = std::make_unique<TMixer>();
        mixer->Open(id);
        // The direct path goes where the microphone plays.
        mixer->Device().SetMonitorOutput(OutputSinkName(GetSoundSet().Get()));
        m_mute = std::make_unique<TBooleanControl>(*mixer, TControlType::Mute, TLineType::Microphone, TLineType::Speakers);
        m_fader = std::make_unique<TFaderControl>(*mixer, TControlType::Volume, TLineType::Microphone, TLineType::Speakers);
        try {
            m_monitor = std::make_unique<TBooleanControl>(*mixer, TControlType::Monitor, TLineType::Microphone,
                                                          TLineType::Speakers);
        } catch (const EMixer&) {
            m_monitor.reset(); // a card's monitoring path is the microphone line itself
        }
        // A program killed in direct mode left the line changed: what it found comes back first.
        bool leftMute = false;
        std::vector<std::int64_t> leftVolume;
        if (LoadDirectModeState(id, leftMute, leftVolume)) {
            m_mute->SetValue(0, 0, leftMute);
            for (std::uint32_t c = 0; c < leftVolume.size() && c < m_fader->Channels(); ++c) m_fader->SetRaw(0, c, leftVolume[c]);
        }
        m_savedMute = m_mute->GetValue(0, 0);
        for (std::uint32_t c = 0; c < m_fader->Channels(); ++c) m_savedVolume.push_back(m_fader->GetRaw(0, c));
        SaveDirectModeState(id, m_savedMute, m_savedVolume);
        m_mute->SetValue(0, 0, true);
        for (std::uint32_t c = 0; c < m_fader->Channels(); ++c) m_fader->SetPercent(0, c, 0);
        m_mixer = std::move(mixer);
        m_mixer->SetOnChange([this](TMixer&, std::uint32_t message) {
            if (message == kMixerControlChange) LineChanged();
        });
    } catch (const std::exception& error) {
        m_directError = error.what();
        m_monitor.reset();
        m_fader.reset();
        m_mute.reset();
        m_mixer.reset();
        m_savedVolume.clear();
    }
}

void TMicPlayer::CloseDirectMode()
{
    std::unique_ptr<TMixer> mixer;
    {
        std::lock_guard lock(m_mixerLock);
        if (!m_mixer) return;
        try {
            if (m_monitor) m_monitor->SetValue(0, 0, false);
            for (std::uint32_t c = 0; c < m_savedVolume.size() && c < m_fader->Channels(); ++c)
                m_fader->SetRaw(0, c, m_savedVolume[c]);
            m_mute->SetValue(0, 0, m_savedMute);
        } catch (const std::exception&) {
            // A mixer that went away keeps what it had.
        }
        m_mixer->SetOnChange({});
        std::error_code ec;
        std::filesystem::remove(DirectModeStateFile(), ec);
        m_monitor.reset();
        m_fader.reset();
        m_mute.reset();
        mixer = std::move(m_mixer);
    }
    // Closing joins the mixer's thread, which may be waiting for the lock above.
    mixer.reset();
}

void TMicPlayer::SetPlaying(bool on)
{
    const bool playing = on && m_capture != nullptr;
    if (playing == m_playing.load() && playing == (State() == engine::psPlaying)) return;
    m_playing = playing;
    UpdatePaths();
    if (playing) {
        // What was captured while the microphone was off is not played.
        m_ring->Clear();
        Play();
    } else {
        Stop();
    }
}

void TMicPlayer::EffectsChanged() { UpdatePaths(); }

void TMicPlayer::UpdatePaths()
{
    {
        std::lock_guard lock(m_mixerLock);
        // The direct path has no effects: with one switched on the voice takes the software path.
        const bool effects = m_host && m_host->Count() > 0;
        const bool direct = m_playing.load() && m_mixer != nullptr && !effects;
        if (m_mixer) {
            try {
                m_mute->SetValue(0, 0, !direct);
                if (m_monitor) m_monitor->SetValue(0, 0, direct);
            } catch (const std::exception&) {
            }
        }
        m_directPlaying = direct;
    }
    ApplyVolume();
}

void TMicPlayer::SetVolume(std::int32_t attenuation)
{
    m_volume = std::clamp(attenuation, -10000, 0);
    ApplyVolume();
    std::lock_guard lock(m_mixerLock);
    if (!m_mixer) return;
    try {
        const std::int32_t percent = engine::AttenuationToPercent(m_volume.load());
        m_linePercent = percent;
        for (std::uint32_t c = 0; c < m_fader->Channels(); ++c) m_fader->SetPercent(0, c, percent);
    } catch (const std::exception&) {
    }
}

void TMicPlayer::ApplyVolume()
{
    const std::int32_t heard = m_volume.load();
    const std::int32_t software = m_directPlaying.load() ? -10000 : heard;
    std::lock_guard lock(Lock());
    auto set = GetSoundSet();
    const std::int32_t count = set ? set->GetCount() : 0;
    for (std::int32_t i = 0; i < count; ++i) SetChannelVolume(i, software);
    // The recording hears the voice at the level the DJ hears it, whichever path plays it.
    // The tap is the buffer after the channels' own; a recording of the output itself hears
    // the silent software path at the level of the direct one.
    if (Buffer() && Buffer()->Buffers().size() > static_cast<std::size_t>(count))
        Buffer()->Buffers().back()->SetVolume(heard);
    if (Buffer()) Buffer()->SetRecordVolume(m_directPlaying.load() ? heard : platform::sound::TVoice::kSameAsPlayed);
}

void TMicPlayer::LineChanged()
{
    std::int32_t percent = 0;
    {
        std::lock_guard lock(m_mixerLock);
        if (!m_fader) return;
        try {
            percent = m_fader->GetPercent(0, 0);
        } catch (const std::exception&) {
            return;
        }
        // Our own writes come back as changes too; only a change from outside counts.
        if (percent == m_linePercent.load()) return;
        m_linePercent = percent;
    }
    m_volume = engine::PercentToAttenuation(percent);
    ++m_lineChanges;
    ApplyVolume();
}

std::uint32_t TMicPlayer::RingSource(void* self, void* destination, std::uint32_t bytes, engine::TSeekData& entries)
{
    auto* me = static_cast<TMicPlayer*>(self);
    entries.SeekClear();
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::uint32_t got = me->m_ring->Read(out, bytes);
    // A live source never ends: what has not arrived yet is silence.
    std::memset(out + got, 0, bytes - got);
    return bytes;
}

std::uint32_t TMicPlayer::Read(void* destination, std::uint32_t bytes, engine::TSeekData& entries)
{
    entries.SeekClear();
    if (!m_host) return 0;
    bytes = bytes / Format()->nBlockAlign * Format()->nBlockAlign;
    return m_host->Process(static_cast<std::uint8_t*>(destination), bytes, &RingSource, this, entries);
}

} // namespace tornel::recording
