#pragma once
// The base of every glyph control: one shared image cut into frames, a background colour
// (clNone: none, the parent shows through) and the transparent-colour switch. Non-opaque
// controls are composed over their parent's picture by Qt's backing store, so nothing flickers.
// GUI thread only.

#include <QWidget>
#include <functional>
#include <memory>

#include "skin/GlyphItem.h"
#include "skin/GlyphTypes.h"

namespace tornel::skin {

class TCustomGlyph : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString ImageName READ ImageName WRITE SetImageName)
    Q_PROPERTY(QImage Glyph READ Glyph WRITE SetGlyph)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
    Q_PROPERTY(int NumHorzGlyphs READ NumHorzGlyphs WRITE SetNumHorzGlyphs)
    Q_PROPERTY(int NumVertGlyphs READ NumVertGlyphs WRITE SetNumVertGlyphs)
    Q_PROPERTY(
        tornel::skin::TGlyphArrangementKind GlyphArrangement READ GlyphArrangement WRITE SetGlyphArrangement)
    Q_PROPERTY(int Color READ Color WRITE SetColor)

public:
    explicit TCustomGlyph(QWidget* parent = nullptr);
    ~TCustomGlyph() override;

    // While loading, properties are stored without the adjustments that depend on each other;
    // EndLoading applies them once.
    void BeginLoading() { m_loading = true; }
    void EndLoading();
    bool IsLoading() const { return m_loading; }

    QString ImageName() const;
    void SetImageName(const QString& name);
    bool ImageNameChosen() const { return m_imageNameChosen; }
    QImage Glyph() const;
    void SetGlyph(const QImage& image);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool transparent);
    int NumHorzGlyphs() const { return m_item->NumHorz(); }
    virtual void SetNumHorzGlyphs(int count);
    int NumVertGlyphs() const { return m_item->NumVert(); }
    virtual void SetNumVertGlyphs(int count);
    TGlyphArrangementKind GlyphArrangement() const;
    void SetGlyphArrangement(TGlyphArrangementKind arrangement);
    int Color() const { return m_color; }
    void SetColor(int color);

    const TGlyphItem& Item() const { return *m_item; }
    TGlyphItem& Item() { return *m_item; }

    virtual bool IsOpaque() const;
    // Runs after every change of the image (a region control follows the picture through it).
    std::function<void()> OnImageChange;
    // Repaints one rectangle of the control (only that part is redrawn while dragging).
    virtual void RepaintRect(const QRect& rect);

protected:
    // Called when the image or its frame layout changed.
    virtual void ImageChanged();
    virtual void Loaded() { ImageChanged(); }
    // Draws the content over the background colour.
    virtual void PaintContent(QPainter& painter, const QRect& clip) = 0;
    void paintEvent(QPaintEvent* event) override;
    void UpdateOpaque();

private:
    std::unique_ptr<TGlyphItem> m_item;
    bool m_loading = false;
    bool m_transparent = false;
    bool m_imageNameChosen = false;
    int m_color = kClNone;
};

} // namespace tornel::skin
