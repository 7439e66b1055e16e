/*
 * A list widget owns one glyph item whose onChange rebuilds the icon cache. The item is arranged
 * horizontally, so icon i is the frame in column i of the top row. Each frame is drawn onto a
 * white pixmap, and white is then masked out. Rows take icons from the cache only when
 * SetItemImage is called.
 */
#include "skin/GlyphListView.h"

#include <QBitmap>
#include <QPainter>

namespace tornel::skin {

namespace {
// Upper bound on icons built, whatever NumHorz says.
constexpr int kMaxIcons = 4096;
}

TGlyphListView::TGlyphListView(QWidget* parent)
    : QListWidget(parent), m_item(std::make_unique<TGlyphItem>(std::string(), [this] { RebuildIcons(); }))
{
    // Horizontal numbering makes indices 0 to NumHorz-1 the top row's columns.
    m_item->SetArrangement(TGlyphArrangement::gaHorizontal);
}

TGlyphListView::~TGlyphListView() = default;

QString TGlyphListView::ImageName() const
{
    return QString::fromStdString(m_item->Name());
}

void TGlyphListView::SetImageName(const QString& name)
{
    m_item->SetName(name.toStdString());
    // Rebuilt explicitly because SetName calls onChange only when the bound image pointer changes.
    RebuildIcons();
}

QImage TGlyphListView::Glyph() const
{
    return m_item->IsEmpty() ? QImage() : m_item->Image()->Image();
}

void TGlyphListView::SetGlyph(const QImage& image)
{
    m_item->Assign(image);
}

void TGlyphListView::SetNumHorzGlyphs(int count)
{
    m_item->SetNumHorz(count);
    RebuildIcons();
}

QIcon TGlyphListView::Icon(int index) const
{
    // An out-of-range index gives a null icon rather than failing.
    return index >= 0 && index < IconCount() ? m_icons[std::size_t(index)] : QIcon();
}

void TGlyphListView::SetItemImage(int row, int index)
{
    if (QListWidgetItem* entry = item(row)) entry->setIcon(Icon(index));
}

void TGlyphListView::RebuildIcons()
{
    m_icons.clear();
    const QSize frame = m_item->FrameSize();
    if (!m_item->IsEmpty() && frame.width() > 0 && frame.height() > 0) {
        // Only the top row is turned into icons.
        const int count = std::min(m_item->NumHorz(), kMaxIcons);
        for (int i = 0; i < count; ++i) {
            QPixmap icon(frame);
            icon.fill(Qt::white);
            {
                // Scoped so the painter is finished before the pixmap is masked.
                QPainter painter(&icon);
                m_item->DrawAt(painter, i, 0, 0, QRect(QPoint(0, 0), frame), true);
            }
            // Any pure white pixel in the frame also becomes transparent, not only the background.
            icon.setMask(icon.createMaskFromColor(Qt::white, Qt::MaskInColor));
            m_icons.emplace_back(icon);
        }
        // The icon size changes only when at least one icon was built.
        setIconSize(frame);
    }
    update();
}

} // namespace tornel::skin
