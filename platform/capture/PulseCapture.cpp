// The sound server's inputs (record streams on its sources) and its mixer lines (a source's
// mute and volume, and a loopback from the source to the default sink).

#include <pulse/pulseaudio.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "platform/capture/Capture.h"
#include "platform/capture/MixerDevice.h"

namespace tornel::platform::capture {

namespace {

// A connected context on a threaded main loop of its own.
class TPulseConnection
{
public:
    bool Connect(const char* name, std::string& error)
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) return error = "no main loop", false;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), name);
        if (!m_context) return error = "no context", false;
        pa_context_set_state_callback(m_context, &StateChanged, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return error = pa_strerror(pa_context_errno(m_context)), false;
        pa_threaded_mainloop_lock(m_loop);
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            pa_threaded_mainloop_unlock(m_loop);
            return error = "the main loop did not start", false;
        }
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                error = pa_strerror(pa_context_errno(m_context));
                pa_threaded_mainloop_unlock(m_loop);
                return false;
            }
            pa_threaded_mainloop_wait(m_loop);
        }
        pa_threaded_mainloop_unlock(m_loop);
        return true;
    }
    ~TPulseConnection()
    {
        if (m_loop) pa_threaded_mainloop_stop(m_loop);
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop) pa_threaded_mainloop_free(m_loop);
    }
    pa_threaded_mainloop* Loop() const { return m_loop; }
    pa_context* Context() const { return m_context; }

    // Runs an operation under the loop's lock and waits for it to finish.
    template <class Start> void Run(Start start)
    {
        pa_threaded_mainloop_lock(m_loop);
        if (pa_operation* op = start()) {
            while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(m_loop);
            pa_operation_unref(op);
        }
        pa_threaded_mainloop_unlock(m_loop);
    }
    void Signal() { pa_threaded_mainloop_signal(m_loop, 0); }

private:
    static void StateChanged(pa_context*, void* self)
    {
        static_cast<TPulseConnection*>(self)->Signal();
    }
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

std::string DefaultSource(TPulseConnection& connection)
{
    struct TAnswer
    {
        TPulseConnection* connection;
        std::string name;
    } answer{&connection, {}};
    connection.Run([&] {
        return pa_context_get_server_info(
            connection.Context(),
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* a = static_cast<TAnswer*>(data);
                if (info && info->default_source_name) a->name = info->default_source_name;
                a->connection->Signal();
            },
            &answer);
    });
    return answer.name;
}

std::vector<TCaptureDevice> Sources(TPulseConnection& connection)
{
    struct TAnswer
    {
        TPulseConnection* connection;
        std::vector<TCaptureDevice> devices;
    } answer{&connection, {}};
    connection.Run([&] {
        return pa_context_get_source_info_list(
            connection.Context(),
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* a = static_cast<TAnswer*>(data);
                // Monitors of sinks are not inputs.
                if (eol == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX)
                    a->devices.push_back({info->name, info->description ? info->description : info->name});
                if (eol != 0) a->connection->Signal();
            },
            &answer);
    });
    return answer.devices;
}

class TPulseCaptureStream final : public ICaptureStream
{
public:
    TPulseCaptureStream(std::shared_ptr<TPulseConnection> connection, std::string source, const TCaptureFormat& format,
                        TCaptureRing& ring)
        : m_connection(std::move(connection)), m_source(std::move(source)), m_format(format), m_ring(ring)
    {
    }
    ~TPulseCaptureStream() override { Stop(); }

    bool Start(std::string& error) override
    {
        if (m_stream) return true;
        pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, m_format.rate, static_cast<std::uint8_t>(m_format.channels)};
        pa_threaded_mainloop_lock(m_connection->Loop());
        m_stream = pa_stream_new(m_connection->Context(), "Microphone", &sampleSpec, nullptr);
        if (!m_stream) {
            error = pa_strerror(pa_context_errno(m_connection->Context()));
            pa_threaded_mainloop_unlock(m_connection->Loop());
            return false;
        }
        pa_stream_set_read_callback(m_stream, &Readable, this);
        pa_stream_set_state_callback(m_stream, [](pa_stream*, void* c) { static_cast<TPulseConnection*>(c)->Signal(); },
                                     m_connection.get());
        pa_buffer_attr attr;
        std::memset(&attr, 0xFF, sizeof attr);
        attr.fragsize = static_cast<std::uint32_t>(m_format.FrameBytes() * (m_format.rate / 100)); // 10 ms
        const int result = pa_stream_connect_record(m_stream, m_source.empty() ? nullptr : m_source.c_str(), &attr,
                                                    PA_STREAM_ADJUST_LATENCY);
        bool ready = result >= 0;
        while (ready) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) ready = false;
            else pa_threaded_mainloop_wait(m_connection->Loop());
        }
        if (!ready) error = pa_strerror(pa_context_errno(m_connection->Context()));
        pa_threaded_mainloop_unlock(m_connection->Loop());
        if (!ready) Stop();
        return ready;
    }

    void Stop() override
    {
        if (!m_stream) return;
        pa_threaded_mainloop_lock(m_connection->Loop());
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
        pa_threaded_mainloop_unlock(m_connection->Loop());
    }

    std::string MixerId() const override { return "pulse:" + m_source; }

private:
    // The server's thread: hand what arrived to the ring, nothing more.
    static void Readable(pa_stream* stream, std::size_t, void* self) noexcept
    {
        auto* me = static_cast<TPulseCaptureStream*>(self);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
            if (bytes == 0) break;
            // Fragments are whole frames; a hole is silence of its length.
            const std::uint32_t frames = static_cast<std::uint32_t>(bytes / me->m_ring.FrameBytes());
            if (data) me->m_ring.Push(data, frames);
            else me->m_ring.PushSilence(frames);
            pa_stream_drop(stream);
        }
    }

    std::shared_ptr<TPulseConnection> m_connection;
    std::string m_source;
    TCaptureFormat m_format;
    TCaptureRing& m_ring;
    pa_stream* m_stream = nullptr;
};

class TPulseCaptureBackend final : public ICaptureBackend
{
public:
    explicit TPulseCaptureBackend(std::shared_ptr<TPulseConnection> connection) : m_connection(std::move(connection)) {}
    std::string Name() const override { return "pulse"; }
    std::vector<TCaptureDevice> Devices() override { return Sources(*m_connection); }
    std::unique_ptr<ICaptureStream> Open(std::int32_t device, const TCaptureFormat& format, TCaptureRing& ring,
                                         std::string& error) override
    {
        std::string source;
        if (device < 0) {
            source = DefaultSource(*m_connection);
        } else {
            const auto devices = Devices();
            if (std::size_t(device) >= devices.size()) return error = "Specified device identifier is out of range.", nullptr;
            source = devices[std::size_t(device)].name;
        }
        if (source.empty()) return error = "No device driver is present.", nullptr;
        return std::make_unique<TPulseCaptureStream>(m_connection, source, format, ring);
    }

private:
    std::shared_ptr<TPulseConnection> m_connection;
};

// The microphone line of the server: one source, its mute and volume, and a loopback to the
// default sink as its monitor.
class TPulseMixer final : public IMixerDevice
{
public:
    TPulseMixer(std::shared_ptr<TPulseConnection> connection, std::string source)
        : m_connection(std::move(connection)), m_source(std::move(source))
    {
        m_notifier = std::thread([this] { Notify(); });
        pa_threaded_mainloop_lock(m_connection->Loop());
        pa_context_set_subscribe_callback(m_connection->Context(), &Subscribed, this);
        pa_operation_unref(pa_context_subscribe(m_connection->Context(), PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr));
        pa_threaded_mainloop_unlock(m_connection->Loop());
    }
    ~TPulseMixer() override
    {
        pa_threaded_mainloop_lock(m_connection->Loop());
        pa_context_set_subscribe_callback(m_connection->Context(), nullptr, nullptr);
        pa_threaded_mainloop_unlock(m_connection->Loop());
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_notifier.join();
        SetMonitor(false);
    }

    std::string Name() const override { return m_source.substr(0, 31); }

    bool HasLine(TLineType destination, std::optional<TLineType> source) override
    {
        if (destination != TLineType::Speakers) return false;
        if (source && *source != TLineType::Microphone) return false;
        return ReadSource().found;
    }
    std::vector<TControlType> Controls(TLineType destination, std::optional<TLineType> source) override
    {
        if (!HasLine(destination, source)) return {};
        return {TControlType::Mute, TControlType::Volume, TControlType::Monitor};
    }
    bool Describe(TLineType destination, std::optional<TLineType> source, TControlType type,
                  TControlInfo& info) override
    {
        const TSourceState state = ReadSource();
        if (destination != TLineType::Speakers || (source && *source != TLineType::Microphone) || !state.found)
            return false;
        info = {};
        switch (type) {
        case TControlType::Mute:
            info.boolean = true;
            info.maximum = 1;
            info.shortName = "Mute";
            info.longName = "Microphone Mute";
            break;
        case TControlType::Monitor:
            info.boolean = true;
            info.maximum = 1;
            info.shortName = "Monitor";
            info.longName = "Microphone to speakers";
            break;
        case TControlType::Volume:
            info.channels = state.volume.channels;
            info.minimum = PA_VOLUME_MUTED;
            info.maximum = PA_VOLUME_NORM;
            info.shortName = "Volume";
            info.longName = "Microphone Volume";
            break;
        }
        return true;
    }
    bool Read(TLineType destination, std::optional<TLineType> source, TControlType type,
              std::span<std::int64_t> values) override
    {
        TControlInfo info;
        if (!Describe(destination, source, type, info) || values.size() < info.channels) return false;
        const TSourceState state = ReadSource();
        if (type == TControlType::Mute) values[0] = state.mute ? 1 : 0;
        else if (type == TControlType::Monitor) values[0] = m_loopback != PA_INVALID_INDEX ? 1 : 0;
        else
            for (std::uint32_t c = 0; c < info.channels; ++c) values[c] = state.volume.values[c];
        return true;
    }
    bool Write(TLineType destination, std::optional<TLineType> source, TControlType type,
               std::span<const std::int64_t> values) override
    {
        TControlInfo info;
        if (!Describe(destination, source, type, info) || values.size() < info.channels) return false;
        if (type == TControlType::Monitor) return SetMonitor(values[0] != 0);
        bool ok = false;
        struct TDone
        {
            TPulseConnection* connection;
            bool* ok;
        } done{m_connection.get(), &ok};
        auto finished = [](pa_context*, int success, void* data) {
            auto* d = static_cast<TDone*>(data);
            *d->ok = success != 0;
            d->connection->Signal();
        };
        if (type == TControlType::Mute) {
            m_connection->Run([&] {
                return pa_context_set_source_mute_by_name(m_connection->Context(), m_source.c_str(), values[0] != 0,
                                                          finished, &done);
            });
        } else {
            pa_cvolume volume;
            pa_cvolume_init(&volume);
            volume.channels = static_cast<std::uint8_t>(info.channels);
            for (std::uint32_t c = 0; c < info.channels; ++c)
                volume.values[c] = static_cast<pa_volume_t>(std::clamp<std::int64_t>(values[c], PA_VOLUME_MUTED, PA_VOLUME_MAX));
            m_connection->Run([&] {
                return pa_context_set_source_volume_by_name(m_connection->Context(), m_source.c_str(), &volume, finished,
                                                            &done);
            });
        }
        return ok;
    }
    void SetChangeCallback(std::function<void(TMixerMessage)> callback) override
    {
        std::lock_guard lock(m_mutex);
        m_callback = std::move(callback);
    }
    void SetMonitorOutput(const std::string& output) override { m_sink = output; }

private:
    struct TSourceState
    {
        bool found = false;
        bool mute = false;
        pa_cvolume volume{};
    };

    TSourceState ReadSource()
    {
        struct TAnswer
        {
            TPulseConnection* connection;
            TSourceState state;
        } answer{m_connection.get(), {}};
        m_connection->Run([&] {
            return pa_context_get_source_info_by_name(
                m_connection->Context(), m_source.c_str(),
                [](pa_context*, const pa_source_info* info, int eol, void* data) {
                    auto* a = static_cast<TAnswer*>(data);
                    if (eol == 0 && info) {
                        a->state.found = true;
                        a->state.mute = info->mute != 0;
                        a->state.volume = info->volume;
                    }
                    if (eol != 0) a->connection->Signal();
                },
                &answer);
        });
        return answer.state;
    }

    bool SetMonitor(bool on)
    {
        if (on == (m_loopback != PA_INVALID_INDEX)) return true;
        struct TDone
        {
            TPulseConnection* connection;
            std::uint32_t index = PA_INVALID_INDEX;
            bool ok = false;
        } done{m_connection.get()};
        if (on) {
            std::string arguments = "source=" + m_source + " latency_msec=20 source_dont_move=true";
            if (!m_sink.empty()) arguments += " sink=" + m_sink + " sink_dont_move=true";
            m_connection->Run([&] {
                return pa_context_load_module(
                    m_connection->Context(), "module-loopback", arguments.c_str(),
                    [](pa_context*, std::uint32_t index, void* data) {
                        auto* d = static_cast<TDone*>(data);
                        d->index = index;
                        d->connection->Signal();
                    },
                    &done);
            });
            m_loopback = done.index;
            return m_loopback != PA_INVALID_INDEX;
        }
        m_connection->Run([&] {
            return pa_context_unload_module(
                m_connection->Context(), m_loopback,
                [](pa_context*, int success, void* data) {
                    auto* d = static_cast<TDone*>(data);
                    d->ok = success != 0;
                    d->connection->Signal();
                },
                &done);
        });
        m_loopback = PA_INVALID_INDEX;
        return done.ok;
    }

    // The server's thread: only marks the change; the notifier thread tells the owner.
    static void Subscribed(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self)
    {
        auto* me = static_cast<TPulseMixer*>(self);
        {
            std::lock_guard lock(me->m_mutex);
            me->m_pending = true;
        }
        me->m_wake.notify_all();
    }
    void Notify()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || m_pending; });
            if (m_quit) return;
            m_pending = false;
            auto callback = m_callback;
            lock.unlock();
            if (callback) {
                callback(kMixerLineChange);
                callback(kMixerControlChange);
            }
            lock.lock();
        }
    }

    std::shared_ptr<TPulseConnection> m_connection;
    std::string m_source;
    std::string m_sink;
    std::uint32_t m_loopback = PA_INVALID_INDEX;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_quit = false;
    std::function<void(TMixerMessage)> m_callback;
    std::thread m_notifier;
};

} // namespace

std::unique_ptr<ICaptureBackend> MakePulseCaptureBackend(std::string& error)
{
    auto connection = std::make_shared<TPulseConnection>();
    if (!connection->Connect("Tornel microphone", error)) return nullptr;
    if (Sources(*connection).empty()) return error = "the server has no input", nullptr;
    return std::make_unique<TPulseCaptureBackend>(std::move(connection));
}

std::unique_ptr<IMixerDevice> OpenPulseMixer(const std::string& source, std::string& error)
{
    auto connection = std::make_shared<TPulseConnection>();
    if (!connection->Connect("Tornel mixer", error)) return nullptr;
    const std::string name = source.empty() ? DefaultSource(*connection) : source;
    if (name.empty()) return error = "the server has no input", nullptr;
    return std::make_unique<TPulseMixer>(std::move(connection), name);
}

std::string PulseDefaultSourceId()
{
    std::string error;
    TPulseConnection connection;
    if (!connection.Connect("Tornel mixer", error)) return {};
    const std::string name = DefaultSource(connection);
    return name.empty() ? std::string() : "pulse:" + name;
}

} // namespace tornel::platform::capture
