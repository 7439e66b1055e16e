/*
 * Implements the matrix over one flat row-major vector whose size stays columns times rows.
 * Arithmetic works on the overlap of the operands' sizes and wraps results to 32 bits. Methods
 * that may receive this matrix as an operand build into a temporary or copy the factor first.
 */
#include "foundation/IntegerMatrix.h"

#include <algorithm>

namespace tornel::foundation {

namespace {
std::int32_t NotNegative(std::int32_t n)
{
    return std::max<std::int32_t>(n, 0);
}
// Cells wrap in 32 bits like the sums and products they hold.
std::int32_t Wrap(std::int64_t v)
{
    // Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}
} // namespace

TIntegerMatrix::TIntegerMatrix(std::int32_t cols, std::int32_t rows)
    : m_cols(NotNegative(cols)), m_rows(NotNegative(rows)),
      m_cells(static_cast<std::size_t>(m_cols) * static_cast<std::size_t>(m_rows), 0)
{}

com::TComPtr<IIntegerMatrix> NewIntegerMatrix(std::int32_t cols, std::int32_t rows)
{
    return com::TComPtr<IIntegerMatrix>(NewObject<TIntegerMatrix>(cols, rows).Get());
}

void TIntegerMatrix::Clear()
{
    std::fill(m_cells.begin(), m_cells.end(), 0);
}

void TIntegerMatrix::SetIdentity()
{
    Clear();
    // The diagonal runs to the shorter side: a matrix of 3 columns and 2 rows gets ones at (0,0)
    // and (1,1).
    for (std::int32_t i = 0; i < std::min(m_cols, m_rows); ++i)
        Set(i, i, 1);
}

void TIntegerMatrix::Assign(IIntegerMatrix* m)
{
    if (!m || m == this) return;
    // Only the overlap is copied, and cells of this matrix outside m keep their values.
    const std::int32_t rows = std::min(m_rows, m->GetRowCount());
    const std::int32_t cols = std::min(m_cols, m->GetColCount());
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < cols; ++c)
            Set(r, c, m->Get(r, c));
}

void TIntegerMatrix::AssignDiagonal(IIntegerMatrix* m)
{
    Assign(m);
    for (std::int32_t r = 0; r < m_rows; ++r)
        for (std::int32_t c = 0; c < m_cols; ++c)
            if (r != c) Set(r, c, 0);
}

std::int32_t TIntegerMatrix::Trace()
{
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < std::min(m_cols, m_rows); ++i)
        sum += Get(i, i);
    return Wrap(sum);
}

template <class Op> void TIntegerMatrix::Combine(IIntegerMatrix* a, IIntegerMatrix* b, Op op)
{
    if (!a || !b) return;
    const std::int32_t rows = std::min({m_rows, a->GetRowCount(), b->GetRowCount()});
    const std::int32_t cols = std::min({m_cols, a->GetColCount(), b->GetColCount()});
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < cols; ++c)
            Set(r, c, Wrap(op(std::int64_t(a->Get(r, c)), b->Get(r, c))));
}

void TIntegerMatrix::Add(IIntegerMatrix* a, IIntegerMatrix* b)
{
    Combine(a, b, [](std::int64_t x, std::int64_t y) { return x + y; });
}

void TIntegerMatrix::Subtract(IIntegerMatrix* a, IIntegerMatrix* b)
{
    Combine(a, b, [](std::int64_t x, std::int64_t y) { return x - y; });
}

void TIntegerMatrix::Multiply(IIntegerMatrix* a, IIntegerMatrix* b)
{
    if (!a || !b) return;
    // Into a temporary, so self may be one of the factors.
    TIntegerMatrix product(m_cols, m_rows);
    // With a of 2 rows and 3 columns and b of 3 rows and 2 columns, inner is 3, and each product
    // cell sums three terms.
    const std::int32_t inner = std::min(a->GetColCount(), b->GetRowCount());
    const std::int32_t rows = std::min(m_rows, a->GetRowCount());
    const std::int32_t cols = std::min(m_cols, b->GetColCount());
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < cols; ++c) {
            // Unsigned arithmetic wraps modulo 2^32 without overflow, which gives the same low 32
            // bits that Wrap keeps.
            std::uint32_t sum = 0;
            for (std::int32_t k = 0; k < inner; ++k)
                sum += static_cast<std::uint32_t>(a->Get(r, k)) * static_cast<std::uint32_t>(b->Get(k, c));
            product.Set(r, c, static_cast<std::int32_t>(sum));
        }
    // Replaces every cell, so cells outside rows and cols become 0 rather than keeping their old
    // values.
    m_cells = product.m_cells;
}

void TIntegerMatrix::Power(IIntegerMatrix* m, std::uint8_t n)
{
    if (!m) return;
    // m may be self: keep a copy of the factor.
    TIntegerMatrix factor(m->GetColCount(), m->GetRowCount());
    factor.Assign(m);
    Assign(&factor);
    // Starts from a copy of m and multiplies by the factor n-1 times, so n of 3 gives m*m*m.
    for (int i = 1; i < n; ++i)
        Multiply(this, &factor);
}

void TIntegerMatrix::PowerSum(IIntegerMatrix* m, std::uint8_t n)
{
    if (!m) return;
    TIntegerMatrix factor(m->GetColCount(), m->GetRowCount());
    factor.Assign(m);
    // Accumulates m + m^2 + ... + m^n, with power holding the latest power and this matrix holding
    // the running sum.
    TIntegerMatrix power(m_cols, m_rows);
    power.Assign(&factor);
    Assign(&factor);
    for (int i = 2; i <= n; ++i) {
        power.Multiply(&power, &factor);
        Add(this, &power);
    }
}

void TIntegerMatrix::SumOf(const std::vector<com::TComPtr<IIntegerMatrix>>& list)
{
    Clear();
    for (const auto& m : list)
        if (m) Add(this, m.Get());
}

bool TIntegerMatrix::HasCycle()
{
    // Multiplies an identity by this matrix up to m_cols times. For a 0/1 adjacency matrix, a
    // positive trace of the k-th power means some node lies on a closed walk of length k.
    TIntegerMatrix product(m_cols, m_rows);
    product.SetIdentity();
    for (std::int32_t i = 0; i < m_cols; ++i) {
        product.Multiply(&product, this);
        if (product.Trace() > 0) return true;
    }
    return false;
}

void TIntegerMatrix::DeleteRow(std::int32_t row)
{
    if (row < 0 || row >= m_rows) return;
    // Row-major storage puts a row's cells side by side, so removing m_cols cells from the row's
    // start deletes the row.
    const auto begin = m_cells.begin() + static_cast<std::ptrdiff_t>(Index(row, 0));
    m_cells.erase(begin, begin + m_cols);
    --m_rows;
}

void TIntegerMatrix::DeleteColumn(std::int32_t col)
{
    if (col < 0 || col >= m_cols) return;
    // A column's cells are spread across every row, so the cells are rebuilt without that column
    // instead of erased.
    std::vector<std::int32_t> cells;
    cells.reserve(static_cast<std::size_t>(m_cols - 1) * m_rows);
    for (std::int32_t r = 0; r < m_rows; ++r)
        for (std::int32_t c = 0; c < m_cols; ++c)
            if (c != col) cells.push_back(Get(r, c));
    m_cells = std::move(cells);
    --m_cols;
}

void TIntegerMatrix::SetColCount(std::int32_t count)
{
    count = NotNegative(count);
    // The cells are copied with the new stride. Added columns start at 0, and columns beyond the
    // new count are dropped.
    std::vector<std::int32_t> cells(static_cast<std::size_t>(count) * m_rows, 0);
    for (std::int32_t r = 0; r < m_rows; ++r)
        for (std::int32_t c = 0; c < std::min(count, m_cols); ++c)
            cells[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * count] = Get(r, c);
    m_cells = std::move(cells);
    m_cols = count;
}

void TIntegerMatrix::SetRowCount(std::int32_t count)
{
    count = NotNegative(count);
    // Rows sit one after another, so resizing the vector appends zero-filled rows or drops
    // trailing ones.
    m_cells.resize(static_cast<std::size_t>(count) * m_cols, 0);
    m_rows = count;
}

} // namespace tornel::foundation
