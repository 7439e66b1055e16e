#pragma once
// The WAV writer ("mmIOOutStream"): writes sample data into a new RIFF WAVE file in the format it
// was created with. Releasing the last reference closes the file and writes its sizes.

#include <memory>

#include "platform/com/ComObject.h"
#include "plugins/riffle/RiffFile.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::riffle {

class TmmIOOutStream final : public com::TComObject<streams::IStreamerProperties, streams::IOutStreamer,
                                                    streams::IStreamerFormat, streams::IOutStreamerOpen>
{
public:
    ~TmmIOOutStream() override;

    // IOutStreamerOpen: the writer does not convert; a source format unlike the file format
    // answers E_STREAMER_FORMAT.
    com::HRESULT Create(const char* fileName, const WAVEFORMATEX* fileFormat, const WAVEFORMATEX* sourceFormat,
                        std::int32_t reserved) noexcept override;
    // IOutStreamer
    com::HRESULT Write(const void* buffer, std::int64_t count, std::int64_t* bytesWritten) noexcept override;
    // The data bytes written so far (what the data chunk will record).
    com::HRESULT GetSize(std::int64_t* size) noexcept override;
    // IStreamerFormat
    com::HRESULT GetFormat(WAVEFORMATEX* format, std::int32_t* size) noexcept override;
    com::HRESULT GetLength(std::int64_t* frames) noexcept override;
    com::HRESULT SetLength(std::int64_t frames) noexcept override;
    com::HRESULT Reserved1(std::int32_t value) noexcept override;
    com::HRESULT Reserved2() noexcept override;
    // IStreamerProperties: none offered.
    com::HRESULT GetProperty(const char* name, com::IUnknown** value, std::int32_t mode) noexcept override;

private:
    std::unique_ptr<TWaveWriter> m_writer; // null while closed
    engine::TFormat m_format;
};

} // namespace tornel::riffle
