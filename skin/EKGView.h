#pragma once
// The beat-energy display of both decks: a level trace per deck, a centre overlay of the two,
// beat marks and two VU meters per deck, drawn under the control's picture (whose transparent
// colour lets them show).

#include <memory>

#include "engine/EKGArray.h"
#include "skin/CustomGlyph.h"

namespace tornel::skin {

class TEKGView : public TCustomGlyph
{
    Q_OBJECT
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(int LeftLeft MEMBER m_leftLeft)
    Q_PROPERTY(int LeftTop MEMBER m_leftTop)
    Q_PROPERTY(int RightLeft MEMBER m_rightLeft)
    Q_PROPERTY(int RightTop MEMBER m_rightTop)
    Q_PROPERTY(int CenterLeft MEMBER m_centerLeft)
    Q_PROPERTY(int CenterTop MEMBER m_centerTop)
    Q_PROPERTY(int DisplayWidth READ DisplayWidth WRITE SetDisplayWidth)
    Q_PROPERTY(int DisplayHeight READ DisplayHeight WRITE SetDisplayHeight)
    Q_PROPERTY(double Alpha READ Alpha WRITE SetAlpha)
    Q_PROPERTY(int LeftColor READ LeftColor WRITE SetLeftColor)
    Q_PROPERTY(int RightColor READ RightColor WRITE SetRightColor)
    Q_PROPERTY(QString LeftVUName READ LeftVUName WRITE SetLeftVUName)
    Q_PROPERTY(QImage LeftVUImage READ LeftVUImage WRITE SetLeftVUImage)
    Q_PROPERTY(QString RightVUName READ RightVUName WRITE SetRightVUName)
    Q_PROPERTY(QImage RightVUImage READ RightVUImage WRITE SetRightVUImage)
    Q_PROPERTY(int VUHorizontalGAP MEMBER m_vuGap)
    Q_PROPERTY(int LeftVULeft MEMBER m_leftVULeft)
    Q_PROPERTY(int LeftVUTop MEMBER m_leftVUTop)
    Q_PROPERTY(int RightVULeft MEMBER m_rightVULeft)
    Q_PROPERTY(int RightVUTop MEMBER m_rightVUTop)

public:
    // Displays wider or higher than this are cut to it.
    static constexpr int kMaxDisplayExtent = 8192;

    explicit TEKGView(QWidget* parent = nullptr);
    ~TEKGView() override;

    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    int DisplayWidth() const { return m_displayWidth; }
    void SetDisplayWidth(int width);
    int DisplayHeight() const { return m_displayHeight; }
    void SetDisplayHeight(int height);
    // The blend of the overlay as written in skins: 65536 is all left colour.
    double Alpha() const { return m_alpha * 65536; }
    void SetAlpha(double value);
    int LeftColor() const { return m_leftColor; }
    void SetLeftColor(int color);
    int RightColor() const { return m_rightColor; }
    void SetRightColor(int color);
    QString LeftVUName() const;
    void SetLeftVUName(const QString& name);
    QImage LeftVUImage() const;
    void SetLeftVUImage(const QImage& image);
    QString RightVUName() const;
    void SetRightVUName(const QString& name);
    QImage RightVUImage() const;
    void SetRightVUImage(const QImage& image);

    // The data of deck 1 and deck 2, one entry per display column (filled by the display tick).
    engine::TEKGArray& LeftData() { return m_left; }
    engine::TEKGArray& RightData() { return m_right; }
    // The colour of the centre overlay where both decks reach.
    int BlendColor() const;

protected:
    void ImageChanged() override;
    void PaintContent(QPainter& painter, const QRect& clip) override;

private:
    void DrawTrace(QPainter& painter, const engine::TEKGArray& data, int left, int top, int color) const;
    void DrawOverlay(QPainter& painter) const;
    void DrawVU(QPainter& painter, const engine::TEKGArray& data, const TGlyphItem& vu, int x, int y) const;
    void DrawBeats(QPainter& painter) const;
    int Scaled(std::int32_t level, int divisor) const;

    bool m_autoSize = true;
    int m_leftLeft = 0, m_leftTop = 0, m_rightLeft = 0, m_rightTop = 0, m_centerLeft = 0, m_centerTop = 0;
    int m_displayWidth = 0;
    int m_displayHeight = 0;
    double m_alpha = 0.0;
    int m_leftColor = 0x0000FF;
    int m_rightColor = 0xFF0000;
    std::unique_ptr<TGlyphItem> m_leftVU;
    std::unique_ptr<TGlyphItem> m_rightVU;
    int m_vuGap = 0, m_leftVULeft = 0, m_leftVUTop = 0, m_rightVULeft = 0, m_rightVUTop = 0;
    engine::TEKGArray m_left;
    engine::TEKGArray m_right;
};

} // namespace tornel::skin
