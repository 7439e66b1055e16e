/*
 * Turns stored column values into display text: plain numbers, durations in seconds as m:ss or
 * h:mm:ss, and keys named in a notation kept process-wide. Each translator falls back to
 * kNoValueText when the value does not read as a number, and the number and duration translators
 * also fall back when it is not above zero. The set hands out its three translators by index, and
 * one shared set is built on first request.
 */
#include "library/MusicTranslatorSet.h"

#include <cmath>
#include <cstdio>

#include "library/KeyColumn.h"

namespace tornel::library {

std::string TNumberTranslator::Translate(const TVariant& value)
{
    double number = 0;
    // The negated comparison also sends NaN to the no-value text, which a plain "number <= 0" test
    // would let through.
    if (!VariantNumber(value, number) || !(number > 0)) return kNoValueText;
    char buffer[64];
    // The value is rounded to no decimals and padded to a width of two: 2024.0 gives "2024", 7.6
    // gives " 8".
    std::snprintf(buffer, sizeof buffer, "%2.0f", number);
    return buffer;
}

std::string TDurationTranslator::Translate(const TVariant& value)
{
    double number = 0;
    // The upper bound keeps the floored value well inside the range of long long before the cast.
    if (!VariantNumber(value, number) || !(number > 0) || number > 1e12) return kNoValueText;
    // Fractions of a second are dropped: 3725.9 becomes 3725, which gives 1 hour, (3725 / 60) % 60
    // = 2 minutes and 5 seconds, shown as "1:02:05".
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

namespace {

// The notation is stored as an int in an atomic, so it can be set and read from different threads
// without a lock.
std::atomic<int> g_keyNotation{static_cast<int>(engine::EKeyNotation::Musical)};

} // namespace

void SetKeyNotation(engine::EKeyNotation notation)
{
    g_keyNotation.store(static_cast<int>(notation));
}

engine::EKeyNotation KeyNotation()
{
    return static_cast<engine::EKeyNotation>(g_keyNotation.load());
}

std::string TKeyTranslator::Translate(const TVariant& value)
{
    double number = 0;
    if (!VariantNumber(value, number)) return kNoValueText;
    // The number is rounded to the nearest integer before it is decoded as a key column value; an
    // undecodable value gives kNoKey and so the no-value text.
    const int key = KeyFromColumn(static_cast<std::int64_t>(std::llround(number)));
    if (key == engine::kNoKey) return kNoValueText;
    return engine::KeyName(key, KeyNotation());
}

TMusicTranslatorSet::TMusicTranslatorSet()
    : m_number(foundation::NewObject<TNumberTranslator>()), m_duration(foundation::NewObject<TDurationTranslator>()),
      m_key(foundation::NewObject<TKeyTranslator>())
{}

com::TComPtr<ITranslatorSet> TMusicTranslatorSet::Instance()
{
    // A function-local static is initialised once, even with concurrent first calls, and lives
    // until the program ends.
    static const com::TComPtr<ITranslatorSet> instance(foundation::NewObject<TMusicTranslatorSet>());
    return instance;
}

com::TComPtr<ITranslator> TMusicTranslatorSet::Translator(std::int32_t index)
{
    if (index == 0) return m_number;
    if (index == 1) return m_duration;
    if (index == 2) return m_key;
    // Any index other than 0, 1 or 2 yields a null translator.
    return nullptr;
}

} // namespace tornel::library
