/*
 * Maps the skin's control properties onto the widget this object was made for, through a guarded
 * pointer, so getters return neutral values (0, empty, kClNone) and setters do nothing once that
 * widget is destroyed. Positions and sizes are clamped before the widget is moved or resized.
 * Caption and Color first use a same-named property the widget publishes, then fall back to the
 * window title or the palette. Visible is either applied at once or, when deferred, only recorded
 * for VisibleRequested.
 */
#include "skin/ControlProperties.h"

#include <algorithm>

#include "skin/GlyphTypes.h"

namespace tornel::skin {

namespace {

// Sizes are clamped to 0..kMaxExtent: -5 becomes 0 and 9000 becomes 8192.
int Extent(int value)
{
    return std::clamp(value, 0, TControlProperties::kMaxExtent);
}
// Positions may be negative, placing a control partly outside its parent, but stay within
// ±kMaxExtent.
int Coordinate(int value)
{
    return std::clamp(value, -TControlProperties::kMaxExtent, TControlProperties::kMaxExtent);
}

const char* CaptionProperty(const QObject* control)
{
    // The control's own caption first, then the text of the platform's text controls.
    for (const char* name : {"Caption", "text", "plainText", "title"}) {
        // The first name in this order that the widget's meta-object declares wins; nullptr sends
        // callers to the window title.
        if (control->metaObject()->indexOfProperty(name) >= 0) return name;
    }
    return nullptr;
}

} // namespace

// When deferred, the requested visibility starts false, so a window stays hidden unless the skin
// sets Visible to true.
TControlProperties::TControlProperties(QWidget* control, bool deferVisible)
    : QObject(control), m_control(control), m_font(new TFontData(control)), m_deferVisible(deferVisible),
      m_visibleRequested(!deferVisible)
{}

int TControlProperties::Left() const
{
    return m_control ? m_control->x() : 0;
}
void TControlProperties::SetLeft(int left)
{
    if (m_control) m_control->move(Coordinate(left), m_control->y());
}
int TControlProperties::Top() const
{
    return m_control ? m_control->y() : 0;
}
void TControlProperties::SetTop(int top)
{
    if (m_control) m_control->move(m_control->x(), Coordinate(top));
}
int TControlProperties::Width() const
{
    return m_control ? m_control->width() : 0;
}
void TControlProperties::SetWidth(int width)
{
    if (m_control) m_control->resize(Extent(width), m_control->height());
}
int TControlProperties::Height() const
{
    return m_control ? m_control->height() : 0;
}
void TControlProperties::SetHeight(int height)
{
    if (m_control) m_control->resize(m_control->width(), Extent(height));
}

bool TControlProperties::Visible() const
{
    // When deferred, this reports the recorded value rather than the widget's state, which stays
    // hidden until shown later.
    if (m_deferVisible) return m_visibleRequested;
    return m_control && !m_control->isHidden();
}

void TControlProperties::SetVisible(bool visible)
{
    // Recorded even when not deferred, so VisibleRequested always matches the last value set.
    m_visibleRequested = visible;
    if (m_control && !m_deferVisible) m_control->setVisible(visible);
}

bool TControlProperties::Enabled() const
{
    return m_control && m_control->isEnabled();
}
void TControlProperties::SetEnabled(bool enabled)
{
    if (m_control) m_control->setEnabled(enabled);
}
QString TControlProperties::Hint() const
{
    return m_control ? m_control->toolTip() : QString();
}
void TControlProperties::SetHint(const QString& hint)
{
    if (m_control) m_control->setToolTip(hint);
}

QString TControlProperties::Caption() const
{
    if (!m_control) return {};
    if (const char* name = CaptionProperty(m_control)) return m_control->property(name).toString();
    return m_control->windowTitle();
}

void TControlProperties::SetCaption(const QString& caption)
{
    if (!m_control) return;
    if (const char* name = CaptionProperty(m_control))
        m_control->setProperty(name, caption);
    else
        m_control->setWindowTitle(caption);
}

int TControlProperties::Color() const
{
    if (!m_control) return kClNone;
    if (m_control->metaObject()->indexOfProperty("Color") >= 0) return m_control->property("Color").toInt();
    return FromQColor(m_control->palette().color(QPalette::Window));
}

void TControlProperties::SetColor(int color)
{
    if (!m_control) return;
    if (m_control->metaObject()->indexOfProperty("Color") >= 0) {
        m_control->setProperty("Color", color);
        return;
    }
    // On the palette path kClNone leaves the palette and background untouched.
    if (color == kClNone) return;
    QPalette palette = m_control->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    palette.setColor(QPalette::Base, ToQColor(color));
    m_control->setPalette(palette);
    // Qt paints the palette's Window colour behind the widget only when auto-fill is on.
    m_control->setAutoFillBackground(true);
}

} // namespace tornel::skin
