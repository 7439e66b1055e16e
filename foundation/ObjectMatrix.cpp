/*
 * Stores object pointers row-major in one vector, indexed col + row * cols. When owning, Set adds
 * a reference and Drop releases one; otherwise both only store or forget the pointer. Every path
 * that removes cells first takes them out of m_cells (or swaps in a new vector) and only then
 * calls Drop. A released object that looks back at the matrix therefore sees it already in its new
 * shape. Get and Set do no bounds checks; the row and column deletions ignore indexes out of
 * range.
 */
#include "foundation/ObjectMatrix.h"

#include <algorithm>

namespace tornel::foundation {

// Negative sizes become 0. Every cell starts null.
TObjectMatrix::TObjectMatrix(bool owning, std::int32_t rows, std::int32_t cols)
    : m_owning(owning), m_rows(std::max(rows, 0)), m_cols(std::max(cols, 0)),
      m_cells(static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_cols), nullptr)
{}

TObjectMatrix::~TObjectMatrix()
{
    Clear();
}

com::TComPtr<IObjectMatrix> NewObjectMatrix(bool owning, std::int32_t rows, std::int32_t cols)
{
    return com::TComPtr<IObjectMatrix>(NewObject<TObjectMatrix>(owning, rows, cols).Get());
}

void TObjectMatrix::Drop(com::IUnknown* object)
{
    if (m_owning && object) object->Release();
}

void TObjectMatrix::Clear()
{
    // Empty the cells first: a released object may look at the matrix.
    std::vector<com::IUnknown*> cells(m_cells.size(), nullptr);
    // Clear keeps the row and column counts and only nulls the cells.
    cells.swap(m_cells);
    for (auto* object : cells)
        Drop(object);
}

void TObjectMatrix::Assign(IObjectMatrix* m)
{
    // Self-assignment has to stop here: Clear would null the very cells about to be copied.
    if (!m || m == this) return;
    Clear();
    // Only the overlap of the two shapes is copied; the remaining cells stay null. When owning,
    // Set adds a reference for each copied object.
    const std::int32_t rows = std::min(m_rows, m->GetRowCount());
    const std::int32_t cols = std::min(m_cols, m->GetColCount());
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < cols; ++c)
            Set(r, c, m->Get(r, c));
}

void TObjectMatrix::Set(std::int32_t row, std::int32_t col, com::IUnknown* object)
{
    com::IUnknown*& cell = m_cells[Index(row, col)];
    // Storing the same pointer again returns early. Otherwise its reference would be added and the
    // old one dropped for nothing.
    if (cell == object) return;
    // The new reference is taken before the previous object is dropped, so an object set over
    // itself through an alias is never released to zero first.
    if (m_owning && object) object->AddRef();
    com::IUnknown* previous = cell;
    cell = object;
    Drop(previous);
}

void TObjectMatrix::DeleteRow(std::int32_t row)
{
    if (row < 0 || row >= m_rows) return;
    const auto begin = m_cells.begin() + static_cast<std::ptrdiff_t>(Index(row, 0));
    // The row is contiguous, so its pointers are copied out before erase and released only after
    // m_rows is updated.
    std::vector<com::IUnknown*> removed(begin, begin + m_cols);
    m_cells.erase(begin, begin + m_cols);
    --m_rows;
    for (auto* object : removed)
        Drop(object);
}

void TObjectMatrix::DeleteColumn(std::int32_t col)
{
    if (col < 0 || col >= m_cols) return;
    std::vector<com::IUnknown*> cells;
    std::vector<com::IUnknown*> removed;
    // Rebuilds the vector in row-major order, leaving out one column. Example: 2x3 [a b c d e f]
    // without column 1 becomes [a c d f], and b and e are dropped.
    for (std::int32_t r = 0; r < m_rows; ++r)
        for (std::int32_t c = 0; c < m_cols; ++c)
            (c == col ? removed : cells).push_back(Get(r, c));
    m_cells = std::move(cells);
    --m_cols;
    for (auto* object : removed)
        Drop(object);
}

void TObjectMatrix::SetColCount(std::int32_t count)
{
    count = std::max(count, 0);
    std::vector<com::IUnknown*> cells(static_cast<std::size_t>(count) * m_rows, nullptr);
    std::vector<com::IUnknown*> removed;
    for (std::int32_t r = 0; r < m_rows; ++r)
        for (std::int32_t c = 0; c < m_cols; ++c) {
            // New index is c + r * count. Example: 2x3 [a b c d e f] to 2 columns gives [a b d e]
            // and drops c and f. Growing pads each row with nulls.
            if (c < count)
                cells[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * count] = Get(r, c);
            else
                removed.push_back(Get(r, c));
        }
    m_cells = std::move(cells);
    m_cols = count;
    for (auto* object : removed)
        Drop(object);
}

void TObjectMatrix::SetRowCount(std::int32_t count)
{
    count = std::max(count, 0);
    std::vector<com::IUnknown*> removed;
    const std::size_t keep = static_cast<std::size_t>(count) * m_cols;
    // Rows are contiguous, so shrinking drops only the trailing slice; resize pads with nulls when
    // growing.
    if (keep < m_cells.size())
        removed.assign(m_cells.begin() + static_cast<std::ptrdiff_t>(keep), m_cells.end());
    m_cells.resize(keep, nullptr);
    m_rows = count;
    for (auto* object : removed)
        Drop(object);
}

} // namespace tornel::foundation
