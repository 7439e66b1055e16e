/*
 * Turns a number into a row of frame indexes and draws them. DigitCells formats the number with
 * printf to the mask's integer and fraction widths, aligns the text to the mask's right end and
 * maps each mask character to a frame (a digit, plus, minus, point, or blank). TDigitView keeps
 * the result in m_cells and recomputes it on each change of number, mask or image. Advance gives
 * the horizontal step of each cell and is shared by AutoSize and painting, so both lay the cells
 * out the same way.
 */
#include "skin/DigitView.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tornel::skin {

std::vector<int> DigitCells(double number, const QString& mask)
{
    const int point = int(mask.indexOf('.'));
    const int integerLength = point < 0 ? int(mask.size()) : point;
    const int fractionLength = point < 0 ? 0 : int(mask.size()) - point - 1;
    if (!std::isfinite(number)) number = 0;
    char buffer[512];
    // Mask "##.#" gives integer width 2 and fraction 1, so 3.14 prints as "3.1", padded to " 3.1":
    // blank, 3, kPoint, 1. Both widths are capped at 64.
    std::snprintf(buffer, sizeof buffer, "%*.*f", std::min(integerLength, 64), std::min(fractionLength, 64),
                  number);
    QString text = QString::fromLatin1(buffer);
    const int length = int(mask.size());
    // Overlong text keeps its rightmost characters, so the high digits are lost: 12345 under "###"
    // shows 345.
    if (text.size() > length)
        text = text.right(length);
    else
        text = text.rightJustified(length, ' ');

    std::vector<int> cells(std::size_t(length), TDigitView::kBlank);
    for (int i = 0; i < length; ++i) {
        const QChar m = mask[i];
        const QChar c = text[i];
        const bool digit = c >= '0' && c <= '9';
        int cell = TDigitView::kBlank;
        // The sign cell follows the number, not the text, and zero shows blank; under '0' a
        // padding space becomes the digit 0, giving leading zeros; any other mask character is
        // blank.
        if (m == '#' || m == '9')
            cell = digit ? c.unicode() - '0' : TDigitView::kBlank;
        else if (m == '-')
            cell = number < 0 ? TDigitView::kMinus : (number > 0 ? TDigitView::kPlus : TDigitView::kBlank);
        else if (m == '.')
            cell = TDigitView::kPoint;
        else if (m == '0')
            cell = digit ? c.unicode() - '0' : (c == ' ' ? 0 : TDigitView::kBlank);
        cells[std::size_t(i)] = cell;
    }
    return cells;
}

TDigitView::TDigitView(QWidget* parent) : TCustomGlyph(parent)
{
    SetGlyphArrangement(TGlyphArrangementKind::gaHorizontal);
    SetNumHorzGlyphs(13);
    Recompute(false);
}

void TDigitView::SetNumber(double number)
{
    // Non-finite numbers are ignored; the width never depends on the number, since there is one
    // cell per mask character, so no resize is needed.
    if (!std::isfinite(number) || number == m_number) return;
    m_number = number;
    Recompute(false);
}

void TDigitView::SetMask(const QString& mask)
{
    // Only a mask change (or image change) can change the total width, hence the resize.
    m_mask = mask.left(kMaxMaskLength);
    Recompute(true);
}

void TDigitView::SetSpacing(int spacing)
{
    m_spacing = std::clamp(spacing, -1000, 1000);
    update();
}

void TDigitView::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    // AutoSize and StretchHeight exclude each other; the setter called last wins.
    if (autoSize) m_stretchHeight = false;
    Recompute(true);
}

void TDigitView::SetStretchWidth(bool stretch)
{
    m_stretchWidth = stretch;
    update();
}

void TDigitView::SetStretchHeight(bool stretch)
{
    m_stretchHeight = stretch;
    if (stretch) m_autoSize = false;
    update();
}

void TDigitView::SetDigitWidth(int width)
{
    m_digitWidth = std::clamp(width, 0, 100000);
    update();
}

int TDigitView::CellDigitWidth() const
{
    const QSize frame = Item().FrameSize();
    if (!m_stretchWidth) return frame.width();
    if (m_digitWidth > 0) return m_digitWidth;
    // The aspect ratio is kept: a 10x20 frame in a 40-high control gives cells 20 wide; the 64-bit
    // product avoids overflow.
    if (m_stretchHeight && frame.height() > 0)
        return int(std::int64_t(frame.width()) * height() / frame.height());
    return frame.width();
}

int TDigitView::CellDigitHeight() const
{
    return m_stretchHeight ? height() : Item().FrameHeight();
}

// Mask "#.#", digit width 10, spacing 2: the first digit, followed by a point, advances 10, the
// point advances only 2, and the last cell 10, giving 22.
int TDigitView::Advance(std::size_t cell) const
{
    const int digit = CellDigitWidth();
    if (m_mask[qsizetype(cell)] == '.') return m_spacing;
    if (cell + 1 == m_cells.size()) return digit;
    if (m_mask[qsizetype(cell + 1)] != '.') return digit + m_spacing;
    return digit;
}

void TDigitView::Recompute(bool resizeToo)
{
    m_cells = DigitCells(m_number, m_mask);
    // While loading, or with no image, nothing is resized; Loaded runs ImageChanged, which resizes
    // once.
    if (resizeToo && m_autoSize && !IsLoading() && !Item().IsEmpty()) {
        int total = 0;
        for (std::size_t i = 0; i < m_cells.size(); ++i)
            total += Advance(i);
        resize(std::clamp(total, 0, kMaxAutoWidth), Item().FrameHeight());
    }
    update();
}

void TDigitView::ImageChanged()
{
    TCustomGlyph::ImageChanged();
    Recompute(true);
}

void TDigitView::Loaded()
{
    // If AutoSize is on after loading, height stretching is switched off before the first layout.
    if (m_autoSize) m_stretchHeight = false;
    TCustomGlyph::Loaded();
}

void TDigitView::PaintContent(QPainter& painter, const QRect& clip)
{
    const bool stretch = m_stretchWidth || m_stretchHeight;
    const int digitWidth = CellDigitWidth();
    const int digitHeight = CellDigitHeight();
    int x = 0;
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        const int cell = m_cells[i];
        // Blank cells draw nothing but still advance x.
        if (cell != kBlank) {
            if (stretch)
                Item().DrawStretched(painter, cell, QRect(x, 0, digitWidth, digitHeight), Transparent());
            else
                Item().DrawAt(painter, cell, x, 0, clip, Transparent());
        }
        x += Advance(i);
    }
}

} // namespace tornel::skin
