#pragma once
// The properties every control of a skin has whatever its class (position, size, visibility,
// caption, hint, colour, font), published under the names skin files use. The skin loader sets
// them through this object; it acts on the control it was made for.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "skin/FontData.h"

namespace tornel::skin {

class TControlProperties : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool ParentFont READ ParentFont WRITE SetParentFont)
    Q_PROPERTY(tornel::skin::TFontData* Font READ Font)

public:
    // deferVisible: Visible is only remembered (windows are shown when the skin is activated).
    TControlProperties(QWidget* control, bool deferVisible);

    // Controls and windows larger than this are cut to it (a shown window holds a picture of
    // its size).
    static constexpr int kMaxExtent = 8192;

    int Left() const;
    void SetLeft(int left);
    int Top() const;
    void SetTop(int top);
    int Width() const;
    void SetWidth(int width);
    int Height() const;
    void SetHeight(int height);
    bool Visible() const;
    void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);
    QString Hint() const;
    void SetHint(const QString& hint);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool show) { m_showHint = show; }
    QString Caption() const;
    void SetCaption(const QString& caption);
    int Color() const;
    void SetColor(int color);
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool parentFont) { m_parentFont = parentFont; }
    TFontData* Font() const { return m_font; }

    // The Visible value read from the skin (for windows shown later).
    bool VisibleRequested() const { return m_visibleRequested; }

private:
    QPointer<QWidget> m_control;
    TFontData* m_font;
    bool m_deferVisible;
    bool m_visibleRequested = true;
    bool m_showHint = false;
    bool m_parentFont = true;
};

} // namespace tornel::skin
