/*
 * Exposes a widget's font family, point size, stretch, style flags and text colour as properties,
 * reading and writing them through the widget's own QFont and QPalette. Once the widget is gone,
 * each getter returns a default (empty name, size 0, stretch 100, colour 0, no style) and each
 * setter does nothing.
 */
#include "skin/FontData.h"

#include "skin/GlyphTypes.h"

namespace tornel::skin {

TFontData::TFontData(QWidget* widget) : QObject(widget), m_widget(widget) {}

QString TFontData::Name() const
{
    return m_widget ? m_widget->font().family() : QString();
}

void TFontData::SetName(const QString& name)
{
    if (!m_widget) return;
    QFont font = m_widget->font();
    font.setFamily(name);
    m_widget->setFont(font);
}

int TFontData::Size() const
{
    // QFont reports -1 here when the font size was set in pixels.
    return m_widget ? m_widget->font().pointSize() : 0;
}

void TFontData::SetSize(int points)
{
    // Sizes outside 1–400 points are ignored, and the font stays unchanged.
    if (!m_widget || points <= 0 || points > 400) return;
    QFont font = m_widget->font();
    font.setPointSize(points);
    m_widget->setFont(font);
}

int TFontData::Stretch() const
{
    if (!m_widget) return 100;
    const int stretch = m_widget->font().stretch();
    // QFont::AnyStretch (0) means no stretch was set; it is reported as the normal width.
    return stretch == QFont::AnyStretch ? 100 : stretch;
}

void TFontData::SetStretch(int percent)
{
    // Only values from 50 to 200 percent are applied.
    if (!m_widget || percent < 50 || percent > 200) return;
    QFont font = m_widget->font();
    font.setStretch(percent);
    m_widget->setFont(font);
}

int TFontData::Color() const
{
    return m_widget ? FromQColor(m_widget->palette().color(QPalette::WindowText)) : 0;
}

void TFontData::SetColor(int color)
{
    // One colour goes to the window-text, text and button-text roles, so labels, edits and buttons
    // all show it; Color() reads back only the window-text role.
    if (!m_widget) return;
    QPalette palette = m_widget->palette();
    palette.setColor(QPalette::WindowText, ToQColor(color));
    palette.setColor(QPalette::Text, ToQColor(color));
    palette.setColor(QPalette::ButtonText, ToQColor(color));
    m_widget->setPalette(palette);
}

TFontData::TFontStyles TFontData::Style() const
{
    TFontStyles style;
    if (!m_widget) return style;
    const QFont font = m_widget->font();
    style.setFlag(fsBold, font.bold());
    style.setFlag(fsItalic, font.italic());
    style.setFlag(fsUnderline, font.underline());
    style.setFlag(fsStrikeOut, font.strikeOut());
    return style;
}

void TFontData::SetStyle(TFontStyles style)
{
    if (!m_widget) return;
    // All four flags are written, so a flag missing from style clears that attribute.
    QFont font = m_widget->font();
    font.setBold(style.testFlag(fsBold));
    font.setItalic(style.testFlag(fsItalic));
    font.setUnderline(style.testFlag(fsUnderline));
    font.setStrikeOut(style.testFlag(fsStrikeOut));
    m_widget->setFont(font);
}

} // namespace tornel::skin
