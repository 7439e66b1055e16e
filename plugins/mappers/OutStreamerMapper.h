#pragma once
// The output mapper: creates the writer class chosen by SelectClass (the WAV writer when none
// was chosen) and forwards Create, Write and the format calls to it. When the writer cannot
// take the source format itself, the source is converted to the file format (16-bit PCM of one
// or two channels at the same rate, see TSampleConverter) on the way in; Write then takes
// bytes of the source format and answers source bytes. Releasing the mapper closes the file.

#include <vector>

#include "platform/com/ComObject.h"
#include "plugins/mappers/SampleConverter.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::mappers {

class TOutStreamerMapper final
    : public com::TComObject<streams::IOutStreamerMapper, streams::IOutStreamerOpen, streams::IOutStreamer,
                             streams::IStreamerFormat>
{
public:
    com::HRESULT SelectClass(const com::GUID* classId) noexcept override;

    com::HRESULT Create(const char* fileName, const WAVEFORMATEX* fileFormat, const WAVEFORMATEX* sourceFormat,
                        std::int32_t reserved) noexcept override;

    com::HRESULT Write(const void* buffer, std::int64_t count, std::int64_t* bytesWritten) noexcept override;
    com::HRESULT GetSize(std::int64_t* size) noexcept override;

    com::HRESULT GetFormat(WAVEFORMATEX* format, std::int32_t* size) noexcept override;
    com::HRESULT GetLength(std::int64_t* frames) noexcept override;
    com::HRESULT SetLength(std::int64_t frames) noexcept override;
    com::HRESULT Reserved1(std::int32_t value) noexcept override;
    com::HRESULT Reserved2() noexcept override;

private:
    com::CLSID m_classId = streams::CLSID_mmIOOutStream;
    com::TComPtr<streams::IOutStreamer> m_writer;
    com::TComPtr<streams::IStreamerFormat> m_writerFormat;
    bool m_converting = false;
    TSampleConverter m_converter;
    std::vector<std::uint8_t> m_buffer; // converted bytes
};

} // namespace tornel::mappers
