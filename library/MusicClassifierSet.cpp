/*
 * Builds one set of two range classifiers, release years and song lengths, and hands out a single
 * process-wide instance of it; Classifier answers each by its index constant and null for any
 * other index.
 */
#include "library/MusicClassifierSet.h"

#include <chrono>

#include "library/LibraryTerms.h"
#include "library/RangeClassifier.h"

namespace tornel::library {

TMusicClassifierSet::TMusicClassifierSet(int currentYear)
{
    auto years = foundation::NewObject<TRangeClassifier>();
    years->AddClass("Before 1950", 1, 1950);
    years->AddClass("The 50's", 1950, 1960);
    years->AddClass("The 60's", 1960, 1970);
    years->AddClass("The 70's", 1970, 1980);
    years->AddClass("The 80's", 1980, 1990);
    years->AddClass("The 90's", 1990, 2000);
    years->AddClass("After 2000", 2000, 4000);
    // The classes are added as given even when they overlap: "This year" lies inside "After 2000"
    // for current years 2000 to 3999.
    years->AddClass("This year", currentYear, currentYear + 1);
    years->AddClass("Not specified", 0, 1);
    m_years = years;

    auto lengths = foundation::NewObject<TRangeClassifier>();
    struct TLength
    {
        const char* label;
        double low;
        double high;
    };
    static constexpr TLength kLengths[] = {
        {"Shorter than 10s", 1, 10},        {"Between %.0f and %.0fs", 10, 20},
        {"Between %.0f and %.0fs", 20, 30}, {"Between %.0f and %.0fs", 30, 60},
        {"Shorter than 1 minute", 1, 60},   {"Between 1 and 5 minutes", 60, 300},
        {"Between 5 and 10 minutes", 300, 600}, {"Longer than 10 minutes", 600, 1200},
        {"Not specified", 0, 1},
    };
    // Each label passes through LibraryTerm; the length table also overlaps, "Shorter than 1
    // minute" covering the first four classes' ranges.
    for (const auto& length : kLengths) lengths->AddClass(LibraryTerm(length.label), length.low, length.high);
    m_lengths = lengths;
}

com::TComPtr<IClassifierSet> TMusicClassifierSet::Instance()
{
    // A function-local static is built once, on the first call, with thread-safe initialisation,
    // so "This year" stays the year of that first call for the life of the process.
    static const com::TComPtr<IClassifierSet> instance = [] {
        // Days are floored from system_clock, so the year is the UTC calendar year.
        const std::chrono::year_month_day today{
            std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
        return com::TComPtr<IClassifierSet>(foundation::NewObject<TMusicClassifierSet>(static_cast<int>(today.year())));
    }();
    return instance;
}

com::TComPtr<IClassifier> TMusicClassifierSet::Classifier(std::int32_t index)
{
    if (index == kYearClassifier) return m_years;
    if (index == kLengthClassifier) return m_lengths;
    return nullptr;
}

} // namespace tornel::library
