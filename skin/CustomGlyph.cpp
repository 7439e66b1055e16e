/*
 * Implements the shared base of the glyph controls. A TGlyphItem holds the named image and its
 * frame layout, and calls ImageChanged on every change; that call refreshes the opaque flag,
 * queues a repaint and runs OnImageChange. paintEvent fills the exposed rectangle with the
 * background colour unless the colour is kClNone, then passes the same rectangle to the subclass's
 * PaintContent. Whether Qt must paint what lies behind the control therefore depends only on the
 * colour, through IsOpaque.
 */
#include "skin/CustomGlyph.h"

#include <QPaintEvent>
#include <QPainter>

namespace tornel::skin {

// The item's callback captures this; the item is owned by m_item, so it is destroyed together with
// the control.
TCustomGlyph::TCustomGlyph(QWidget* parent)
    : QWidget(parent), m_item(std::make_unique<TGlyphItem>(std::string(), [this] { ImageChanged(); }))
{
    resize(30, 30);
    // Qt does not clear the control before painting, so whatever PaintContent leaves undrawn keeps
    // what lies beneath it.
    setAttribute(Qt::WA_NoSystemBackground);
}

TCustomGlyph::~TCustomGlyph() = default;

void TCustomGlyph::EndLoading()
{
    // A call without BeginLoading, or a second call, does nothing, so Loaded runs once per loading
    // pass.
    if (!m_loading) return;
    m_loading = false;
    Loaded();
}

QString TCustomGlyph::ImageName() const
{
    return QString::fromStdString(m_item->Name());
}

void TCustomGlyph::SetImageName(const QString& name)
{
    // Only a non-empty name counts as chosen; an empty one falls back to the control's object
    // name.
    m_imageNameChosen = !name.isEmpty();
    // An empty name gives the control its own object name again (or an automatic one).
    const QString effective = name.isEmpty() ? objectName() : name;
    m_item->SetName(effective.toStdString());
}

QImage TCustomGlyph::Glyph() const
{
    return m_item->IsEmpty() ? QImage() : m_item->Image()->Image();
}

void TCustomGlyph::SetGlyph(const QImage& image)
{
    m_item->Assign(image);
}

void TCustomGlyph::SetTransparent(bool transparent)
{
    if (transparent == m_transparent) return;
    m_transparent = transparent;
    UpdateOpaque();
    update();
}

void TCustomGlyph::SetNumHorzGlyphs(int count)
{
    m_item->SetNumHorz(count);
}
void TCustomGlyph::SetNumVertGlyphs(int count)
{
    m_item->SetNumVert(count);
}

TGlyphArrangementKind TCustomGlyph::GlyphArrangement() const
{
    return m_item->Arrangement() == TGlyphArrangement::gaHorizontal ? TGlyphArrangementKind::gaHorizontal
                                                                    : TGlyphArrangementKind::gaVertical;
}

void TCustomGlyph::SetGlyphArrangement(TGlyphArrangementKind arrangement)
{
    m_item->SetArrangement(arrangement == TGlyphArrangementKind::gaHorizontal
                               ? TGlyphArrangement::gaHorizontal
                               : TGlyphArrangement::gaVertical);
}

void TCustomGlyph::SetColor(int color)
{
    if (color == m_color) return;
    m_color = color;
    UpdateOpaque();
    update();
}

bool TCustomGlyph::IsOpaque() const
{
    // The base calls a control opaque whenever it has a background colour, because paintEvent then
    // fills every exposed pixel before PaintContent runs.
    return m_color != kClNone;
}

void TCustomGlyph::RepaintRect(const QRect& rect)
{
    update(rect);
}

void TCustomGlyph::UpdateOpaque()
{
    // With this set, Qt skips painting the parent behind the control, which only holds while the
    // whole clip gets filled.
    setAttribute(Qt::WA_OpaquePaintEvent, IsOpaque());
}

void TCustomGlyph::ImageChanged()
{
    UpdateOpaque();
    update();
    // The repaint is already queued when the callback runs.
    if (OnImageChange) OnImageChange();
}

void TCustomGlyph::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect clip = event->rect();
    if (m_color != kClNone) painter.fillRect(clip, ToQColor(m_color));
    PaintContent(painter, clip);
}

} // namespace tornel::skin
