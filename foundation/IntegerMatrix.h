/*
 * Declares the counted matrix interface and its vector-backed implementation, created through
 * NewIntegerMatrix or NewObject so that the reference count governs its lifetime. The binary
 * operations write into the object they are called on, which may itself be one of the operands.
 */
#pragma once
// A matrix of 32-bit integers behind a counted interface (attachment graphs of the docking
// manager, the query tree). Cells are row-major: cell (row, col) is element col + row * columns.
// Operations on two matrices expect equal sizes; cells outside the smaller one are left out.

#include <cstdint>
#include <vector>

#include "foundation/InterfacedObject.h"

namespace tornel::foundation {

struct IIntegerMatrix : com::IUnknown
{
    TORNEL_INTERFACE_ID("{2A614A00-F672-11D3-86D6-00400564ACB0}");
    virtual void Clear() = 0;
    virtual void SetIdentity() = 0;
    virtual void Assign(IIntegerMatrix* m) = 0;
    virtual void AssignDiagonal(IIntegerMatrix* m) = 0;
    virtual std::int32_t Trace() = 0;
    virtual void Add(IIntegerMatrix* a, IIntegerMatrix* b) = 0;
    virtual void Subtract(IIntegerMatrix* a, IIntegerMatrix* b) = 0;
    virtual void Multiply(IIntegerMatrix* a, IIntegerMatrix* b) = 0;
    virtual void Power(IIntegerMatrix* m, std::uint8_t n) = 0;
    virtual void PowerSum(IIntegerMatrix* m, std::uint8_t n) = 0;
    virtual void SumOf(const std::vector<com::TComPtr<IIntegerMatrix>>& list) = 0;
    virtual bool HasCycle() = 0;
    virtual void DeleteRow(std::int32_t row) = 0;
    virtual void DeleteColumn(std::int32_t col) = 0;
    virtual std::int32_t GetColCount() = 0;
    virtual void SetColCount(std::int32_t count) = 0;
    virtual std::int32_t GetRowCount() = 0;
    virtual void SetRowCount(std::int32_t count) = 0;
    // Gives raw access to the row-major cells. The pointer may be invalidated by any call that
    // resizes or replaces the cells, such as SetColCount or Multiply.
    virtual std::int32_t* GetData() = 0;
    // One cell; callers keep row and col inside the matrix.
    virtual std::int32_t Get(std::int32_t row, std::int32_t col) = 0;
    virtual void Set(std::int32_t row, std::int32_t col, std::int32_t value) = 0;

protected:
    // Protected, so the matrix cannot be deleted through the interface and its life ends through
    // Release.
    ~IIntegerMatrix() = default;
};

class TIntegerMatrix : public TInterfaced<TInterfacedObject, IIntegerMatrix>
{
public:
    // Takes columns before rows, and negative sizes become 0.
    TIntegerMatrix(std::int32_t cols, std::int32_t rows);

    void Clear() override;
    void SetIdentity() override;
    void Assign(IIntegerMatrix* m) override;
    void AssignDiagonal(IIntegerMatrix* m) override;
    std::int32_t Trace() override;
    void Add(IIntegerMatrix* a, IIntegerMatrix* b) override;
    void Subtract(IIntegerMatrix* a, IIntegerMatrix* b) override;
    void Multiply(IIntegerMatrix* a, IIntegerMatrix* b) override;
    void Power(IIntegerMatrix* m, std::uint8_t n) override;
    void PowerSum(IIntegerMatrix* m, std::uint8_t n) override;
    void SumOf(const std::vector<com::TComPtr<IIntegerMatrix>>& list) override;
    bool HasCycle() override;
    void DeleteRow(std::int32_t row) override;
    void DeleteColumn(std::int32_t col) override;
    std::int32_t GetColCount() override { return m_cols; }
    void SetColCount(std::int32_t count) override;
    std::int32_t GetRowCount() override { return m_rows; }
    void SetRowCount(std::int32_t count) override;
    std::int32_t* GetData() override { return m_cells.data(); }
    // Indexes the vector unchecked, so out-of-range arguments are not caught here.
    std::int32_t Get(std::int32_t row, std::int32_t col) override { return m_cells[Index(row, col)]; }
    void Set(std::int32_t row, std::int32_t col, std::int32_t value) override
    {
        m_cells[Index(row, col)] = value;
    }

private:
    // With 3 columns, cell (row 1, col 2) is element 2 + 1 * 3 = 5.
    std::size_t Index(std::int32_t row, std::int32_t col) const
    {
        return static_cast<std::size_t>(col) +
               static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols);
    }
    // Applies op cell by cell over the overlap of a, b and this matrix, widening to 64 bits before
    // wrapping.
    template <class Op> void Combine(IIntegerMatrix* a, IIntegerMatrix* b, Op op);

    // Never negative, and m_cells always holds m_cols * m_rows cells.
    std::int32_t m_cols;
    std::int32_t m_rows;
    std::vector<std::int32_t> m_cells;
};

com::TComPtr<IIntegerMatrix> NewIntegerMatrix(std::int32_t cols, std::int32_t rows);

} // namespace tornel::foundation
