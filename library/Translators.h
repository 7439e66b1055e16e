#pragma once
// Translators: the display form of a stored number (a year, a length in seconds).

#include <cstdint>
#include <string>

#include "foundation/InterfacedObject.h"
#include "library/SqlText.h"

namespace tornel::library {

struct ITranslator : com::IUnknown
{
    TORNEL_INTERFACE_ID("{C3F1A8D2-4E6B-47A9-8B20-5D7E9F0A1C36}");
    virtual std::string Translate(const TVariant& value) = 0;

protected:
    ~ITranslator() = default;
};

struct ITranslatorSet : com::IUnknown
{
    TORNEL_INTERFACE_ID("{7A2E5B90-3C1D-4D8F-B6A4-9E0C2F5D8B17}");
    virtual com::TComPtr<ITranslator> Translator(std::int32_t index) = 0;

protected:
    ~ITranslatorSet() = default;
};

} // namespace tornel::library
