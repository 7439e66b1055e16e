/*
 * Captures 16-bit PCM from a capture backend into a hand-over ring. A dedicated thread moves the
 * frames into two alternating wave headers and hands each full header to the data callback under
 * the capture lock. Start builds the headers, the ring and the stream, and undoes all of them if a
 * step throws. Stop sets the stop flag, wakes the ring and joins the thread, which closes the
 * stream itself. TBufferMgr is a separate mutex-guarded byte ring of whole frames that keeps the
 * newest data on overflow.
 */
#include "recording/WaveRecorder.h"

#include <chrono>

#include <algorithm>
#include <cstring>

namespace tornel::recording {

using namespace platform::capture;

namespace {
// Longest sleep of the capture thread when nothing arrives, so Stop is seen promptly.
constexpr std::uint32_t kWaitMs = 20;
// The hand-over ring holds this many headers, and at least half a second.
constexpr std::uint32_t kHandOverHeaders = 4;
} // namespace

std::string MultimediaErrorText(std::uint32_t result)
{
    static const char* const kTexts[] = {
        "",
        "Unspecified error",
        "Specified device identifier is out of range.",
        "Driver failed enable",
        "Specified resource is already allocated.",
        "Device handle is invalid",
        "No device driver is present.",
        "Unable to allocate or lock memory.",
        "Function isn't supported",
        "Error value out of range",
        "Invalid flag passed",
        "Invalid parameter passed",
        "Handle being used simultaneously on another thread (eg callback)",
        "Specified alias not found",
        "Bad registry database",
        "Registry key not found",
        "Registry read error",
        "Registry write error",
        "Registry delete error",
        "Registry value not found",
        "Driver does not call DriverCallback",
    };
    // Codes inside the table index it directly, 32 has its own text, and any other code gets the
    // busy text.
    if (result < std::size(kTexts)) return kTexts[result];
    if (result == 32) return "Attempted to open with an unsupported waveform-audio format.";
    return "Multimedia system is busy or out of resources";
}

void CheckMultimedia(std::uint32_t result)
{
    if (result != 0) throw EMultimedia(MultimediaErrorText(result));
}

TWaveRecorder::~TWaveRecorder()
{
    Stop();
    FreeHeaders();
}

void TWaveRecorder::SetFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels)
{
    m_rate = rate;
    m_bits = bits;
    m_channels = channels;
}

std::uint32_t TWaveRecorder::BufferFrames() const
{
    // Rounds to the nearest frame and never goes below one. For example, 10 ms at 22050 Hz gives
    // (220500 + 500) / 1000 = 221 frames.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>((std::uint64_t(m_bufferMs) * m_rate + 500) / 1000));
}

void TWaveRecorder::FreeHeaders()
{
    for (auto*& header : m_headers) engine::FreeWaveHeader(header);
}

void TWaveRecorder::Start()
{
    Stop();
    FreeHeaders();
    // Any depth other than 16 bits raises with the unsupported-format text before anything is
    // allocated.
    if (m_bits != 16) CheckMultimedia(32);
    const std::uint32_t frames = BufferFrames();
    const TCaptureFormat format{m_rate, m_channels};
    std::shared_ptr<ICaptureBackend> backend = m_backend ? m_backend : TCaptureSystem::Default();
    try {
        for (auto*& header : m_headers) header = engine::NewWaveHeader(frames * BlockAlign());
        // The ring holds four headers' worth or half a second, whichever is larger. With 100 ms
        // buffers at 44100 Hz that is max(17640, 22050) = 22050 frames.
        m_ring = std::make_unique<TCaptureRing>(std::max(frames * kHandOverHeaders, m_rate / 2), format.FrameBytes());
        std::string error;
        m_stream = backend->Open(m_device, format, *m_ring, error);
        if (!m_stream) throw EMultimedia(error.empty() ? MultimediaErrorText(6) : error);
        if (!m_stream->Start(error)) throw EMultimedia(error.empty() ? MultimediaErrorText(1) : error);
    } catch (...) {
        m_stream.reset();
        m_ring.reset();
        FreeHeaders();
        throw;
    }
    m_mixerId = m_stream->MixerId();
    m_delivered = 0;
    m_blocks = 0;
    // The flag must clear before the thread starts, or Run would see the previous capture's stop
    // and end at once.
    m_stopping = false;
    m_thread = std::thread([this] { Run(); });
}

void TWaveRecorder::Stop()
{
    if (!m_thread.joinable()) return;
    m_stopping = true;
    m_ring->Wake();
    m_thread.join();
}

bool TWaveRecorder::AwaitDelivery(std::uint32_t timeoutMs) const
{
    const std::uint64_t block = BufferFrames();
    if (block == 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The number of whole buffers captured is the captured frames divided by the buffer's frames.
    // Waiting fails once capture stopped or the deadline passed.
    while (m_blocks.load() < CapturedFrames() / block) {
        if (!Running() || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

void TWaveRecorder::Run()
{
    std::uint32_t current = 0;
    const std::uint32_t frameBytes = BlockAlign();
    while (!m_stopping.load()) {
        m_ring->Wait(kWaitMs);
        for (;;) {
            engine::WAVEHDR* header = m_headers[current];
            // Popping at most the header's free room, in whole frames, keeps a header from
            // overrunning.
            const std::uint32_t room = (header->dwBufferLength - header->dwBytesRecorded) / frameBytes;
            const std::uint32_t got = m_ring->Pop(header->lpData + header->dwBytesRecorded, room);
            if (got == 0) break;
            header->dwBytesRecorded += got * frameBytes;
            // A part-filled header keeps collecting. The inner loop drains the ring before waiting
            // again.
            if (header->dwBytesRecorded < header->dwBufferLength) continue;
            header->dwFlags |= engine::WHDR_DONE;
            std::uint32_t consumed = 0;
            {
                std::lock_guard lock(m_lock);
                try {
                    if (m_onData) consumed = m_onData(header->lpData, header->dwBytesRecorded);
                } catch (...) {
                    consumed = 0; // a failing consumer took nothing of this block
                }
            }
            m_blocks.fetch_add(1);
            // m_blocks counts every full header, while m_delivered counts only the frames the
            // consumer took.
            m_delivered.fetch_add(consumed / frameBytes);
            // The header goes back into use whatever the consumer took: capture never stalls.
            header->dwBytesRecorded = 0;
            header->dwFlags &= ~engine::WHDR_DONE;
            current = (current + 1) % kHeaders;
        }
    }
    // Termination: stop and close the device, then tell the owner.
    m_stream->Stop();
    m_stream.reset();
    for (auto* header : m_headers) header->dwBytesRecorded = 0;
    // The stopped callback runs on the capture thread after the device is closed. An exception
    // from it is swallowed.
    if (m_onStopped) {
        try {
            m_onStopped();
        } catch (...) {
        }
    }
}

TBufferMgr::TBufferMgr(std::uint32_t size, std::uint32_t frameBytes)
    : m_size(std::max(frameBytes, size / frameBytes * frameBytes)), m_frameBytes(frameBytes)
{
    m_data.assign(m_size, 0);
}

std::uint32_t TBufferMgr::Write(const std::uint8_t* data, std::uint32_t bytes)
{
    const std::uint32_t consumed = bytes;
    // A trailing partial frame is dropped here, yet the full byte count is reported as consumed.
    bytes = bytes / m_frameBytes * m_frameBytes;
    std::lock_guard lock(m_lock);
    if (bytes > m_size) {
        m_overwritten.fetch_add(bytes - m_size);
        data += bytes - m_size;
        bytes = m_size;
    }
    const std::uint32_t first = std::min(bytes, m_size - m_write);
    std::memcpy(m_data.data() + m_write, data, first);
    std::memcpy(m_data.data(), data + first, bytes - first);
    m_write = (m_write + bytes) % m_size;
    if (m_filled + bytes > m_size) {
        // Overflow: only what was just written stays, from its first frame.
        m_overwritten.fetch_add(m_filled);
        m_filled = bytes;
        // The read position moves back to the first byte just written. In a ring of 100 bytes, a
        // 40-byte write ending at 30 puts it at 90.
        m_read = (m_size + m_write - bytes) % m_size;
    } else {
        m_filled += bytes;
    }
    return consumed;
}

std::uint32_t TBufferMgr::Read(std::uint8_t* destination, std::uint32_t bytes)
{
    std::lock_guard lock(m_lock);
    const std::uint32_t take = std::min(bytes, m_filled) / m_frameBytes * m_frameBytes;
    const std::uint32_t first = std::min(take, m_size - m_read);
    std::memcpy(destination, m_data.data() + m_read, first);
    std::memcpy(destination + first, m_data.data(), take - first);
    m_read = (m_read + take) % m_size;
    m_filled -= take;
    return take;
}

std::uint32_t TBufferMgr::Filled()
{
    std::lock_guard lock(m_lock);
    return m_filled;
}

void TBufferMgr::Clear()
{
    std::lock_guard lock(m_lock);
    // Unread data is dropped without being counted as overwritten.
    m_read = m_write;
    m_filled = 0;
}

} // namespace tornel::recording
