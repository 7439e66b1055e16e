/*
 * Reads the source streamer in chunks of source bytes and converts whole frames with
 * TSampleConverter into the caller's buffer, keeping the position in converted frames (m_frame). A
 * source read can end in the middle of a frame. The leftover bytes then stay at the start of
 * m_buffer (m_carry), and the next read completes them. Seek and the size calls translate between
 * the two block sizes by whole frames. Format queries answer the target format held in m_format,
 * while the reserved calls and properties go to the source.
 */
#include "plugins/mappers/PcmConverter.h"

#include <algorithm>
#include <cstring>

#include "streams/FormatAnswer.h"

namespace tornel::mappers {

using namespace com;

namespace {
// m_buffer holds this many source frames: 4096 × 24 bytes for an 8-channel 24-bit source.
constexpr std::size_t kChunkFrames = 4096; // frames converted per pass
}

TPcmConverter::TPcmConverter(TComPtr<streams::IInStreamer> source, const WAVEFORMATEX& target,
                             const TSampleConverter& converter)
    : m_source(std::move(source)), m_format(engine::CloneFormat(&target)), m_converter(converter)
{
    // Optional interfaces; either may be null, and the calls that use them check for that.
    m_sourceFormat = m_source.As<streams::IStreamerFormat>();
    m_sourceProperties = m_source.As<streams::IStreamerProperties>();
    m_buffer.resize(kChunkFrames * m_converter.SourceBlock());
}

HRESULT TPcmConverter::Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept
{
    if (bytesRead) *bytesRead = 0;
    if (count < 0) return E_INVALIDARG;
    const std::size_t inBlock = m_converter.SourceBlock(), outBlock = m_converter.TargetBlock();
    // Only whole output frames are asked for: count 10 with stereo output (block 4) reads 2 frames
    // and answers 8 bytes.
    std::int64_t frames = count / static_cast<std::int64_t>(outBlock);
    if (frames > 0 && !buffer) return E_POINTER;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (frames > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(frames, kChunkFrames));
        // The carried partial frame already fills the start of the buffer, so the request is
        // shortened by m_carry to stay within m_buffer; m_carry is below one block and want is at
        // least 1, so ask stays positive.
        const std::int64_t ask = static_cast<std::int64_t>(want * inBlock - m_carry);
        std::int64_t got = 0;
        const HRESULT hr = m_source->Read(m_buffer.data() + m_carry, ask, &got);
        if (Failed(hr)) {
            // A failure after some frames were converted ends the call with those frames and S_OK.
            if (done == 0) return hr;
            break;
        }
        // Keeping got within 0..ask stops a source that answers more than was asked from
        // overrunning m_buffer.
        got = std::clamp<std::int64_t>(got, 0, ask);
        const std::size_t have = m_carry + static_cast<std::size_t>(got);
        // Example: inBlock 6, carry 2 and got 101 give have 103, whole 17 and a new carry of 1.
        const std::size_t whole = have / inBlock;
        m_converter.Convert(m_buffer.data(), whole, out);
        m_carry = have - whole * inBlock;
        // Moves the partial frame to the front, so the next read appends to it.
        if (m_carry) std::memmove(m_buffer.data(), m_buffer.data() + whole * inBlock, m_carry);
        out += whole * outBlock;
        done += static_cast<std::int64_t>(whole);
        frames -= static_cast<std::int64_t>(whole);
        m_frame += static_cast<std::int64_t>(whole);
        // A short read ends the call; the frames read so far are answered even when they are fewer
        // than asked.
        if (got < ask) break; // the end, or nothing more available yet
    }
    if (bytesRead) *bytesRead = done * static_cast<std::int64_t>(outBlock);
    return S_OK;
}

HRESULT TPcmConverter::Seek(std::int64_t position, std::int64_t* newPosition) noexcept
{
    const auto inBlock = static_cast<std::int64_t>(m_converter.SourceBlock());
    const auto outBlock = static_cast<std::int64_t>(m_converter.TargetBlock());
    // Target bytes become a frame, rounded down, and negative positions become frame 0. Position
    // 10 with stereo output is frame 2, source byte 2 × inBlock.
    const std::int64_t frame = std::max<std::int64_t>(position, 0) / outBlock;
    std::int64_t landed = 0;
    const HRESULT hr = m_source->Seek(frame * inBlock, &landed);
    if (Failed(hr)) return hr;
    // A seek drops any carried bytes, and m_frame comes from where the source actually landed,
    // rounded down to a whole frame.
    m_carry = 0;
    m_frame = std::max<std::int64_t>(landed, 0) / inBlock;
    if (newPosition) *newPosition = m_frame * outBlock;
    return S_OK;
}

HRESULT TPcmConverter::GetSize(std::int64_t* size) noexcept
{
    if (!size) return E_POINTER;
    *size = 0;
    std::int64_t sourceSize = 0;
    // Converts by whole frames: 1000 source bytes at block 6 are 166 frames, which is 664 bytes of
    // stereo output.
    const HRESULT hr = m_source->GetSize(&sourceSize);
    if (Failed(hr)) return hr;
    *size = std::max<std::int64_t>(sourceSize, 0) / m_converter.SourceBlock() * m_converter.TargetBlock();
    return S_OK;
}

HRESULT TPcmConverter::GetPosition(std::int64_t* position) noexcept
{
    // Derived from m_frame, not asked of the source.
    if (!position) return E_POINTER;
    *position = m_frame * static_cast<std::int64_t>(m_converter.TargetBlock());
    return S_OK;
}

HRESULT TPcmConverter::GetFormat(WAVEFORMATEX* format, std::int32_t* size) noexcept
{
    return streams::AnswerFormat(m_format.get(), format, size);
}

HRESULT TPcmConverter::GetLength(std::int64_t* frames) noexcept
{
    if (!frames) return E_POINTER;
    std::int64_t size = 0;
    // A failed GetSize leaves size at 0, so frames is 0 alongside the error.
    const HRESULT hr = GetSize(&size);
    *frames = size / m_converter.TargetBlock();
    return hr;
}

// The length is set by the source and cannot be changed through the converter.
HRESULT TPcmConverter::SetLength(std::int64_t) noexcept { return E_FAIL; }

HRESULT TPcmConverter::Reserved1(std::int32_t value) noexcept
{
    // Without the source's format interface, Reserved1 answers S_FALSE and Reserved2 answers S_OK.
    return m_sourceFormat ? m_sourceFormat->Reserved1(value) : S_FALSE;
}

HRESULT TPcmConverter::Reserved2() noexcept { return m_sourceFormat ? m_sourceFormat->Reserved2() : S_OK; }

HRESULT TPcmConverter::GetProperty(const char* name, IUnknown** value, std::int32_t mode) noexcept
{
    if (!value) return E_POINTER;
    *value = nullptr;
    // Properties, such as the error text, are the source's; E_NOTIMPL when the source has no
    // property interface.
    return m_sourceProperties ? m_sourceProperties->GetProperty(name, value, mode) : E_NOTIMPL;
}

} // namespace tornel::mappers
