#pragma once
// A state glyph whose frames per state are sub-states: normal, highlighted (the mouse is over
// it) and disabled. One column (vertical arrangement) or row (horizontal) of the image holds the
// sub-states of one state.

#include "skin/StateGlyph.h"

namespace tornel::skin {

class TCustomHighLightGlyph : public TStateGlyph
{
    Q_OBJECT
    Q_PROPERTY(int SubStateCount READ SubStateCount WRITE SetSubStateCount)
    Q_PROPERTY(int SubStateHighlight READ SubStateHighlight WRITE SetSubStateHighlight)
    Q_PROPERTY(int SubStateDisabled READ SubStateDisabled WRITE SetSubStateDisabled)
    Q_PROPERTY(
        tornel::skin::THighlightingMode HighlightingMode READ HighlightingMode WRITE SetHighlightingMode)

public:
    explicit TCustomHighLightGlyph(QWidget* parent = nullptr);

    int SubStateCount() const { return m_subStateCount; }
    void SetSubStateCount(int count);
    int SubStateHighlight() const { return m_subStateHighlight; }
    void SetSubStateHighlight(int sub);
    int SubStateDisabled() const { return m_subStateDisabled; }
    void SetSubStateDisabled(int sub);
    THighlightingMode HighlightingMode() const { return m_mode; }
    void SetHighlightingMode(THighlightingMode mode);

    bool Highlighted() const { return m_highlighted; }
    int SubStateCountValue() const override { return m_subStateCount; }
    int CurrentSubState() const override { return m_subState; }

protected:
    virtual void HighlightChanged() { UpdateSubState(); }
    // Picks the sub-state from the control's condition and repaints when it changed.
    virtual void UpdateSubState();
    virtual int SelectSubState() const;
    void SetHighlighted(bool highlighted);
    void ImageChanged() override;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The mouse point now hit-tested for the highlight.
    void TrackMouse(const QPoint& point);

private:
    int m_subStateCount = 3;
    int m_subStateHighlight = 1;
    int m_subStateDisabled = 2;
    THighlightingMode m_mode = THighlightingMode::hmMouse;
    bool m_highlighted = false;
    int m_subState = 0;
};

class THighLightGlyph : public TCustomHighLightGlyph
{
    Q_OBJECT
public:
    using TCustomHighLightGlyph::TCustomHighLightGlyph;
};

} // namespace tornel::skin
