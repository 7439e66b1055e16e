#include "library/MusicTranslatorSet.h"

#include <cmath>
#include <cstdio>

namespace tornel::library {

std::string TNumberTranslator::Translate(const TVariant& value)
{
    double number = 0;
    if (!VariantNumber(value, number) || !(number > 0)) return kNoValueText;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%2.0f", number);
    return buffer;
}

std::string TDurationTranslator::Translate(const TVariant& value)
{
    double number = 0;
    if (!VariantNumber(value, number) || !(number > 0) || number > 1e12) return kNoValueText;
    const auto total = static_cast<long long>(std::floor(number));
    const long long hours = total / 3600;
    const long long minutes = (total / 60) % 60;
    const long long seconds = total % 60;
    char buffer[64];
    if (hours == 0)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", minutes, seconds);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", hours, minutes, seconds);
    return buffer;
}

TMusicTranslatorSet::TMusicTranslatorSet()
    : m_number(foundation::NewObject<TNumberTranslator>()), m_duration(foundation::NewObject<TDurationTranslator>())
{}

com::TComPtr<ITranslatorSet> TMusicTranslatorSet::Instance()
{
    static const com::TComPtr<ITranslatorSet> instance(foundation::NewObject<TMusicTranslatorSet>());
    return instance;
}

com::TComPtr<ITranslator> TMusicTranslatorSet::Translator(std::int32_t index)
{
    if (index == 0) return m_number;
    if (index == 1) return m_duration;
    return nullptr;
}

} // namespace tornel::library
