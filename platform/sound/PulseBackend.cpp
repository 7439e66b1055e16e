// The sound-server backend: every sink is a device with its own channel count and rate; each
// opened device is one float playback stream whose write callback (on the client library's
// mainloop thread) pulls from the device mixer.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/sound/Backend.h"

namespace tornel::platform::sound {

namespace {

// Queue sizes shared by the whole process; each stream copies them once in Connect, so
// SetServerQueue affects only streams connected after the call.
std::atomic<std::uint32_t> g_latencyMs{TServerQueue{}.latencyMs};
std::atomic<std::uint32_t> g_requestMs{TServerQueue{}.requestMs};

class TPulseBackend;

// One float playback stream on one sink. Connect must succeed before it plays. OnWrite runs on the
// mainloop thread and renders straight into memory the server provides, and OnState sets m_lost,
// which any thread reads through Lost.
class TPulseStream final : public IBackendStream
{
public:
    // Only stores its arguments; nothing reaches the server until Connect. The loop and context
    // belong to the backend, and this object never frees them.
    TPulseStream(pa_threaded_mainloop* loop, pa_context* context, IRenderSource& source, std::uint32_t rate,
                 std::uint32_t channels)
        : m_loop(loop), m_context(context), m_source(source), m_rate(rate), m_channels(channels)
    {
    }
    ~TPulseStream() override;
    std::uint32_t Rate() const override { return m_rate; }
    std::uint32_t Channels() const override { return m_channels; }
    bool Lost() const override { return m_lost.load(std::memory_order_acquire); }
    // Locks the loop and blocks until the stream is READY or has failed; on failure error holds
    // the server's error text.
    bool Connect(const std::string& sink, const pa_channel_map* map, std::string& error);

private:
    static void OnWrite(pa_stream* stream, std::size_t bytes, void* self) noexcept;
    static void OnState(pa_stream* stream, void* self) noexcept;

    // The connection the stream was made on (a reconnection makes a new one; this one stays
    // until the backend goes).
    pa_threaded_mainloop* m_loop;
    // Used to create the stream and to read the error code after a failed call.
    pa_context* m_context;
    IRenderSource& m_source;
    std::uint32_t m_rate;
    std::uint32_t m_channels;
    // Null until Connect creates the stream; the destructor tears down only when it is set, which
    // includes a stream whose connection failed.
    pa_stream* m_stream = nullptr;
    // Written by OnState on the mainloop thread with release ordering and read with acquire
    // ordering in Lost.
    std::atomic<bool> m_lost{false};
    // Queue length this stream was connected with; OnWrite uses it as the latency until the
    // server's timing arrives.
    std::uint32_t m_latencyMs = TServerQueue{}.latencyMs;
};

// Keeps one current mainloop and context. Devices and Open take m_apiLock and reconnect through
// EnsureConnected, and connections replaced while streams could exist stay in m_retired until the
// backend is destroyed.
class TPulseBackend final : public ISoundBackend
{
public:
    ~TPulseBackend() override
    {
        // Streams hold raw pointers to these loops and lock them in their destructors, so every
        // stream from this backend has to be destroyed before the backend is.
        Close(m_loop, m_context);
        for (auto& [loop, context] : m_retired) Close(loop, context);
    }

    // Makes the first connection for MakePulseBackend; a loop that cannot be created is reported
    // without retrying.
    bool Connect(std::string& error)
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) {
            error = "the sound server's client library could not start";
            return false;
        }
        return ConnectContext(error);
    }

    // A server that went away (restarted, or the user's session server replaced) is connected
    // to again the next time a device is listed or opened, on a connection of its own: streams
    // of the old one keep theirs until they are closed.
    bool EnsureConnected(std::string& error)
    {
        if (m_loop) {
            // Context state is changed by the mainloop thread, so it is read under the loop lock.
            pa_threaded_mainloop_lock(m_loop);
            // Any state other than READY counts as broken, e.g. FAILED or TERMINATED after the
            // server restarted.
            const bool good = m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
            pa_threaded_mainloop_unlock(m_loop);
            if (good) return true;
            // Only a connection that was once up can have streams; one that never came up goes.
            if (m_wasReady) m_retired.emplace_back(m_loop, m_context);
            else Close(m_loop, m_context);
        }
        // The old pointers were retired or closed above, so they are dropped; if the new loop
        // cannot be made, m_loop stays null and the next call skips straight to building a fresh
        // one.
        m_wasReady = false;
        m_context = nullptr;
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) {
            error = "the sound server's client library could not start";
            return false;
        }
        return ConnectContext(error);
    }

    // The thread is stopped first so no callback runs while the context is disconnected and
    // released; the loop is freed last. Null pointers are skipped, so a half-built connection can
    // be closed too.
    static void Close(pa_threaded_mainloop* loop, pa_context* context)
    {
        if (loop) pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop) pa_threaded_mainloop_free(loop);
    }

    bool ConnectContext(std::string& error)
    {
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Tornel");
        if (!m_context) {
            error = "the sound server's client library could not start";
            return false;
        }
        // The state callback only signals the loop, which wakes the wait below on each state
        // change.
        pa_context_set_state_callback(m_context, &TPulseBackend::OnContextState, this);
        // NOAUTOSPAWN makes a missing server an error instead of starting one. A failure here
        // means the attempt could not begin; later failures arrive as state changes.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            error = std::string("no sound server: ") + pa_strerror(pa_context_errno(m_context));
            return false;
        }
        // The lock is held from before the thread starts, and callbacks run with it held, so no
        // state signal can fire before the wait below releases the lock.
        pa_threaded_mainloop_lock(m_loop);
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            pa_threaded_mainloop_unlock(m_loop);
            error = "the sound server's client thread could not start";
            return false;
        }
        // Wakes on each step through connecting and authorising until READY; a FAILED or
        // TERMINATED state ends the attempt with the server's error text.
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                error = std::string("no sound server: ") + pa_strerror(pa_context_errno(m_context));
                pa_threaded_mainloop_unlock(m_loop);
                return false;
            }
            pa_threaded_mainloop_wait(m_loop);
        }
        pa_threaded_mainloop_unlock(m_loop);
        // Set only once READY is reached; EnsureConnected uses it to choose between retiring and
        // closing this connection.
        m_wasReady = true;
        return true;
    }

    std::string Name() const override { return "pulse"; }

    // Every sink, the server's default sink first: a program that opens "the first device"
    // plays where the desktop sends its sound.
    std::vector<TBackendDevice> Devices() override
    {
        // The lists are rebuilt on each call; m_maps keeps each sink's channel map for a later
        // Open.
        m_found.clear();
        m_maps.clear();
        m_defaultSink.clear();
        std::lock_guard api(m_apiLock);
        std::string error;
        // With no server the list is simply empty; the error text is dropped.
        if (!EnsureConnected(error)) return {};
        pa_threaded_mainloop_lock(m_loop);
        // Both queries run with the loop locked; their callbacks fill m_defaultSink, m_found and
        // m_maps on the mainloop thread, and Await waits until each operation has finished.
        Await(pa_context_get_server_info(m_context, &TPulseBackend::OnServer, this));
        Await(pa_context_get_sink_info_list(m_context, &TPulseBackend::OnSink, this));
        pa_threaded_mainloop_unlock(m_loop);
        // stable_partition moves the default sink to the front and keeps the rest in server order:
        // sinks A, B, C with default B become B, A, C. An unknown or empty default name leaves the
        // order as listed.
        std::stable_partition(m_found.begin(), m_found.end(),
                              [&](const TBackendDevice& device) { return device.name == m_defaultSink; });
        return m_found;
    }

    std::unique_ptr<IBackendStream> Open(const TBackendDevice& device, IRenderSource& source, std::string& error) override
    {
        std::lock_guard api(m_apiLock);
        if (!EnsureConnected(error)) return nullptr;
        // Rate and channels come from the device record, not from the sink's current state.
        auto stream = std::make_unique<TPulseStream>(m_loop, m_context, source, device.rate, device.channels);
        const auto map = m_maps.find(device.name);
        // The sink's map comes from the last Devices call; without one Connect builds a default
        // map. On failure the stream object is destroyed, which tears down a half-made stream.
        if (!stream->Connect(device.name, map != m_maps.end() ? &map->second : nullptr, error)) return nullptr;
        return stream;
    }

    pa_threaded_mainloop* Loop() { return m_loop; }
    pa_context* Context() { return m_context; }

private:
    // With the loop locked: waits until the operation finished.
    void Await(pa_operation* op)
    {
        // A request that could not even be sent leaves nothing to wait for.
        if (!op) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(m_loop);
        pa_operation_unref(op);
    }
    static void OnServer(pa_context*, const pa_server_info* info, void* selfPtr) noexcept
    {
        auto* self = static_cast<TPulseBackend*>(selfPtr);
        // Assigning the string can throw and the callback is noexcept, so a failure just leaves
        // the default unknown; the signal is sent regardless so Await wakes.
        try {
            if (info && info->default_sink_name) self->m_defaultSink = info->default_sink_name;
        } catch (...) {
        }
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }
    static void OnContextState(pa_context*, void* self) noexcept
    {
        pa_threaded_mainloop_signal(static_cast<TPulseBackend*>(self)->m_loop, 0);
    }
    static void OnSink(pa_context*, const pa_sink_info* info, int eol, void* selfPtr) noexcept
    {
        auto* self = static_cast<TPulseBackend*>(selfPtr);
        // The list callback runs once per sink and then once with eol set; only that last call, or
        // a call without info, signals the waiting thread.
        if (eol || !info) {
            pa_threaded_mainloop_signal(self->m_loop, 0);
            return;
        }
        try {
            TBackendDevice device;
            device.name = info->name ? info->name : "";
            device.description = info->description ? info->description : device.name;
            // A sink reporting zero channels or rate is offered as 2 channels at 48000 Hz.
            device.channels = info->sample_spec.channels ? info->sample_spec.channels : 2;
            device.rate = info->sample_spec.rate ? info->sample_spec.rate : 48000;
            self->m_found.push_back(device);
            // Maps are keyed by sink name; a repeated name keeps the last map seen.
            self->m_maps[device.name] = info->channel_map;
        } catch (...) {
        }
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::vector<TBackendDevice> m_found;
    std::map<std::string, pa_channel_map> m_maps;
    std::string m_defaultSink;
    std::vector<std::pair<pa_threaded_mainloop*, pa_context*>> m_retired; // connections of a server gone
    bool m_wasReady = false; // the current connection came up
    std::mutex m_apiLock; // listing, opening and reconnecting come from several threads
};

bool TPulseStream::Connect(const std::string& sink, const pa_channel_map* map, std::string& error)
{
    pa_sample_spec sampleSpec{};
    sampleSpec.format = PA_SAMPLE_FLOAT32NE;
    sampleSpec.rate = m_rate;
    sampleSpec.channels = static_cast<std::uint8_t>(m_channels);
    pa_channel_map fallback;
    // The sink's map is used only when its channel count matches the stream's; e.g. a 6-channel
    // sink opened with 2 channels gets the default stereo layout instead.
    if (!map || map->channels != m_channels) map = pa_channel_map_init_extend(&fallback, m_channels, PA_CHANNEL_MAP_DEFAULT);

    pa_threaded_mainloop* loop = m_loop;
    pa_threaded_mainloop_lock(loop);
    m_stream = pa_stream_new(m_context, "Tornel output", &sampleSpec, map);
    if (!m_stream) {
        error = pa_strerror(pa_context_errno(m_context));
        pa_threaded_mainloop_unlock(loop);
        return false;
    }
    pa_stream_set_state_callback(m_stream, &TPulseStream::OnState, this);
    pa_stream_set_write_callback(m_stream, &TPulseStream::OnWrite, this);
    // Four bytes per float sample: stereo is 8 bytes per frame.
    const std::uint32_t frameBytes = 4 * m_channels;
    pa_buffer_attr attr;
    // Minus one lets the server choose the maximum length, the prebuffering and the unused record
    // fragment size.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    const TServerQueue queue = ServerQueue();
    m_latencyMs = queue.latencyMs;
    // Target queue in whole-frame bytes: 48000 Hz and 40 ms give 48000 * 40 / 1000 = 1920 frames,
    // 15360 bytes in stereo; minreq below is computed the same way.
    attr.tlength = m_rate * queue.latencyMs / 1000 * frameBytes;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = m_rate * queue.requestMs / 1000 * frameBytes;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // Not moved when its sink goes away: a deck on the headphones must never jump to the main
    // speakers; it is lost instead, and the deck pauses.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_playback(m_stream, sink.c_str(), &attr, flags, nullptr, nullptr) < 0) {
        error = pa_strerror(pa_context_errno(m_context));
        pa_threaded_mainloop_unlock(loop);
        return false;
    }
    // Waits as in ConnectContext; OnState signals the loop on each stream state change.
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) {
            error = pa_strerror(pa_context_errno(m_context));
            pa_threaded_mainloop_unlock(loop);
            return false;
        }
        pa_threaded_mainloop_wait(loop);
    }
    pa_threaded_mainloop_unlock(loop);
    return true;
}

TPulseStream::~TPulseStream()
{
    if (!m_stream) return;
    pa_threaded_mainloop* loop = m_loop;
    pa_threaded_mainloop_lock(loop);
    // Callbacks are cleared under the lock before the disconnect, so none can run against this
    // object once it is gone.
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    pa_threaded_mainloop_unlock(loop);
}

void TPulseStream::OnState(pa_stream* stream, void* selfPtr) noexcept
{
    auto* self = static_cast<TPulseStream*>(selfPtr);
    // Any failed or terminated state marks the stream lost; the signal also wakes Connect's wait
    // loop.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) self->m_lost.store(true, std::memory_order_release);
    pa_threaded_mainloop_signal(self->m_loop, 0);
}

// Fills the bytes the server asks for in chunks it hands out through begin_write, each trimmed to
// whole frames, passing the source the latency in frames before each chunk will be heard.
void TPulseStream::OnWrite(pa_stream* stream, std::size_t bytes, void* selfPtr) noexcept
{
    auto* self = static_cast<TPulseStream*>(selfPtr);
    const std::size_t frameBytes = 4u * self->m_channels;
    // Until the server's timing arrives, assume the queue asked for: the play cursor must not
    // run ahead of what is heard.
    std::uint64_t latencyFrames = std::uint64_t(self->m_rate) * self->m_latencyMs / 1000;
    pa_usec_t usec = 0;
    int negative = 0;
    // A measured latency replaces the assumption: 25000 µs at 48000 Hz gives 1200 frames; a
    // negative latency counts as zero.
    if (pa_stream_get_latency(stream, &usec, &negative) == 0)
        latencyFrames = negative ? 0 : usec * self->m_rate / 1'000'000u;
    while (bytes >= frameBytes) {
        void* data = nullptr;
        // The request is rounded down to whole frames: 100 bytes in stereo asks for 96.
        std::size_t size = bytes - bytes % frameBytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) return;
        // The server may offer a different size, so it is trimmed again; a chunk below one frame
        // is cancelled and the rest waits for the next callback.
        size -= size % frameBytes;
        if (size == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        const auto frames = static_cast<std::uint32_t>(size / frameBytes);
        self->m_source.Render(static_cast<float*>(data), frames, latencyFrames);
        pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE);
        // The next chunk plays after this one, so its latency grows by the frames just written.
        latencyFrames += frames;
        bytes -= size;
    }
}

} // namespace

void SetServerQueue(const TServerQueue& queue)
{
    // Short enough to follow the decks, long enough not to starve on a loaded desktop.
    g_latencyMs.store(std::clamp<std::uint32_t>(queue.latencyMs, 5, 2000));
    g_requestMs.store(std::clamp<std::uint32_t>(queue.requestMs, 1, 1000));
}

TServerQueue ServerQueue() { return {g_latencyMs.load(), g_requestMs.load()}; }

std::unique_ptr<ISoundBackend> MakePulseBackend(std::string& error)
{
    auto backend = std::make_unique<TPulseBackend>();
    // Returns null with the error text when the first connection cannot be made.
    if (!backend->Connect(error)) return nullptr;
    return backend;
}

} // namespace tornel::platform::sound
