// The null and file backends: one device each, paced either by a real-time thread of their own
// (absolute deadlines, 10 ms blocks) or by a test clock that a test advances by hand.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include "platform/sound/Backend.h"

namespace tornel::platform::sound {

namespace {

// A 32-bit float WAVE file whose sizes are patched whenever it is flushed: about once a second of
// sound while it is written (so a program that dies leaves a file readable up to a second before)
// and when it closes.
class TWavFileWriter
{
public:
    TWavFileWriter(const std::string& path, std::uint32_t rate, std::uint32_t channels, std::string& error)
        : m_rate(rate), m_channels(channels)
    {
        m_file = std::fopen(path.c_str(), "wb");
        if (!m_file) {
            error = "cannot write " + path;
            return;
        }
        std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
        WriteHeader();
    }
    ~TWavFileWriter()
    {
        if (!m_file) return;
        Flush();
        std::fclose(m_file);
    }
    bool IsOpen() const { return m_file != nullptr; }
    void Write(const float* samples, std::uint32_t frames)
    {
        if (!m_file) return;
        std::fwrite(samples, sizeof(float) * m_channels, frames, m_file);
        m_dataBytes += std::uint64_t(frames) * m_channels * sizeof(float);
        m_unflushedFrames += frames;
    }
    // Flushes when a second of sound or more was written since the last flush.
    void FlushNowAndThen()
    {
        if (m_unflushedFrames >= m_rate) Flush();
    }
    void Flush()
    {
        if (!m_file) return;
        m_unflushedFrames = 0;
        const long end = std::ftell(m_file);
        WriteHeader();
        std::fseek(m_file, end, SEEK_SET);
        std::fflush(m_file);
    }

private:
    void Put32(std::uint8_t* p, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void Put16(std::uint8_t* p, std::uint16_t v)
    {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
    void WriteHeader()
    {
        // RIFF sizes are 32-bit: a recording past 4 GiB keeps growing but states the maximum.
        const std::uint32_t data = m_dataBytes > 0xFFFFFFF0u - 46 ? 0xFFFFFFF0u - 46 : std::uint32_t(m_dataBytes);
        std::uint8_t h[46];
        std::memcpy(h, "RIFF", 4);
        Put32(h + 4, 38 + data);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        Put32(h + 16, 18);
        Put16(h + 20, 3); // IEEE float
        Put16(h + 22, static_cast<std::uint16_t>(m_channels));
        Put32(h + 24, m_rate);
        Put32(h + 28, m_rate * m_channels * 4);
        Put16(h + 32, static_cast<std::uint16_t>(m_channels * 4));
        Put16(h + 34, 32);
        Put16(h + 36, 0);
        std::memcpy(h + 38, "data", 4);
        Put32(h + 42, data);
        std::fseek(m_file, 0, SEEK_SET);
        std::fwrite(h, 1, sizeof h, m_file);
    }

    std::FILE* m_file = nullptr;
    std::uint32_t m_rate;
    std::uint32_t m_channels;
    std::uint64_t m_dataBytes = 0;
    std::uint64_t m_unflushedFrames = 0;
};

// Between the real-time thread and the disk: a single-producer, single-consumer queue of
// samples. A write to disk can stall for longer than the output's lead (another program's I/O,
// a slow file system); the clock thread must not stall with it, or it renders the missed blocks
// in one burst and runs ahead of the decks. Four seconds of room; when the disk falls further
// behind than that, the clock thread waits for it rather than drop any sound from the file.
class TDiskQueue
{
public:
    TDiskQueue(std::uint32_t capacitySamples) : m_ring(capacitySamples) {}
    std::size_t Room() const
    {
        return m_ring.size() - (m_written.load(std::memory_order_acquire) - m_taken.load(std::memory_order_acquire));
    }
    // Producer: false when there is no room for all of it.
    bool Push(const float* samples, std::size_t count)
    {
        if (count > Room()) return false;
        std::uint64_t at = m_written.load(std::memory_order_relaxed);
        for (std::size_t done = 0; done < count;) {
            const std::size_t index = at % m_ring.size();
            const std::size_t n = std::min(count - done, m_ring.size() - index);
            std::memcpy(m_ring.data() + index, samples + done, n * sizeof(float));
            done += n;
            at += n;
        }
        m_written.store(at, std::memory_order_release);
        return true;
    }
    // Consumer: hands every queued sample to write(pointer, count), in at most two pieces.
    template <typename TWrite>
    void Drain(TWrite write)
    {
        const std::uint64_t end = m_written.load(std::memory_order_acquire);
        std::uint64_t at = m_taken.load(std::memory_order_relaxed);
        while (at < end) {
            const std::size_t index = at % m_ring.size();
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, m_ring.size() - index));
            write(m_ring.data() + index, n);
            at += n;
        }
        m_taken.store(at, std::memory_order_release);
    }

private:
    std::vector<float> m_ring;
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_taken{0};
};

class TClockedBackend;

class TClockedStream final : public IBackendStream
{
public:
    TClockedStream(TClockedBackend& owner, const TClockedOptions& options, IRenderSource& source, std::string& error);
    ~TClockedStream() override;
    std::uint32_t Rate() const override { return m_rate; }
    std::uint32_t Channels() const override { return m_channels; }
    bool IsOpen() const { return !m_writer || m_writer->IsOpen(); }
    void Start();

    // One block through the mixer and into the file.
    void RenderBlock(std::uint32_t frames, std::vector<float>* capture)
    {
        if (frames > m_blockFrames) {
            m_block.resize(std::size_t(frames) * m_channels);
            m_blockFrames = frames;
        }
        m_source.Render(m_block.data(), frames, 0);
        if (m_disk) {
            const std::size_t count = std::size_t(frames) * m_channels;
            while (!m_disk->Push(m_block.data(), count)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else if (m_writer) {
            m_writer->Write(m_block.data(), frames);
        }
        if (capture) capture->insert(capture->end(), m_block.begin(), m_block.begin() + std::size_t(frames) * m_channels);
    }
    void FlushNowAndThen()
    {
        if (m_writer) m_writer->FlushNowAndThen();
    }

private:
    void Run();
    void RunDisk();

    TClockedBackend& m_owner;
    IRenderSource& m_source;
    std::uint32_t m_rate;
    std::uint32_t m_channels;
    std::unique_ptr<TWavFileWriter> m_writer;
    std::vector<float> m_block;
    std::uint32_t m_blockFrames = 0;
    std::unique_ptr<TDiskQueue> m_disk; // real-time clock only
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_rendering{true};
    std::thread m_thread;
    std::thread m_diskThread;
};

class TClockedBackend final : public ISoundBackend, public TTestClock
{
public:
    explicit TClockedBackend(const TClockedOptions& options) : m_options(options) {}

    std::string Name() const override { return m_options.path.empty() ? "null" : "wav"; }
    std::vector<TBackendDevice> Devices() override
    {
        TBackendDevice device;
        device.name = m_options.path.empty() ? "null" : m_options.path;
        device.description = m_options.path.empty() ? "Null output" : "File output (" + m_options.path + ")";
        device.channels = m_options.channels;
        device.rate = m_options.rate;
        return {device};
    }
    std::unique_ptr<IBackendStream> Open(const TBackendDevice&, IRenderSource& source, std::string& error) override
    {
        auto stream = std::make_unique<TClockedStream>(*this, m_options, source, error);
        if (!stream->IsOpen()) return nullptr;
        if (m_options.testClock) {
            std::lock_guard lock(m_mutex);
            m_streams.push_back(stream.get());
        } else {
            stream->Start();
        }
        return stream;
    }
    void Forget(TClockedStream* stream)
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_streams, stream);
    }

    bool IsTestClocked() const { return m_options.testClock; }

    void Advance(std::uint64_t frames, std::vector<float>* capture) override
    {
        std::lock_guard lock(m_mutex);
        while (frames > 0) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, m_block));
            bool first = true;
            for (TClockedStream* stream : m_streams) {
                stream->RenderBlock(n, first ? capture : nullptr);
                first = false;
            }
            frames -= n;
            m_frames += n;
        }
        for (TClockedStream* stream : m_streams) stream->FlushNowAndThen();
    }
    void SetBlockFrames(std::uint32_t frames) override { m_block = frames ? frames : 1; }
    std::uint64_t Frames() const override { return m_frames; }

private:
    TClockedOptions m_options;
    std::mutex m_mutex;
    std::vector<TClockedStream*> m_streams;
    std::uint32_t m_block = 512;
    std::uint64_t m_frames = 0;
};

TClockedStream::TClockedStream(TClockedBackend& owner, const TClockedOptions& options, IRenderSource& source,
                               std::string& error)
    : m_owner(owner), m_source(source), m_rate(options.rate), m_channels(options.channels)
{
    if (!options.path.empty()) m_writer = std::make_unique<TWavFileWriter>(options.path, m_rate, m_channels, error);
    m_blockFrames = std::max<std::uint32_t>(m_rate / 100, 64);
    m_block.assign(std::size_t(m_blockFrames) * m_channels, 0.0f);
}

TClockedStream::~TClockedStream()
{
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_rendering = false;
    if (m_diskThread.joinable()) m_diskThread.join();
    m_owner.Forget(this);
}

void TClockedStream::Start()
{
    if (m_writer) {
        m_disk = std::make_unique<TDiskQueue>(4 * m_rate * m_channels);
        m_diskThread = std::thread([this] { RunDisk(); });
    }
    m_thread = std::thread([this] { Run(); });
}

void TClockedStream::RunDisk()
{
    // Writes what the clock thread rendered; the header follows about once a second of sound
    // and at close.
    for (;;) {
        const bool last = !m_rendering.load();
        m_disk->Drain([this](const float* samples, std::size_t count) { m_writer->Write(samples, count / m_channels); });
        m_writer->FlushNowAndThen();
        if (last) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TClockedStream::Run()
{
    // Ask for real-time scheduling; an ordinary priority serves where that is not allowed.
    sched_param param{};
    param.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    using Clock = std::chrono::steady_clock;
    const std::uint32_t frames = std::max<std::uint32_t>(m_rate / 100, 1);
    const auto period = std::chrono::nanoseconds(std::uint64_t(frames) * 1'000'000'000ull / m_rate);
    auto deadline = Clock::now();
    while (!m_stop.load(std::memory_order_relaxed)) {
        RenderBlock(frames, nullptr);
        deadline += period;
        const auto now = Clock::now();
        if (deadline < now - std::chrono::milliseconds(200)) deadline = now; // after a long stall, do not race
        std::this_thread::sleep_until(deadline);
    }
}

} // namespace

std::unique_ptr<ISoundBackend> MakeNullBackend(const TClockedOptions& options)
{
    TClockedOptions o = options;
    o.path.clear();
    return std::make_unique<TClockedBackend>(o);
}

std::unique_ptr<ISoundBackend> MakeWavBackend(const TClockedOptions& options)
{
    return std::make_unique<TClockedBackend>(options);
}

TTestClock* TestClockOf(ISoundBackend& backend)
{
    auto* clocked = dynamic_cast<TClockedBackend*>(&backend);
    return clocked && clocked->IsTestClocked() ? clocked : nullptr;
}

} // namespace tornel::platform::sound
