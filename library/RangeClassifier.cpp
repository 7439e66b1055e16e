/*
 * Holds labelled numeric ranges in the order they were added and answers in three ways: the list
 * of labels, an SQL test on a field reference, and a test of one number. The second and third find
 * their range by exact label match. Labels are formatted once when added, so every lookup uses the
 * finished text.
 */
#include "library/RangeClassifier.h"

#include <cmath>

#include "library/DatabaseError.h"

namespace tornel::library {

namespace {

// The label with each "%.0f" replaced by the next bound (the label is a translated text, so it
// is never used as a format of its own).
std::string FormatLabel(const std::string& label, double low, double high)
{
    static constexpr std::string_view kSlot = "%.0f";
    const double bounds[2] = {low, high};
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < label.size();) {
        // Only the first two "%.0f" slots are filled, low then high; e.g. "%.0f to %.0f" with 10
        // and 20 becomes "10 to 20", and a third slot is copied as it stands.
        if (next < 2 && label.compare(i, kSlot.size(), kSlot) == 0) {
            out += NumberText(std::round(bounds[next++]));
            i += kSlot.size();
        } else {
            out += label[i++];
        }
    }
    return out;
}

TVariant Bound(double value)
{
    // Whole numbers below 9e15 (under 2^53, where a double holds every integer exactly) are bound
    // as 64-bit integers, so 1990.0 is bound as the integer 1990; 2.5 stays a double.
    if (value == std::floor(value) && std::fabs(value) < 9e15) return static_cast<std::int64_t>(value);
    return value;
}

} // namespace

void TRangeClassifier::AddClass(const std::string& label, double low, double high)
{
    std::string text = FormatLabel(label, low, high);
    for (const auto& entry : m_classes)
        if (entry.first == text) throw EDatabaseError("");
    m_classes.emplace_back(std::move(text), TIntervalData{low, high});
}

void TRangeClassifier::ListLabels(TStringArray& list)
{
    for (const auto& entry : m_classes) list.push_back(entry.first);
}

const TIntervalData& TRangeClassifier::Find(const std::string& label) const
{
    for (const auto& entry : m_classes)
        if (entry.first == label) return entry.second;
    throw EDatabaseError("Unknown class \"" + label + "\"");
}

TSqlText TRangeClassifier::Condition(const std::string& label, const std::string& fieldRef)
{
    const TIntervalData& range = Find(label);
    TSqlText sql;
    // Equal bounds give an equality test; otherwise the half-open range, e.g. 1990 and 2000 give
    // (ref >= 1990) AND (ref < 2000), leaving 2000 itself out.
    if (range.Low == range.High) {
        sql += fieldRef + " = ";
        sql.Bind(Bound(range.Low));
        return sql;
    }
    sql += "(" + fieldRef + " >= ";
    sql.Bind(Bound(range.Low));
    sql += ") AND (" + fieldRef + " < ";
    sql.Bind(Bound(range.High));
    sql += ")";
    return sql;
}

bool TRangeClassifier::Contains(const std::string& label, double value)
{
    const TIntervalData& range = Find(label);
    if (range.Low == range.High) return value == range.Low;
    return value >= range.Low && value < range.High;
}

} // namespace tornel::library
