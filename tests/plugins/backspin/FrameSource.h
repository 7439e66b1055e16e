#pragma once
// A source streamer over generated 16-bit stereo frames, for the reverse reader's tests and
// benchmark. In numbered mode every frame holds its own index (left channel the low 16 bits,
// right channel the high 16 bits), so any byte read tells where it came from. In level mode
// every frame holds one level that changes with each seek, like a decoder that decodes a
// slightly different signal after each jump.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/formats/WaveFormats.h"
#include "platform/com/ComObject.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::test {

class TFrameSource final : public com::TComObject<streams::IInStreamer, streams::IStreamerFormat>
{
public:
    static constexpr int kAlign = 4;
    enum class TMode
    {
        Numbered,
        Level
    };

    explicit TFrameSource(std::int64_t frames, TMode mode = TMode::Numbered) : m_frames(frames), m_mode(mode)
    {
        m_available = frames * kAlign;
    }

    static std::uint32_t FrameAt(const std::uint8_t* bytes)
    {
        std::uint16_t low, high;
        std::memcpy(&low, bytes, 2);
        std::memcpy(&high, bytes + 2, 2);
        return low | (static_cast<std::uint32_t>(high) << 16);
    }
    static std::int16_t LevelAt(const std::uint8_t* bytes)
    {
        std::int16_t level;
        std::memcpy(&level, bytes, 2);
        return level;
    }

    // Bytes the source can deliver now (a stalled download); reads past it answer pending.
    void SetAvailable(std::int64_t bytes) { m_available = bytes; }
    void SetFailing(bool failing) { m_failing = failing; }
    std::int64_t Reads() const { return m_reads; }
    std::int64_t BytesRead() const { return m_bytesRead; }
    std::int64_t Seeks() const { return m_seeks; }
    std::int64_t LastSeek() const { return m_lastSeek; }

    com::HRESULT Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept override
    {
        *bytesRead = 0;
        ++m_reads;
        if (m_failing) return com::E_FAIL;
        const std::int64_t size = m_frames * kAlign;
        const std::int64_t limit = std::min<std::int64_t>(size, m_available);
        const std::int64_t n = std::max<std::int64_t>(0, std::min(count, limit - m_position));
        auto* out = static_cast<std::uint8_t*>(buffer);
        // Positions stay frame-aligned (Seek rounds down, reads are whole frames here).
        for (std::int64_t i = 0; i < n; i += kAlign) Fill(out + i, (m_position + i) / kAlign);
        m_position += n;
        m_bytesRead += n;
        *bytesRead = n;
        return n < count && limit < size ? streams::S_STREAMER_PENDING : com::S_OK;
    }
    com::HRESULT Seek(std::int64_t position, std::int64_t* newPosition) noexcept override
    {
        ++m_seeks;
        m_lastSeek = position;
        position = std::clamp<std::int64_t>(position, 0, m_frames * kAlign);
        m_position = position - position % kAlign;
        ++m_session;
        if (newPosition) *newPosition = m_position;
        return com::S_OK;
    }
    com::HRESULT GetSize(std::int64_t* size) noexcept override
    {
        *size = m_frames * kAlign;
        return com::S_OK;
    }
    com::HRESULT GetPosition(std::int64_t* position) noexcept override
    {
        *position = m_position;
        return com::S_OK;
    }
    com::HRESULT GetFormat(streams::WAVEFORMATEX* format, std::int32_t* size) noexcept override
    {
        const std::int32_t needed = sizeof(streams::WAVEFORMATEX);
        if (!format || *size < needed) {
            *size = needed;
            return com::E_STREAMER_BUFFER;
        }
        *size = needed;
        engine::FillPcmFormat(44100, 16, 2, *format);
        return com::S_OK;
    }
    com::HRESULT GetLength(std::int64_t* frames) noexcept override
    {
        *frames = m_frames;
        return com::S_OK;
    }
    com::HRESULT SetLength(std::int64_t) noexcept override { return com::E_FAIL; }
    com::HRESULT Reserved1(std::int32_t) noexcept override { return com::S_FALSE; }
    com::HRESULT Reserved2() noexcept override { return com::S_OK; }

private:
    void Fill(std::uint8_t* out, std::int64_t frame) const
    {
        std::uint16_t left, right;
        if (m_mode == TMode::Numbered) {
            left = static_cast<std::uint16_t>(frame & 0xFFFF);
            right = static_cast<std::uint16_t>((frame >> 16) & 0xFFFF);
        } else {
            left = right = static_cast<std::uint16_t>(1000 * (m_session % 20 + 1));
        }
        std::memcpy(out, &left, 2);
        std::memcpy(out + 2, &right, 2);
    }

    std::int64_t m_frames;
    TMode m_mode;
    std::int64_t m_position = 0;
    std::atomic<std::int64_t> m_available;
    std::atomic<bool> m_failing{false};
    std::atomic<std::int64_t> m_reads{0};
    std::atomic<std::int64_t> m_bytesRead{0};
    std::atomic<std::int64_t> m_seeks{0};
    std::atomic<std::int64_t> m_lastSeek{-1};
    std::int64_t m_session = 0;
};

} // namespace tornel::test
