#pragma once
// A list whose small icons are the frames of a shared image (frame i is icon i, white showing
// as transparent).

#include <QListWidget>
#include <memory>

#include "skin/GlyphItem.h"

namespace tornel::skin {

class TGlyphListView : public QListWidget
{
    Q_OBJECT
    Q_PROPERTY(QString ImageName READ ImageName WRITE SetImageName)
    Q_PROPERTY(QImage Glyph READ Glyph WRITE SetGlyph)
    Q_PROPERTY(int NumHorzGlyphs READ NumHorzGlyphs WRITE SetNumHorzGlyphs)

public:
    explicit TGlyphListView(QWidget* parent = nullptr);
    ~TGlyphListView() override;

    QString ImageName() const;
    void SetImageName(const QString& name);
    QImage Glyph() const;
    void SetGlyph(const QImage& image);
    int NumHorzGlyphs() const { return m_item->NumHorz(); }
    void SetNumHorzGlyphs(int count);

    int IconCount() const { return int(m_icons.size()); }
    // The icon of frame index (a null icon outside the frames).
    QIcon Icon(int index) const;
    // Gives a row the icon of frame index.
    void SetItemImage(int row, int index);

private:
    void RebuildIcons();

    std::unique_ptr<TGlyphItem> m_item;
    std::vector<QIcon> m_icons;
};

} // namespace tornel::skin
