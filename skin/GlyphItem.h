#pragma once
// One image slot of a glyph control: the name of its shared image, how the image is cut into
// frames, and the drawing of one frame. GUI thread only.

#include <QPainter>
#include <QRect>
#include <functional>
#include <string>

#include "skin/GlyphImage.h"

namespace tornel::skin {

enum class TGlyphArrangement
{
    gaVertical = 0,
    gaHorizontal = 1
};

class TGlyphItem
{
public:
    // An empty name takes an automatic one ("Name%d"). onChange runs whenever the image the
    // item shows changes.
    explicit TGlyphItem(const std::string& name = {}, std::function<void()> onChange = {});
    ~TGlyphItem();
    TGlyphItem(const TGlyphItem&) = delete;
    TGlyphItem& operator=(const TGlyphItem&) = delete;

    const std::string& Name() const { return m_name; }
    // An empty name takes a fresh automatic one.
    void SetName(const std::string& name);

    int NumHorz() const { return m_numHorz; }
    int NumVert() const { return m_numVert; }
    void SetNumHorz(int count);
    void SetNumVert(int count);
    TGlyphArrangement Arrangement() const { return m_arrangement; }
    void SetArrangement(TGlyphArrangement arrangement);

    TGlyphImage* Image() const { return m_image; }
    bool IsEmpty() const { return !m_image || m_image->IsEmpty(); }
    // Fills the shared image (a null or empty image empties it).
    void Assign(const QImage& image);

    int FrameWidth() const;
    int FrameHeight() const;
    QSize FrameSize() const { return {FrameWidth(), FrameHeight()}; }
    // The frame's rectangle inside the image; an index outside the frames gives frame 0.
    QRect FrameRect(std::int64_t index) const;

    // The whole frame with its top-left corner at (x, y), clipped to clip.
    void DrawAt(QPainter& painter, std::int64_t index, int x, int y, const QRect& clip,
                bool transparent) const;
    // The frame's top-left part anchored at target's top-left corner, clipped to clip.
    void DrawAnchored(QPainter& painter, std::int64_t index, const QRect& target, const QRect& clip,
                      bool transparent) const;
    // The whole frame stretched into target.
    void DrawStretched(QPainter& painter, std::int64_t index, const QRect& target, bool transparent) const;

private:
    void Attach();
    void Detach();
    void ImageNotified(void* sender, std::int32_t argument);
    void Changed() const;

    std::string m_name;
    int m_numHorz = 1;
    int m_numVert = 1;
    TGlyphArrangement m_arrangement = TGlyphArrangement::gaVertical;
    TGlyphImage* m_image = nullptr;
    std::function<void()> m_onChange;
};

// The next automatic image name ("Name0", "Name1", ...).
std::string NextAutomaticImageName();

} // namespace tornel::skin
