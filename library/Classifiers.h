#pragma once
// Value classifiers: a field's values fall into labelled classes (decades, song lengths), which
// the navigator offers instead of the stored values.

#include <cstdint>
#include <string>

#include "foundation/InterfacedObject.h"
#include "library/SqlText.h"

namespace tornel::library {

struct IClassifier : com::IUnknown
{
    TORNEL_INTERFACE_ID("{2B7C1E64-8D3A-4F0B-9E55-0A6C3D2F7B41}");
    // Appends the class labels, in their order.
    virtual void ListLabels(TStringArray& list) = 0;
    // The condition of a label on the field reference; raises EDatabaseError for a label that
    // names no class.
    virtual TSqlText Condition(const std::string& label, const std::string& fieldRef) = 0;
    // Whether value lies in the class of label (the same test as the condition).
    virtual bool Contains(const std::string& label, double value) = 0;

protected:
    ~IClassifier() = default;
};

struct IClassifierSet : com::IUnknown
{
    TORNEL_INTERFACE_ID("{8E4D2A19-6C5B-4B7F-A3E0-1D9F5C7B2E83}");
    // The classifier at index; empty when there is none.
    virtual com::TComPtr<IClassifier> Classifier(std::int32_t index) = 0;

protected:
    ~IClassifierSet() = default;
};

} // namespace tornel::library
