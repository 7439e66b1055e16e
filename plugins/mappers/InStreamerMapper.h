#pragma once
// The input mapper: finds the streamer class for a file name in the streamer registry (its
// extension's subkey, any case, else "Default"), creates it and opens the file through
// IInStreamerOpen.
// - When the class cannot open the file, the class named by the entry's "Default" value (the
//   "Default" subkey when the value is empty) is tried, when that is a different class.
// - When the class cannot deliver a demanded 16-bit PCM format, the file is opened in its own
//   format and wrapped in a converter (TPcmConverter) that delivers the demand, as long as the
//   rate is the same (no resampling).
// A name with no class at all answers REGDB_E_CLASSNOTREG.
// After a failure, the property "Error" tells what each class tried said about the file.

#include <string>

#include "platform/com/ComObject.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::mappers {

class TInStreamerMapper final : public com::TComObject<streams::IInStreamerMapper, streams::IStreamerProperties>
{
public:
    com::HRESULT CreateInStreamer(const char* fileName, const streams::WAVEFORMATEX* format,
                                  const streams::WAVEFORMATEX* sourceFormat,
                                  streams::IInStreamer** streamer) noexcept override;
    // Only "Error": the account of the last failed CreateInStreamer (empty after a success).
    com::HRESULT GetProperty(const char* name, com::IUnknown** value, std::int32_t mode) noexcept override;

private:
    std::string m_lastError;
};

} // namespace tornel::mappers
