/*
 * Connects a skin's "Stream" element to a TLiveStream fed from an output's stream tap. SetChannel
 * reaches the tap through the channel's sound device and keeps that device referenced. Toggle
 * starts or stops the stream. The stream's thread queues its messages under a lock, and
 * DisplayTick delivers them; it is driven by the tick notification, also refreshes the now-playing
 * title, and reports when the state index changed.
 */
#include "recording/StreamObject.h"

#include "foundation/Bindings.h"
#include "foundation/PropertyNotify.h"
#include "platform/sound/SoundDevice.h"

namespace tornel::recording {

TStreamObject::TStreamObject(TStreamObjectOptions options)
    : m_options(std::move(options)), m_stream([this](const std::string& text, bool tellUser) {
          std::lock_guard lock(m_messagesLock);
          m_messages.emplace_back(text, tellUser);
      })
{
}

TStreamObject::~TStreamObject() { m_stream.Stop(); }

void TStreamObject::SetChannel(com::TComPtr<engine::IDirectSoundChannel> channel)
{
    // The running stream reads from the old tap, so it stops before the tap and device are
    // dropped. Any early return below leaves no tap, and Toggle then tells the user nothing can be
    // streamed.
    m_stream.Stop();
    m_tap = nullptr;
    m_device = nullptr;
    com::TComPtr<platform::sound::IDirectSound> device;
    if (!channel || channel->GetDirectSound(device.Put()) < 0 || !device) return;
    auto* output = dynamic_cast<platform::sound::TSoundDevice*>(device.Get());
    if (!output) return;
    // A negative channel index is clamped to tap 0.
    m_tap = output->Mixer().StreamTap(static_cast<std::uint32_t>(std::max(channel->GetIndex(), 0)));
    if (m_tap) m_device = device;
}

bool TStreamObject::GetChild(const std::string&, com::TComPtr<foundation::ISkinObject>& child)
{
    child = nullptr;
    return false;
}

bool TStreamObject::Bind(const std::string& name, com::IUnknown* element)
{
    if (name != "Stream" || !element) return false;
    bool bound = false;
    // One element may take both a press binding and an index binding. The result is true if either
    // one was made.
    if (foundation::QueryAs<foundation::IPressBinding>(element)) {
        foundation::BindPress(element, [this] { Toggle(); });
        bound = true;
    }
    if (foundation::QueryAs<foundation::IIndexBinding>(element)) {
        foundation::BindIndex(element, [this] { return StreamIndex(); });
        bound = true;
    }
    return bound;
}

void TStreamObject::Update(std::int32_t code, foundation::INotifier*, void*)
{
    if (code != foundation::kTickCode) return;
    const std::vector<std::string> changed = DisplayTick();
    if (!changed.empty()) foundation::NotifyPropertiesChanged(Notifier(), changed);
}

void TStreamObject::Toggle()
{
    if (m_stream.Running()) {
        m_stream.Stop();
        return;
    }
    if (!m_tap) {
        if (m_options.showMessage) m_options.showMessage("There is no output whose sound can be streamed.");
        return;
    }
    const TStreamSettings settings = m_options.settings ? m_options.settings() : TStreamSettings{};
    if (m_options.nowPlaying) m_nowPlaying = m_options.nowPlaying();
    m_stream.SetNowPlaying(m_nowPlaying);
    m_stream.Start(*m_tap, settings);
}

std::vector<std::string> TStreamObject::DisplayTick()
{
    std::vector<std::pair<std::string, bool>> messages;
    {
        std::lock_guard lock(m_messagesLock);
        // Swapping the queue out keeps the lock short. The log and message callbacks then run
        // without holding it, while the stream thread goes on posting.
        messages.swap(m_messages);
    }
    for (const auto& [text, tellUser] : messages) {
        if (m_options.log) m_options.log(text);
        if (tellUser && m_options.showMessage) m_options.showMessage(text);
    }
    if (m_stream.Running() && m_options.nowPlaying) {
        std::string now = m_options.nowPlaying();
        if (now != m_nowPlaying) {
            m_nowPlaying = std::move(now);
            m_stream.SetNowPlaying(m_nowPlaying);
        }
    }
    std::vector<std::string> changed;
    // Only a change from the last reported index is announced. m_viewStream starts at -1, so the
    // first tick compares against that.
    if (const std::int32_t value = StreamIndex(); value != m_viewStream) {
        m_viewStream = value;
        changed.push_back("ViewStream");
    }
    return changed;
}

} // namespace tornel::recording
