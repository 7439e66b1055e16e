/*
 * Forwards the output calls to a writer object that each Create makes anew, and converts samples
 * in Write when the writer accepted only the file format. SelectClass only stores the class that
 * the next Create uses. Create first offers the writer both formats. If the writer answers
 * E_STREAMER_FORMAT and m_converter accepts the pair, Create retries without a source format;
 * m_converting is set and m_buffer is sized only when that retry succeeds. The format, length and
 * reserved calls go to the writer's IStreamerFormat. They answer E_FAIL before a successful
 * Create, or when the writer does not offer that interface.
 */
#include "plugins/mappers/OutStreamerMapper.h"

#include <algorithm>

#include "platform/formats/WaveFormats.h"
#include "platform/com/ComCreate.h"

namespace tornel::mappers {

using namespace com;

namespace {
// Sets the size of m_buffer: for stereo output, 4096 frames × 4 bytes = 16384 bytes.
constexpr std::size_t kChunkFrames = 4096; // frames converted per pass
}

HRESULT TOutStreamerMapper::SelectClass(const GUID* classId) noexcept
{
    if (!classId) return E_POINTER;
    // Takes effect at the next Create; an open writer keeps its class.
    m_classId = *classId;
    return S_OK;
}

HRESULT TOutStreamerMapper::Create(const char* fileName, const WAVEFORMATEX* fileFormat,
                                   const WAVEFORMATEX* sourceFormat, std::int32_t) noexcept
{
    // Dropping the references first means a failed Create leaves no writer, so Write and the
    // format calls answer E_FAIL.
    m_writer = nullptr; // closes the previous file
    m_writerFormat = nullptr;
    m_converting = false;
    try {
        TComPtr<streams::IOutStreamerOpen> opener;
        HRESULT hr = CoCreateInstance(m_classId, nullptr, streams::IOutStreamerOpen::IID, opener.PutVoid());
        if (Failed(hr)) return hr;
        hr = opener->Create(fileName, fileFormat, sourceFormat, 0);
        // Conversion is tried only for a format refusal when both formats are given and they
        // differ, and only if Configure accepts them (same rate, 16-bit PCM target of one or two
        // channels).
        if (hr == E_STREAMER_FORMAT && fileFormat && sourceFormat && !engine::SameFormat(fileFormat, sourceFormat) &&
            m_converter.Configure(sourceFormat, fileFormat)) {
            hr = opener->Create(fileName, fileFormat, nullptr, 0);
            m_converting = Succeeded(hr);
        }
        if (Failed(hr)) return hr;
        m_writer = opener.As<streams::IOutStreamer>();
        m_writerFormat = opener.As<streams::IStreamerFormat>();
        if (!m_writer) return E_NOINTERFACE;
        // Holds one chunk of converted frames, the most that one writer call receives.
        if (m_converting) m_buffer.resize(kChunkFrames * m_converter.TargetBlock());
        return S_OK;
    } catch (...) {
        m_writer = nullptr;
        m_writerFormat = nullptr;
        return E_FAIL;
    }
}

HRESULT TOutStreamerMapper::Write(const void* buffer, std::int64_t count, std::int64_t* bytesWritten) noexcept
{
    if (bytesWritten) *bytesWritten = 0;
    if (!m_writer) return E_FAIL;
    // Without conversion the call passes through unchanged, with the writer's own argument checks.
    if (!m_converting) return m_writer->Write(buffer, count, bytesWritten);
    if (count < 0) return E_INVALIDARG;
    if (count > 0 && !buffer) return E_POINTER;
    // Whole source frames only; a partial frame at the end is not taken.
    const std::size_t inBlock = m_converter.SourceBlock(), outBlock = m_converter.TargetBlock();
    // Example: a 16-bit 6-channel source has inBlock 12, so count 100 gives 8 frames; the 4
    // leftover bytes are neither written nor counted.
    std::int64_t frames = count / static_cast<std::int64_t>(inBlock);
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (frames > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(frames, kChunkFrames));
        m_converter.Convert(in, n, m_buffer.data());
        std::int64_t written = 0;
        const HRESULT hr = m_writer->Write(m_buffer.data(), static_cast<std::int64_t>(n * outBlock), &written);
        // Counts the whole target frames the writer took and reports them as source bytes: 2
        // stereo frames taken from a 12-byte source block report 24.
        done += written / static_cast<std::int64_t>(outBlock);
        if (bytesWritten) *bytesWritten = done * static_cast<std::int64_t>(inBlock);
        // On failure, bytesWritten already holds what got through.
        if (Failed(hr)) return hr;
        in += n * inBlock;
        frames -= static_cast<std::int64_t>(n);
    }
    return S_OK;
}

HRESULT TOutStreamerMapper::GetSize(std::int64_t* size) noexcept
{
    if (!size) return E_POINTER;
    *size = 0;
    // E_FAIL, with size left at 0, when no file is open.
    return m_writer ? m_writer->GetSize(size) : E_FAIL;
}

HRESULT TOutStreamerMapper::GetFormat(WAVEFORMATEX* format, std::int32_t* size) noexcept
{
    // format and size go to the writer unchecked.
    return m_writerFormat ? m_writerFormat->GetFormat(format, size) : E_FAIL;
}

HRESULT TOutStreamerMapper::GetLength(std::int64_t* frames) noexcept
{
    if (!frames) return E_POINTER;
    *frames = 0;
    return m_writerFormat ? m_writerFormat->GetLength(frames) : E_FAIL;
}

HRESULT TOutStreamerMapper::SetLength(std::int64_t frames) noexcept
{
    return m_writerFormat ? m_writerFormat->SetLength(frames) : E_FAIL;
}

HRESULT TOutStreamerMapper::Reserved1(std::int32_t value) noexcept
{
    return m_writerFormat ? m_writerFormat->Reserved1(value) : E_FAIL;
}

HRESULT TOutStreamerMapper::Reserved2() noexcept { return m_writerFormat ? m_writerFormat->Reserved2() : E_FAIL; }

} // namespace tornel::mappers
