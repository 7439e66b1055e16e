/*
 * Turns a tempo analysis into one line of text and back. Encode writes the grid form when the
 * beats fit first + i x period within a microsecond, and the list form otherwise. Decode checks
 * every number and the order of the beats, and returns nothing rather than a partial result.
 * Numbers are written with std::to_chars and read through the classic locale, so both sides use a
 * decimal point whatever the user's locale.
 */
#include "engine/TempoAnalysis.h"

#include <cmath>
#include <charconv>
#include <locale>
#include <sstream>

namespace tornel::engine {

namespace {

// Decode rejects any text whose first token differs from this exactly.
constexpr const char* kTag = "TB1";
// Far more beats than any song has (a 10-hour file at 300 BPM); a longer list is damage.
constexpr std::size_t kMaxBeats = 200000;

// The grid a steady analysis holds: every beat at first + i x period, to a microsecond.
bool IsGrid(const TTempoAnalysis& a, double& period)
{
    if (!a.steady || a.beats.size() < 2) return false;
    // The period comes from the two end beats: beats 0.5, 1.0, 1.5 give (1.5 - 0.5) / 2 = 0.5. Any
    // beat more than 1e-6 s off that line sends the song to the list form.
    period = (a.beats.back() - a.beats.front()) / double(a.beats.size() - 1);
    for (std::size_t i = 0; i < a.beats.size(); ++i)
        if (std::fabs(a.beats[i] - (a.beats.front() + double(i) * period)) > 1e-6) return false;
    return true;
}

// Locale-free both ways: the GUI sets the user's locale, whose decimal comma would not read back.
std::string Number(double v)
{
    char text[40];
    // Ten significant digits: 0.4687500 is written as 0.46875. A failed conversion is written as
    // 0.
    const auto [end, error] = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 10);
    return error == std::errc() ? std::string(text, end) : "0";
}

} // namespace

std::string EncodeTempoAnalysis(const TTempoAnalysis& a)
{
    std::string out = std::string(kTag) + " " + Number(a.bpm) + " " + Number(a.confidence);
    double period = 0;
    if (IsGrid(a, period)) {
        // The count is stored, not the last beat, so decoding rebuilds every beat as first + i x
        // period.
        out += " G " + Number(a.beats.front()) + " " + Number(period) + " " + std::to_string(a.beats.size());
        return out;
    }
    // Steady analyses that fail the grid test also end up here, and they read back with steady
    // false.
    out += " L";
    for (double t : a.beats) out += " " + Number(t);
    return out;
}

std::optional<TTempoAnalysis> DecodeTempoAnalysis(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::string tag, kind;
    TTempoAnalysis a;
    if (!(in >> tag >> a.bpm >> a.confidence >> kind) || tag != kTag) return std::nullopt;
    if (!std::isfinite(a.bpm) || a.bpm < 0 || a.bpm > 1000 || !std::isfinite(a.confidence) || a.confidence < 0 ||
        a.confidence > 1)
        return std::nullopt;
    if (kind == "G") {
        double first = 0, period = 0;
        std::size_t count = 0;
        if (!(in >> first >> period >> count) || !std::isfinite(first) || !std::isfinite(period) || period <= 0 ||
            count < 2 || count > kMaxBeats || first < -1.0)
            return std::nullopt;
        a.steady = true;
        a.beats.reserve(count);
        for (std::size_t i = 0; i < count; ++i) a.beats.push_back(first + double(i) * period);
    } else if (kind == "L") {
        double t = 0;
        while (in >> t) {
            if (!std::isfinite(t) || t < -1.0 || (!a.beats.empty() && t <= a.beats.back()) || a.beats.size() >= kMaxBeats)
                return std::nullopt;
            a.beats.push_back(t);
        }
        // The loop stops at the first token that is not a number. Only reaching the end of the
        // text counts as success, so "L 1.0 x" is rejected.
        if (!in.eof()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    std::string rest;
    // For the grid form this rejects trailing tokens. After the list form the stream has already
    // failed, so this read finds nothing.
    if (in >> rest) return std::nullopt;
    // A positive tempo needs beats, while "TB1 0 0 L" still passes with bpm 0 and no beats.
    if (a.bpm > 0 && a.beats.empty()) return std::nullopt;
    return a;
}

} // namespace tornel::engine
