#include "plugins/mappers/SampleConverter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace tornel::mappers {

namespace {

constexpr double kMinus3dB = 0.70710678118654752; // 1/sqrt(2)
constexpr double kMinus6dB = 0.5;

struct TSpeakerGain
{
    std::uint32_t speaker; // channel-mask bit
    double left, right;
};

// Left and right gains by speaker position, before normalisation.
constexpr TSpeakerGain kSpeakerGains[] = {
    {0x1, 1.0, 0.0},              // front left
    {0x2, 0.0, 1.0},              // front right
    {0x4, kMinus3dB, kMinus3dB},  // front centre
    {0x8, 0.0, 0.0},              // low frequency: dropped
    {0x10, kMinus3dB, 0.0},       // back left
    {0x20, 0.0, kMinus3dB},       // back right
    {0x40, 1.0, 0.0},             // front left of centre
    {0x80, 0.0, 1.0},             // front right of centre
    {0x100, kMinus6dB, kMinus6dB}, // back centre
    {0x200, kMinus3dB, 0.0},      // side left
    {0x400, 0.0, kMinus3dB},      // side right
    {0x800, kMinus6dB, kMinus6dB}, // top centre
    {0x1000, kMinus3dB, 0.0},     // top front left
    {0x2000, kMinus6dB, kMinus6dB}, // top front centre
    {0x4000, 0.0, kMinus3dB},     // top front right
    {0x8000, kMinus3dB, 0.0},     // top back left
    {0x10000, kMinus6dB, kMinus6dB}, // top back centre
    {0x20000, 0.0, kMinus3dB},    // top back right
};

// The speakers of a plain (non-extensible) file by channel count.
constexpr std::uint32_t kDefaultLayouts[kMaxSourceChannels + 1] = {
    0,
    0x4,   // mono
    0x3,   // stereo
    0x7,   // L R C
    0x33,  // quad: L R BL BR
    0x37,  // L R C BL BR
    0x3F,  // 5.1: L R C LFE BL BR
    0x70F, // 6.1: L R C LFE BC SL SR
    0x63F, // 7.1: L R C LFE BL BR SL SR
};

const TSpeakerGain* FindSpeaker(std::uint32_t bit)
{
    for (const TSpeakerGain& g : kSpeakerGains)
        if (g.speaker == bit) return &g;
    return nullptr;
}

// A float sample held to full scale before it is mixed; no number at all is silence.
double FullScale(double v)
{
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, -1.0, 1.0);
}

} // namespace

bool TSampleConverter::IsTargetFormat(const WAVEFORMATEX* target)
{
    if (!target || (target->nChannels != 1 && target->nChannels != 2)) return false;
    return engine::IsPcm16(target, target->nChannels);
}

bool TSampleConverter::Configure(const WAVEFORMATEX* source, const WAVEFORMATEX* target)
{
    if (!source || !IsTargetFormat(target)) return false;
    if (source->nSamplesPerSec != target->nSamplesPerSec || source->nSamplesPerSec == 0) return false;
    if (source->nChannels < 1 || source->nChannels > kMaxSourceChannels) return false;

    bool isFloat = false;
    std::uint32_t mask = 0;
    if (source->wFormatTag == streams::WAVE_FORMAT_PCM) {
    } else if (source->wFormatTag == streams::WAVE_FORMAT_IEEE_FLOAT) {
        isFloat = true;
    } else if (const auto* ext = engine::AsExtensible(source)) {
        if (ext->SubFormat == streams::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            isFloat = true;
        else if (ext->SubFormat != streams::KSDATAFORMAT_SUBTYPE_PCM)
            return false;
        if (std::popcount(ext->dwChannelMask) == source->nChannels) mask = ext->dwChannelMask;
    } else {
        return false;
    }

    const std::uint32_t bits = source->wBitsPerSample;
    if (isFloat && bits == 32)
        m_kind = TKind::Float32;
    else if (isFloat && bits == 64)
        m_kind = TKind::Float64;
    else if (!isFloat && bits == 8)
        m_kind = TKind::UInt8;
    else if (!isFloat && bits == 16)
        m_kind = TKind::Int16;
    else if (!isFloat && bits == 24)
        m_kind = TKind::Int24;
    else if (!isFloat && bits == 32)
        m_kind = TKind::Int32;
    else
        return false;
    m_bytesPerSample = bits / 8;
    m_sourceChannels = source->nChannels;
    if (source->nBlockAlign != m_sourceChannels * m_bytesPerSample) return false;
    m_sourceBlock = source->nBlockAlign;
    m_targetChannels = target->nChannels;

    // Stereo gains by speaker position; channels are assigned to the mask's bits in order.
    double gains[2][kMaxSourceChannels]{};
    if (m_sourceChannels == 1) {
        gains[0][0] = gains[1][0] = 1.0;
    } else {
        if (mask == 0) mask = kDefaultLayouts[m_sourceChannels];
        int channel = 0;
        for (std::uint32_t bit = 1; bit != 0 && channel < int(m_sourceChannels); bit <<= 1) {
            if (!(mask & bit)) continue;
            const TSpeakerGain* g = FindSpeaker(bit);
            gains[0][channel] = g ? g->left : kMinus6dB;
            gains[1][channel] = g ? g->right : kMinus6dB;
            ++channel;
        }
        double sum[2] = {0, 0};
        for (int side = 0; side < 2; ++side)
            for (std::uint32_t c = 0; c < m_sourceChannels; ++c) sum[side] += gains[side][c];
        const double scale = 1.0 / std::max({1.0, sum[0], sum[1]});
        for (auto& side : gains)
            for (double& g : side) g *= scale;
    }
    std::memset(m_gains, 0, sizeof m_gains);
    for (std::uint32_t c = 0; c < m_sourceChannels; ++c) {
        if (m_targetChannels == 2) {
            m_gains[0][c] = gains[0][c];
            m_gains[1][c] = gains[1][c];
        } else {
            m_gains[0][c] = m_sourceChannels == 1 ? 1.0 : (gains[0][c] + gains[1][c]) / 2;
        }
    }
    return true;
}

double TSampleConverter::Sample(const std::uint8_t* p) const
{
    switch (m_kind) {
    case TKind::UInt8: return (int(p[0]) - 128) / 128.0;
    case TKind::Int16: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return v / 32768.0;
    }
    case TKind::Int24: {
        const std::int32_t v = std::int32_t((std::uint32_t(p[0]) << 8) | (std::uint32_t(p[1]) << 16) |
                                            (std::uint32_t(p[2]) << 24)) >> 8;
        return v / 8388608.0;
    }
    case TKind::Int32: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return v / 2147483648.0;
    }
    case TKind::Float32: {
        float v;
        std::memcpy(&v, p, 4);
        return FullScale(v);
    }
    case TKind::Float64: {
        double v;
        std::memcpy(&v, p, 8);
        return FullScale(v);
    }
    }
    return 0;
}

void TSampleConverter::Convert(const std::uint8_t* in, std::size_t frames, std::uint8_t* out) const
{
    double samples[kMaxSourceChannels];
    for (std::size_t f = 0; f < frames; ++f, in += m_sourceBlock) {
        for (std::uint32_t c = 0; c < m_sourceChannels; ++c) samples[c] = Sample(in + c * m_bytesPerSample);
        for (std::uint32_t side = 0; side < m_targetChannels; ++side) {
            double y = 0;
            for (std::uint32_t c = 0; c < m_sourceChannels; ++c) y += m_gains[side][c] * samples[c];
            y *= 32768.0;
            y = std::clamp(y, -32768.0, 32767.0);
            const auto v = static_cast<std::int16_t>(std::lround(y));
            std::memcpy(out, &v, 2);
            out += 2;
        }
    }
}

} // namespace tornel::mappers
