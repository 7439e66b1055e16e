/*
 * Implements the WAV writer component on top of TWaveWriter. Create checks the format, keeps a
 * copy of it for GetFormat, and opens the writer. Write appends sample bytes, and size and length
 * queries are answered by the writer. SetLength only stores the frame count for the fact chunk.
 * Destroying the writer, whether by a new Create or by releasing this object, writes the sizes and
 * closes the file.
 */
#include "plugins/riffle/OutStream.h"

#include "streams/FormatAnswer.h"

namespace tornel::riffle {

using namespace com;

TmmIOOutStream::~TmmIOOutStream() = default; // the writer closes the file

HRESULT TmmIOOutStream::Create(const char* fileName, const WAVEFORMATEX* fileFormat, const WAVEFORMATEX* sourceFormat,
                               std::int32_t) noexcept
{
    try {
        // Destroying an earlier writer finishes its file with its sizes; a failure there is
        // swallowed by TWaveWriter's destructor.
        m_writer.reset(); // closes what was open
        m_format.reset();
        if (!fileName) return E_POINTER;
        // sourceFormat is optional: null skips the comparison.
        if (!fileFormat || (sourceFormat && !engine::SameFormat(sourceFormat, fileFormat))) return E_STREAMER_FORMAT;
        // Checked here so that such a format answers E_STREAMER_FORMAT instead of the E_FAIL that
        // TWaveWriter's throw would give.
        if (fileFormat->nBlockAlign == 0 || fileFormat->nChannels == 0) return E_STREAMER_FORMAT;
        m_format = engine::CloneFormat(fileFormat);
        m_writer = std::make_unique<TWaveWriter>(fileName, *m_format);
        return S_OK;
    } catch (...) {
        m_writer.reset();
        // A failed Create leaves the object closed, with no writer and no format.
        m_format.reset();
        return E_FAIL;
    }
}

HRESULT TmmIOOutStream::Write(const void* buffer, std::int64_t count, std::int64_t* bytesWritten) noexcept
{
    if (bytesWritten) *bytesWritten = 0;
    if (!m_writer) return E_FAIL;
    if (count < 0) return E_INVALIDARG;
    if (count > 0 && !buffer) return E_POINTER;
    try {
        const std::size_t n = m_writer->Write(buffer, static_cast<std::size_t>(count));
        if (bytesWritten) *bytesWritten = static_cast<std::int64_t>(n);
        // At the 4 GiB limit the writer writes less than asked; that answers E_FAIL, with the
        // partial count in *bytesWritten.
        return n == static_cast<std::size_t>(count) ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TmmIOOutStream::GetSize(std::int64_t* size) noexcept
{
    if (!size) return E_POINTER;
    *size = 0;
    if (!m_writer) return E_FAIL;
    *size = static_cast<std::int64_t>(m_writer->DataBytes());
    return S_OK;
}

HRESULT TmmIOOutStream::GetFormat(WAVEFORMATEX* format, std::int32_t* size) noexcept
{
    if (!m_writer) return E_FAIL;
    return streams::AnswerFormat(m_format.get(), format, size);
}

HRESULT TmmIOOutStream::GetLength(std::int64_t* frames) noexcept
{
    if (!frames) return E_POINTER;
    *frames = 0;
    if (!m_writer) return E_FAIL;
    *frames = m_writer->Frames();
    return S_OK;
}

HRESULT TmmIOOutStream::SetLength(std::int64_t frames) noexcept
{
    if (!m_writer) return E_FAIL;
    if (frames < 0) return E_INVALIDARG;
    // The value is only stored; it reaches the fact chunk when the writer closes the file.
    m_writer->SetFrames(frames);
    return S_OK;
}

HRESULT TmmIOOutStream::Reserved1(std::int32_t) noexcept { return E_NOTIMPL; }

HRESULT TmmIOOutStream::Reserved2() noexcept { return S_OK; }

HRESULT TmmIOOutStream::GetProperty(const char*, IUnknown** value, std::int32_t) noexcept
{
    if (value) *value = nullptr;
    return E_NOTIMPL;
}

} // namespace tornel::riffle
