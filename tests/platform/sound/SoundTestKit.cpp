/*
 * Builds sound-layer test fixtures: a device driven by a test clock, buffers of a chosen format,
 * and a feeder that keeps a buffer's ring filled with signal samples the way a player would.
 * RunFed alternates between feeding every feeder and advancing the clock in chunks, optionally
 * capturing the rendered output. Channel, Rms, ZeroCrossingFrequency and ThdPlusNoiseDb then
 * measure that capture. Each feeder reads its buffer's format and ring size once, in its
 * constructor.
 */
#include "tests/platform/sound/SoundTestKit.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tornel::test::sound {

std::shared_ptr<TSoundSystem> MakeClockedSystem(std::uint32_t channels, std::uint32_t rate, const std::string& path)
{
    TClockedOptions options;
    options.path = path;
    options.channels = channels;
    options.rate = rate;
    options.testClock = true;
    // An empty path selects the null backend; any other path selects the WAV backend writing to
    // that path.
    return std::make_shared<TSoundSystem>(path.empty() ? MakeNullBackend(options) : MakeWavBackend(options));
}

TComPtr<IDirectSound8> OpenFirstDevice(TSoundSystem& system)
{
    TComPtr<IDirectSound8> device;
    if (com::Failed(system.Create(nullptr, device.Put()))) throw std::runtime_error("no device");
    return device;
}

TComPtr<IDirectSoundBuffer> MakeBuffer(IDirectSound* device, std::uint32_t rate, std::uint16_t channels,
                                       std::uint16_t bits, std::uint32_t frames, bool isFloat)
{
    WAVEFORMATEX format{};
    engine::FillPcmFormat(rate, bits, channels, format);
    if (isFloat) format.wFormatTag = streams::WAVE_FORMAT_IEEE_FLOAT;
    DSBUFFERDESC desc;
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
    // Ring size is frames times block alignment; for example, 1024 frames of 16-bit stereo (align
    // 4) gives 4096 bytes.
    desc.dwBufferBytes = frames * format.nBlockAlign;
    desc.lpwfxFormat = &format;
    TComPtr<IDirectSoundBuffer> buffer;
    if (com::Failed(device->CreateSoundBuffer(&desc, buffer.Put(), nullptr))) throw std::runtime_error("no buffer");
    return buffer;
}

TFeeder::TFeeder(IDirectSoundBuffer* buffer, TSignal signal) : m_buffer(buffer), m_signal(std::move(signal))
{
    m_buffer->GetFormat(&m_format, sizeof m_format, nullptr);
    DSBCAPS caps;
    m_buffer->GetCaps(&caps);
    m_ringBytes = caps.dwBufferBytes;
}

void TFeeder::Feed()
{
    std::uint32_t play = 0, write = 0;
    m_buffer->GetCurrentPosition(&play, &write);
    // Free space runs from the write cursor forward to the play cursor, wrapping at the ring end;
    // ring 4096, cursor 3000, play 1000 gives 1000+4096-3000 = 2096. Equal cursors give 0, which
    // is why the first call is forced to the whole ring.
    std::uint32_t free = play >= m_writeCursor ? play - m_writeCursor : play + m_ringBytes - m_writeCursor;
    if (m_first) {
        free = m_ringBytes;
        m_first = false;
    }
    if (free == 0) return;
    Write(m_writeCursor, free);
    m_writeCursor = (m_writeCursor + free) % m_ringBytes;
}

void TFeeder::Write(std::uint32_t offset, std::uint32_t bytes)
{
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    // Lock may split the region at the ring end into two parts; p2 is set only when the region
    // wraps.
    if (com::Failed(m_buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0))) throw std::runtime_error("lock");
    const int c = m_format.nChannels;
    const int bits = m_format.wBitsPerSample;
    const bool isFloat = m_format.wFormatTag == streams::WAVE_FORMAT_IEEE_FLOAT;
    auto fill = [&](void* part, std::uint32_t n) {
        auto* out = static_cast<std::uint8_t*>(part);
        const std::uint32_t frames = n / m_format.nBlockAlign;
        // m_frames persists across calls, so the signal continues seamlessly from one Feed to the
        // next.
        for (std::uint32_t f = 0; f < frames; ++f, ++m_frames) {
            for (int ch = 0; ch < c; ++ch) {
                const float v = m_signal(m_frames, ch);
                // Each sample's offset is the frame's offset plus the channel index times the
                // bytes per sample.
                std::uint8_t* s = out + std::size_t(f) * m_format.nBlockAlign + ch * bits / 8;
                if (isFloat) {
                    std::memcpy(s, &v, 4);
                } else if (bits == 16) {
                    // Clamping at 32767/32768 keeps the scaled value within int16; v = 1.0 maps to
                    // 32767 and v = -1.0 maps to -32768.
                    const auto q = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 32767.0f / 32768.0f) * 32768.0f));
                    std::memcpy(s, &q, 2);
                } else if (bits == 8) {
                    *s = static_cast<std::uint8_t>(std::lround(std::clamp(v, -1.0f, 127.0f / 128.0f) * 128.0f) + 128);
                } else {
                    throw std::runtime_error("unsupported test format");
                }
            }
        }
    };
    fill(p1, n1);
    if (p2) fill(p2, n2);
    m_buffer->Unlock(p1, n1, p2, n2);
}

void RunFed(TTestClock& clock, std::vector<TFeeder*> feeders, std::uint64_t frames, std::vector<float>* capture,
         std::uint64_t captureFrames, std::uint32_t chunk)
{
    std::uint64_t done = 0;
    while (done < frames) {
        for (TFeeder* f : feeders) f->Feed();
        const std::uint64_t n = std::min<std::uint64_t>(chunk, frames - done);
        // Only chunks that overlap the last captureFrames are captured, so capture may begin
        // early. With frames 10000, captureFrames 3000 and chunk 1024, the chunk at 6144 ends at
        // 7168 > 7000, so 3856 frames are captured.
        const bool capturing = capture && done + n > frames - std::min(captureFrames, frames);
        clock.Advance(n, capturing ? capture : nullptr);
        done += n;
    }
}

std::vector<double> Channel(const std::vector<float>& interleaved, int channels, int ch)
{
    // Integer division drops any trailing partial frame.
    std::vector<double> out(interleaved.size() / channels);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = interleaved[i * channels + ch];
    return out;
}

double Rms(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    // A `to` of 0, or one past the end, means the end of the vector.
    if (to == 0 || to > x.size()) to = x.size();
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += x[i] * x[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

double ZeroCrossingFrequency(const std::vector<double>& x, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0 && x[i] >= 0.0) {
            // Linear interpolation between the two samples; -0.5 followed by 0.5 puts the crossing
            // at i-1+0.5.
            const double t = double(i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
            if (first < 0.0)
                first = t;
            else
                ++count;
            last = t;
        }
    }
    if (count == 0) return 0.0;
    // The crossings after the first mark count whole periods spanning last-first samples, so the
    // frequency is count*rate/(last-first).
    return count * rate / (last - first);
}

double ThdPlusNoiseDb(const std::vector<double>& x, double rate, double hz)
{
    // Least squares for a*cos + b*sin + c.
    const double w = 2.0 * std::numbers::pi * hz / rate;
    // Augmented normal-equation matrix for the three basis functions.
    double m[3][4] = {};
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double basis[3] = {std::cos(w * double(i)), std::sin(w * double(i)), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
            m[r][3] += basis[r] * x[i];
        }
    }
    // Gauss-Jordan elimination without pivoting leaves m diagonal, so each coefficient is its
    // right-hand side divided by its diagonal entry.
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 3; ++r) {
            if (r == p) continue;
            const double f = m[r][p] / m[p][p];
            for (int c = 0; c < 4; ++c) m[r][c] -= f * m[p][c];
        }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    double signal = 0.0, residual = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double fit = a * std::cos(w * double(i)) + b * std::sin(w * double(i));
        signal += fit * fit;
        const double e = x[i] - fit - c;
        residual += e * e;
    }
    // Residual energy (with DC removed) relative to the fitted sine's energy; 10·log10 because
    // both are powers.
    return 10.0 * std::log10(residual / signal);
}

// Amplitude ratio to dB; 0.5 gives about -6.02.
double Db(double ratio) { return 20.0 * std::log10(ratio); }

} // namespace tornel::test::sound
