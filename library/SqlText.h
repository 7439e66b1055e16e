#pragma once
// A piece of SQL with its parameters: every value travels beside the text and is bound to a '?'
// placeholder, in the order the placeholders appear. Pieces are joined with their parameters.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/ArrayUtils.h"

namespace tornel::library {

using foundation::TStringArray;
using foundation::TVarArray;
using foundation::TVariant;

struct TSqlText
{
    std::string text;
    TVarArray params;

    TSqlText() = default;
    explicit TSqlText(std::string t) : text(std::move(t)) {}
    explicit TSqlText(const char* t) : text(t) {}

    bool Empty() const { return text.empty(); }
    TSqlText& operator+=(std::string_view more)
    {
        text += more;
        return *this;
    }
    TSqlText& operator+=(const TSqlText& more)
    {
        text += more.text;
        params.insert(params.end(), more.params.begin(), more.params.end());
        return *this;
    }
    // Appends a placeholder bound to value.
    TSqlText& Bind(TVariant value)
    {
        text += '?';
        params.push_back(std::move(value));
        return *this;
    }
    bool operator==(const TSqlText&) const = default;
};

inline TSqlText operator+(TSqlText a, const TSqlText& b)
{
    a += b;
    return a;
}
inline TSqlText operator+(TSqlText a, std::string_view b)
{
    a += b;
    return a;
}
inline TSqlText operator+(std::string_view a, const TSqlText& b)
{
    TSqlText result{std::string(a)};
    result += b;
    return result;
}

// A variant as text: empty for none, "0"/"1" for a Boolean, the shortest form of a number.
std::string VariantText(const TVariant& value);
// A variant as a number; false when it is none or text that is not a number.
bool VariantNumber(const TVariant& value, double& number);
// The shortest decimal text of a number ("60", "0.5").
std::string NumberText(double value);

} // namespace tornel::library
