// Shared containers and the text and numeric helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "foundation/ArrayUtils.h"
#include "foundation/IntegerMatrix.h"
#include "foundation/LogLine.h"
#include "foundation/MapStringToObject.h"
#include "foundation/MapStringToString.h"
#include "foundation/NumUtils.h"
#include "foundation/ObjectMatrix.h"
#include "foundation/SortedList.h"
#include "foundation/TextUtils.h"
#include "tests/support/TestFolders.h"

namespace tornel::foundation {
namespace {

// Counts live instances through a shared int: the constructor adds one and the destructor takes
// one away, so a test can see which objects a container has destroyed.
struct TCounted
{
    explicit TCounted(int* alive) : m_alive(alive) { ++*m_alive; }
    ~TCounted() { --*m_alive; }
    int* m_alive;
};

// Keys match whatever their case: lookups in other cases find the entry, MapBucketOf puts case
// variants in one bucket, and adding a key that differs only in case throws EDuplicateString and
// keeps the first value.
TEST(MapStringToObject, KeysAreFoundWhateverTheirCase)
{
    TMapStringToObject<int> map;
    map.Add("name", 1);
    ASSERT_NE(map.Lookup("Name"), nullptr);
    EXPECT_EQ(*map.Lookup("NAME"), 1);
    EXPECT_EQ(MapBucketOf("name"), MapBucketOf("NaMe"));
    EXPECT_THROW(map.Add("Name", 2), EDuplicateString);
    EXPECT_EQ(*map.Lookup("name"), 1);
    EXPECT_EQ(map.Lookup("other"), nullptr);

    // Many keys, several per bucket, all found and removable.
    for (int i = 0; i < 3000; ++i)
        map.Add("key" + std::to_string(i), i);
    // 3000 numbered keys plus the earlier "name" give 3001.
    EXPECT_EQ(map.Count(), 3001u);
    for (int i = 0; i < 3000; i += 7)
        EXPECT_EQ(*map.Lookup("KEY" + std::to_string(i)), i);
    EXPECT_TRUE(map.Remove("Key42"));
    // The entry is already gone after the first Remove, so a second Remove in another case reports
    // false.
    EXPECT_FALSE(map.Remove("key42"));
    EXPECT_EQ(map.Lookup("key42"), nullptr);
    EXPECT_EQ(map.Count(), 3000u);
}

TEST(MapStringToObject, OwningMapFreesItsObjects)
{
    int alive = 0;
    {
        TMapStringToObject<std::unique_ptr<TCounted>> owning;
        owning.Add("a", std::make_unique<TCounted>(&alive));
        owning.Add("b", std::make_unique<TCounted>(&alive));
        EXPECT_EQ(alive, 2);
        // Removing with "A" deletes the object stored under "a", so the count drops from 2 to 1.
        owning.Remove("A");
        EXPECT_EQ(alive, 1);
        // The rejected unique_ptr is destroyed when Add throws, so no extra instance stays alive.
        EXPECT_THROW(owning.Add("b", std::make_unique<TCounted>(&alive)), EDuplicateString);
        EXPECT_EQ(alive, 1); // the rejected object is not kept
    }
    // Leaving the scope destroys the one object that is still held.
    EXPECT_EQ(alive, 0);
    TCounted outside(&alive);
    {
        TMapStringToObject<TCounted*> plain;
        plain.Add("x", &outside);
        // A map of raw pointers does not delete on Clear, so the stack object stays counted.
        plain.Clear();
    }
    EXPECT_EQ(alive, 1);
}

TEST(MapStringToString, AbsentKeyIsEmpty)
{
    TMapStringToString map;
    map.Add("Play", "Lecture");
    EXPECT_EQ(map.Lookup("play"), "Lecture");
    // An absent key gives an empty string rather than a throw.
    EXPECT_EQ(map.Lookup("Stop"), "");
    EXPECT_THROW(map.Add("PLAY", "x"), EDuplicateString);
}

// Builds an n by n matrix and sets each {row, column, value} triple; cells not listed are left as
// NewIntegerMatrix created them.
TComPtr<IIntegerMatrix> Matrix(std::int32_t n, std::initializer_list<std::array<std::int32_t, 3>> cells)
{
    auto m = NewIntegerMatrix(n, n);
    for (const auto& [r, c, v] : cells)
        m->Set(r, c, v);
    return m;
}

// m is the chain 0 to 1 (weight 1) and 1 to 2 (weight 2), which makes the powers easy to trace by
// hand.
TEST(IntegerMatrix, ArithmeticAndCycles)
{
    auto m = Matrix(3, {{0, 1, 1}, {1, 2, 2}});
    // Cell (r, c) sits at c + r * columns, so (0,1) is at index 1 and (1,2) at index 5.
    EXPECT_EQ(m->GetData()[1 + 0 * 3], 1); // row-major
    EXPECT_EQ(m->GetData()[2 + 1 * 3], 2);

    auto r = NewIntegerMatrix(3, 3);
    r->PowerSum(m.Get(), 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(r->GetData()[i], m->GetData()[i]);
    // The square keeps only two-step paths: 0 to 1 to 2 gives 1*2 = 2 at (0,2), and (0,1) becomes
    // 0.
    r->Power(m.Get(), 2);
    EXPECT_EQ(r->Get(0, 2), 2);
    EXPECT_EQ(r->Get(0, 1), 0);
    // m + m² + m³, where m³ is zero for a three-node chain, so (0,1) = 1 and (0,2) = 2.
    r->PowerSum(m.Get(), 3);
    EXPECT_EQ(r->Get(0, 1), 1);
    EXPECT_EQ(r->Get(0, 2), 2);
    // r's row 0 is [0,1,2], and r(0,1)*m(1,2) = 2 lands at (0,2); this result needs r to be read
    // before it is overwritten.
    r->Multiply(r.Get(), m.Get()); // self as a factor
    EXPECT_EQ(r->Get(0, 2), 1 * 2);

    r->SetIdentity();
    EXPECT_EQ(r->Trace(), 3);
    r->Add(r.Get(), m.Get());
    EXPECT_EQ(r->Get(0, 1), 1);
    r->Subtract(r.Get(), m.Get());
    EXPECT_EQ(r->Trace(), 3);
    auto full = Matrix(3, {{0, 0, 5}, {1, 0, 6}, {0, 1, 7}});
    // Only the diagonal comes across: (0,0) takes 5, while full's 6 at (1,0) is not copied.
    r->AssignDiagonal(full.Get());
    EXPECT_EQ(r->Get(0, 0), 5);
    EXPECT_EQ(r->Get(1, 0), 0);
    // (0,1) is m's 1 plus full's 7 = 8.
    r->SumOf({m, full});
    EXPECT_EQ(r->Get(0, 1), 8);

    // A nonzero cell is a directed edge, so the two- and three-node loops below count as cycles
    // while the chain does not.
    EXPECT_FALSE(m->HasCycle()); // strictly upper triangular
    EXPECT_TRUE(Matrix(2, {{0, 1, 1}, {1, 0, 1}})->HasCycle());
    EXPECT_TRUE(Matrix(3, {{0, 1, 1}, {1, 2, 1}, {2, 0, 1}})->HasCycle());
}

TEST(IntegerMatrix, ReshapingKeepsCells)
{
    auto m = NewIntegerMatrix(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m->Set(r, c, r * 10 + c);
    // Cell values are r*10+c; removing row 1 and then column 0 leaves [[1,2],[21,22]].
    m->DeleteRow(1);
    m->DeleteColumn(0);
    ASSERT_EQ(m->GetRowCount(), 2);
    ASSERT_EQ(m->GetColCount(), 2);
    EXPECT_EQ(m->Get(0, 0), 1);
    EXPECT_EQ(m->Get(1, 1), 22);
    // Widening keeps the existing cells and fills the new column with 0.
    m->SetColCount(3);
    EXPECT_EQ(m->Get(1, 1), 22);
    EXPECT_EQ(m->Get(1, 2), 0);
    m->SetRowCount(1);
    EXPECT_EQ(m->GetRowCount(), 1);
    EXPECT_EQ(m->Get(0, 1), 2);
}

TEST(ObjectMatrix, OwningMatrixReleasesItsObjects)
{
    auto a = NewIntegerMatrix(1, 1);
    auto b = NewIntegerMatrix(1, 1);
    auto* aUnknown = static_cast<IUnknown*>(a.Get());
    {
        // The owning matrix takes a reference on each Set, so a goes from 1 to 3 and the probing
        // AddRef returns 4.
        auto owning = NewObjectMatrix(true, 2, 2);
        owning->Set(0, 0, aUnknown);
        owning->Set(1, 1, aUnknown);
        EXPECT_EQ(a->AddRef(), 4u);
        a->Release();
        // Overwriting (0,0) releases one reference to a, so the probe returns 3.
        owning->Set(0, 0, b.Get()); // the overwritten object is released
        EXPECT_EQ(a->AddRef(), 3u);
        a->Release();
        // Deleting row 1 releases the reference held at (1,1).
        owning->DeleteRow(1);
        EXPECT_EQ(a->AddRef(), 2u);
        a->Release();
        auto copy = NewObjectMatrix(false, 1, 2);
        // copy is 1 by 2, the shape owning has after DeleteRow; b is held only by its own pointer
        // and by owning's (0,0), so the probe returns 3.
        copy->Assign(owning.Get());
        EXPECT_EQ(copy->Get(0, 0), static_cast<IUnknown*>(b.Get()));
        EXPECT_EQ(b->AddRef(), 3u); // the plain matrix holds no reference
        b->Release();
    }
    // Destroying owning gave back its reference to b.
    EXPECT_EQ(b->AddRef(), 2u);
    b->Release();
}

TEST(SortedList, FindAndAdd)
{
    TSortedList<int> list;
    // The sign of a - b orders the items; an equal item makes Add return false unless duplicates
    // are allowed.
    list.SetCompareFunction([](const int& a, const int& b) { return a - b; });
    for (int v : {5, 1, 3})
        EXPECT_TRUE(list.Add(v));
    EXPECT_FALSE(list.Add(3));
    EXPECT_EQ(list.Items(), (std::vector<int>{1, 3, 5}));
    std::ptrdiff_t index = -1;
    EXPECT_TRUE(list.Find(5, index));
    EXPECT_EQ(index, 2);
    // A miss returns false but leaves index at the insertion point: 4 would go at 2, between 3 and
    // 5.
    EXPECT_FALSE(list.Find(4, index));
    EXPECT_EQ(index, 2);

    // A comparison method wins over the function; duplicates go in front of their equals.
    TSortedList<std::pair<int, char>> pairs;
    pairs.SetAllowDuplicates(true);
    pairs.SetCompareFunction([](const std::pair<int, char>&, const std::pair<int, char>&) { return 0; });
    // Were the always-zero function used, every pair would be equal; the order on first shows the
    // method is used.
    pairs.SetCompareMethod([](const auto& a, const auto& b) { return a.first - b.first; });
    pairs.Add({1, 'a'});
    pairs.Add({2, 'b'});
    pairs.Add({1, 'c'});
    // With duplicates allowed, {1,'c'} goes in front of the earlier {1,'a'}.
    EXPECT_EQ(pairs[0].second, 'c');
    EXPECT_EQ(pairs[1].second, 'a');

    TSortedList<int> unordered; // no comparison: everything is equal
    EXPECT_TRUE(unordered.Add(1));
    EXPECT_FALSE(unordered.Add(2));
}

TEST(ArrayUtils, Helpers)
{
    const TStringArray texts = MakeStringArray({"Title", "artist", "Genre"});
    // IndexOfText and IndexOfChar ignore case and return -1 on a miss.
    EXPECT_EQ(IndexOfText(texts, "ARTIST"), 1);
    EXPECT_EQ(IndexOfText({"a", "B"}, "b"), 1);
    EXPECT_EQ(IndexOfText(texts, "none"), -1);
    EXPECT_EQ(IndexOfChar("abc", 'B'), 1);
    EXPECT_EQ(IndexOfChar("abc", 'x'), -1);
    TStringArray sorted = MakeStringArray({"Alpha", "Beta", "alpha"});
    // FindSorted is case-sensitive: "beta" is absent, and "alpha" comes after "Beta" in byte
    // order.
    EXPECT_EQ(FindSorted("Beta", sorted), 1);
    EXPECT_EQ(FindSorted("alpha", sorted), 2);
    EXPECT_EQ(FindSorted("beta", sorted), -1);
    DeleteString(sorted, 0);
    // An index past the end is ignored.
    DeleteString(sorted, 9);
    EXPECT_EQ(sorted, MakeStringArray({"Beta", "alpha"}));
    TVarArray vars;
    AppendVariant(vars, std::int64_t{1});
    AppendVariant(vars, std::string("x"));
    DeleteVariant(vars, 0);
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(std::get<std::string>(vars[0]), "x");
}

TEST(TextUtils, SearchAndReplace)
{
    EXPECT_EQ(StringOfChar('-', 3), "---");
    // FindFrom returns 1-based positions and 0 when nothing is found: from position 3, the second
    // "bc" is at 5.
    EXPECT_EQ(FindFrom("abcabc", "bc", 1), 2u);
    EXPECT_EQ(FindFrom("abcabc", "bc", 3), 5u);
    EXPECT_EQ(FindFrom("abc", "x", 1), 0u);
    std::string sub = "BC";
    // With false the search ignores case and lowers sub in place; with true, "BC" is not found in
    // lower-case text.
    EXPECT_EQ(FindFromCase("abcabc", sub, false, 1), 2u);
    EXPECT_EQ(sub, "bc");
    sub = "BC";
    EXPECT_EQ(FindFromCase("abcabc", sub, true, 1), 0u);
    std::string found;
    const TStringArray subs = MakeStringArray({"cd", "bc", "b"});
    // "bc" and "b" both start at 2, before "cd" at 3, and the one listed first is reported.
    EXPECT_EQ(FindFirstOf("abcd", subs, 1, found), 2u);
    EXPECT_EQ(found, "bc"); // earlier sub wins on equal positions

    std::string s = "a-b-c";
    EXPECT_TRUE(ReplaceFirst(s, "-", "+"));
    EXPECT_EQ(s, "a+b-c");
    EXPECT_TRUE(ReplaceAll(s, "-", "+"));
    EXPECT_EQ(s, "a+b+c");
    s = "aab";
    // "aab" becomes "ab" and then "b", so the result is "b" rather than the one-pass "ab".
    EXPECT_TRUE(ReplaceAll(s, "ab", "b")); // repeated until none is left
    EXPECT_EQ(s, "b");
    s = "x.y";
    EXPECT_TRUE(ReplaceAll(s, ".", "..")); // would never end if repeated
    EXPECT_EQ(s, "x..y");

    EXPECT_TRUE(InsideQuotes("say 'hi' now", 6));
    EXPECT_FALSE(InsideQuotes("say 'hi' now", 10));
    s = "a = 'a' and a";
    // Every "a" outside quotes is replaced, including the one inside "and", while the quoted one
    // stays.
    EXPECT_TRUE(ReplaceText(s, "a", "b", kReplaceAll | kSkipInQuotes));
    EXPECT_EQ(s, "b = 'a' bnd b");
    s = "'a' a";
    EXPECT_FALSE(ReplaceText(s, "a", "b", kSkipInQuotes)); // only the first occurrence is considered
    s = "aaa";
    // Each original "a" is replaced once and the inserted text is not searched again, giving six.
    EXPECT_TRUE(ReplaceText(s, "a", "aa", kReplaceAll));
    EXPECT_EQ(s, "aaaaaa");
    s = "a/B\\c";
    const TStringArray replacements = MakeStringArray({"_", "[b]"});
    // Each character of "/b" maps to the replacement at its index; "B" matches "b" regardless of
    // case, and the backslash is untouched.
    ReplaceChars(s, "/b", replacements);
    EXPECT_EQ(s, "a_[b]\\c");
}

TEST(TextUtils, SplittingAndFitting)
{
    std::string before, inside, after;
    // Returns the 1-based position of the first separator: "=" is the fourth character. Everything
    // after it, including later separators, goes to after.
    EXPECT_EQ(SplitAt("key=value=x", before, after, "="), 4u);
    EXPECT_EQ(before, "key");
    EXPECT_EQ(after, "value=x");
    EXPECT_EQ(SplitAt("plain", before, after, "="), 0u);
    EXPECT_EQ(before, "plain");
    EXPECT_EQ(after, "");

    // The return value is the position of the first opening bracket; inside runs to its matching
    // close, so it keeps the nested "[1]".
    EXPECT_EQ(SplitBracket("A[B[1]]x", before, inside, after, '[', ']'), 2u);
    EXPECT_EQ(before, "A");
    EXPECT_EQ(inside, "B[1]");
    EXPECT_EQ(after, "x");
    EXPECT_EQ(SplitBracket("A", before, inside, after, '[', ']'), 0u);
    EXPECT_EQ(before, "A");
    // An unclosed bracket counts as no match: the whole text goes to before and inside is cleared.
    EXPECT_EQ(SplitBracket("A[B[1]", before, inside, after, '[', ']'), 0u);
    EXPECT_EQ(before, "A[B[1]");
    EXPECT_TRUE(inside.empty());

    EXPECT_EQ(Split("a,,b", ","), MakeStringArray({"a", "", "b"}));
    // Empty middle fields are kept, but a trailing empty field is dropped.
    EXPECT_EQ(Split("a,b,", ","), MakeStringArray({"a", "b"}));
    EXPECT_TRUE(Split("", ",").empty());
    EXPECT_EQ(JoinNonEmpty(MakeStringArray({"a", "", "b"}), ", "), "a, b");

    const TTextWidth tenPerChar = [](std::string_view t) { return int(t.size()) * 10; };
    EXPECT_EQ(FitText("short", 50, tenPerChar, "..."), "short");
    // Ten units per character and a limit of 60 allow six characters: three of text plus the
    // three-dot suffix.
    EXPECT_EQ(FitText("longer text", 60, tenPerChar, "..."), "lon...");
    // At ten units per byte and a limit of 35, the expected result takes 30 units, and one more
    // byte would make 40.
    EXPECT_EQ(FitText(
                  "\xC3\xA9t\xC3\xA9", 35, [](std::string_view t) { return int(t.size()) * 10; }, "."),
              "\xC3\xA9.");
}

TEST(NumUtils, MappingClampingQuantising)
{
    // 55*10/100 is 5.5, cut to 5; an empty source range such as 5..5 gives 0.
    EXPECT_EQ(MapIntRange(0, 100, 0, 10, 55), 5);
    EXPECT_EQ(MapIntRange(5, 5, 0, 10, 55), 0);
    EXPECT_EQ(MapIntRange(0, -100, 0, 10, 55), -5); // truncating division
    EXPECT_DOUBLE_EQ(MapIntToFloat(0, 10, 5, 0, 1), 0.5);
    EXPECT_EQ(MapIntToFloat(3, 3, 5, 0, 1), 0);
    EXPECT_EQ(MapFloatToInt(0, 100, 0.5, 0, 1), 50);
    // An empty source range (1..1) gives 0, not the lower target bound 7.
    EXPECT_EQ(MapFloatToInt(7, 100, 0.5, 1, 1), 0); // not a
    // 0.25 across 0..10 is 2.5, which rounds to the even 2.
    EXPECT_EQ(MapFloatToInt(0, 10, 0.25, 0, 1), 2); // half to even
    EXPECT_DOUBLE_EQ(MapFloatRange(5, 0, 10, 100, 200), 150);
    EXPECT_EQ(MapFloatRange(5, 1, 1, 100, 200), 0);
    EXPECT_EQ(ClampInt(5, 0, 3), 3);
    EXPECT_EQ(ClampInt(-5, 0, 3), 0);
    // When lo exceeds hi, hi is returned.
    EXPECT_EQ(ClampInt(1, 5, 3), 3); // hi wins
    EXPECT_EQ(ClampFloat(0.5, 0, 1), 0.5);

    struct TCase
    {
        int mode, sign;
        double value;
        std::int64_t count;
    };
    const TCase cases[] = {
        {0, 0, 2.7, 2},   {0, 0, -2.7, -2}, {1, 0, 2.2, 3}, {1, 0, -2.2, -3},
        {2, 0, -2.7, -2}, {3, 0, -2.2, -3}, {4, 0, 2.5, 2}, {4, 0, 2.6, 3},
        {9, 0, 2.7, 2},   {0, 1, -2.7, 0},  {0, 2, 2.7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.sign) + "/" + std::to_string(c.value));
        // The value sits c.value steps of 2 from origin 10. count is the whole number of steps the
        // mode picks, value is origin + step * count, and remainder is what is left: mode 0 takes
        // 2.7 to 2, mode 1 takes 2.2 to 3, and mode 4 takes 2.5 to 2 but 2.6 to 3.
        const TQuantized q = Quantize(c.mode, c.sign, 10.0, 2.0, 10.0 + 2.0 * c.value);
        EXPECT_EQ(q.count, c.count);
        EXPECT_DOUBLE_EQ(q.value, 10.0 + 2.0 * double(c.count));
        EXPECT_NEAR(q.remainder, 2.0 * (c.value - double(c.count)), 1e-12);
    }
    // With a zero step, count stays 0 and the whole distance, 5 - 1 = 4, is left as remainder.
    const TQuantized flat = Quantize(0, 0, 1.0, 0.0, 5.0); // a zero step never divides
    EXPECT_EQ(flat.count, 0);
    EXPECT_EQ(flat.value, 1.0);
    EXPECT_EQ(flat.remainder, 4.0);
    EXPECT_EQ(SignOf(-0.5), -1);
    EXPECT_EQ(SignOf(0.0), 0);
    EXPECT_EQ(TruncTowardZero(-2.7), -2);
}

TEST(LogLine, AppendsStampedLines)
{
    const auto folder = tornel::test::MakeTempFolder("log");
    const auto file = folder / "dump.log";
    WriteLogLine(file, "first");
    WriteLogLine(file, "second");
    const auto bytes = tornel::test::ReadFile(file);
    const std::string text(bytes.begin(), bytes.end());
    // Each call appends one stamped entry that ends with ": text" and a blank line, so both
    // entries are present.
    EXPECT_NE(text.find(": first\n\n"), std::string::npos);
    EXPECT_NE(text.find(": second\n\n"), std::string::npos);
    EXPECT_NO_THROW(WriteLogLine(folder / "missing" / "x.log", "lost")); // errors are ignored
}

} // namespace
} // namespace tornel::foundation
