#pragma once
// Wave capture for the microphone: a capture stream of the sound layer delivers into a
// lock-free hand-over ring; the capture thread moves the frames into two wave headers of one
// buffer length each and hands every full header to the data callback, under the capture lock.
// Every captured frame reaches a header: the hand-over ring holds far more than a header, and a
// header is never waited for (the thread fills one while the callback consumes the other in
// turn, on the same thread). Start stops a running capture first; Stop ends the thread, which
// stops and closes the device.
//
// The ring between the capture and the microphone player (TBufferMgr) keeps the latest
// captured audio in whole frames.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/WaveBuffers.h"
#include "platform/formats/WaveFormats.h"
#include "platform/capture/Capture.h"

namespace tornel::recording {

class EMultimedia : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The text of a wave-input result code.
std::string MultimediaErrorText(std::uint32_t result);
// Raises EMultimedia with that text unless result is 0.
void CheckMultimedia(std::uint32_t result);

class TWaveRecorder
{
public:
    // (data, bytes) -> bytes consumed.
    using TDataCallback = std::function<std::uint32_t(const std::uint8_t* data, std::uint32_t bytes)>;
    using TStoppedCallback = std::function<void()>;
    static constexpr std::int32_t kWaveMapper = -1;
    static constexpr std::uint32_t kHeaders = 2;

    TWaveRecorder() = default;
    ~TWaveRecorder();
    TWaveRecorder(const TWaveRecorder&) = delete;
    TWaveRecorder& operator=(const TWaveRecorder&) = delete;

    void SetDevice(std::int32_t device) { m_device = device; }
    void SetBufferMs(std::uint32_t ms) { m_bufferMs = ms; }
    void SetFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels);
    void SetOnData(TDataCallback callback) { m_onData = std::move(callback); }
    void SetOnStopped(TStoppedCallback callback) { m_onStopped = std::move(callback); }
    // The backend to capture from; none: the process-wide one.
    void SetBackend(std::shared_ptr<platform::capture::ICaptureBackend> backend) { m_backend = std::move(backend); }

    std::uint32_t Rate() const { return m_rate; }
    std::uint16_t BlockAlign() const { return static_cast<std::uint16_t>(m_bits / 8 * m_channels); }
    // Frames of one header: buffer length x rate / 1000, rounded to the nearest frame.
    std::uint32_t BufferFrames() const;
    std::uint32_t BufferBytes() const { return BufferFrames() * BlockAlign(); }

    // Raises EMultimedia (having undone what it did) when the device cannot capture.
    void Start();
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    // The mixer that controls the open input (empty when none does).
    std::string MixerId() const { return m_mixerId; }

    // Since the last Start: frames the device captured, frames it had to drop because the capture
    // thread fell behind, and frames handed to the data callback in full headers.
    std::uint64_t CapturedFrames() const { return m_ring ? m_ring->PushedFrames() : 0; }
    std::uint64_t LostFrames() const { return m_ring ? m_ring->DroppedFrames() : 0; }
    std::uint64_t DeliveredFrames() const { return m_delivered.load(); }
    std::uint64_t DeliveredBlocks() const { return m_blocks.load(); }
    // Waits until the capture thread has handed every whole buffer captured so far to the data
    // callback; false when that took longer than timeoutMs. For a capture whose clock a test
    // or a scripted run advances: afterwards the consumer holds exactly what was captured.
    bool AwaitDelivery(std::uint32_t timeoutMs = 2000) const;

private:
    void Run();
    void FreeHeaders();

    std::int32_t m_device = kWaveMapper;
    std::uint32_t m_bufferMs = 500;
    std::uint32_t m_rate = 44100;
    std::uint16_t m_bits = 16;
    std::uint16_t m_channels = 2;
    TDataCallback m_onData;
    TStoppedCallback m_onStopped;
    std::shared_ptr<platform::capture::ICaptureBackend> m_backend;

    std::mutex m_lock; // the capture lock, around the data callback
    engine::WAVEHDR* m_headers[kHeaders] = {};
    std::unique_ptr<platform::capture::TCaptureRing> m_ring;
    std::unique_ptr<platform::capture::ICaptureStream> m_stream;
    std::string m_mixerId;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::uint64_t> m_delivered{0};
    std::atomic<std::uint64_t> m_blocks{0};
    std::thread m_thread;
};

// The ring between the capture and the microphone player: fixed size, whole frames.
class TBufferMgr
{
public:
    // size is rounded down to whole frames of frameBytes.
    TBufferMgr(std::uint32_t size, std::uint32_t frameBytes);
    std::uint32_t Size() const { return m_size; }
    // Always consumes bytes (whole frames). When the ring would overflow, it keeps only the bytes
    // just written (the latest, when they are more than the ring).
    std::uint32_t Write(const std::uint8_t* data, std::uint32_t bytes);
    // Up to bytes (whole frames) of what is held, oldest first.
    std::uint32_t Read(std::uint8_t* destination, std::uint32_t bytes);
    std::uint32_t Filled();
    void Clear();
    // Bytes written over before anybody read them.
    std::uint64_t OverwrittenBytes() const { return m_overwritten.load(); }

private:
    std::mutex m_lock;
    std::vector<std::uint8_t> m_data;
    std::uint32_t m_size;
    std::uint32_t m_frameBytes;
    std::uint32_t m_read = 0;
    std::uint32_t m_write = 0;
    std::uint32_t m_filled = 0;
    std::atomic<std::uint64_t> m_overwritten{0};
};

} // namespace tornel::recording
