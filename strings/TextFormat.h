#pragma once
// Formatting of texts whose format string may come from a skin's translation. The format is
// checked against the arguments it will get before anything is formatted: a specifier without
// an argument, or of another kind than its argument, makes the format unusable (no undefined
// behaviour, no crash), and the caller falls back to the built-in English text.
//
// Specifiers: "%" [index ":"] ["-"] [width] ["." precision] type, with type d, u, x, X (integer
// argument), f, e, E, g, G, n (floating argument), s (text argument); "%%" is a percent sign. An
// index picks the argument (translations may reorder them); the next specifier without one takes
// the argument after it. A format may leave arguments unused. "%f" and "%n" without a precision
// show two decimals.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tornel::skin {

class TFormatArg
{
public:
    enum class TKind
    {
        Integer,
        Floating,
        Text
    };

    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) TFormatArg(T value)
        : m_kind(TKind::Integer), m_integer(static_cast<std::int64_t>(value))
    {}
    template <class T>
    requires std::is_floating_point_v<T> TFormatArg(T value)
        : m_kind(TKind::Floating), m_floating(static_cast<double>(value))
    {}
    TFormatArg(std::string_view value) : m_kind(TKind::Text), m_text(value) {}
    TFormatArg(const char* value) : m_kind(TKind::Text), m_text(value ? value : "") {}
    TFormatArg(const std::string& value) : m_kind(TKind::Text), m_text(value) {}

    TKind Kind() const { return m_kind; }
    std::int64_t Integer() const { return m_integer; }
    double Floating() const { return m_floating; }
    const std::string& Text() const { return m_text; }

private:
    TKind m_kind;
    std::int64_t m_integer = 0;
    double m_floating = 0;
    std::string m_text;
};

// Whether format can be used with args.
bool FormatAccepts(std::string_view format, std::span<const TFormatArg> args);

// The formatted text; none when the format does not fit the arguments.
std::optional<std::string> FormatText(std::string_view format, std::span<const TFormatArg> args);
inline std::optional<std::string> FormatText(std::string_view format, std::initializer_list<TFormatArg> args)
{
    return FormatText(format, std::span<const TFormatArg>(args.begin(), args.size()));
}

} // namespace tornel::skin
