#pragma once
// Converts interleaved samples to 16-bit PCM of one or two channels at the same rate, for
// sources that cannot deliver it themselves. Sources: integer PCM of 8, 16, 24 or 32 bits and
// IEEE float of 32 or 64 bits, plain or extensible, 1 to 8 channels. No resampling.
//
// Downmix to stereo: every source channel is given a left and a right gain by its speaker
// position (one table, kSpeakerGains): front left/right at full level to their side, centre at
// -3 dB to both sides, side and back channels at -3 dB to their side, back centre and top centre
// at -6 dB to both sides, the low-frequency channel dropped. The gains are then divided by the
// larger of 1 and the sum of the gains feeding either side, so no mix of full-scale sources can
// clip. A mono source goes to both sides at full level. Mono output is the mean of the stereo mix.

#include <cstddef>
#include <cstdint>

#include "platform/formats/WaveFormats.h"

namespace tornel::mappers {

using streams::WAVEFORMATEX;

inline constexpr int kMaxSourceChannels = 8;

class TSampleConverter
{
public:
    // True when target is a demand this converter can meet: 16-bit PCM of 1 or 2 channels.
    static bool IsTargetFormat(const WAVEFORMATEX* target);
    // Prepares the conversion; false when source cannot be converted to target.
    bool Configure(const WAVEFORMATEX* source, const WAVEFORMATEX* target);

    std::uint32_t SourceBlock() const { return m_sourceBlock; }
    std::uint32_t TargetBlock() const { return m_targetChannels * 2u; }

    // Converts whole frames: frames × SourceBlock bytes in, frames × TargetBlock bytes out.
    void Convert(const std::uint8_t* in, std::size_t frames, std::uint8_t* out) const;

    // The gain of source channel `channel` in target channel `side` (for documentation and tests).
    double Gain(int side, int channel) const { return m_gains[side][channel]; }

private:
    enum class TKind
    {
        UInt8,
        Int16,
        Int24,
        Int32,
        Float32,
        Float64
    };
    double Sample(const std::uint8_t* p) const;

    TKind m_kind = TKind::Int16;
    std::uint32_t m_sourceChannels = 0;
    std::uint32_t m_sourceBlock = 0;
    std::uint32_t m_bytesPerSample = 0;
    std::uint32_t m_targetChannels = 0;
    double m_gains[2][kMaxSourceChannels]{};
};

} // namespace tornel::mappers
