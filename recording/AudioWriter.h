#pragma once
// The one small interface through which the recorder hands 16-bit PCM to a file, whichever
// file type the setting chose.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/formats/WaveFormats.h"
#include "platform/com/Unknown.h"

namespace tornel::recording {

using streams::WAVEFORMATEX;

// Bad arguments to a writer; the text is the reason.
class EInvalidArgs : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A recording that could not be made or continued; the text is for the user.
class ERecording : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct IAudioWriter : com::IUnknown
{
    TORNEL_INTERFACE_ID("{A7AC0A75-96EA-443A-8B15-F3C3E2D0E114}");
    // Recorder's timer thread: writes frames sample frames (frames x block alignment bytes);
    // true when everything was written. After a false answer the writer writes nothing more,
    // and what it wrote before stays a readable file.
    virtual bool Write(const void* data, std::uint32_t frames) noexcept = 0;
    // The format of the data the writer expects (the first 18 bytes of the record).
    virtual void GetFormat(WAVEFORMATEX& format) noexcept = 0;
    // Why the last Write failed, for the user; empty when nothing failed.
    virtual std::string GetLastError() noexcept = 0;

protected:
    ~IAudioWriter() = default;
};

// The user's reading of a failed write on path: names the file and says whether the disk is full.
std::string WriteFailureText(const std::string& path, const std::string& detail = {});

} // namespace tornel::recording
