/*
 * Implements the WAV reader component. Open parses the file with ParseWave and keeps the
 * TFileSource, the parsed wave info and a byte position. Read and Seek then move through the
 * sample data only, with positions counted from dataOffset. Every query answers E_FAIL while no
 * file is open. The reason for the last failed Open is kept in m_lastError and is served through
 * the error text property even while closed. The cache stream property opens a side file next to
 * the audio file through OpenFileStream.
 */
#include "plugins/riffle/InStream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "plugins/riffle/FileStream.h"
#include "streams/FormatAnswer.h"
#include "streams/StreamerText.h"

namespace tornel::riffle {

using namespace com;

namespace {
constexpr const char* kCacheStreamProperty = "Cache Stream";
// The only mode values GetProperty accepts for the cache stream; any other answers
// E_STREAMER_FORMAT.
constexpr std::int32_t kModeOpenExisting = 1;
constexpr std::int32_t kModeCreate = 2;
} // namespace

// m_fileName and m_lastError are left as they are, so the error text set after a failed Open
// survives the Close before it.
void TmmIOInStream::Close()
{
    m_file.reset();
    m_info = {};
    m_position = 0;
}

HRESULT TmmIOInStream::Open(const char* fileName, const WAVEFORMATEX* format, std::int32_t flags) noexcept
{
    try {
        // Closing first means a failed Open leaves the object closed, not still on the previous
        // file.
        Close();
        m_lastError.clear();
        if (!fileName) return E_POINTER;
        m_fileName = fileName;
        // Flag bit 0 asks for an exclusive lock; otherwise others may still read. A file that
        // cannot be opened or locked throws ERiffError, caught below.
        auto file = std::make_unique<TFileSource>(m_fileName, (flags & 1) ? TFileShare::Exclusive : TFileShare::DenyWrite);
        TWaveInfo info = ParseWave(*file);
        // A different requested format is refused rather than converted. The parsed file is
        // released with the local pointer.
        if (format && !engine::SameFormat(format, info.Format())) {
            m_lastError = "The WAV reader delivers only the file's own format";
            return E_STREAMER_FORMAT;
        }
        // Members are set only after every check has passed, so they never describe a half-opened
        // file.
        m_file = std::move(file);
        m_info = std::move(info);
        m_position = 0;
        return S_OK;
    } catch (const ERiffError& e) {
        Close();
        m_lastError = e.what();
        // For example, a chunk running past the form at offset 36 gives "File is corrupt at byte
        // 36".
        if (e.Position() >= 0) m_lastError += " at byte " + std::to_string(e.Position());
        return E_FAIL;
    } catch (...) {
        Close();
        m_lastError = kFileOpenError;
        return E_FAIL;
    }
}

HRESULT TmmIOInStream::Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept
{
    if (bytesRead) *bytesRead = 0;
    if (!m_file) return E_FAIL;
    if (count < 0) return E_INVALIDARG;
    const auto left = static_cast<std::int64_t>(m_info.dataSize) - m_position;
    // With dataSize 1000, position 900 and count 500, left is 100 and count becomes 100. The max
    // keeps the upper bound from going below 0.
    count = std::clamp<std::int64_t>(count, 0, std::max<std::int64_t>(left, 0));
    // A null buffer is allowed when nothing is left to read, including at the end of the data.
    if (count > 0 && !buffer) return E_POINTER;
    try {
        const std::size_t n =
            m_file->ReadAt(m_info.dataOffset + static_cast<std::uint64_t>(m_position), buffer, static_cast<std::size_t>(count));
        m_position += static_cast<std::int64_t>(n);
        if (bytesRead) *bytesRead = static_cast<std::int64_t>(n);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TmmIOInStream::Seek(std::int64_t position, std::int64_t* newPosition) noexcept
{
    if (!m_file) return E_FAIL;
    const auto size = static_cast<std::int64_t>(m_info.dataSize);
    std::int64_t target = std::clamp<std::int64_t>(position, 0, size);
    // Rounds down to a frame boundary: with nBlockAlign 4, position 10 becomes 8. ParseWave
    // refuses a block alignment of 0, so the modulo is defined.
    target -= target % m_info.Format()->nBlockAlign;
    m_position = std::min(target, size);
    if (newPosition) *newPosition = m_position;
    return S_OK;
}

HRESULT TmmIOInStream::GetSize(std::int64_t* size) noexcept
{
    if (!size) return E_POINTER;
    *size = 0;
    if (!m_file) return E_FAIL;
    *size = static_cast<std::int64_t>(m_info.dataSize);
    return S_OK;
}

HRESULT TmmIOInStream::GetPosition(std::int64_t* position) noexcept
{
    if (!position) return E_POINTER;
    *position = 0;
    if (!m_file) return E_FAIL;
    *position = m_position;
    return S_OK;
}

HRESULT TmmIOInStream::GetFormat(WAVEFORMATEX* format, std::int32_t* size) noexcept
{
    if (!m_file) return E_FAIL;
    return streams::AnswerFormat(m_info.Format(), format, size);
}

HRESULT TmmIOInStream::GetLength(std::int64_t* frames) noexcept
{
    if (!frames) return E_POINTER;
    *frames = 0;
    if (!m_file) return E_FAIL;
    *frames = std::max<std::int64_t>(m_info.frames, 0);
    return S_OK;
}

HRESULT TmmIOInStream::SetLength(std::int64_t) noexcept { return E_FAIL; }

HRESULT TmmIOInStream::Reserved1(std::int32_t) noexcept { return m_file ? S_FALSE : E_FAIL; }

HRESULT TmmIOInStream::Reserved2() noexcept { return m_file ? S_OK : E_FAIL; }

HRESULT TmmIOInStream::GetProperty(const char* name, IUnknown** value, std::int32_t mode) noexcept
{
    if (!value) return E_POINTER;
    *value = nullptr;
    // The error text is answered before the open check, so a caller can learn why Open failed.
    if (name && std::strcmp(name, streams::kErrorTextProperty) == 0) return streams::AnswerText(m_lastError, value);
    if (!m_file) return E_FAIL;
    if (!name || std::strcmp(name, kCacheStreamProperty) != 0) return E_STREAMER_FORMAT;
    if (mode != kModeOpenExisting && mode != kModeCreate) return E_STREAMER_FORMAT;
    try {
        // "song.wav" becomes "song.wnx" beside it.
        const std::string side = std::filesystem::path(m_fileName).replace_extension(".wnx").string();
        TComPtr<IStream> stream = OpenFileStream(side, mode == kModeCreate ? TStreamMode::Create : TStreamMode::Read);
        // A missing side file in read mode answers E_STREAMER_FORMAT, unlike a failed create,
        // which answers E_FAIL.
        if (!stream) return mode == kModeCreate ? E_FAIL : E_STREAMER_FORMAT;
        *value = stream.Detach();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace tornel::riffle
