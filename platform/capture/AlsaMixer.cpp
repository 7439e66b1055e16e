// A sound card's simple mixer through libasound: "Master" is the speakers line, the playback
// path of "Mic" (or a front, rear or internal microphone) its microphone line.

#include <alsa/asoundlib.h>

#include <atomic>
#include <mutex>
#include <poll.h>
#include <thread>

#include "platform/capture/MixerDevice.h"
#include "platform/sound/LibraryMessages.h"

namespace tornel::platform::capture {

// The sound server's default source id, listed ahead of the ALSA cards by MixerDeviceIds; an empty
// answer leaves it out.
std::string PulseDefaultSourceId();

namespace {

// Tried in this order for the microphone line; the first one present that has a playback switch or
// a playback volume is used.
constexpr const char* kMicrophoneNames[] = {"Mic", "Front Mic", "Rear Mic", "Internal Mic", "Mic Boost"};

// One open libasound mixer handle plus a watcher thread. m_mutex serializes every libasound call
// on the handle, whether from the public methods or the watcher; m_callbackMutex guards only the
// change callback.
class TAlsaMixer final : public IMixerDevice
{
public:
    TAlsaMixer(snd_mixer_t* handle, std::string card) : m_handle(handle), m_card(std::move(card))
    {
        // The watcher runs from here on; events that come before SetChangeCallback are still
        // handled but reported to no one.
        m_watcher = std::thread([this] { Watch(); });
    }
    ~TAlsaMixer() override
    {
        // The watcher sees the flag within one 100 ms poll and is joined before the handle is
        // closed, because it polls and handles events on that handle.
        m_quit = true;
        m_watcher.join();
        snd_mixer_close(m_handle);
    }

    std::string Name() const override
    {
        // Falls back to the card identifier when the control interface cannot be opened or gives
        // no card info; either answer is cut to 31 characters.
        snd_ctl_card_info_t* info = nullptr;
        snd_ctl_t* control = nullptr;
        std::string name = m_card;
        if (snd_ctl_open(&control, m_card.c_str(), 0) == 0) {
            snd_ctl_card_info_alloca(&info);
            if (snd_ctl_card_info(control, info) == 0) name = snd_ctl_card_info_get_name(info);
            snd_ctl_close(control);
        }
        return name.substr(0, 31);
    }

    bool HasLine(TLineType destination, std::optional<TLineType> source) override
    {
        std::lock_guard lock(m_mutex);
        return Element(destination, source) != nullptr;
    }
    std::vector<TControlType> Controls(TLineType destination, std::optional<TLineType> source) override
    {
        std::lock_guard lock(m_mutex);
        std::vector<TControlType> controls;
        snd_mixer_elem_t* element = Element(destination, source);
        if (!element) return controls;
        // Only playback switches and playback volumes count; the element's capture controls are
        // never offered.
        if (snd_mixer_selem_has_playback_switch(element)) controls.push_back(TControlType::Mute);
        if (snd_mixer_selem_has_playback_volume(element)) controls.push_back(TControlType::Volume);
        return controls;
    }
    bool Describe(TLineType destination, std::optional<TLineType> source, TControlType type,
                  TControlInfo& info) override
    {
        std::lock_guard lock(m_mutex);
        snd_mixer_elem_t* element = Element(destination, source);
        if (!element) return false;
        info = {};
        const std::string name = snd_mixer_selem_get_name(element);
        if (type == TControlType::Mute) {
            if (!snd_mixer_selem_has_playback_switch(element)) return false;
            info.boolean = true;
            info.maximum = 1;
            // A joined switch has one value for all channels, so it reports one channel; otherwise
            // it reports one per playback channel.
            info.channels = snd_mixer_selem_has_playback_switch_joined(element) ? 1 : Channels(element);
            info.shortName = "Mute";
            info.longName = name + " Mute";
        } else if (type == TControlType::Volume) {
            if (!snd_mixer_selem_has_playback_volume(element)) return false;
            long minimum = 0, maximum = 0;
            snd_mixer_selem_get_playback_volume_range(element, &minimum, &maximum);
            info.minimum = minimum;
            info.maximum = maximum;
            info.channels = snd_mixer_selem_has_playback_volume_joined(element) ? 1 : Channels(element);
            info.shortName = "Volume";
            info.longName = name + " Volume";
        } else {
            return false;
        }
        // Names are cut to 15 and 63 characters, so a long element name loses its tail together
        // with the " Volume" or " Mute" suffix.
        info.shortName = info.shortName.substr(0, 15);
        info.longName = info.longName.substr(0, 63);
        return true;
    }
    bool Read(TLineType destination, std::optional<TLineType> source, TControlType type,
              std::span<std::int64_t> values) override
    {
        TControlInfo info;
        // Describe supplies the channel count and rejects an absent element or control; values
        // must hold at least that many entries. Channels are addressed as channel IDs 0 up to the
        // count minus one.
        if (!Describe(destination, source, type, info) || values.size() < info.channels) return false;
        std::lock_guard lock(m_mutex);
        snd_mixer_elem_t* element = Element(destination, source);
        for (std::uint32_t c = 0; c < info.channels; ++c) {
            const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
            if (type == TControlType::Mute) {
                int on = 0;
                if (snd_mixer_selem_get_playback_switch(element, channel, &on) < 0) return false;
                values[c] = on ? 0 : 1; // the switch is "sound on"
            } else {
                long value = 0;
                if (snd_mixer_selem_get_playback_volume(element, channel, &value) < 0) return false;
                values[c] = value;
            }
        }
        return true;
    }
    bool Write(TLineType destination, std::optional<TLineType> source, TControlType type,
               std::span<const std::int64_t> values) override
    {
        TControlInfo info;
        // The inverse of Read: a nonzero mute value turns the switch off, zero turns it on. A
        // failure partway leaves the earlier channels already written.
        if (!Describe(destination, source, type, info) || values.size() < info.channels) return false;
        std::lock_guard lock(m_mutex);
        snd_mixer_elem_t* element = Element(destination, source);
        for (std::uint32_t c = 0; c < info.channels; ++c) {
            const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
            const int result = type == TControlType::Mute
                                   ? snd_mixer_selem_set_playback_switch(element, channel, values[c] ? 0 : 1)
                                   : snd_mixer_selem_set_playback_volume(element, channel, long(values[c]));
            if (result < 0) return false;
        }
        return true;
    }
    void SetChangeCallback(std::function<void(TMixerMessage)> callback) override
    {
        // Replaces any earlier callback; an empty function ends the reports. The watcher calls a
        // copy, so a call already running finishes with the old one.
        std::lock_guard lock(m_callbackMutex);
        m_callback = std::move(callback);
    }

private:
    // Counts the playback channels over every channel position; never less than one, so an element
    // without playback channels still gets one value.
    static std::uint32_t Channels(snd_mixer_elem_t* element)
    {
        std::uint32_t count = 0;
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c)
            if (snd_mixer_selem_has_playback_channel(element, static_cast<snd_mixer_selem_channel_id_t>(c))) ++count;
        return std::max<std::uint32_t>(count, 1);
    }

    snd_mixer_elem_t* Find(const char* name)
    {
        snd_mixer_selem_id_t* id = nullptr;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, name);
        return snd_mixer_find_selem(m_handle, id);
    }

    snd_mixer_elem_t* Element(TLineType destination, std::optional<TLineType> source)
    {
        // Only the speakers destination exists here. No source, or a speakers source, means
        // Master; any other source means the first usable microphone element.
        if (destination != TLineType::Speakers) return nullptr;
        if (!source || *source == TLineType::Speakers) return Find("Master");
        for (const char* name : kMicrophoneNames)
            if (snd_mixer_elem_t* element = Find(name); element && (snd_mixer_selem_has_playback_switch(element) ||
                                                                    snd_mixer_selem_has_playback_volume(element)))
                return element;
        return nullptr;
    }

    void Watch()
    {
        while (!m_quit) {
            // At most 8 poll descriptors are taken; when the mixer offers none the loop sleeps 100
            // ms instead of polling, and a 100 ms poll timeout keeps the quit flag checked.
            pollfd fds[8];
            int count = 0;
            {
                std::lock_guard lock(m_mutex);
                count = snd_mixer_poll_descriptors(m_handle, fds, 8);
            }
            if (count <= 0 || poll(fds, static_cast<nfds_t>(count), 100) <= 0) {
                if (count <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            {
                std::lock_guard lock(m_mutex);
                snd_mixer_handle_events(m_handle);
            }
            // The callback is copied and then called outside both locks, so it may call the
            // mixer's own methods without deadlocking.
            std::function<void(TMixerMessage)> callback;
            {
                std::lock_guard lock(m_callbackMutex);
                callback = m_callback;
            }
            if (callback) {
                // Any event is reported as both a line change and a control change; its kind is
                // not examined.
                callback(kMixerLineChange);
                callback(kMixerControlChange);
            }
        }
    }

    snd_mixer_t* m_handle;
    std::string m_card;
    std::recursive_mutex m_mutex;
    std::mutex m_callbackMutex;
    std::function<void(TMixerMessage)> m_callback;
    std::atomic<bool> m_quit{false};
    std::thread m_watcher;
};

} // namespace

// Each step runs only if the one before succeeded; the first negative result becomes the error
// text and a partly opened handle is closed.
std::unique_ptr<IMixerDevice> OpenAlsaMixer(const std::string& card, std::string& error)
{
    platform::sound::TLibraryMessages messages;
    snd_mixer_t* handle = nullptr;
    int result = snd_mixer_open(&handle, 0);
    if (result == 0) result = snd_mixer_attach(handle, card.c_str());
    if (result == 0) result = snd_mixer_selem_register(handle, nullptr, nullptr);
    if (result == 0) result = snd_mixer_load(handle);
    if (result < 0) {
        error = snd_strerror(result);
        if (handle) snd_mixer_close(handle);
        return nullptr;
    }
    return std::make_unique<TAlsaMixer>(handle, card);
}

std::vector<std::string> MixerDeviceIds()
{
    std::vector<std::string> ids;
    // One "alsa:hw:N" per card follows the server's source; snd_card_next starts from -1 and gives
    // -1 after the last card.
    if (std::string pulse = PulseDefaultSourceId(); !pulse.empty()) ids.push_back(pulse);
    platform::sound::TLibraryMessages messages;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) ids.push_back("alsa:hw:" + std::to_string(card));
    return ids;
}

std::string MixerDeviceName(const std::string& id)
{
    std::string error;
    // Opens the device only to read its name; the answer is empty when it cannot be opened, and
    // the error text is dropped.
    auto device = OpenMixerDevice(id, error);
    return device ? device->Name() : std::string();
}

std::unique_ptr<IMixerDevice> OpenMixerDevice(const std::string& id, std::string& error)
{
    // The prefix picks the backend and is stripped: "alsa:hw:0" opens the ALSA mixer on "hw:0".
    if (id.starts_with("pulse:")) return OpenPulseMixer(id.substr(6), error);
    if (id.starts_with("alsa:")) return OpenAlsaMixer(id.substr(5), error);
    error = "unknown mixer " + id;
    return nullptr;
}

} // namespace tornel::platform::capture
