#pragma once
// The splash window shown while the program starts, the About box and its credits window. They
// show the installation's pictures (Images/Splash.png, Images/Credits.png) and draw their own
// when a picture is missing. GUI thread only.

#include <QWidget>
#include <functional>
#include <string>

namespace tornel::app {

// A version field ("FileVersion", "SiteURL"...) or the fallback when the program has none.
using TVersionFields = std::function<std::string(const std::string& name, const std::string& fallback)>;

// Borderless, 610 x 247, the splash picture with the product, version and build written on it.
// Centred on the screen when it is a window of its own.
class TSplash final : public QWidget
{
public:
    explicit TSplash(TVersionFields fields, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TVersionFields m_fields;
    QPixmap m_picture;
};

// The About box, shown modally: the splash picture, the build, the site link (opened in the
// desktop's browser), the legal notice and an OK button; Control and a double click on the
// product line open the credits window.
void ShowAboutBox(const TVersionFields& fields, const QString& title);

// The credits window: borderless, centred, shaped by its picture; a click closes it. It deletes
// itself when closed, or goes with its owner.
QWidget* ShowCredits(QWidget* owner);

} // namespace tornel::app
