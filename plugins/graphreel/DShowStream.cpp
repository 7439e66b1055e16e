/*
 * Wraps a TDxStream decoder in the streamer interfaces. Open checks the requested format and
 * builds the decoder; Read and Seek pass through to it while keeping a local byte position, and
 * GetFormat, GetLength and GetSize report the decoder's PCM layout and size. GetProperty answers
 * song tags, or the last error message, as TStreamerString objects. The error text is the one
 * value written under m_errorLock, because "Error" may be asked for from another thread. Until an
 * Open succeeds, every call except GetProperty("Error") answers E_FAIL.
 */
#include "plugins/graphreel/DShowStream.h"

#include <algorithm>
#include <cstring>

namespace tornel::plugins {

using com::E_FAIL;
using com::E_POINTER;
using com::S_OK;

HRESULT TStreamerString::GetLength(std::int32_t* length) noexcept
{
    if (!length) return E_POINTER;
    *length = static_cast<std::int32_t>(m_text.size());
    return S_OK;
}

// size is in and out and counts the terminating NUL: "abc" needs 4. When the buffer is smaller,
// size is set to the need, E_STREAMER_BUFFER is answered and the buffer is left untouched.
HRESULT TStreamerString::GetText(char* buffer, std::int32_t* size) noexcept
{
    if (!buffer || !size) return E_POINTER;
    const auto needed = static_cast<std::int32_t>(m_text.size() + 1);
    if (*size < needed) {
        *size = needed;
        return com::E_STREAMER_BUFFER;
    }
    std::memcpy(buffer, m_text.c_str(), static_cast<std::size_t>(needed));
    *size = needed;
    return S_OK;
}

TDShowStream::~TDShowStream() = default;

void TDShowStream::SetLastError(std::string text)
{
    std::lock_guard lock(m_errorLock);
    m_lastError = std::move(text);
}

HRESULT TDShowStream::GetProperty(const char* name, IUnknown** value, std::int32_t) noexcept
{
    // The out value is nulled before name is checked, so every failure leaves it null.
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!name) return E_POINTER;
    try {
        std::string text;
        // This branch reads only m_lastError, so "Error" is answered even with no decoder open,
        // and also when the message is empty.
        if (std::strcmp(name, kErrorProperty) == 0) {
            std::lock_guard lock(m_errorLock);
            text = m_lastError;
        } else {
            if (!m_decoder) return E_FAIL;
            bool known = false;
            text = m_decoder->Tag(name, &known);
            // An unknown name (E_STREAMER_FORMAT) is told apart from a known tag that this song
            // lacks (E_FAIL).
            if (!known) return com::E_STREAMER_FORMAT;
            if (text.empty()) return E_FAIL;
        }
        auto string = com::MakeComObject<TStreamerString>(std::move(text));
        // The string is handed out as IUnknown through QueryInterface.
        return string->QueryInterface(IUnknown::IID, reinterpret_cast<void**>(value));
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TDShowStream::Open(const char* fileName, const WAVEFORMATEX* format, std::int32_t flags) noexcept
{
    try {
        // Any earlier decoder, position and message are dropped first, so a failed open leaves the
        // object closed, holding only the new message.
        m_decoder.reset();
        m_position = 0;
        SetLastError({});
        if (!fileName) return E_POINTER;
        // Bit 1 of flags is refused outright.
        if (flags & 1) {
            SetLastError("Exclusive access to a decoded file is not offered");
            return E_FAIL;
        }
        if (format) {
            const bool pcm = format->wFormatTag == streams::WAVE_FORMAT_PCM;
            const int bits = format->wBitsPerSample;
            // The block alignment must match the other fields: 2 channels of 16 bits needs
            // nBlockAlign 4, and a header giving 6 is refused.
            const bool usable = (bits == 8 || bits == 16 || bits == 32) && format->nChannels >= 1 &&
                                format->nChannels <= 8 && format->nSamplesPerSec >= 1000 &&
                                format->nSamplesPerSec <= 768000 &&
                                format->nBlockAlign == format->nChannels * bits / 8;
            if (!pcm || !usable) {
                SetLastError("The decoder delivers only plain PCM of 8, 16 or 32 bits");
                return com::E_STREAMER_FORMAT;
            }
        }
        // With a null format the decoder uses 44100 Hz, 2 channels, 16 bits.
        m_decoder = std::make_unique<TDxStream>(fileName, format);
        return S_OK;
    } catch (const EDxError& e) {
        // Each failure path drops the decoder, so later calls see a closed stream.
        m_decoder.reset();
        SetLastError(e.what());
        return E_FAIL;
    } catch (const std::exception& e) {
        m_decoder.reset();
        SetLastError(e.what());
        return E_FAIL;
    } catch (...) {
        m_decoder.reset();
        return E_FAIL;
    }
}

HRESULT TDShowStream::GetFormat(WAVEFORMATEX* format, std::int32_t* size) noexcept
{
    if (!size) return E_POINTER;
    if (!m_decoder) return E_FAIL;
    const TStdAppParams& p = m_decoder->Params();
    // The incoming size is kept before size is overwritten, so a caller whose buffer is too small,
    // or who passes no format, still learns the size it needs.
    const std::int32_t given = *size;
    *size = static_cast<std::int32_t>(sizeof(WAVEFORMATEX));
    if (!format || given < *size) return com::E_STREAMER_BUFFER;
    WAVEFORMATEX w{};
    w.wFormatTag = streams::WAVE_FORMAT_PCM;
    w.nChannels = static_cast<std::uint16_t>(p.Channels());
    w.nSamplesPerSec = static_cast<std::uint32_t>(p.Rate());
    w.nBlockAlign = static_cast<std::uint16_t>(p.BlockAlign());
    // Worked from the decoder's own parameters, not from the format passed to Open: 44100 Hz with
    // block align 4 gives 176400.
    w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
    w.wBitsPerSample = static_cast<std::uint16_t>(p.Bits());
    w.cbSize = 0;
    std::memcpy(format, &w, sizeof w);
    return S_OK;
}

HRESULT TDShowStream::GetLength(std::int64_t* frames) noexcept
{
    if (!frames) return E_POINTER;
    *frames = 0;
    if (!m_decoder) return E_FAIL;
    // Frames are whole blocks of bytes: 1,764,000 bytes at block align 4 give 441,000 frames. The
    // clamp to 0 keeps a negative size from giving negative frames.
    const std::int32_t block = m_decoder->Params().BlockAlign();
    *frames = block > 0 ? std::max<std::int64_t>(0, m_decoder->Size() / block) : 0;
    return S_OK;
}

HRESULT TDShowStream::SetLength(std::int64_t) noexcept { return E_FAIL; }
HRESULT TDShowStream::Reserved1(std::int32_t) noexcept { return com::S_FALSE; }
HRESULT TDShowStream::Reserved2() noexcept { return S_OK; }

HRESULT TDShowStream::Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept
{
    if (!bytesRead) return E_POINTER;
    *bytesRead = 0;
    if (!m_decoder) return E_FAIL;
    if (count < 0) return com::E_INVALIDARG;
    // A zero count succeeds before the buffer is checked, so no buffer is needed for it.
    if (count == 0) return S_OK;
    if (!buffer) return E_POINTER;
    try {
        const HRESULT hr = m_decoder->Read(buffer, count, bytesRead);
        // The position moves by what was delivered even when the decoder fails, so it always
        // equals the bytes handed out.
        m_position += *bytesRead;
        if (com::Failed(hr)) {
            const std::string text = m_decoder->ErrorText();
            SetLastError(text.empty() ? "The song could not be decoded to its end" : text);
        }
        return hr;
    } catch (...) {
        return E_FAIL;
    }
}

// The target is clamped to [0, size] and rounded down to a whole frame: position 10 with block
// align 4 seeks to 8. m_position changes only when the seek succeeds.
HRESULT TDShowStream::Seek(std::int64_t position, std::int64_t* newPosition) noexcept
{
    if (!m_decoder) return E_FAIL;
    try {
        const std::int64_t block = m_decoder->Params().BlockAlign();
        std::int64_t target = std::clamp<std::int64_t>(position, 0, m_decoder->Size());
        if (block > 0) target -= target % block;
        const HRESULT hr = m_decoder->Seek(target);
        if (com::Failed(hr)) {
            SetLastError(m_decoder->ErrorText());
            return E_FAIL;
        }
        m_position = target;
        if (newPosition) *newPosition = target;
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TDShowStream::GetSize(std::int64_t* size) noexcept
{
    if (!size) return E_POINTER;
    *size = 0;
    if (!m_decoder) return E_FAIL;
    *size = m_decoder->Size();
    return S_OK;
}

HRESULT TDShowStream::GetPosition(std::int64_t* position) noexcept
{
    if (!position) return E_POINTER;
    *position = 0;
    if (!m_decoder) return E_FAIL;
    *position = m_position;
    return S_OK;
}

} // namespace tornel::plugins
