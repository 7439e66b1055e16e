/*
 * Draws the two decks' beat-energy data under the control's own picture. The caller fills LeftData
 * and RightData with one packed entry per display column. PaintContent composes an off-screen
 * image that starts transparent, in this order: left trace, centre overlay, right trace, the VU
 * pairs, beat marks, and last the control's frame drawn with its transparent colour, so that the
 * picture covers the drawings except in its transparent parts. The VU images are separate glyph
 * items whose changes only repaint.
 */
#include "skin/EKGView.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tornel::skin {

using engine::EKGLower;
using engine::EKGUpper;
using engine::TEKGArray;

TEKGView::TEKGView(QWidget* parent)
    : TCustomGlyph(parent), m_leftVU(std::make_unique<TGlyphItem>("VULeft", [this] { update(); })),
      m_rightVU(std::make_unique<TGlyphItem>("VURight", [this] { update(); }))
{}

TEKGView::~TEKGView() = default;

void TEKGView::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    // Turning AutoSize on resizes to the frame at once.
    ImageChanged();
}

void TEKGView::SetDisplayWidth(int width)
{
    m_displayWidth = std::clamp(width, 0, kMaxDisplayExtent);
    update();
}

void TEKGView::SetDisplayHeight(int height)
{
    m_displayHeight = std::clamp(height, 0, kMaxDisplayExtent);
    update();
}

void TEKGView::SetAlpha(double value)
{
    if (!std::isfinite(value)) return;
    // Stored as a fraction: 32768 becomes 0.5, and Alpha() multiplies it back.
    m_alpha = value / 65536;
    update();
}

void TEKGView::SetLeftColor(int color)
{
    m_leftColor = color;
    update();
}

void TEKGView::SetRightColor(int color)
{
    m_rightColor = color;
    update();
}

QString TEKGView::LeftVUName() const
{
    return QString::fromStdString(m_leftVU->Name());
}
void TEKGView::SetLeftVUName(const QString& name)
{
    m_leftVU->SetName(name.isEmpty() ? "VULeft" : name.toStdString());
}
QImage TEKGView::LeftVUImage() const
{
    return m_leftVU->IsEmpty() ? QImage() : m_leftVU->Image()->Image();
}
void TEKGView::SetLeftVUImage(const QImage& image)
{
    m_leftVU->Assign(image);
}
QString TEKGView::RightVUName() const
{
    return QString::fromStdString(m_rightVU->Name());
}
void TEKGView::SetRightVUName(const QString& name)
{
    m_rightVU->SetName(name.isEmpty() ? "VURight" : name.toStdString());
}
QImage TEKGView::RightVUImage() const
{
    return m_rightVU->IsEmpty() ? QImage() : m_rightVU->Image()->Image();
}
void TEKGView::SetRightVUImage(const QImage& image)
{
    m_rightVU->Assign(image);
}

int TEKGView::BlendColor() const
{
    // Blended channel by channel.
    const double alpha = std::clamp(m_alpha, 0.0, 1.0);
    // Left 0x0000FF, right 0xFF0000 and alpha 0.5 give 127 in the low and high bytes, so 0x7F007F;
    // only the three low bytes are blended.
    int result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int l = (m_leftColor >> shift) & 0xFF;
        const int r = (m_rightColor >> shift) & 0xFF;
        result |= (int(l * alpha + (1 - alpha) * r) & 0xFF) << shift;
    }
    return result;
}

void TEKGView::ImageChanged()
{
    if (m_autoSize && !IsLoading()) {
        const QSize frame = Item().FrameSize();
        // An empty frame leaves the size unchanged.
        if (frame.width() > 0 && frame.height() > 0) resize(frame);
    }
    TCustomGlyph::ImageChanged();
}

int TEKGView::Scaled(std::int32_t level, int divisor) const
{
    // With DisplayHeight 100, Scaled(32768, 65536) is 50, exactly the distance from the centre
    // line to the edge.
    return int(std::lround(double(level) * m_displayHeight / divisor));
}

void TEKGView::DrawTrace(QPainter& painter, const TEKGArray& data, int left, int top, int color) const
{
    // Data whose length differs from DisplayWidth is not drawn at all.
    if (m_displayWidth <= 0 || int(data.size()) != m_displayWidth) return;
    const int c = m_displayHeight / 2;
    painter.setPen(ToQColor(color));
    for (int i = 0; i < m_displayWidth; ++i) {
        const std::int32_t entry = data[std::size_t(i)];
        // Upper levels extend above the centre line and lower levels extend below it.
        painter.drawLine(left + i, top + c - Scaled(EKGUpper(entry), 65536), left + i,
                         top + c + Scaled(EKGLower(entry), 65536));
    }
}

void TEKGView::DrawOverlay(QPainter& painter) const
{
    // Each direction first gets the colour of the deck that reaches further, then the blend colour
    // over the part both reach: with lu 30 and ru 20, the left colour covers 30 pixels up and the
    // blend colour covers the lowest 20.
    if (m_displayWidth <= 0 || int(m_left.size()) != m_displayWidth || int(m_right.size()) != m_displayWidth)
        return;
    const int c = m_displayHeight / 2;
    const QColor blend = ToQColor(BlendColor());
    for (int j = 0; j < m_displayWidth; ++j) {
        const int x = m_centerLeft + j;
        const int y = m_centerTop + c;
        const std::int32_t le = m_left[std::size_t(j)];
        const std::int32_t re = m_right[std::size_t(j)];
        const int lu = Scaled(EKGUpper(le), 65536), ru = Scaled(EKGUpper(re), 65536);
        const int ld = Scaled(EKGLower(le), 65536), rd = Scaled(EKGLower(re), 65536);
        painter.setPen(ToQColor(lu > ru ? m_leftColor : m_rightColor));
        painter.drawLine(x, y, x, y - std::max(lu, ru));
        painter.setPen(ToQColor(ld > rd ? m_leftColor : m_rightColor));
        painter.drawLine(x, y, x, y + std::max(ld, rd));
        painter.setPen(blend);
        painter.drawLine(x, y, x, y - std::min(lu, ru));
        painter.drawLine(x, y, x, y + std::min(ld, rd));
    }
}

void TEKGView::DrawVU(QPainter& painter, const TEKGArray& data, const TGlyphItem& vu, int x, int y) const
{
    if (data.empty() || vu.IsEmpty()) return;
    // A meter shows only the middle column's entry.
    const std::int32_t entry = data[data.size() / 2];
    const QSize frame = vu.FrameSize();
    const int fw = frame.width();
    const int fh = frame.height();
    // A level above the image's height shows the whole image.
    const int u = std::clamp(Scaled(EKGUpper(entry), 32768), 0, fh);
    const int d = std::clamp(Scaled(EKGLower(entry), 32768), 0, fh);
    const QPixmap& pixmap = vu.Image()->Opaque();
    // The lowest u rows of the frame are copied to the same rows, so the meter fills from the
    // bottom; the lower level's meter sits one frame width plus the gap to the right.
    painter.drawPixmap(QRect(x, y + fh - u, fw, u), pixmap, QRect(0, fh - u, fw, u));
    painter.drawPixmap(QRect(x + fw + m_vuGap, y + fh - d, fw, d), pixmap, QRect(0, fh - d, fw, d));
}

void TEKGView::DrawBeats(QPainter& painter) const
{
    if (m_displayWidth <= 0 || int(m_left.size()) != m_displayWidth || int(m_right.size()) != m_displayWidth)
        return;
    const int c = m_displayHeight / 2;
    painter.setPen(Qt::white);
    for (int i = 0; i < m_displayWidth; ++i) {
        // A negative left entry marks the upper half and a negative right entry marks the lower
        // half; both give a full-height line, neither gives top equal to bottom and no line.
        const int top = m_left[std::size_t(i)] < 0 ? 0 : c;
        const int bottom = m_right[std::size_t(i)] < 0 ? m_displayHeight : c;
        if (top < bottom)
            painter.drawLine(m_centerLeft + i, m_centerTop + top, m_centerLeft + i, m_centerTop + bottom);
    }
}

void TEKGView::PaintContent(QPainter& painter, const QRect& clip)
{
    // Everything is composed off screen first; what nothing covers stays see-through.
    QImage canvas(size(), QImage::Format_ARGB32_Premultiplied);
    // A zero-sized control, or a failed allocation, gives a null image and draws nothing.
    if (canvas.isNull()) return;
    canvas.fill(Qt::transparent);
    {
        QPainter off(&canvas);
        off.setClipRect(clip);
        DrawTrace(off, m_left, m_leftLeft, m_leftTop, m_leftColor);
        DrawOverlay(off);
        DrawTrace(off, m_right, m_rightLeft, m_rightTop, m_rightColor);
        DrawVU(off, m_left, *m_leftVU, m_leftVULeft, m_leftVUTop);
        DrawVU(off, m_right, *m_rightVU, m_rightVULeft, m_rightVUTop);
        DrawBeats(off);
        // Drawn last with transparency on, so the picture's transparent colour lets the drawings
        // beneath show.
        Item().DrawAt(off, 0, 0, 0, clip, true);
    }
    // Only the exposed rectangle is copied to the screen.
    painter.drawImage(clip.topLeft(), canvas, clip);
}

} // namespace tornel::skin
