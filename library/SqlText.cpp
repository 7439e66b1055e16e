/*
 * Converts TVariant values to text and to numbers for the library's records and display.
 */
#include "library/SqlText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tornel::library {

std::string NumberText(double value)
{
    char buffer[64];
    // to_chars gives the shortest text that reads back the same double, e.g. 3.0 gives "3" and 0.1
    // gives "0.1". 64 bytes hold any such text.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string VariantText(const TVariant& value)
{
    struct TVisitor
    {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "1" : "0"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return NumberText(d); }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(TVisitor{}, value);
}

bool VariantNumber(const TVariant& value, double& number)
{
    if (const auto* b = std::get_if<bool>(&value)) {
        number = *b ? 1 : 0;
        return true;
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        number = static_cast<double>(*i);
        return true;
    }
    if (const auto* d = std::get_if<double>(&value)) {
        number = *d;
        return true;
    }
    if (const auto* s = std::get_if<std::string>(&value)) {
        const char* first = s->data();
        const char* last = first + s->size();
        while (first < last && *first == ' ') ++first;
        auto result = std::from_chars(first, last, number);
        return result.ec == std::errc() && result.ptr == last && std::isfinite(number);
    }
    return false;
}

} // namespace tornel::library
