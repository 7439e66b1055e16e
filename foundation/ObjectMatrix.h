#pragma once
// A matrix of object references behind a counted interface, laid out like TIntegerMatrix. An
// owning matrix holds a counted reference to every object it stores and lets go of it when the
// cell is overwritten, cleared or deleted, and when the matrix goes; a matrix that does not own
// its objects stores plain references.

#include <cstdint>
#include <vector>

#include "foundation/InterfacedObject.h"

namespace tornel::foundation {

struct IObjectMatrix : com::IUnknown
{
    TORNEL_INTERFACE_ID("{21058C80-79AA-11D4-8CC1-00400564ACB0}");
    virtual void Clear() = 0;
    virtual void Assign(IObjectMatrix* m) = 0;
    virtual void DeleteRow(std::int32_t row) = 0;
    virtual void DeleteColumn(std::int32_t col) = 0;
    virtual std::int32_t GetColCount() = 0;
    virtual void SetColCount(std::int32_t count) = 0;
    virtual std::int32_t GetRowCount() = 0;
    virtual void SetRowCount(std::int32_t count) = 0;
    virtual com::IUnknown* const* GetData() = 0;
    // One cell (not counted for the caller); callers keep row and col inside the matrix.
    virtual com::IUnknown* Get(std::int32_t row, std::int32_t col) = 0;
    virtual void Set(std::int32_t row, std::int32_t col, com::IUnknown* object) = 0;

protected:
    ~IObjectMatrix() = default;
};

class TObjectMatrix : public TInterfaced<TInterfacedObject, IObjectMatrix>
{
public:
    TObjectMatrix(bool owning, std::int32_t rows, std::int32_t cols);
    ~TObjectMatrix() override;

    void Clear() override;
    void Assign(IObjectMatrix* m) override;
    void DeleteRow(std::int32_t row) override;
    void DeleteColumn(std::int32_t col) override;
    std::int32_t GetColCount() override { return m_cols; }
    void SetColCount(std::int32_t count) override;
    std::int32_t GetRowCount() override { return m_rows; }
    void SetRowCount(std::int32_t count) override;
    com::IUnknown* const* GetData() override { return m_cells.data(); }
    com::IUnknown* Get(std::int32_t row, std::int32_t col) override { return m_cells[Index(row, col)]; }
    void Set(std::int32_t row, std::int32_t col, com::IUnknown* object) override;

    bool Owning() const { return m_owning; }

private:
    std::size_t Index(std::int32_t row, std::int32_t col) const
    {
        return static_cast<std::size_t>(col) +
               static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols);
    }
    void Drop(com::IUnknown* object);

    bool m_owning;
    std::int32_t m_rows;
    std::int32_t m_cols;
    std::vector<com::IUnknown*> m_cells;
};

com::TComPtr<IObjectMatrix> NewObjectMatrix(bool owning, std::int32_t rows, std::int32_t cols);

} // namespace tornel::foundation
