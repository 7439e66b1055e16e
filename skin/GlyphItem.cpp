/*
 * Implements one image slot. Construction acquires a counted reference to the named image in the
 * registry, and destruction releases it. In between, the item subscribes to that image's change
 * notification, so the picture it shows and its onChange stay in step with the shared image. The
 * image is cut into NumHorz × NumVert equal frames, numbered down columns first (gaVertical) or
 * along rows first (gaHorizontal). The three Draw methods copy one frame's rectangle onto a
 * painter.
 */
#include "skin/GlyphItem.h"

#include <algorithm>
#include <cstdio>

#include "skin/GlyphList.h"

namespace tornel::skin {

std::string NextAutomaticImageName()
{
    // This static is shared by every caller. The name is formatted before the increment, so the
    // first call gives 0.
    static unsigned counter = 0;
    char text[32];
    std::snprintf(text, sizeof text, "Name%u", counter++);
    return text;
}

TGlyphItem::TGlyphItem(const std::string& name, std::function<void()> onChange)
    : m_name(name.empty() ? NextAutomaticImageName() : name), m_onChange(std::move(onChange))
{
    // Acquire has to come before Attach. Attach only looks the name up, and Acquire creates the
    // entry when it is absent.
    GlyphList().Acquire(m_name);
    Attach();
}

TGlyphItem::~TGlyphItem()
{
    // Unsubscribe first: Release may destroy the image, and removing the callback afterwards would
    // touch a destroyed object.
    Detach();
    GlyphList().Release(m_name);
}

void TGlyphItem::Attach()
{
    m_image = GlyphList().Lookup(m_name);
    // Detach must remove this exact callback (same method, same this), or the image keeps calling
    // a dead item.
    if (m_image) m_image->Changed().Add(foundation::TNotifyCallback::Of<&TGlyphItem::ImageNotified>(this));
}

void TGlyphItem::Detach()
{
    if (m_image) m_image->Changed().Remove(foundation::TNotifyCallback::Of<&TGlyphItem::ImageNotified>(this));
    m_image = nullptr;
}

void TGlyphItem::ImageNotified(void*, std::int32_t)
{
    // The name may denote another image now (a rename): follow it.
    Detach();
    // Lookup by the current m_name decides which image is bound after the notification.
    Attach();
    Changed();
}

void TGlyphItem::Changed() const
{
    // With no handler, changes still take effect but nobody is told.
    if (m_onChange) m_onChange();
}

void TGlyphItem::SetName(const std::string& name)
{
    const std::string newName = name.empty() ? NextAutomaticImageName() : name;
    if (newName == m_name) return;
    // Copied because m_name is overwritten before Rename needs the old value.
    const std::string oldName = m_name;
    // Set before Rename so that a notification fired inside Rename makes Attach look up the new
    // name.
    m_name = newName;
    GlyphList().Rename(oldName, newName);
    // Rename touched the old image, which moved this item; make sure it follows in any case.
    if (m_image != GlyphList().Lookup(m_name)) {
        Detach();
        Attach();
        Changed();
    }
}

void TGlyphItem::SetNumHorz(int count)
{
    // Counts below 1 become 1, so FrameWidth and FrameHeight never divide by zero.
    count = std::max(count, 1);
    if (count == m_numHorz) return;
    m_numHorz = count;
    Changed();
}

void TGlyphItem::SetNumVert(int count)
{
    count = std::max(count, 1);
    if (count == m_numVert) return;
    m_numVert = count;
    Changed();
}

void TGlyphItem::SetArrangement(TGlyphArrangement arrangement)
{
    if (arrangement == m_arrangement) return;
    m_arrangement = arrangement;
    Changed();
}

void TGlyphItem::Assign(const QImage& image)
{
    // Changed() is not called here; the item learns of the new picture only through its
    // subscription.
    if (m_image) m_image->Assign(image);
}

int TGlyphItem::FrameWidth() const
{
    // Integer division drops leftover pixels. Example: a 100-pixel-wide image with 3 columns gives
    // frames 33 wide, and column 99 is never drawn.
    return IsEmpty() ? 0 : m_image->Image().width() / m_numHorz;
}

int TGlyphItem::FrameHeight() const
{
    return IsEmpty() ? 0 : m_image->Image().height() / m_numVert;
}

QRect TGlyphItem::FrameRect(std::int64_t index) const
{
    // Widened before multiplying so two large counts cannot overflow int.
    const std::int64_t count = std::int64_t(m_numHorz) * m_numVert;
    if (index < 0 || index >= count) index = 0;
    std::int64_t column = 0;
    std::int64_t row = 0;
    // With 3 columns and 2 rows, index 4 is row 0, column 2 here; horizontally it is column 1, row
    // 1.
    if (m_arrangement == TGlyphArrangement::gaVertical) {
        row = index % m_numVert;
        column = index / m_numVert;
    } else {
        column = index % m_numHorz;
        row = index / m_numHorz;
    }
    const int w = FrameWidth();
    const int h = FrameHeight();
    return QRect(int(column * w), int(row * h), w, h);
}

namespace {

void Blit(QPainter& painter, const TGlyphImage& image, const QRect& target, const QRect& source,
          bool transparent)
{
    // Fully clipped draws are skipped.
    if (target.isEmpty() || source.isEmpty()) return;
    painter.drawPixmap(target, transparent ? image.Masked() : image.Opaque(), source);
}

} // namespace

void TGlyphItem::DrawAt(QPainter& painter, std::int64_t index, int x, int y, const QRect& clip,
                        bool transparent) const
{
    if (IsEmpty()) return;
    const QRect frame = FrameRect(index);
    // Example: x=10, y=5, a 20×20 frame at (40,0) and clip (15,0,100,100) give target
    // (15,5,15,20).
    const QRect target = QRect(QPoint(x, y), frame.size()).intersected(clip);
    // The same shift moves the target into image space: (15,5) becomes (45,0), matching the
    // clipped-off left 5 columns.
    const QRect source = target.translated(frame.left() - x, frame.top() - y);
    Blit(painter, *m_image, target, source, transparent);
}

void TGlyphItem::DrawAnchored(QPainter& painter, std::int64_t index, const QRect& target, const QRect& clip,
                              bool transparent) const
{
    if (IsEmpty()) return;
    const QRect frame = FrameRect(index);
    // The picture stays anchored at target's corner: only the part inside target and clip shows.
    const QRect dest = target.intersected(clip).intersected(QRect(target.topLeft(), frame.size()));
    // Dest is shifted by the frame's offset from target's corner, so the clipped part maps to the
    // same part of the frame.
    const QRect source = dest.translated(frame.left() - target.left(), frame.top() - target.top());
    Blit(painter, *m_image, dest, source, transparent);
}

void TGlyphItem::DrawStretched(QPainter& painter, std::int64_t index, const QRect& target,
                               bool transparent) const
{
    if (IsEmpty()) return;
    // Qt scales the source frame to the target's size.
    Blit(painter, *m_image, target, FrameRect(index), transparent);
}

} // namespace tornel::skin
