#pragma once
// Shared pieces of the recording tests: a do-nothing audio player for driving the mixer by
// hand, a generated tone sink for driving the recorder, and readers for what was written.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/formats/WaveFormats.h"
#include "platform/com/ComObject.h"
#include "recording/AudioPlayer.h"

namespace tornel::recording::test {

// An audio player that never pulls by itself: the test calls the sink's FillBuffer.
class TManualPlayer final : public com::TComObject<IAudioPlayer>
{
public:
    com::HRESULT SetSink(IAudioPlayerSink* sink) noexcept override
    {
        m_sink = sink;
        return com::S_OK;
    }
    com::HRESULT SetFormat(std::int32_t rate, std::int32_t, std::int32_t) noexcept override
    {
        m_rate = rate;
        return com::S_OK;
    }
    com::HRESULT Start() noexcept override { return com::S_OK; }
    com::HRESULT Stop() noexcept override
    {
        if (m_sink) m_sink->PlayerStopped();
        return com::S_OK;
    }
    com::HRESULT GetSampleRate(std::int32_t* rate) noexcept override
    {
        *rate = m_rate;
        return com::S_OK;
    }
    IAudioPlayerSink* m_sink = nullptr;
    std::int32_t m_rate = 0;
};

// A sink that delivers a 16-bit stereo tone whose period is a whole number of frames (left) and
// the frame number's low 15 bits (right), as fast as it is asked, up to `limit` frames.
class TToneSink final : public IAudioPlayerSink
{
public:
    explicit TToneSink(std::uint64_t limit = UINT64_MAX) : m_limit(limit) {}
    com::HRESULT QueryInterface(const com::GUID&, void** object) noexcept override
    {
        *object = nullptr;
        return com::E_NOINTERFACE;
    }
    std::uint32_t AddRef() noexcept override { return 1; }
    std::uint32_t Release() noexcept override { return 1; }
    com::HRESULT FillBuffer(void* buffer, std::uint32_t* bytes) noexcept override
    {
        auto* out = static_cast<std::int16_t*>(buffer);
        std::uint64_t frames = std::min<std::uint64_t>(*bytes / 4, m_limit - m_frames);
        for (std::uint64_t i = 0; i < frames; ++i) {
            out[2 * i] = Tone(m_frames + i);
            out[2 * i + 1] = static_cast<std::int16_t>((m_frames + i) & 0x7FFF);
        }
        m_frames += frames;
        m_delivered = m_frames;
        *bytes = static_cast<std::uint32_t>(frames * 4);
        return com::S_OK;
    }
    com::HRESULT PlayerStopped() noexcept override
    {
        ++m_stopped;
        return com::S_OK;
    }
    static std::int16_t Tone(std::uint64_t frame)
    {
        // 441 Hz at 44100 Hz: 100 frames a period.
        return static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * double(frame % 100) / 100.0)));
    }
    std::uint64_t m_limit;
    std::uint64_t m_frames = 0;
    std::atomic<std::uint64_t> m_delivered{0}; // readable from any thread
    std::atomic<int> m_stopped{0};
};

inline streams::WAVEFORMATEX Pcm(std::uint32_t rate = 44100, std::uint16_t bits = 16, std::uint16_t channels = 2)
{
    streams::WAVEFORMATEX format{};
    engine::FillPcmFormat(rate, bits, channels, format);
    return format;
}

// All samples of a file read through the input mapper (the WAV plug-in for .wav, the decoding
// plug-in otherwise) as 16-bit stereo; the format read is returned in format.
std::vector<std::int16_t> ReadSamples(const std::string& path, streams::WAVEFORMATEX* format = nullptr);

// Runs ffprobe on path and answers "format_name codec_name duration" (empty when it fails).
std::string Probe(const std::string& path);

} // namespace tornel::recording::test
