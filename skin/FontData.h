#pragma once
// The font of a control as the skin sets it (Font.Name, Font.Size, Font.Color, Font.Style).

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tornel::skin {

class TFontData : public QObject
{
    Q_OBJECT
public:
    enum TFontStyle
    {
        fsBold = 1,
        fsItalic = 2,
        fsUnderline = 4,
        fsStrikeOut = 8
    };
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)

    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(TFontStyles Style READ Style WRITE SetStyle)
    // The width of the letters in percent of the normal width (75: condensed; 100: normal).
    Q_PROPERTY(int Stretch READ Stretch WRITE SetStretch)

public:
    explicit TFontData(QWidget* widget);

    QString Name() const;
    void SetName(const QString& name);
    int Size() const;
    void SetSize(int points);
    int Color() const;
    void SetColor(int color);
    TFontStyles Style() const;
    void SetStyle(TFontStyles style);
    int Stretch() const;
    void SetStretch(int percent);

private:
    QPointer<QWidget> m_widget;
};

} // namespace tornel::skin
