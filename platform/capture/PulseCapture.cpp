// The sound server's inputs (record streams on its sources) and its mixer lines (a loopback from
// a source to the microphone's sink, with the loopback stream's own mute and volume).

#include <pulse/pulseaudio.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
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
        // Each connection owns its own loop thread. On any failure below, the destructor releases
        // what was already made.
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) return error = "no main loop", false;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), name);
        if (!m_context) return error = "no context", false;
        pa_context_set_state_callback(m_context, &StateChanged, this);
        // PA_CONTEXT_NOAUTOSPAWN makes a missing server a failure instead of starting one.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return error = pa_strerror(pa_context_errno(m_context)), false;
        // The lock is taken before the loop starts, so no state change can be dispatched between
        // reading the state and waiting, and StateChanged's signal always meets a waiter.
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
            // Waiting releases the lock and lets the loop thread run until StateChanged signals;
            // then the state is read again.
            pa_threaded_mainloop_wait(m_loop);
        }
        pa_threaded_mainloop_unlock(m_loop);
        return true;
    }
    ~TPulseConnection()
    {
        // The loop thread is stopped first, so no callback runs while the context is disconnected
        // and released.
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
        // start runs under the lock and returns the operation, or null when the request could not
        // be sent, which skips the wait. The operation's callback must call Signal. The loop
        // re-checks the operation state, so a signal from elsewhere only causes another wait.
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

// The server's default source name, or empty when the server gives none.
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
        // The sample spec holds the channel count in a byte, hence the cast.
        pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, m_format.rate, static_cast<std::uint8_t>(m_format.channels)};
        pa_threaded_mainloop_lock(m_connection->Loop());
        m_stream = pa_stream_new(m_connection->Context(), "Microphone", &sampleSpec, nullptr);
        if (!m_stream) {
            error = pa_strerror(pa_context_errno(m_connection->Context()));
            pa_threaded_mainloop_unlock(m_connection->Loop());
            return false;
        }
        pa_stream_set_read_callback(m_stream, &Readable, this);
        // The state callback gets the connection, not the stream. It only wakes the wait below,
        // which reads the state itself.
        pa_stream_set_state_callback(m_stream, [](pa_stream*, void* c) { static_cast<TPulseConnection*>(c)->Signal(); },
                                     m_connection.get());
        pa_buffer_attr attr;
        // Filling every byte with 0xFF sets each field to (uint32_t)-1, the library's value for
        // the server's choice; only fragsize is then set. Example: 48000 Hz stereo gives
        // FrameBytes 4 × 480 frames = 1920 bytes per fragment.
        std::memset(&attr, 0xFF, sizeof attr);
        attr.fragsize = static_cast<std::uint32_t>(m_format.FrameBytes() * (m_format.rate / 100)); // 10 ms
        // An empty source name lets the server pick its default. PA_STREAM_ADJUST_LATENCY has the
        // server size its buffering to the requested fragment.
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
        // Stop runs after the unlock and takes the lock itself. It removes the stream that failed
        // to connect, so m_stream is null again and Start can be retried.
        if (!ready) Stop();
        return ready;
    }

    void Stop() override
    {
        if (!m_stream) return;
        pa_threaded_mainloop_lock(m_connection->Loop());
        // The callbacks are cleared under the lock before disconnecting, so Readable cannot run on
        // this object once Stop returns; the destructor relies on this.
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
        // All readable fragments are taken in one call. A peek that fails or returns no bytes ends
        // the loop without a drop.
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
            if (bytes == 0) break;
            // Fragments are whole frames; a hole is silence of its length.
            const std::uint32_t frames = static_cast<std::uint32_t>(bytes / me->m_ring.FrameBytes());
            if (data) me->m_ring.Push(data, frames);
            else me->m_ring.PushSilence(frames);
            // The drop releases the peeked fragment, holes included, so the next peek sees new
            // data.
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
            // The number indexes the current source list, monitors excluded. It is resolved to a
            // name now, and the stream records by that name.
            const auto devices = Devices();
            if (std::size_t(device) >= devices.size()) return error = "Specified device identifier is out of range.", nullptr;
            source = devices[std::size_t(device)].name;
        }
        if (source.empty()) return error = "No device driver is present.", nullptr;
        // The stream shares the backend's connection, which stays alive while either of them holds
        // it.
        return std::make_unique<TPulseCaptureStream>(m_connection, source, format, ring);
    }

private:
    std::shared_ptr<TPulseConnection> m_connection;
};

// The microphone line of the server: a loopback from the source to the microphone's sink (the
// monitor control loads and unloads it), and the loopback's own stream mute and volume. The
// user's source is never touched: its mute and volume stay what the desktop set. Mute and volume
// are kept here while no loopback runs and given to it when it starts. The volume control's
// values are amplitudes (PA_VOLUME_NORM = 1), so a percentage sounds as loud as the same
// percentage on the software path.
//
// A loopback belongs to the server, not to this client, so one left behind by a program that
// was killed would go on playing: every loopback carries the owner's process id, and opening a
// mixer unloads those whose owner is gone.
class TPulseMixer final : public IMixerDevice
{
public:
    TPulseMixer(std::shared_ptr<TPulseConnection> connection, std::string source)
        : m_connection(std::move(connection)), m_source(std::move(source))
    {
        const TSourceState state = ReadSource();
        // The line's volume has as many channels as the source, or two when the source is missing
        // or reports none. Every channel starts at PA_VOLUME_NORM.
        m_volume.channels = state.found && state.volume.channels > 0 ? state.volume.channels : 2;
        pa_cvolume_set(&m_volume, m_volume.channels, PA_VOLUME_NORM);
        // The notifier thread runs before the subscription, so every change that Subscribed marks
        // has a thread to report it.
        m_notifier = std::thread([this] { Notify(); });
        pa_threaded_mainloop_lock(m_connection->Loop());
        pa_context_set_subscribe_callback(m_connection->Context(), &Subscribed, this);
        // Only sink-input events are subscribed, since the loopback's playback stream is a sink
        // input. The operation is released without waiting for it.
        pa_operation_unref(pa_context_subscribe(m_connection->Context(), PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
        pa_threaded_mainloop_unlock(m_connection->Loop());
    }
    ~TPulseMixer() override
    {
        pa_threaded_mainloop_lock(m_connection->Loop());
        // The subscribe callback is removed under the loop's lock first, so Subscribed can no
        // longer touch this object. Then the notifier is stopped, and last the loopback is
        // unloaded so it does not go on playing.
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
        // Each call asks the server, so a source that has gone makes every line and control of
        // this device fail.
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
        if (!HasLine(destination, source)) return false;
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
            // Volume values run per channel from PA_VOLUME_MUTED (0) to PA_VOLUME_NORM (0x10000),
            // as amplitudes; the boolean controls keep one channel.
            info.channels = m_volume.channels;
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
        if (type == TControlType::Monitor) {
            // The monitor state is what this object loaded; the server is not asked.
            values[0] = m_loopback != PA_INVALID_INDEX ? 1 : 0;
            return true;
        }
        // When there is a loopback, mute and volume are first refreshed from its stream, so
        // changes made on the desktop are read back.
        ReadLoopbackStream();
        if (type == TControlType::Mute) values[0] = m_mute ? 1 : 0;
        else
            for (std::uint32_t c = 0; c < info.channels; ++c)
                values[c] = std::lround(pa_sw_volume_to_linear(m_volume.values[c]) * PA_VOLUME_NORM);
        return true;
    }
    bool Write(TLineType destination, std::optional<TLineType> source, TControlType type,
               std::span<const std::int64_t> values) override
    {
        TControlInfo info;
        if (!Describe(destination, source, type, info) || values.size() < info.channels) return false;
        if (type == TControlType::Monitor) return SetMonitor(values[0] != 0);
        if (type == TControlType::Mute) {
            m_mute = values[0] != 0;
        } else {
            // Each value is clamped to 0..PA_VOLUME_NORM and converted from amplitude: 32768 gives
            // 0.5, which is a stream volume of about 52016, and 70000 is clamped to full.
            for (std::uint32_t c = 0; c < info.channels; ++c)
                m_volume.values[c] = pa_sw_volume_from_linear(
                    double(std::clamp<std::int64_t>(values[c], PA_VOLUME_MUTED, PA_VOLUME_NORM)) / PA_VOLUME_NORM);
        }
        // Only the control that changed is sent. With no loopback the value is only stored, and
        // Write succeeds.
        return ApplyToLoopback(type == TControlType::Mute, type == TControlType::Volume);
    }
    void SetChangeCallback(std::function<void(TMixerMessage)> callback) override
    {
        std::lock_guard lock(m_mutex);
        m_callback = std::move(callback);
    }
    // The sink takes effect the next time the loopback is loaded; a running loopback keeps its
    // sink.
    void SetMonitorOutput(const std::string& output) override { m_sink = output; }

private:
    struct TSourceState
    {
        bool found = false;
        pa_cvolume volume{};
    };

    // found stays false when the server answers with no such source.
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
                        a->state.volume = info->volume;
                    }
                    if (eol != 0) a->connection->Signal();
                },
                &answer);
        });
        return answer.state;
    }

    // The loopback's stream as the desktop may have changed it.
    void ReadLoopbackStream()
    {
        const std::uint32_t input = m_input.load();
        // Without a loopback, the stored mute and volume are the line's values.
        if (input == PA_INVALID_INDEX) return;
        struct TAnswer
        {
            TPulseConnection* connection;
            bool found = false;
            bool mute = false;
            pa_cvolume volume{};
        } answer{m_connection.get()};
        m_connection->Run([&] {
            return pa_context_get_sink_input_info(
                m_connection->Context(), input,
                [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
                    auto* a = static_cast<TAnswer*>(data);
                    if (eol == 0 && info) {
                        a->found = true;
                        a->mute = info->mute != 0;
                        a->volume = info->volume;
                    }
                    if (eol != 0) a->connection->Signal();
                },
                &answer);
        });
        // If the stream has gone, the stored values stay as they are.
        if (!answer.found) return;
        m_mute = answer.mute;
        // The stream may have other channels than the source; the first is the line's level.
        for (std::uint32_t c = 0; c < m_volume.channels; ++c)
            m_volume.values[c] = answer.volume.values[std::min<std::uint32_t>(c, answer.volume.channels - 1)];
    }

    bool ApplyToLoopback(bool mute, bool volume)
    {
        const std::uint32_t input = m_input.load();
        // With no stream there is nothing to send, and the values wait in m_mute and m_volume.
        if (input == PA_INVALID_INDEX) return true;
        bool ok = true;
        struct TDone
        {
            TPulseConnection* connection;
            bool* ok;
        } done{m_connection.get(), &ok};
        // Both requests share `ok`, so either one failing makes the result false; each callback
        // wakes its own Run.
        auto finished = [](pa_context*, int success, void* data) {
            auto* d = static_cast<TDone*>(data);
            if (!success) *d->ok = false;
            d->connection->Signal();
        };
        if (mute)
            m_connection->Run([&] {
                return pa_context_set_sink_input_mute(m_connection->Context(), input, m_mute ? 1 : 0, finished, &done);
            });
        if (volume) {
            pa_cvolume v;
            // When the stream's channel count differs from the line's, every stream channel gets
            // the loudest line channel: line {40000, 30000} on a six-channel stream sets all six
            // to 40000. Equal counts copy the channels as they are.
            pa_cvolume_set(&v, m_inputChannels ? m_inputChannels : m_volume.channels, pa_cvolume_max(&m_volume));
            if (m_inputChannels == m_volume.channels) v = m_volume;
            m_connection->Run([&] {
                return pa_context_set_sink_input_volume(m_connection->Context(), input, &v, finished, &done);
            });
        }
        return ok;
    }

    bool SetMonitor(bool on)
    {
        // Asking for the current state does nothing and succeeds.
        if (on == (m_loopback != PA_INVALID_INDEX)) return true;
        struct TDone
        {
            TPulseConnection* connection;
            std::uint32_t index = PA_INVALID_INDEX;
            bool ok = false;
        } done{m_connection.get()};
        if (on) {
            // The owner tag carries this process's id, e.g. "tornel.direct=4242". It goes into
            // both streams' properties and so into the module's argument string, where
            // UnloadOrphanedLoopbacks looks for it.
            const std::string owner = "tornel.direct=" + std::to_string(::getpid());
            std::string arguments = "source=" + m_source + " latency_msec=20 source_dont_move=true" +
                                    " sink_input_properties=\"media.name='Tornel microphone' " + owner + "\"" +
                                    " source_output_properties=\"" + owner + "\"";
            // Without a sink name the loopback plays on the server's default sink; with one,
            // sink_dont_move keeps it there.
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
            if (m_loopback == PA_INVALID_INDEX) return false;
            FindLoopbackStream();
            // The stored mute and volume go to the new stream. Their outcome does not change the
            // result, because the loopback is already running.
            ApplyToLoopback(true, true);
            return true;
        }
        // The stream index is cleared before unloading, so ApplyToLoopback, ReadLoopbackStream and
        // Subscribed stop addressing the stream being removed.
        m_input = PA_INVALID_INDEX;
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
        // The module is forgotten even when the unload failed; the failure shows only in the
        // result.
        m_loopback = PA_INVALID_INDEX;
        return done.ok;
    }

    // The playback stream the loopback module made.
    void FindLoopbackStream()
    {
        struct TAnswer
        {
            TPulseConnection* connection;
            std::uint32_t module;
            std::uint32_t input = PA_INVALID_INDEX;
            std::uint32_t channels = 0;
        } answer{m_connection.get(), m_loopback};
        m_connection->Run([&] {
            return pa_context_get_sink_input_info_list(
                m_connection->Context(),
                [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
                    auto* a = static_cast<TAnswer*>(data);
                    // The loopback's stream is the sink input owned by the loaded module. If none
                    // is listed, m_input stays invalid and the controls are only stored.
                    if (eol == 0 && info && info->owner_module == a->module) {
                        a->input = info->index;
                        a->channels = info->volume.channels;
                    }
                    if (eol != 0) a->connection->Signal();
                },
                &answer);
        });
        // The stream's channel count is kept for ApplyToLoopback's channel mapping.
        m_inputChannels = answer.channels;
        m_input = answer.input;
    }

    // The server's thread: only marks a change of the loopback's stream; the notifier thread
    // tells the owner.
    static void Subscribed(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self)
    {
        auto* me = static_cast<TPulseMixer*>(self);
        // Only change events of the loopback's own stream count; new or removed streams and other
        // sink inputs are ignored. m_input is atomic because it is read here on the server's
        // thread.
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE || index != me->m_input.load())
            return;
        {
            std::lock_guard lock(me->m_mutex);
            // Several events before the notifier wakes collapse into one report.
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
            // The callback is copied and then called with the mutex released, so it may call
            // SetChangeCallback or other members that take m_mutex without deadlocking.
            auto callback = m_callback;
            lock.unlock();
            if (callback) {
                // Each change is reported as a line change followed by a control change.
                callback(kMixerLineChange);
                callback(kMixerControlChange);
            }
            lock.lock();
        }
    }

    std::shared_ptr<TPulseConnection> m_connection;
    std::string m_source;
    std::string m_sink;
    // Index of the loaded loopback module, or PA_INVALID_INDEX while the monitor is off.
    std::uint32_t m_loopback = PA_INVALID_INDEX;
    std::atomic<std::uint32_t> m_input{PA_INVALID_INDEX}; // the loopback's playback stream
    // Channel count of the loopback's stream; 0 until one is found.
    std::uint32_t m_inputChannels = 0;
    bool m_mute = false;
    pa_cvolume m_volume{};
    // m_mutex guards m_pending, m_quit and m_callback, which are shared with the notifier thread.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_quit = false;
    std::function<void(TMixerMessage)> m_callback;
    std::thread m_notifier;
};

// Unloads the loopbacks of microphones whose program is gone (killed while the voice played).
void UnloadOrphanedLoopbacks(TPulseConnection& connection)
{
    struct TAnswer
    {
        TPulseConnection* connection;
        std::vector<std::uint32_t> orphans;
    } answer{&connection, {}};
    connection.Run([&] {
        return pa_context_get_module_info_list(
            connection.Context(),
            [](pa_context*, const pa_module_info* info, int eol, void* data) {
                auto* a = static_cast<TAnswer*>(data);
                // Only loopback modules that have an argument string are examined.
                if (eol == 0 && info && info->name && info->argument && std::strcmp(info->name, "module-loopback") == 0) {
                    const char* owner = std::strstr(info->argument, "tornel.direct=");
                    // 14 is the length of "tornel.direct=", so strtol reads the id right after it.
                    // A loopback with no tag gives 0 and is left alone.
                    const long pid = owner ? std::strtol(owner + 14, nullptr, 10) : 0;
                    // Signal 0 only checks that the process exists. ESRCH means there is no such
                    // process; any other error, such as a process owned by another user, keeps the
                    // loopback.
                    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                        a->orphans.push_back(info->index);
                }
                if (eol != 0) a->connection->Signal();
            },
            &answer);
    });
    // Modules are unloaded only after the list is complete, and each request is waited for in
    // turn.
    for (const std::uint32_t index : answer.orphans)
        connection.Run([&] {
            return pa_context_unload_module(
                connection.Context(), index, [](pa_context*, int, void* c) { static_cast<TPulseConnection*>(c)->Signal(); },
                &connection);
        });
}

} // namespace

std::unique_ptr<ICaptureBackend> MakePulseCaptureBackend(std::string& error)
{
    auto connection = std::make_shared<TPulseConnection>();
    if (!connection->Connect("Tornel microphone", error)) return nullptr;
    // A server whose only sources are sink monitors has no input, so this backend is refused.
    if (Sources(*connection).empty()) return error = "the server has no input", nullptr;
    return std::make_unique<TPulseCaptureBackend>(std::move(connection));
}

std::unique_ptr<IMixerDevice> OpenPulseMixer(const std::string& source, std::string& error)
{
    auto connection = std::make_shared<TPulseConnection>();
    if (!connection->Connect("Tornel mixer", error)) return nullptr;
    // The mixer gets a connection of its own, separate from any capture backend's. An empty source
    // asks the server for its default.
    const std::string name = source.empty() ? DefaultSource(*connection) : source;
    if (name.empty()) return error = "the server has no input", nullptr;
    // Leftover loopbacks are unloaded before this mixer can load its own.
    UnloadOrphanedLoopbacks(*connection);
    return std::make_unique<TPulseMixer>(std::move(connection), name);
}

std::string PulseDefaultSourceId()
{
    std::string error;
    // A temporary connection that closes when the function returns. No server or no default source
    // gives an empty id.
    TPulseConnection connection;
    if (!connection.Connect("Tornel mixer", error)) return {};
    const std::string name = DefaultSource(connection);
    return name.empty() ? std::string() : "pulse:" + name;
}

} // namespace tornel::platform::capture
