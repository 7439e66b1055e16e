#include "effects/EffectParams.h"

namespace tornel::effects {

namespace {

// The one table of defaults. Where the effect's own documentation fixes nothing, these are the
// long-standing defaults of these classic effects. Units: Hz, ms, dB, percent; waveform 0 =
// triangle, 1 = sine; phase 0..4 = -180, -90, 0, 90, 180 degrees between left and right.
constexpr TEffectParamInfo kGargle[] = {
    {"Rate", 1, 1000, 20, true},   // modulation rate, Hz
    {"Shape", 0, 1, 0, true},      // 0 triangle, 1 square
};
constexpr TEffectParamInfo kFlanger[] = {
    {"WetDry", 0, 100, 50, false},
    {"Depth", 0, 100, 100, false},
    {"Feedback", -99, 99, -50, false},
    {"Frequency", 0, 10, 0.25f, false},
    {"Waveform", 0, 1, 1, true},
    {"Delay", 0, 4, 2, false},
    {"Phase", 0, 4, 2, true},
};
constexpr TEffectParamInfo kChorus[] = {
    {"WetDry", 0, 100, 50, false},
    {"Depth", 0, 100, 10, false},
    {"Feedback", -99, 99, 25, false},
    {"Frequency", 0, 10, 1.1f, false},
    {"Waveform", 0, 1, 1, true},
    {"Delay", 0, 20, 16, false},
    {"Phase", 0, 4, 3, true},
};
constexpr TEffectParamInfo kEcho[] = {
    {"WetDry", 0, 100, 50, false},
    {"Feedback", 0, 100, 50, false},
    {"LeftDelay", 1, 2000, 500, false},
    {"RightDelay", 1, 2000, 500, false},
    {"PanDelay", 0, 1, 0, true},   // 1: the echoes swap sides on every repeat
};
constexpr TEffectParamInfo kDistortion[] = {
    {"Gain", -60, 0, -18, false},
    {"Edge", 0, 100, 15, false},
    {"EqCenter", 100, 8000, 2400, false},
    {"EqBandwidth", 100, 8000, 2400, false},
    {"LowPass", 100, 8000, 8000, false},
};
constexpr TEffectParamInfo kCompressor[] = {
    {"Gain", -60, 60, 0, false},
    {"Attack", 0.01f, 500, 10, false},
    {"Release", 50, 3000, 200, false},
    {"Threshold", -60, 0, -20, false},
    {"Ratio", 1, 100, 3, false},
    {"PreDelay", 0, 4, 4, false},
};
constexpr TEffectParamInfo kReverb[] = {
    {"InGain", -96, 0, 0, false},
    {"ReverbMix", -96, 0, 0, false},
    {"ReverbTime", 0.001f, 3000, 1000, false},
    {"HFRatio", 0.001f, 0.999f, 0.001f, false},
};
// The decks' three-band equaliser asks for any centre from 1 Hz to 20 kHz; the filter keeps
// its centre below the Nyquist frequency whatever is asked.
constexpr TEffectParamInfo kParamEq[] = {
    {"Center", 1, 20000, 8000, false},
    {"Bandwidth", 1, 36, 12, false},   // semitones
    {"Gain", -15, 15, 0, false},
};
constexpr TEffectParamInfo kGraphicEq[kGraphicEqBands] = {
    {"Gain1", -15, 15, 0, false},  {"Gain2", -15, 15, 0, false},  {"Gain3", -15, 15, 0, false},
    {"Gain4", -15, 15, 0, false},  {"Gain5", -15, 15, 0, false},  {"Gain6", -15, 15, 0, false},
    {"Gain7", -15, 15, 0, false},  {"Gain8", -15, 15, 0, false},  {"Gain9", -15, 15, 0, false},
    {"Gain10", -15, 15, 0, false}, {"Gain11", -15, 15, 0, false}, {"Gain12", -15, 15, 0, false},
    {"Gain13", -15, 15, 0, false}, {"Gain14", -15, 15, 0, false}, {"Gain15", -15, 15, 0, false},
    {"Gain16", -15, 15, 0, false},
};

} // namespace

std::span<const TEffectParamInfo> EffectParams(TEffectKind kind)
{
    switch (kind) {
    case TEffectKind::Gargle: return kGargle;
    case TEffectKind::Flanger: return kFlanger;
    case TEffectKind::Chorus: return kChorus;
    case TEffectKind::Echo: return kEcho;
    case TEffectKind::Distortion: return kDistortion;
    case TEffectKind::Compressor: return kCompressor;
    case TEffectKind::Reverb: return kReverb;
    case TEffectKind::ParamEq: return kParamEq;
    case TEffectKind::GraphicEq: return kGraphicEq;
    }
    return {};
}

std::string_view EffectKindName(TEffectKind kind)
{
    switch (kind) {
    case TEffectKind::Gargle: return "Gargle";
    case TEffectKind::Flanger: return "Flanger";
    case TEffectKind::Chorus: return "Chorus";
    case TEffectKind::Echo: return "Echo";
    case TEffectKind::Distortion: return "Distortion";
    case TEffectKind::Compressor: return "Compressor";
    case TEffectKind::Reverb: return "Reverb";
    case TEffectKind::ParamEq: return "ParamEq";
    case TEffectKind::GraphicEq: return "GraphicEq";
    }
    return {};
}

} // namespace tornel::effects
