#pragma once
// The pull model between an audio player and the sink that feeds it: the player asks its sink
// for data on its own schedule (the recorder's timer thread) and tells it when it stopped.

#include <cstdint>

#include "platform/com/Unknown.h"

namespace tornel::recording {

struct IAudioPlayerSink;

struct IAudioPlayer : com::IUnknown
{
    TORNEL_INTERFACE_ID("{83023980-A190-11D3-B638-00400566F3E8}");
    virtual com::HRESULT SetSink(IAudioPlayerSink* sink) noexcept = 0;
    // The player's output becomes plain PCM of these values.
    virtual com::HRESULT SetFormat(std::int32_t rate, std::int32_t bits, std::int32_t channels) noexcept = 0;
    // Success means the player now pulls data from its sink periodically.
    virtual com::HRESULT Start() noexcept = 0;
    // Stops pulling and calls the sink's PlayerStopped.
    virtual com::HRESULT Stop() noexcept = 0;
    virtual com::HRESULT GetSampleRate(std::int32_t* rate) noexcept = 0;

protected:
    ~IAudioPlayer() = default;
};

struct IAudioPlayerSink : com::IUnknown
{
    TORNEL_INTERFACE_ID("{83023981-A190-11D3-B638-00400566F3E8}");
    // Player's thread: fills at most *bytes bytes of buffer and sets *bytes to what it filled.
    virtual com::HRESULT FillBuffer(void* buffer, std::uint32_t* bytes) noexcept = 0;
    // Any thread, also the player's own: must not wait for a lock the player's owner may hold.
    virtual com::HRESULT PlayerStopped() noexcept = 0;

protected:
    ~IAudioPlayerSink() = default;
};

} // namespace tornel::recording
