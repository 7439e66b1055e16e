/*
 * Builds, copies and inspects format records. Every record is allocated through one zero-filling
 * helper, whose raw operator new pairs with the operator delete in TFormatDeleter. The size of a
 * record decides how many bytes are copied and compared. The Fill and New pairs build plain PCM or
 * extensible PCM records from a rate, a bit depth and a channel count.
 */
#include "platform/formats/WaveFormats.h"

#include <cstring>
#include <new>

namespace tornel::engine {

std::size_t FormatSize(const WAVEFORMATEX* format)
{
    if (!format) return 0;
    // Plain PCM ignores cbSize, so a clone of such a record is always 18 bytes and any trailing
    // data is dropped.
    if (format->wFormatTag == streams::WAVE_FORMAT_PCM) return sizeof(WAVEFORMATEX);
    return sizeof(WAVEFORMATEX) + format->cbSize;
}

namespace {
TFormat Allocate(std::size_t size)
{
    void* memory = ::operator new(size);
    std::memset(memory, 0, size);
    return TFormat(static_cast<WAVEFORMATEX*>(memory));
}
} // namespace

TFormat CloneFormat(const WAVEFORMATEX* format)
{
    if (!format) return nullptr;
    const std::size_t size = FormatSize(format);
    TFormat copy = Allocate(size);
    std::memcpy(copy.get(), format, size);
    return copy;
}

bool SameFormat(const WAVEFORMATEX* a, const WAVEFORMATEX* b)
{
    if (!a || !b) return a == b;
    const std::size_t size = FormatSize(a);
    // Sizes and bytes must both match, so a plain record and an extensible record of the same
    // sound differ. Two PCM records that differ only in cbSize also differ.
    return size == FormatSize(b) && std::memcmp(a, b, size) == 0;
}

void FillPcmFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels, WAVEFORMATEX& out)
{
    out.wFormatTag = streams::WAVE_FORMAT_PCM;
    out.nChannels = channels;
    out.nSamplesPerSec = rate;
    out.nBlockAlign = static_cast<std::uint16_t>(channels * (bits / 8));
    // For 44100 Hz, 16 bits and 2 channels, this gives a block align of 4 and 176400 bytes per
    // second.
    out.nAvgBytesPerSec = rate * channels * (bits / 8);
    out.wBitsPerSample = bits;
    out.cbSize = 0;
}

TFormat NewPcmFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels)
{
    TFormat format = Allocate(sizeof(WAVEFORMATEX));
    FillPcmFormat(rate, bits, channels, *format);
    return format;
}

void FillExtensibleFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels, WAVEFORMATEXTENSIBLE& out)
{
    WAVEFORMATEX& f = out.Format;
    f.wFormatTag = streams::WAVE_FORMAT_EXTENSIBLE;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    // For 24 bits and 2 channels, this gives a block align of 6. cbSize is 22, the count of bytes
    // that follow the base record.
    f.nBlockAlign = static_cast<std::uint16_t>((bits * channels) / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    f.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    out.wValidBitsPerSample = bits;
    out.SubFormat = streams::KSDATAFORMAT_SUBTYPE_PCM;
    switch (channels) {
    case 4: out.dwChannelMask = 0x33; break;
    case 6: out.dwChannelMask = 0x3F; break;
    case 8: out.dwChannelMask = 0xFF; break;
    default: out.dwChannelMask = 0x3;
    }
}

TFormat NewExtensibleFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels)
{
    TFormat format = Allocate(sizeof(WAVEFORMATEXTENSIBLE));
    FillExtensibleFormat(rate, bits, channels, *reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format.get()));
    return format;
}

const WAVEFORMATEXTENSIBLE* AsExtensible(const WAVEFORMATEX* format)
{
    if (!format || format->wFormatTag != streams::WAVE_FORMAT_EXTENSIBLE) return nullptr;
    // A record too short to hold the extensible fields is not treated as one.
    if (format->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return nullptr;
    return reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
}

bool IsPcm16(const WAVEFORMATEX* format, std::uint16_t channels)
{
    if (!format || format->nChannels != channels || format->wBitsPerSample != 16) return false;
    if (format->nBlockAlign != channels * 2) return false;
    if (format->wFormatTag == streams::WAVE_FORMAT_PCM) return true;
    const WAVEFORMATEXTENSIBLE* ext = AsExtensible(format);
    // A float tag is not PCM16, and neither is an extensible record with another subformat or
    // another valid-bit count.
    return ext && ext->SubFormat == streams::KSDATAFORMAT_SUBTYPE_PCM && ext->wValidBitsPerSample == 16;
}

} // namespace tornel::engine
