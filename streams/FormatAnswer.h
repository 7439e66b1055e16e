#pragma once
// The answer of IStreamerFormat::GetFormat, shared by every streamer: with a null record or too
// small a size, E_STREAMER_BUFFER; otherwise a copy of the record. Size is set to the record's
// size (18 for plain PCM, 18 + cbSize otherwise) in both cases.

#include <cstring>

#include "platform/formats/WaveFormats.h"
#include "platform/com/Result.h"

namespace tornel::streams {

inline com::HRESULT AnswerFormat(const WAVEFORMATEX* held, WAVEFORMATEX* format, std::int32_t* size) noexcept
{
    if (!size) return com::E_POINTER;
    if (!held) return com::E_FAIL;
    const auto needed = static_cast<std::int32_t>(engine::FormatSize(held));
    const std::int32_t given = *size;
    *size = needed;
    if (!format || given < needed) return com::E_STREAMER_BUFFER;
    std::memcpy(format, held, static_cast<std::size_t>(needed));
    return com::S_OK;
}

} // namespace tornel::streams
