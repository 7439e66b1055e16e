#pragma once
// A number drawn with digit frames: the image holds 13 frames side by side (0 to 9, plus, minus,
// decimal point) and Mask says what each cell shows ("#" or "9" a digit, "-" the sign, "." the
// point, "0" a digit with leading zeros).

#include <vector>

#include "skin/CustomGlyph.h"

namespace tornel::skin {

class TDigitView : public TCustomGlyph
{
    Q_OBJECT
    Q_PROPERTY(double Number READ Number WRITE SetNumber)
    Q_PROPERTY(QString Mask READ Mask WRITE SetMask)
    Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(bool StretchWidth READ StretchWidth WRITE SetStretchWidth)
    Q_PROPERTY(bool StretchHeight READ StretchHeight WRITE SetStretchHeight)
    Q_PROPERTY(int DigitWidth READ DigitWidth WRITE SetDigitWidth)

public:
    static constexpr int kPlus = 10;
    static constexpr int kMinus = 11;
    static constexpr int kPoint = 12;
    static constexpr int kBlank = -1;
    // Masks longer than this are cut.
    static constexpr int kMaxMaskLength = 64;
    // AutoSize never makes the view wider than this.
    static constexpr int kMaxAutoWidth = 8192;

    explicit TDigitView(QWidget* parent = nullptr);

    double Number() const { return m_number; }
    void SetNumber(double number);
    QString Mask() const { return m_mask; }
    void SetMask(const QString& mask);
    int Spacing() const { return m_spacing; }
    void SetSpacing(int spacing);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    bool StretchWidth() const { return m_stretchWidth; }
    void SetStretchWidth(bool stretch);
    bool StretchHeight() const { return m_stretchHeight; }
    void SetStretchHeight(bool stretch);
    int DigitWidth() const { return m_digitWidth; }
    void SetDigitWidth(int width);

    // The frame of each cell (kBlank for none), from the number and the mask.
    const std::vector<int>& Cells() const { return m_cells; }
    int CellDigitWidth() const;
    int CellDigitHeight() const;

protected:
    void ImageChanged() override;
    void Loaded() override;
    void PaintContent(QPainter& painter, const QRect& clip) override;

private:
    void Recompute(bool resize);
    int Advance(std::size_t cell) const;

    double m_number = 0.0;
    QString m_mask = QStringLiteral("####");
    int m_spacing = 0;
    bool m_autoSize = true;
    bool m_stretchWidth = false;
    bool m_stretchHeight = false;
    int m_digitWidth = 0;
    std::vector<int> m_cells;
};

// The cells of number under mask (frame indexes, TDigitView::kBlank for none).
std::vector<int> DigitCells(double number, const QString& mask);

} // namespace tornel::skin
