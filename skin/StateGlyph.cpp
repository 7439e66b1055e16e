/*
 * Shows one frame of its image per state, and outside loading keeps the state within
 * StateFirst..StateLast. The frame that is drawn comes from the state and the current sub-state.
 * With AutoSize on, the control takes the frame size and the glyph offset is held at zero. While
 * loading, the bounds and the state are stored as given; Loaded then orders the bounds and clamps
 * the state.
 */
#include "skin/StateGlyph.h"

#include <algorithm>

namespace tornel::skin {

namespace {
constexpr int kMaxStateBound = 65535; // StateFirst and StateLast are 16-bit
}

TStateGlyph::TStateGlyph(QWidget* parent) : TCustomGlyph(parent) {}

void TStateGlyph::SetAutoSize(bool autoSize)
{
    if (autoSize == m_autoSize) return;
    m_autoSize = autoSize;
    ApplyAutoSize();
}

void TStateGlyph::ApplyAutoSize()
{
    if (!m_autoSize || IsLoading()) return;
    m_glyphLeft = m_glyphTop = 0;
    const QSize frame = Item().FrameSize();
    if (frame.width() > 0 && frame.height() > 0) resize(frame);
    update();
}

void TStateGlyph::SetGlyphLeft(int left)
{
    if (m_autoSize && !IsLoading()) return;
    m_glyphLeft = left;
    update();
}

void TStateGlyph::SetGlyphTop(int top)
{
    if (m_autoSize && !IsLoading()) return;
    m_glyphTop = top;
    update();
}

void TStateGlyph::SetState(int state)
{
    // During loading only a negative state is corrected; the std::max keeps the clamp range valid
    // when StateLast lies below StateFirst.
    if (!IsLoading()) state = std::clamp(state, m_stateFirst, std::max(m_stateFirst, m_stateLast));
    state = std::max(state, 0);
    if (state == m_state) return;
    m_state = state;
    DoStateChange();
    update();
}

void TStateGlyph::DoStateChange()
{
    if (!OnStateChange) return;
    int state = m_state;
    OnStateChange(state);
    // The handler may change the state through its argument; a negative answer becomes 0.
    m_state = std::max(state, 0);
}

void TStateGlyph::SetStateFirst(int first)
{
    m_stateFirst = std::clamp(first, 0, kMaxStateBound);
    if (m_stateLast < m_stateFirst) m_stateLast = m_stateFirst;
    if (!IsLoading()) SetState(m_state);
}

void TStateGlyph::SetStateLast(int last)
{
    m_stateLast = std::clamp(last, 0, kMaxStateBound);
    if (!IsLoading()) {
        m_stateLast = std::max(m_stateLast, m_stateFirst);
        SetState(m_state);
    }
}

std::int64_t TStateGlyph::FrameIndex() const
{
    const int count = std::max(SubStateCountValue(), 1);
    const int sub = std::clamp(CurrentSubState(), 0, count - 1);
    // Frames run state by state: with 3 sub-states, state 2 and sub-state 1 give frame 1 + 3*2 =
    // 7, and int64 keeps the product from overflowing.
    return sub + std::int64_t(count) * m_state;
}

bool TStateGlyph::HitTest(int x, int y) const
{
    if (!Item().IsEmpty() && Transparent() && !m_fullArea) {
        const QSize frame = Item().FrameSize();
        const int px = x - m_glyphLeft;
        const int py = y - m_glyphTop;
        if (px < 0 || py < 0 || px >= frame.width() || py >= frame.height()) return false;
        const QImage& image = Item().Image()->Image();
        // The image's top-left pixel sets the transparent colour; alpha is masked off before
        // comparing.
        return (image.pixel(px, py) & 0xFFFFFF) != (image.pixel(0, 0) & 0xFFFFFF);
    }
    return rect().contains(x, y);
}

bool TStateGlyph::IsOpaque() const
{
    if (TCustomGlyph::IsOpaque()) return true;
    return !Transparent() && m_glyphLeft == 0 && m_glyphTop == 0 && !Item().IsEmpty() &&
           Item().FrameSize() == size();
}

void TStateGlyph::ImageChanged()
{
    ApplyAutoSize();
    TCustomGlyph::ImageChanged();
}

void TStateGlyph::Loaded()
{
    m_stateLast = std::max(m_stateLast, m_stateFirst);
    m_state = std::clamp(m_state, m_stateFirst, m_stateLast);
    TCustomGlyph::Loaded();
}

void TStateGlyph::PaintContent(QPainter& painter, const QRect& clip)
{
    Item().DrawAt(painter, FrameIndex(), m_glyphLeft, m_glyphTop, clip, Transparent());
}

} // namespace tornel::skin
