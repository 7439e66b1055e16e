/*
 * Formats in two passes. Parse splits the format into literal pieces and conversion specs,
 * checking each spec against the argument it picks. Only when every spec fits does Render print
 * each spec through snprintf, with a pattern rebuilt from the parsed fields and the argument's
 * stored value. FormatAccepts and FormatText share Parse, so a format the first accepts is one the
 * second formats.
 */
#include "strings/TextFormat.h"

#include <cstdio>
#include <vector>

namespace tornel::skin {

namespace {

// ReadNumber already stops at four digits; this lower bound keeps each snprintf result small.
constexpr int kMaxWidth = 512;           // widths and precisions above this are refused, not allocated
constexpr int kDefaultFixedDecimals = 2; // "%f" and "%n" without a precision, as translators expect

struct TSpec
{
    // Position in args; width and precision of -1 mean not given.
    std::size_t argIndex = 0;
    bool left = false;
    int width = -1;
    int precision = -1;
    char type = 0;
};

// Reads up to 4 digits at text[pos]; -1 when there are none or too many.
int ReadNumber(std::string_view text, std::size_t& pos)
{
    const std::size_t start = pos;
    int value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // A fifth digit fails the read: "12345" returns -1 with pos left after "1234".
        if (pos - start >= 4) return -1;
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    // With no digit read, pos is unchanged and -1 is returned.
    return pos == start ? -1 : value;
}

TFormatArg::TKind KindOf(char type)
{
    switch (type) {
    case 'd':
    case 'u':
    case 'x':
    case 'X':
        return TFormatArg::TKind::Integer;
    case 's':
        return TFormatArg::TKind::Text;
    default:
        // Reached for f, e, E, g, G and n only, because Parse checks IsType first.
        return TFormatArg::TKind::Floating;
    }
}

bool IsType(char c)
{
    switch (c) {
    case 'd':
    case 'u':
    case 'x':
    case 'X':
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'n':
    case 's':
        return true;
    default:
        return false;
    }
}

// Splits format into literal pieces and specifiers; false when a specifier is malformed or does
// not fit its argument.
bool Parse(std::string_view format, std::span<const TFormatArg> args, std::vector<std::string>& literals,
           std::vector<TSpec>& specs)
{
    // Invariant: there is always one more literal piece than specs, the first holding the text
    // before any specifier.
    literals.assign(1, std::string());
    specs.clear();
    std::size_t nextArg = 0;
    for (std::size_t pos = 0; pos < format.size();) {
        const char c = format[pos++];
        if (c != '%') {
            literals.back() += c;
            continue;
        }
        if (pos < format.size() && format[pos] == '%') {
            literals.back() += '%';
            ++pos;
            continue;
        }
        TSpec conversion;
        conversion.argIndex = nextArg;
        // An argument index is digits followed by ':'.
        std::size_t probe = pos;
        // Reads on a copy of pos, because digits not followed by ':' are a width: "%5d" leaves pos
        // at the 5 and later reads width 5, while "%2:s" takes argument 2.
        const int index = ReadNumber(format, probe);
        if (index >= 0 && probe < format.size() && format[probe] == ':') {
            conversion.argIndex = static_cast<std::size_t>(index);
            pos = probe + 1;
        }
        if (pos < format.size() && format[pos] == '-') {
            conversion.left = true;
            ++pos;
        }
        if (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
            conversion.width = ReadNumber(format, pos);
            if (conversion.width < 0 || conversion.width > kMaxWidth) return false;
        }
        if (pos < format.size() && format[pos] == '.') {
            ++pos;
            conversion.precision = ReadNumber(format, pos);
            if (conversion.precision < 0 || conversion.precision > kMaxWidth) return false;
        }
        // A lone "%" at the end, or an unknown type letter, makes the whole format unusable.
        if (pos >= format.size() || !IsType(format[pos])) return false;
        conversion.type = format[pos++];
        // Checked per spec, so "%d" given a text argument, or "%3:s" with two arguments, fails
        // before anything is printed.
        if (conversion.argIndex >= args.size() || args[conversion.argIndex].Kind() != KindOf(conversion.type)) return false;
        // The next spec without an index follows this one: in "%1:s %s" the second takes argument
        // 2.
        nextArg = conversion.argIndex + 1;
        specs.push_back(conversion);
        literals.emplace_back();
    }
    return true;
}

template <class T> std::string Print(const std::string& pattern, T value)
{
    // The first call only measures; the buffer gets one more byte for the terminating null of the
    // second call.
    const int size = std::snprintf(nullptr, 0, pattern.c_str(), value);
    // Empty output, such as "%s" of an empty text, and an snprintf error both give an empty
    // string.
    if (size <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
    std::snprintf(buffer.data(), buffer.size(), pattern.c_str(), value);
    return std::string(buffer.data(), static_cast<std::size_t>(size));
}

std::string Render(const TSpec& conversion, const TFormatArg& arg)
{
    std::string pattern = "%";
    if (conversion.left) pattern += '-';
    if (conversion.width >= 0) pattern += std::to_string(conversion.width);
    int precision = conversion.precision;
    // "%f" of 3.14159 prints "3.14", while "%e" and "%g" without a precision keep printf's own
    // default.
    if (precision < 0 && (conversion.type == 'f' || conversion.type == 'n')) precision = kDefaultFixedDecimals;
    if (precision >= 0) pattern += "." + std::to_string(precision);
    switch (conversion.type) {
    case 'd':
        return Print(pattern + "lld", static_cast<long long>(arg.Integer()));
    case 'u':
    case 'x':
    case 'X':
        // The 64-bit value is reinterpreted as unsigned: -1 with "%x" prints ffffffffffffffff.
        return Print(pattern + "ll" + conversion.type, static_cast<unsigned long long>(arg.Integer()));
    case 's':
        return Print(pattern + 's', arg.Text().c_str());
    case 'n':
        // The n type has no printf counterpart and prints as f.
        return Print(pattern + 'f', arg.Floating());
    default:
        return Print(pattern + conversion.type, arg.Floating());
    }
}

} // namespace

bool FormatAccepts(std::string_view format, std::span<const TFormatArg> args)
{
    std::vector<std::string> literals;
    std::vector<TSpec> specs;
    return Parse(format, args, literals, specs);
}

std::optional<std::string> FormatText(std::string_view format, std::span<const TFormatArg> args)
{
    std::vector<std::string> literals;
    std::vector<TSpec> specs;
    if (!Parse(format, args, literals, specs)) return std::nullopt;
    // Literals and rendered specs alternate: literals[i + 1] is the text after spec i, so a format
    // without specifiers returns its first piece only.
    std::string result = literals[0];
    for (std::size_t i = 0; i < specs.size(); ++i) {
        result += Render(specs[i], args[specs[i].argIndex]);
        result += literals[i + 1];
    }
    return result;
}

} // namespace tornel::skin
