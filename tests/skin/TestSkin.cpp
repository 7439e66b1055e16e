/*
 * Builds a tiny skin on disk for tests: it paints bitmaps in known colours and writes a Skin.xml
 * that places one element of each kind on a view and names those bitmaps. WriteTestSkin makes
 * folder/1024x768, calls WriteTestImages into it, then writes the XML, which by default comes from
 * TestSkinXml. ButtonColor and DigitColor are pure functions, so a test can recompute the colour
 * any frame should show and compare it with rendered pixels.
 */
#include "tests/skin/TestSkin.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

namespace tornel::test {

QColor ButtonColor(int state, int subState)
{
    // Red grows with the state and green with the sub-state, so all 16 frames differ; blue stays
    // 200, so no frame equals the key colour. For example, state 2 and sub-state 1 give (160, 60,
    // 200).
    return QColor(40 + 60 * state, 60 * subState, 200);
}

QColor DigitColor(int frame)
{
    // Frame 0 gives (0, 255, 100) and frame 12 gives (240, 15, 100), so every channel stays within
    // 0..255 over the 13 frames.
    return QColor(20 * frame, 255 - 20 * frame, 100);
}

namespace {

// An image filled with the key colour, saved as a 24-bit bitmap.
QImage KeyImage(int width, int height)
{
    // The format has no alpha channel, so transparency can only come from the key colour.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kKeyColor);
    return image;
}

void Save(const QImage& image, const QString& path)
{
    // qFatal aborts the whole test process, so an unwritable folder stops the run instead of
    // leaving a partial skin behind.
    if (!image.save(path, "BMP")) qFatal("cannot write %s", qPrintable(path));
}

} // namespace

void WriteTestImages(const QString& folder)
{
    // Button: 4 states across, 4 sub-states down; each frame is its colour with a 4x4 key corner.
    QImage button = KeyImage(4 * kButtonSize, 4 * kButtonSize);
    {
        QPainter p(&button);
        // A frame's column is its state and its row is its sub-state; state 2, sub-state 1 starts
        // at (40, 20).
        for (int state = 0; state < 4; ++state)
            for (int sub = 0; sub < 4; ++sub) {
                const QRect frame(state * kButtonSize, sub * kButtonSize, kButtonSize, kButtonSize);
                p.fillRect(frame, ButtonColor(state, sub));
                // Keeps each frame's top-left pixel, and with it the image's pixel (0, 0), in the
                // key colour.
                p.fillRect(QRect(frame.topLeft(), QSize(4, 4)), kKeyColor);
            }
    }
    Save(button, folder + "/Button.bmp");

    QImage thumb = KeyImage(kThumbSize, kThumbSize);
    // The temporary painter is destroyed at the end of the statement, which finishes the painting
    // before Save. The yellow square leaves a 2-pixel key border.
    QPainter(&thumb).fillRect(QRect(2, 2, kThumbSize - 4, kThumbSize - 4), kThumbColor);
    Save(thumb, folder + "/Thumb.bmp");

    QImage wheel = KeyImage(kWheelSize, kWheelSize);
    {
        QPainter p(&wheel);
        p.setPen(Qt::NoPen);
        p.setBrush(kWheelColor);
        // The 1-pixel inset keeps the disc inside the image, so the corners, (0, 0) included, stay
        // in the key colour.
        p.drawEllipse(QRect(0, 0, kWheelSize, kWheelSize).adjusted(1, 1, -1, -1));
    }
    Save(wheel, folder + "/Wheel.bmp");

    // The indicator is solid red except for the single key pixel at (0, 0).
    QImage indicator(kIndicatorSize, kIndicatorSize, QImage::Format_RGB32);
    indicator.fill(kIndicatorColor);
    indicator.setPixelColor(0, 0, kKeyColor);
    Save(indicator, folder + "/Indicator.bmp");

    // The 13 frames of 8 pixels cover the full 104-pixel width, so every pixel gets painted and
    // none is in the key colour.
    QImage digits(13 * kDigitWidth, kDigitHeight, QImage::Format_RGB32);
    {
        QPainter p(&digits);
        for (int i = 0; i < 13; ++i)
            p.fillRect(QRect(i * kDigitWidth, 0, kDigitWidth, kDigitHeight), DigitColor(i));
    }
    Save(digits, folder + "/Digits.bmp");

    QImage bar(100, 10, QImage::Format_RGB32);
    bar.fill(kBarColor);
    Save(bar, folder + "/Bar.bmp");

    // EKG: a black frame around a see-through middle.
    QImage ekg = KeyImage(100, 40);
    {
        QPainter p(&ekg);
        p.setPen(kEkgFrameColor);
        // The pen outlines the outermost pixels and leaves a 98x38 inside, which matches
        // DisplayWidth, DisplayHeight and the offsets of 1 in the EKG element.
        p.drawRect(0, 0, 99, 39);
    }
    // Restores the key colour at (0, 0), which the frame's pen has just painted black.
    ekg.setPixelColor(0, 0, kKeyColor); // the key colour is the top-left pixel
    Save(ekg, folder + "/Ekg.bmp");
}

std::string TestSkinXml(const std::string& extraView, const std::string& extraTheme)
{
    // Colours are written as $RRGGBB, and $404040 is kViewColor. Each ImageName matches an Image
    // entry, which in turn names a file from WriteTestImages. The button's 4x4 glyph grid matches
    // the bitmap layout. extraView goes just before </View> and extraTheme just before </Theme>;
    // when both are empty, the result is the plain skin.
    return R"(<?xml version="1.0"?>
<Theme>
  <View ID="Main" Left="0" Top="0" Width="320" Height="200" Color="$404040" Visible="1" Caption="Test skin">
    <Button ID="Play" Left="10" Top="10" ImageName="Button" NumHorzGlyphs="4" NumVertGlyphs="4" Transparent="1" StateLast="3"/>
    <Slider ID="Volume" Left="60" Top="10" Width="20" Height="110" ImageName="Thumb" Transparent="1" Position="75"/>
    <Wheel ID="Jog" Left="100" Top="10" ImageName="Wheel" IndicatorName="Indicator" IndicatorRadius="14" Position="0.25"/>
    <DigitView ID="Bpm" Left="160" Top="10" ImageName="Digits" Mask="####" Number="12345"/>
    <PercentBar ID="Level" Left="160" Top="40" Width="100" Height="10" ImageName="Bar" Position="25"/>
    <EKG ID="Ekg" Left="10" Top="140" ImageName="Ekg" DisplayWidth="98" DisplayHeight="38" LeftLeft="1" LeftTop="1" RightLeft="1" RightTop="1" CenterLeft="1" CenterTop="1" LeftColor="$0000FF" RightColor="$FF0000" Alpha="32768"/>
    <Label ID="Title" Left="160" Top="60" Width="120" Height="20" Caption="Tornel" Font.Color="$00FFFF"/>
)" + extraView +
           R"(  </View>
  <Images>
    <Image Name="Button" Image="Button.bmp"/>
    <Image Name="Thumb" Image="Thumb.bmp"/>
    <Image Name="Wheel" Image="Wheel.bmp"/>
    <Image Name="Indicator" Image="Indicator.bmp"/>
    <Image Name="Digits" Image="Digits.bmp"/>
    <Image Name="Bar" Image="Bar.bmp"/>
    <Image Name="Ekg" Image="Ekg.bmp"/>
  </Images>
)" + extraTheme +
           "</Theme>\n";
}

QString WriteTestSkin(const QString& folder, const std::string& xml)
{
    // Files go into the 1024x768 subfolder, but the function returns the parent folder, which is
    // the path a loader is given.
    const QString sub = folder + "/1024x768";
    QDir().mkpath(sub);
    WriteTestImages(sub);
    QFile file(sub + "/Skin.xml");
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(file.fileName()));
    // Writes the string's bytes unchanged; the QFile destructor closes the file when the function
    // returns.
    file.write(xml.data(), qint64(xml.size()));
    return folder;
}

} // namespace tornel::test
