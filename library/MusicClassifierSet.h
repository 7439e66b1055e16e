#pragma once
// The music library's classifiers: index 0 the years, index 1 the song lengths in seconds.

#include "library/Classifiers.h"

namespace tornel::library {

inline constexpr std::int32_t kYearClassifier = 0;
inline constexpr std::int32_t kLengthClassifier = 1;

class TMusicClassifierSet : public foundation::TInterfaced<foundation::TInterfacedObject, IClassifierSet>
{
public:
    // The shared set, built on first request (the length labels in the language then active).
    static com::TComPtr<IClassifierSet> Instance();

    // A set of its own; currentYear gives the "This year" class.
    explicit TMusicClassifierSet(int currentYear);

    com::TComPtr<IClassifier> Classifier(std::int32_t index) override;

private:
    com::TComPtr<IClassifier> m_years;
    com::TComPtr<IClassifier> m_lengths;
};

} // namespace tornel::library
