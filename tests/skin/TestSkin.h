#pragma once
// A small skin made by the tests themselves: a view with a button of four states, a slider, a jog
// wheel, a digit view, a percent bar and an EKG display, and the images they name.

#include <QColor>
#include <QString>
#include <string>

namespace tornel::test {

// The colours the generated images use, so tests can look for them.
inline const QColor kKeyColor(255, 0, 255);       // transparent colour of every image
inline const QColor kViewColor(0x40, 0x40, 0x40); // the view's background ($404040)
inline const QColor kThumbColor(255, 255, 0);
inline const QColor kWheelColor(128, 128, 128);
inline const QColor kIndicatorColor(255, 0, 0);
inline const QColor kBarColor(0, 200, 0);
inline const QColor kEkgFrameColor(0, 0, 0);

// The colour of the button's frame for a state and a sub-state (0 normal, 1 highlight,
// 2 pressed, 3 disabled).
QColor ButtonColor(int state, int subState);
// The colour of digit frame i (0..12).
QColor DigitColor(int frame);

// Frame sizes of the generated images.
inline constexpr int kButtonSize = 20;
inline constexpr int kThumbSize = 10;
inline constexpr int kWheelSize = 40;
inline constexpr int kIndicatorSize = 6;
inline constexpr int kDigitWidth = 8;
inline constexpr int kDigitHeight = 12;

// Writes the images into folder (which must exist).
void WriteTestImages(const QString& folder);
// The Skin.xml text of the test skin; extraView goes inside the view, extraTheme after the
// Images section.
std::string TestSkinXml(const std::string& extraView = {}, const std::string& extraTheme = {});
// Writes a complete skin folder (folder/1024x768/Skin.xml and its images); answers folder.
QString WriteTestSkin(const QString& folder, const std::string& xml = TestSkinXml());

} // namespace tornel::test
