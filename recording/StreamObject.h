#pragma once
// The live stream the skin talks to ("Stream"): "Stream" starts and stops it (its index is the
// lamp: 0 off, 1 connecting, 2 on the air, 3 login refused) and "ViewStream" changes with the
// state at the display tick. What the stream's thread has to say reaches the user at the next
// display tick, on the GUI thread; the now-playing title is asked for at every tick.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/SoundChannels.h"
#include "foundation/NotifyingObject.h"
#include "foundation/SkinObject.h"
#include "recording/LiveStream.h"

namespace tornel::recording {

inline constexpr const char* kStreamObjectName = "Stream";

struct TStreamObjectOptions
{
    std::function<TStreamSettings()> settings;              // read at every start
    std::function<std::string()> nowPlaying;                // asked at every display tick
    std::function<void(const std::string&)> showMessage;    // what the user is told
    std::function<void(const std::string&)> log;            // what the log hears
};

class TStreamObject final
    : public foundation::TInterfaced<foundation::TNotifyingObject<>, foundation::ISkinObject, foundation::IObserver>
{
public:
    explicit TStreamObject(TStreamObjectOptions options);
    ~TStreamObject() override;

    // The output whose sound is streamed (its stream tap); none: nothing can be streamed.
    void SetChannel(com::TComPtr<engine::IDirectSoundChannel> channel);

    bool GetChild(const std::string& name, com::TComPtr<foundation::ISkinObject>& child) override;
    bool Bind(const std::string& name, com::IUnknown* element) override;
    void Update(std::int32_t code, foundation::INotifier* sender, void* data) override;

    // "Stream": starts or stops the stream.
    void Toggle();
    std::int32_t StreamIndex() const { return static_cast<std::int32_t>(m_stream.State()); }
    std::vector<std::string> DisplayTick();
    TLiveStream& Stream() { return m_stream; }

private:
    TStreamObjectOptions m_options;
    std::mutex m_messagesLock;
    std::vector<std::pair<std::string, bool>> m_messages; // from the stream's thread: (text, tell the user)
    TLiveStream m_stream;
    com::TComPtr<platform::sound::IDirectSound> m_device; // keeps the output (and its tap) alive
    platform::sound::TOutputTap* m_tap = nullptr;
    std::int32_t m_viewStream = -1;
    std::string m_nowPlaying;
};

} // namespace tornel::recording
