#pragma once
// FFmpeg's result codes turned into the recording's exceptions, for the writers built on FFmpeg.

#include <string>

extern "C" {
#include <libavutil/error.h>
}

#include "recording/AudioWriter.h"

namespace tornel::recording {

inline std::string AvText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// Raises ERecording with "what: FFmpeg's reason" when result is an error.
inline void CheckAv(int result, const std::string& what)
{
    if (result < 0) throw ERecording(what + ": " + AvText(result));
}

} // namespace tornel::recording
