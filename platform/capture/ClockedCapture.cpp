// The capture backends without hardware: null (silence) and wav:PATH (a WAV file's frames,
// looped). Both deliver at the real-time rate from a thread of their own, or under a test clock
// as fast as the test advances it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/capture/Capture.h"

namespace tornel::platform::capture {

namespace {

using TClock = std::chrono::steady_clock;
// How often the real-time thread wakes to deliver the frames that have come due.
constexpr std::uint32_t kPeriodMs = 10;

// The frames of a 16-bit PCM WAV file, converted to the channel count of the stream.
bool ReadWav(const std::string& path, std::uint32_t& rate, std::vector<std::int16_t>& frames, std::uint16_t& channels,
             std::string& error)
{
    // The whole file is read, then its RIFF chunks after the 12-byte header are walked; a chunk's
    // size is cut at the file's end, and an odd size skips one pad byte.
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = "Cannot open the capture file " + path, false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t at) { return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8); };
    auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return error = "The capture file is not a WAVE file: " + path, false;
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = u32(at + 4);
        const std::size_t body = at + 8;
        const std::size_t end = std::min<std::size_t>(bytes.size(), body + size);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && end - body >= 16) {
            // Accepts only format tag 1 with 16 bits per sample and a nonzero channel count and
            // rate; a data chunk seen before the fmt chunk is skipped.
            if (u16(body) != 1 || u16(body + 14) != 16 || u16(body + 2) == 0 || u32(body + 4) == 0)
                return error = "The capture file must be 16-bit PCM: " + path, false;
            channels = u16(body + 2);
            rate = u32(body + 4);
            haveFormat = true;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0 && haveFormat) {
            // Only whole frames are kept: 1003 bytes of stereo data give 250 frames, and the 3
            // trailing bytes are dropped.
            const std::size_t count = (end - body) / (2u * channels);
            if (count == 0) break; // an empty data chunk: no sound
            frames.resize(count * channels);
            std::memcpy(frames.data(), &bytes[body], count * channels * 2);
            return true;
        }
        at = body + size + (size & 1);
    }
    return error = "The capture file has no sound: " + path, false;
}

// The frames of a file recorded at another rate, brought to rate by band-limited interpolation
// (a Hann-windowed sinc, its cutoff below both rates' Nyquist frequencies).
std::vector<std::int16_t> Resample(const std::vector<std::int16_t>& frames, std::uint16_t channels, std::uint32_t from,
                                   std::uint32_t to)
{
    constexpr int kHalf = 24;
    // e.g. 48000 Hz to 44100 Hz: step is about 1.088 input frames per output frame, cutoff 0.91875
    // × 0.97 ≈ 0.891, and 48000 input frames give 44100 output frames.
    const std::size_t count = frames.size() / channels;
    if (from == 0 || to == 0 || count == 0) return {};
    const double step = double(from) / to;
    const double cutoff = std::min(1.0, double(to) / from) * 0.97;
    const auto outCount = static_cast<std::size_t>(double(count) * to / from);
    std::vector<std::int16_t> out(outCount * channels);
    // The kernel reaches 24 zero crossings of the scaled sinc each side, about 26.9 input frames
    // at that cutoff; taps that fall outside the file are left out.
    const double reach = kHalf / cutoff;
    for (std::size_t i = 0; i < outCount; ++i) {
        const double t = i * step;
        const auto lo = static_cast<std::int64_t>(std::ceil(t - reach));
        const auto hi = static_cast<std::int64_t>(std::floor(t + reach));
        for (std::uint16_t c = 0; c < channels; ++c) {
            double sum = 0;
            for (std::int64_t n = std::max<std::int64_t>(lo, 0); n <= hi && n < std::int64_t(count); ++n) {
                const double x = (n - t) * cutoff;
                const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
                const double window = 0.5 + 0.5 * std::cos(M_PI * (n - t) / reach);
                // The factor cutoff keeps the narrowed sinc at unity gain; the sum is then rounded
                // and clamped to the 16-bit range.
                sum += frames[std::size_t(n) * channels + c] * sinc * window * cutoff;
            }
            out[i * channels + c] = static_cast<std::int16_t>(std::clamp(std::lround(sum), -32768L, 32767L));
        }
    }
    return out;
}

class TClockedCaptureBackend;

// Fills its ring with silence or file frames, either from its own thread paced by the steady clock
// or whenever the owning backend's test clock advances. It keeps references to the backend and the
// ring, so both must outlive it.
class TClockedStream final : public ICaptureStream
{
public:
    TClockedStream(TClockedCaptureBackend& owner, const TCaptureFormat& format, TCaptureRing& ring,
                   const std::vector<std::int16_t>* file, std::uint16_t fileChannels, bool loop);
    ~TClockedStream() override;
    bool Start(std::string& error) override;
    void Stop() override;
    std::string MixerId() const override { return {}; }

    // Captures frames now (the real-time thread or the test clock).
    void Capture(std::uint32_t frames) noexcept;

private:
    void Run();

    TClockedCaptureBackend& m_owner;
    TCaptureFormat m_format;
    TCaptureRing& m_ring;
    const std::vector<std::int16_t>* m_file;
    std::uint16_t m_fileChannels;
    bool m_loop;
    // Keeps growing past the file's end; looping maps it back with a modulo.
    std::uint64_t m_position = 0; // frames of the file taken
    // Staging buffer of rate/10 + 1 frames, e.g. 4411 stereo frames at 44100 Hz; Capture delivers
    // in chunks no larger than this.
    std::vector<std::int16_t> m_block;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_started = false;
};

// Both a backend and its own test clock: streams of a test-clocked backend register here and are
// fed by Advance, while the others run a thread each.
class TClockedCaptureBackend final : public ICaptureBackend, public TCaptureTestClock
{
public:
    explicit TClockedCaptureBackend(const TCaptureOptions& options) : m_options(options) {}

    std::string Name() const override { return m_options.path.empty() ? "null" : "wav"; }
    std::vector<TCaptureDevice> Devices() override
    {
        if (m_options.path.empty()) return {{"null", "No input"}};
        return {{"wav", "File input " + m_options.path}};
    }
    std::unique_ptr<ICaptureStream> Open(std::int32_t device, const TCaptureFormat& format, TCaptureRing& ring,
                                         std::string& error) override
    {
        // Any number above 0 is rejected; 0 and negative numbers open the one device.
        if (device > 0) return error = "Specified device identifier is out of range.", nullptr;
        // The file is loaded and resampled once, at the first Open and to that Open's rate; later
        // streams share those frames.
        if (!m_options.path.empty() && !m_loaded) {
            std::uint32_t rate = 0;
            if (!ReadWav(m_options.path, rate, m_file, m_fileChannels, error)) return nullptr;
            // A file at another rate is heard at its own speed and pitch.
            if (rate != format.rate) m_file = Resample(m_file, m_fileChannels, rate, format.rate);
            m_loaded = true;
        }
        // A null backend passes no file pointer, which makes its streams deliver silence.
        return std::make_unique<TClockedStream>(*this, format, ring, m_options.path.empty() ? nullptr : &m_file,
                                                m_fileChannels, m_options.loop);
    }

    bool TestClocked() const { return m_options.testClock; }
    void Attach(TClockedStream* stream)
    {
        std::lock_guard lock(m_mutex);
        m_streams.push_back(stream);
    }
    void Detach(TClockedStream* stream)
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_streams, stream);
    }

    void Advance(std::uint32_t frames) override
    {
        // The lock is held while every attached stream captures, so a Detach from Stop waits for
        // that to finish; m_frames totals the frames ever advanced.
        std::lock_guard lock(m_mutex);
        for (auto* stream : m_streams) stream->Capture(frames);
        m_frames += frames;
    }
    std::uint64_t Frames() const override { return m_frames; }

private:
    TCaptureOptions m_options;
    bool m_loaded = false;
    std::vector<std::int16_t> m_file;
    std::uint16_t m_fileChannels = 2;
    std::mutex m_mutex;
    std::vector<TClockedStream*> m_streams;
    std::atomic<std::uint64_t> m_frames{0};
};

TClockedStream::TClockedStream(TClockedCaptureBackend& owner, const TCaptureFormat& format, TCaptureRing& ring,
                               const std::vector<std::int16_t>* file, std::uint16_t fileChannels, bool loop)
    : m_owner(owner), m_format(format), m_ring(ring), m_file(file), m_fileChannels(fileChannels), m_loop(loop),
      m_block(std::size_t(format.rate / 10 + 1) * format.channels)
{
}

// Stopping here ends the thread, or leaves the backend's list, before the members they use go
// away.
TClockedStream::~TClockedStream() { Stop(); }

bool TClockedStream::Start(std::string&)
{
    // Start and Stop do nothing when repeated, through m_started. Under a test clock no thread
    // runs; the stream only joins the backend's list.
    if (m_started) return true;
    m_started = true;
    if (m_owner.TestClocked()) {
        m_owner.Attach(this);
        return true;
    }
    {
        std::lock_guard lock(m_mutex);
        m_quit = false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TClockedStream::Stop()
{
    if (!m_started) return;
    m_started = false;
    if (m_owner.TestClocked()) {
        m_owner.Detach(this);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void TClockedStream::Run()
{
    const auto start = TClock::now();
    std::uint64_t done = 0;
    // The lock is held while capturing and released only inside the wait, so Stop, which takes it
    // to set the flag, waits for a capture in progress.
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        // Frames due since the start: elapsed microseconds times rate over one million, e.g.
        // 25,000 µs at 44100 Hz gives 1102 frames.
        const auto due = std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - start).count() *
                         std::uint64_t(m_format.rate) / 1000000u;
        if (due > done) {
            // At most one second of frames is delivered per wake; done still moves up to due, so a
            // longer stall skips the rest.
            Capture(static_cast<std::uint32_t>(std::min<std::uint64_t>(due - done, m_format.rate)));
            done = due;
        }
        m_wake.wait_for(lock, std::chrono::milliseconds(kPeriodMs), [this] { return m_quit; });
    }
}

void TClockedStream::Capture(std::uint32_t frames) noexcept
{
    const std::uint32_t blockFrames = static_cast<std::uint32_t>(m_block.size() / m_format.channels);
    while (frames > 0) {
        const std::uint32_t count = std::min(frames, blockFrames);
        if (!m_file) {
            m_ring.PushSilence(count);
        } else {
            const std::uint64_t fileFrames = m_file->size() / m_fileChannels;
            for (std::uint32_t i = 0; i < count; ++i, ++m_position) {
                // Looping wraps the position around the file; without looping every frame past the
                // end is silence, as is every frame of a file that has none.
                const bool inside = m_loop ? fileFrames > 0 : m_position < fileFrames;
                const std::int16_t* frame =
                    inside ? m_file->data() + (m_position % fileFrames) * m_fileChannels : nullptr;
                for (std::uint16_t c = 0; c < m_format.channels; ++c)
                    m_block[std::size_t(i) * m_format.channels + c] =
                        frame ? frame[std::min<std::uint16_t>(c, m_fileChannels - 1)] : 0;
            }
            m_ring.Push(m_block.data(), count);
        }
        frames -= count;
    }
}

} // namespace

std::unique_ptr<ICaptureBackend> MakeNullCaptureBackend(const TCaptureOptions& options)
{
    // The path is cleared so the backend calls itself null and its streams get no file.
    TCaptureOptions null = options;
    null.path.clear();
    return std::make_unique<TClockedCaptureBackend>(null);
}

std::unique_ptr<ICaptureBackend> MakeWavCaptureBackend(const TCaptureOptions& options)
{
    return std::make_unique<TClockedCaptureBackend>(options);
}

TCaptureTestClock* CaptureTestClockOf(ICaptureBackend& backend)
{
    auto* clocked = dynamic_cast<TClockedCaptureBackend*>(&backend);
    return clocked && clocked->TestClocked() ? clocked : nullptr;
}

namespace {
std::mutex g_defaultLock;
std::shared_ptr<ICaptureBackend> g_default;
} // namespace

std::shared_ptr<ICaptureBackend> TCaptureSystem::Default()
{
    std::lock_guard lock(g_defaultLock);
    // Made once, under the lock, on first use; the notice from the choice, if any, goes to
    // standard error.
    if (!g_default) {
        const char* choice = std::getenv("TORNEL_CAPTURE");
        std::string notice;
        g_default = Choose(choice ? choice : "", notice);
        if (!notice.empty()) std::fprintf(stderr, "tornel: %s\n", notice.c_str());
    }
    return g_default;
}

void TCaptureSystem::SetDefault(std::shared_ptr<ICaptureBackend> backend)
{
    std::lock_guard lock(g_defaultLock);
    // Setting none makes the next Default choose again from the environment.
    g_default = std::move(backend);
}

std::unique_ptr<ICaptureBackend> TCaptureSystem::Choose(std::string_view choice, std::string& notice)
{
    std::string error;
    // The path is not checked here; a missing or bad file shows up as an error from Open.
    if (choice.starts_with("wav:")) {
        TCaptureOptions options;
        options.path = std::string(choice.substr(4));
        return MakeWavCaptureBackend(options);
    }
    if (choice == "null") return MakeNullCaptureBackend({});
    // An empty choice tries the sound server, then PortAudio, then null with a notice; an explicit
    // "pulse" falls back to null without trying PortAudio.
    if (choice == "pulse" || choice.empty()) {
        if (auto backend = MakePulseCaptureBackend(error)) return backend;
        if (choice == "pulse") return notice = "no sound server input (" + error + "); the microphone hears nothing",
                                    MakeNullCaptureBackend({});
    }
    if (choice == "portaudio" || choice.empty()) {
        if (auto backend = MakePortAudioCaptureBackend(error)) return backend;
        return notice = "no audio input (" + error + "); the microphone hears nothing", MakeNullCaptureBackend({});
    }
    notice = "unknown TORNEL_CAPTURE \"" + std::string(choice) + "\"; the microphone hears nothing";
    return MakeNullCaptureBackend({});
}

} // namespace tornel::platform::capture
