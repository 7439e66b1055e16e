#pragma once
// "DShowStream": the streamer that decodes every format the decoding library knows into PCM of
// a fixed format the caller chooses (by default 44100 Hz, 16 bits, stereo).
//
// Besides the song's text tags, GetProperty answers "Error" with a readable account of the last
// failure (an open that failed, a song that broke off while playing), also while closed.
//
// Not locked itself: callers use one object from one thread at a time (the reverse reader
// serialises its reads and seeks); the decoder behind it has its own lock.

#include <memory>
#include <mutex>
#include <string>

#include "platform/formats/WaveFormats.h"
#include "platform/com/ComObject.h"
#include "plugins/graphreel/DxStream.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::plugins {

inline constexpr const char* kErrorProperty = "Error";

class TDShowStream final : public com::TComObject<streams::IStreamerProperties, streams::IInStreamerOpen,
                                                  streams::IStreamerFormat, streams::IInStreamer>
{
public:
    ~TDShowStream() override;

    // IStreamerProperties
    HRESULT GetProperty(const char* name, IUnknown** value, std::int32_t mode) noexcept override;
    // IInStreamerOpen
    HRESULT Open(const char* fileName, const WAVEFORMATEX* format, std::int32_t flags) noexcept override;
    // IStreamerFormat
    HRESULT GetFormat(WAVEFORMATEX* format, std::int32_t* size) noexcept override;
    HRESULT GetLength(std::int64_t* frames) noexcept override;
    HRESULT SetLength(std::int64_t frames) noexcept override;
    HRESULT Reserved1(std::int32_t value) noexcept override;
    HRESULT Reserved2() noexcept override;
    // IInStreamer
    HRESULT Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept override;
    HRESULT Seek(std::int64_t position, std::int64_t* newPosition) noexcept override;
    HRESULT GetSize(std::int64_t* size) noexcept override;
    HRESULT GetPosition(std::int64_t* position) noexcept override;

private:
    void SetLastError(std::string text);

    std::unique_ptr<TDxStream> m_decoder;
    std::int64_t m_position = 0;
    std::mutex m_errorLock; // the message is read by whichever thread asks for "Error"
    std::string m_lastError;
};

// A text value handed out by GetProperty.
class TStreamerString final : public com::TComObject<streams::IStreamerString>
{
public:
    explicit TStreamerString(std::string text) : m_text(std::move(text)) {}
    HRESULT Reserved() noexcept override { return com::S_OK; }
    HRESULT GetLength(std::int32_t* length) noexcept override;
    HRESULT GetText(char* buffer, std::int32_t* size) noexcept override;

private:
    std::string m_text;
};

} // namespace tornel::plugins
