#pragma once
// A glyph showing one state of several: the frame drawn is sub-state + SubStateCount x State,
// at (GlyphLeft, GlyphTop). TGlyph is the plain picture the skin's Glyph tag creates.

#include <functional>

#include "skin/CustomGlyph.h"

namespace tornel::skin {

class TStateGlyph : public TCustomGlyph
{
    Q_OBJECT
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(bool FullArea READ FullArea WRITE SetFullArea)
    Q_PROPERTY(bool WithRegion READ WithRegion WRITE SetWithRegion)
    Q_PROPERTY(int GlyphLeft READ GlyphLeft WRITE SetGlyphLeft)
    Q_PROPERTY(int GlyphTop READ GlyphTop WRITE SetGlyphTop)
    Q_PROPERTY(int State READ State WRITE SetState)
    Q_PROPERTY(int StateFirst READ StateFirst WRITE SetStateFirst)
    Q_PROPERTY(int StateLast READ StateLast WRITE SetStateLast)

public:
    explicit TStateGlyph(QWidget* parent = nullptr);

    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    bool FullArea() const { return m_fullArea; }
    void SetFullArea(bool fullArea) { m_fullArea = fullArea; }
    bool WithRegion() const { return m_withRegion; }
    void SetWithRegion(bool withRegion) { m_withRegion = withRegion; }
    int GlyphLeft() const { return m_glyphLeft; }
    void SetGlyphLeft(int left);
    int GlyphTop() const { return m_glyphTop; }
    void SetGlyphTop(int top);
    int State() const { return m_state; }
    void SetState(int state);
    int StateFirst() const { return m_stateFirst; }
    void SetStateFirst(int first);
    int StateLast() const { return m_stateLast; }
    void SetStateLast(int last);

    // The number of frames per state and the current one (plain glyphs: one).
    virtual int SubStateCountValue() const { return 1; }
    virtual int CurrentSubState() const { return 0; }
    // The frame index now shown.
    std::int64_t FrameIndex() const;

    virtual bool HitTest(int x, int y) const;
    bool IsOpaque() const override;

    // The state changed (by program or by the user); the handler may change the new state.
    std::function<void(int& state)> OnStateChange;

protected:
    virtual void DoStateChange();
    void ImageChanged() override;
    void Loaded() override;
    void PaintContent(QPainter& painter, const QRect& clip) override;
    void ApplyAutoSize();

private:
    bool m_autoSize = true;
    bool m_fullArea = true;
    bool m_withRegion = false;
    int m_glyphLeft = 0;
    int m_glyphTop = 0;
    int m_state = 0;
    int m_stateFirst = 0;
    int m_stateLast = 0;
};

class TGlyph : public TStateGlyph
{
    Q_OBJECT
public:
    using TStateGlyph::TStateGlyph;
};

} // namespace tornel::skin
