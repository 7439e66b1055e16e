#pragma once
// The parameters of every effect: name (as the skin binds it), range, default, and whether the
// value is a whole number (a choice such as a wave shape). The order of each table is the field
// order of the effect's parameter record, so a record travels as an array of floats.

#include <cstdint>
#include <span>
#include <string_view>

namespace tornel::effects {

struct TEffectParamInfo
{
    const char* name;
    float min;
    float max;
    float defaultValue;
    bool integral;
};

enum class TEffectKind : std::uint32_t
{
    Gargle,
    Flanger,
    Chorus,
    Echo,
    Distortion,
    Compressor,
    Reverb,
    ParamEq,
    GraphicEq
};

inline constexpr std::uint32_t kEffectKindCount = 9;
inline constexpr std::uint32_t kGraphicEqBands = 16;

std::span<const TEffectParamInfo> EffectParams(TEffectKind kind);
std::string_view EffectKindName(TEffectKind kind);

// Field indices, for the effects' own code and their callers.
namespace gargle { enum : std::uint32_t { Rate, Shape }; }
namespace modulation { enum : std::uint32_t { WetDry, Depth, Feedback, Frequency, Waveform, Delay, Phase }; }
namespace echo { enum : std::uint32_t { WetDry, Feedback, LeftDelay, RightDelay, PanDelay }; }
namespace distortion { enum : std::uint32_t { Gain, Edge, EqCenter, EqBandwidth, LowPass }; }
namespace compressor { enum : std::uint32_t { Gain, Attack, Release, Threshold, Ratio, PreDelay }; }
namespace reverb { enum : std::uint32_t { InGain, ReverbMix, ReverbTime, HFRatio }; }
namespace parameq { enum : std::uint32_t { Center, Bandwidth, Gain }; }

} // namespace tornel::effects
