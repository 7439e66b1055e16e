#pragma once
// A reading streamer that delivers another streamer's samples as 16-bit PCM (see
// TSampleConverter). Positions and sizes are bytes of the converted format and always fall on
// whole frames; a seek lands on the frame at or before the target. Properties are the source's.

#include <vector>

#include "platform/com/ComObject.h"
#include "plugins/mappers/SampleConverter.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::mappers {

class TPcmConverter final
    : public com::TComObject<streams::IInStreamer, streams::IStreamerFormat, streams::IStreamerProperties>
{
public:
    // source must answer IInStreamer; converter is configured for its format and the target.
    TPcmConverter(com::TComPtr<streams::IInStreamer> source, const WAVEFORMATEX& target,
                  const TSampleConverter& converter);

    com::HRESULT Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept override;
    com::HRESULT Seek(std::int64_t position, std::int64_t* newPosition) noexcept override;
    com::HRESULT GetSize(std::int64_t* size) noexcept override;
    com::HRESULT GetPosition(std::int64_t* position) noexcept override;

    com::HRESULT GetFormat(WAVEFORMATEX* format, std::int32_t* size) noexcept override;
    com::HRESULT GetLength(std::int64_t* frames) noexcept override;
    com::HRESULT SetLength(std::int64_t frames) noexcept override;
    com::HRESULT Reserved1(std::int32_t value) noexcept override;
    com::HRESULT Reserved2() noexcept override;

    com::HRESULT GetProperty(const char* name, com::IUnknown** value, std::int32_t mode) noexcept override;

private:
    com::TComPtr<streams::IInStreamer> m_source;
    com::TComPtr<streams::IStreamerFormat> m_sourceFormat;       // may be null
    com::TComPtr<streams::IStreamerProperties> m_sourceProperties; // may be null
    engine::TFormat m_format;
    TSampleConverter m_converter;
    std::int64_t m_frame = 0;            // next converted frame
    std::vector<std::uint8_t> m_buffer;  // source bytes
    std::size_t m_carry = 0;             // bytes of a partial source frame at the buffer's start
};

} // namespace tornel::mappers
