#pragma once
// The WAV reader ("mmIOInStream"): delivers the sample data of a RIFF WAVE file unchanged, in the
// file's own format. Not locked: used by one thread at a time (behind the reverse reader).

#include <memory>
#include <string>

#include "platform/com/ComObject.h"
#include "plugins/riffle/RiffFile.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::riffle {

class TmmIOInStream final : public com::TComObject<streams::IStreamerProperties, streams::IStreamerFormat,
                                                   streams::IInStreamer, streams::IInStreamerOpen>
{
public:
    // IInStreamerOpen
    com::HRESULT Open(const char* fileName, const WAVEFORMATEX* format, std::int32_t flags) noexcept override;
    // IInStreamer
    com::HRESULT Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept override;
    com::HRESULT Seek(std::int64_t position, std::int64_t* newPosition) noexcept override;
    com::HRESULT GetSize(std::int64_t* size) noexcept override;
    com::HRESULT GetPosition(std::int64_t* position) noexcept override;
    // IStreamerFormat
    com::HRESULT GetFormat(WAVEFORMATEX* format, std::int32_t* size) noexcept override;
    com::HRESULT GetLength(std::int64_t* frames) noexcept override;
    com::HRESULT SetLength(std::int64_t frames) noexcept override;
    com::HRESULT Reserved1(std::int32_t value) noexcept override;
    com::HRESULT Reserved2() noexcept override;
    // IStreamerProperties: "Cache Stream", the ".wnx" side file as an IStream (mode 1: an
    // existing file for reading; mode 2: created or truncated for writing); and "Error", why the
    // last Open failed (also while closed).
    com::HRESULT GetProperty(const char* name, com::IUnknown** value, std::int32_t mode) noexcept override;

private:
    void Close();

    std::string m_fileName; // as given to Open
    std::unique_ptr<TFileSource> m_file; // null while closed
    TWaveInfo m_info;
    std::int64_t m_position = 0; // bytes from the first sample byte
    std::string m_lastError;     // why the last Open failed
};

} // namespace tornel::riffle
