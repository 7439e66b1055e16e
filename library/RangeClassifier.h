#pragma once
// A classifier of numbers by ranges: each class is a label with a low (included) and a high
// (excluded) bound; equal bounds mean the one value.

#include <vector>

#include "library/Classifiers.h"

namespace tornel::library {

struct TIntervalData
{
    double Low = 0;
    double High = 0;
};

class TRangeClassifier : public foundation::TInterfaced<foundation::TInterfacedObject, IClassifier>
{
public:
    // Adds a class; "%.0f" in the label is replaced by the bounds, low first. A label already
    // present raises EDatabaseError.
    void AddClass(const std::string& label, double low, double high);

    void ListLabels(TStringArray& list) override;
    TSqlText Condition(const std::string& label, const std::string& fieldRef) override;
    bool Contains(const std::string& label, double value) override;

private:
    const TIntervalData& Find(const std::string& label) const;

    std::vector<std::pair<std::string, TIntervalData>> m_classes;
};

} // namespace tornel::library
