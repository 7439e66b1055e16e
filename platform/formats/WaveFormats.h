#pragma once
// Sample-format records and the routines that make, copy and compare them. Everything in the
// engine that moves samples speaks in bytes of interleaved PCM described by a WAVEFORMATEX.
// A record is owned by exactly one holder (TFormat), allocated with its full size (18 bytes for
// plain PCM, 18 + cbSize otherwise) and copied when handed on.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/com/Guid.h"

namespace tornel::streams {

#pragma pack(push, 1)
struct WAVEFORMATEX
{
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;
};

struct WAVEFORMATEXTENSIBLE
{
    WAVEFORMATEX Format;
    std::uint16_t wValidBitsPerSample;
    std::uint32_t dwChannelMask;
    com::GUID SubFormat;
};
#pragma pack(pop)

static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
inline constexpr com::GUID KSDATAFORMAT_SUBTYPE_PCM = com::MakeGuid("{00000001-0000-0010-8000-00AA00389B71}");
inline constexpr com::GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = com::MakeGuid("{00000003-0000-0010-8000-00AA00389B71}");

} // namespace tornel::streams

namespace tornel::engine {

using streams::WAVEFORMATEX;
using streams::WAVEFORMATEXTENSIBLE;

struct TFormatDeleter
{
    void operator()(WAVEFORMATEX* format) const { ::operator delete(format); }
};
// The one holder of a format record.
using TFormat = std::unique_ptr<WAVEFORMATEX, TFormatDeleter>;

// 18 for plain PCM (whatever cbSize says), 18 + cbSize otherwise; 0 for none.
std::size_t FormatSize(const WAVEFORMATEX* format);
// A heap copy of FormatSize bytes; none for none.
TFormat CloneFormat(const WAVEFORMATEX* format);
// Both none, or both present with the same size and the same bytes.
bool SameFormat(const WAVEFORMATEX* a, const WAVEFORMATEX* b);

void FillPcmFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels, WAVEFORMATEX& out);
TFormat NewPcmFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels);
void FillExtensibleFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels, WAVEFORMATEXTENSIBLE& out);
TFormat NewExtensibleFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels);
inline void FreeFormat(TFormat& format) { format.reset(); }

// The extensible record behind a format whose tag is WAVE_FORMAT_EXTENSIBLE and whose size
// covers it; none otherwise.
const WAVEFORMATEXTENSIBLE* AsExtensible(const WAVEFORMATEX* format);

// True for 16-bit signed interleaved PCM with the given channel count (plain or extensible).
bool IsPcm16(const WAVEFORMATEX* format, std::uint16_t channels);

} // namespace tornel::engine
