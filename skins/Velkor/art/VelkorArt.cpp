// velkor-art: draws every image of the Velkor skin for one screen size.
//
//   velkor-art SCALE FOLDER        the control strips of one Skin.xml (SCALE 1 for 1024x768,
//                                  0.78125 for 800x600)
//   velkor-art --pictures FOLDER   preview.png, the splash and the about pictures
//
// The whole look is decided here: change a colour in the palette below and rebuild. Images are
// 32-bit PNGs with a transparent background; nothing is drawn in pure black, because the
// top-left pixel (transparent, read as black) is the transparent colour of a strip.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// ---- The palette ------------------------------------------------------------------------------
const QColor kPanel(0x1C, 0x1F, 0x26);      // window background
const QColor kPanelLight(0x26, 0x2A, 0x33); // raised parts
const QColor kEdge(0x3A, 0x40, 0x4C);       // outlines
const QColor kPlate(0x2B, 0x30, 0x3A);      // button face
const QColor kPlateHover(0x36, 0x3C, 0x48);
const QColor kPlateDown(0x18, 0x1B, 0x21);
const QColor kText(0xEC, 0xF0, 0xF5);
const QColor kLedOff(0x14, 0x16, 0x1A);     // an unlit lamp or segment (not pure black)

struct TAccent
{
    const char* name;
    QColor color;
};
// The lit colours: cyan for modes and toggles, green for play, amber for cue, red for record and
// warnings, violet for loops.
const TAccent kAccents[] = {{"Cyan", QColor(0x27, 0xC8, 0xF0)},  {"Green", QColor(0x3C, 0xE0, 0x6E)},
                            {"Amber", QColor(0xFF, 0xB8, 0x2E)}, {"Red", QColor(0xFF, 0x45, 0x45)},
                            {"Violet", QColor(0xA7, 0x8B, 0xFF)}};
const QColor kDeck1(0x27, 0xC8, 0xF0); // deck 1: cyan
const QColor kDeck2(0xFF, 0x9A, 0x2E); // deck 2: orange

double g_scale = 1;
QString g_folder;

int S(double units) { return std::max(1, int(std::lround(units * g_scale))); }

QImage NewImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void Save(const QImage& image, const QString& name)
{
    const QString path = g_folder + "/" + name + ".png";
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "velkor-art: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

QColor Mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// ---- Buttons ----------------------------------------------------------------------------------
// A plate of two states (columns: off, lit) by four sub-states (rows: normal, mouse over,
// pressed, disabled). The lit state has a glowing bar along the top and a tinted face, so a
// button's state reads from across the booth; the caption is drawn by the skin on top.
void DrawPlate(QPainter& p, const QRectF& r, bool lit, int sub, const QColor& accent)
{
    const double radius = std::max(2.0, r.height() / 6);
    QColor face = sub == 1 ? kPlateHover : sub == 2 ? kPlateDown : kPlate;
    if (lit) face = Mix(face, accent, sub == 2 ? 0.16 : 0.24);
    if (sub == 3) face = Mix(face, kPanel, 0.6);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, sub == 2 ? face.darker(115) : face.lighter(118));
    g.setColorAt(1, sub == 2 ? face.lighter(105) : face.darker(125));
    p.setPen(QPen(lit && sub != 3 ? accent : (sub == 1 ? kEdge.lighter(140) : kEdge), 1));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The lamp bar.
    const double barHeight = std::max(2.0, r.height() / 9);
    const QRectF bar(r.left() + radius + 1, r.top() + 2, r.width() - 2 * radius - 2, barHeight);
    QColor led = lit ? accent : kLedOff;
    if (sub == 3) led = Mix(led, kPanel, 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(led);
    p.drawRoundedRect(bar, barHeight / 2, barHeight / 2);
}

// A strip of plates, one column per state; a state with no colour is the unlit plate. A symbol,
// when given, is drawn on every frame of its state (for buttons that show a value).
using TSymbol = std::function<void(QPainter&, const QRectF&, int state)>;
void ButtonStrip(const QString& name, int width, int height, const std::vector<QColor>& states, const TSymbol& symbol = {})
{
    const int count = int(states.size());
    QImage image = NewImage(count * width, 4 * height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int state = 0; state < count; ++state)
        for (int sub = 0; sub < 4; ++sub) {
            const QRectF r(state * width, sub * height, width, height);
            DrawPlate(p, r, states[state].isValid(), sub, states[state]);
            if (symbol) {
                p.save();
                p.setPen(QPen(sub == 3 ? kEdge : kText, std::max(1.2, 1.6 * g_scale), Qt::SolidLine, Qt::RoundCap));
                p.setBrush(Qt::NoBrush);
                symbol(p, r.adjusted(width * 0.28, height * 0.32, -width * 0.28, -height * 0.2), state);
                p.restore();
            }
        }
    p.end();
    Save(image, name);
}

// A small square button with a symbol: one state, four sub-states.
void SymbolButton(const QString& name, int size, const std::function<void(QPainter&, const QRectF&)>& symbol)
{
    QImage image = NewImage(size, 4 * size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int sub = 0; sub < 4; ++sub) {
        const QRectF r(0, sub * size, size, size);
        QColor face = sub == 1 ? kPlateHover : sub == 2 ? kPlateDown : kPlate;
        p.setPen(QPen(sub == 1 ? kEdge.lighter(150) : kEdge, 1));
        p.setBrush(face);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        p.setPen(QPen(sub == 3 ? kEdge : kText, std::max(1.5, size / 9.0), Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        symbol(p, r.adjusted(size * 0.3, size * 0.3, -size * 0.3, -size * 0.3));
    }
    p.end();
    Save(image, name);
}

// ---- Lamps ------------------------------------------------------------------------------------
// Two frames down: off, on (on, off when litFirst: a lamp lit by state 0).
void Lamp(const QString& name, int size, const QColor& accent, bool litFirst = false)
{
    QImage image = NewImage(size, 2 * size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int frame = 0; frame < 2; ++frame) {
        const bool on = (frame == 1) != litFirst;
        const QRectF r(1, frame * size + 1, size - 2, size - 2);
        QRadialGradient g(r.center() - QPointF(size * 0.15, size * 0.15), size * 0.6);
        const QColor base = on ? accent : Mix(kLedOff, accent, 0.18);
        g.setColorAt(0, on ? base.lighter(160) : base.lighter(130));
        g.setColorAt(1, on ? base : base.darker(120));
        p.setPen(QPen(kEdge.darker(130), 1));
        p.setBrush(g);
        p.drawEllipse(r);
    }
    p.end();
    Save(image, name);
}

// ---- Faders and knobs -------------------------------------------------------------------------
// A fader cap: three frames down (normal, mouse over, disabled).
void FaderCap(const QString& name, int width, int height, bool vertical, const QColor& line)
{
    QImage image = NewImage(width, 3 * height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int sub = 0; sub < 3; ++sub) {
        const QRectF r(0.5, sub * height + 0.5, width - 1, height - 1);
        QLinearGradient g(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
        const QColor face = sub == 1 ? QColor(0x5A, 0x62, 0x70) : sub == 2 ? QColor(0x33, 0x37, 0x3F) : QColor(0x4A, 0x51, 0x5D);
        g.setColorAt(0, face.lighter(135));
        g.setColorAt(0.5, face);
        g.setColorAt(1, face.darker(140));
        p.setPen(QPen(kEdge.darker(150), 1));
        p.setBrush(g);
        p.drawRoundedRect(r, 2, 2);
        p.setPen(QPen(sub == 2 ? kEdge : line, std::max(1.0, 2 * g_scale)));
        if (vertical)
            p.drawLine(QPointF(r.left() + 2, r.center().y()), QPointF(r.right() - 2, r.center().y()));
        else
            p.drawLine(QPointF(r.center().x(), r.top() + 2), QPointF(r.center().x(), r.bottom() - 2));
    }
    p.end();
    Save(image, name);
}

// A knob body (one frame) drawn behind a circular slider whose thumb is the pointer dot.
void KnobBody(const QString& name, int size, const QColor& accent)
{
    QImage image = NewImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(1, 1, size - 2, size - 2);
    // The scale: an arc of ticks around the knob.
    p.setPen(QPen(Mix(kEdge, accent, 0.35), std::max(1.0, 1.5 * g_scale)));
    const QPointF c = outer.center();
    for (int i = 0; i <= 10; ++i) {
        const double a = (225 - i * 27) * M_PI / 180;
        const double r1 = size / 2.0 - 1, r2 = size / 2.0 - S(4);
        p.drawLine(QPointF(c.x() + r1 * std::cos(a), c.y() - r1 * std::sin(a)),
                   QPointF(c.x() + r2 * std::cos(a), c.y() - r2 * std::sin(a)));
    }
    const QRectF body = outer.adjusted(S(5), S(5), -S(5), -S(5));
    QRadialGradient g(body.center() - QPointF(body.width() * 0.2, body.height() * 0.25), body.width() * 0.75);
    g.setColorAt(0, QColor(0x5C, 0x64, 0x72));
    g.setColorAt(1, QColor(0x22, 0x25, 0x2C));
    p.setPen(QPen(kEdge.darker(140), 1));
    p.setBrush(g);
    p.drawEllipse(body);
    p.end();
    Save(image, name);
}

// The pointer dot of a knob: three frames down (normal, mouse over, disabled), or one for a
// wheel's mark, which draws its whole picture.
void KnobDot(const QString& name, int size, const QColor& accent, int frames = 3)
{
    QImage image = NewImage(size, frames * size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int sub = 0; sub < frames; ++sub) {
        const QRectF r(1, sub * size + 1, size - 2, size - 2);
        p.setPen(Qt::NoPen);
        p.setBrush(sub == 2 ? kEdge : sub == 1 ? accent.lighter(140) : accent);
        p.drawEllipse(r);
    }
    p.end();
    Save(image, name);
}

// A fader slot with a centre mark and ticks: the track behind a slider.
void Slot(const QString& name, int width, int height, bool vertical, bool centreMark)
{
    QImage image = NewImage(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kEdge.lighter(115), 1));
    const int ticks = 10;
    for (int i = 0; i <= ticks; ++i) {
        const double t = double(i) / ticks;
        if (vertical) {
            const double y = S(7) + t * (height - 2 * S(7));
            const double len = (i == ticks / 2 && centreMark) ? width * 0.5 : width * 0.3;
            p.drawLine(QPointF(1, y), QPointF(len, y));
            p.drawLine(QPointF(width - 1 - len, y), QPointF(width - 1, y));
        } else {
            const double x = S(7) + t * (width - 2 * S(7));
            const double len = (i == ticks / 2 && centreMark) ? height * 0.5 : height * 0.3;
            p.drawLine(QPointF(x, 1), QPointF(x, len));
            p.drawLine(QPointF(x, height - 1 - len), QPointF(x, height - 1));
        }
    }
    const QRectF slot = vertical ? QRectF(width / 2.0 - S(2.5), S(3), S(5), height - 2 * S(3))
                                 : QRectF(S(3), height / 2.0 - S(2.5), width - 2 * S(3), S(5));
    p.setPen(QPen(kEdge, 1));
    p.setBrush(QColor(0x0C, 0x0D, 0x10));
    p.drawRoundedRect(slot, 2, 2);
    p.end();
    Save(image, name);
}

// ---- Jog wheel --------------------------------------------------------------------------------
void JogPlatter(const QString& name, int size, const QColor& accent)
{
    QImage image = NewImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1, 1, size - 2, size - 2);
    // Rim.
    QLinearGradient rim(r.topLeft(), r.bottomRight());
    rim.setColorAt(0, QColor(0x6A, 0x72, 0x80));
    rim.setColorAt(1, QColor(0x24, 0x27, 0x2E));
    p.setPen(QPen(kEdge.darker(150), 1));
    p.setBrush(rim);
    p.drawEllipse(r);
    // Grooves of the record.
    const QRectF disc = r.adjusted(S(7), S(7), -S(7), -S(7));
    p.setBrush(QColor(0x16, 0x17, 0x1B));
    p.setPen(Qt::NoPen);
    p.drawEllipse(disc);
    p.setBrush(Qt::NoBrush);
    for (double inset = S(5); inset < disc.width() / 2 - S(22); inset += std::max(2.0, 3 * g_scale)) {
        p.setPen(QPen(QColor(0x24, 0x26, 0x2C), 1));
        p.drawEllipse(disc.adjusted(inset, inset, -inset, -inset));
    }
    // Label in the deck's colour.
    const double labelRadius = S(24);
    const QRectF label(disc.center() - QPointF(labelRadius, labelRadius), QSizeF(2 * labelRadius, 2 * labelRadius));
    QRadialGradient lg(label.center(), labelRadius);
    lg.setColorAt(0, accent.lighter(120));
    lg.setColorAt(1, accent.darker(160));
    p.setBrush(lg);
    p.setPen(Qt::NoPen);
    p.drawEllipse(label);
    p.setBrush(QColor(0x1C, 0x1F, 0x26));
    p.drawEllipse(label.center(), S(3), S(3));
    p.end();
    Save(image, name);
}

void JogMark(const QString& name, int size)
{
    QImage image = NewImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x0E, 0x0F, 0x12), 1));
    p.setBrush(kText);
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    p.end();
    Save(image, name);
}

// ---- Digits -----------------------------------------------------------------------------------
// Thirteen frames side by side: 0..9, plus, minus, point, as seven-segment figures with the unlit
// segments faintly visible.
void Digits(const QString& name, int width, int height, const QColor& lit)
{
    QImage image(13 * width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x0E, 0x10, 0x14));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    static const char* kSegments[10] = {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"};
    const QColor off = Mix(QColor(0x0E, 0x10, 0x14), lit, 0.12);
    const double t = std::max(1.5, width / 6.0);
    for (int f = 0; f < 13; ++f) {
        const double x0 = f * width + width * 0.18, x1 = f * width + width * 0.82;
        const double y0 = height * 0.1, y1 = height * 0.5, y2 = height * 0.9;
        auto seg = [&](char s, bool on) {
            p.setPen(QPen(on ? lit : off, t, Qt::SolidLine, Qt::RoundCap));
            switch (s) {
            case 'a': p.drawLine(QPointF(x0 + t, y0), QPointF(x1 - t, y0)); break;
            case 'b': p.drawLine(QPointF(x1, y0 + t), QPointF(x1, y1 - t / 2)); break;
            case 'c': p.drawLine(QPointF(x1, y1 + t / 2), QPointF(x1, y2 - t)); break;
            case 'd': p.drawLine(QPointF(x0 + t, y2), QPointF(x1 - t, y2)); break;
            case 'e': p.drawLine(QPointF(x0, y1 + t / 2), QPointF(x0, y2 - t)); break;
            case 'f': p.drawLine(QPointF(x0, y0 + t), QPointF(x0, y1 - t / 2)); break;
            case 'g': p.drawLine(QPointF(x0 + t, y1), QPointF(x1 - t, y1)); break;
            }
        };
        if (f < 10) {
            for (char s : QByteArray("abcdefg")) seg(s, QByteArray(kSegments[f]).contains(s));
        } else if (f == 10) { // plus
            p.setPen(QPen(lit, t, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(x0 + t, y1), QPointF(x1 - t, y1));
            p.drawLine(QPointF((x0 + x1) / 2, y1 - (x1 - x0) / 2 + t), QPointF((x0 + x1) / 2, y1 + (x1 - x0) / 2 - t));
        } else if (f == 11) { // minus
            p.setPen(QPen(lit, t, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(x0 + t, y1), QPointF(x1 - t, y1));
        } else { // point: drawn where the next figure begins, in the gap before its segments
            p.setPen(Qt::NoPen);
            p.setBrush(lit);
            p.drawEllipse(QPointF(f * width + width * 0.06, y2), t * 0.6, t * 0.6);
        }
    }
    p.end();
    Save(image, name);
}

// ---- Bars and displays ------------------------------------------------------------------------
// A full bar (frame 0); the skin shows the filled part of it.
void Bar(const QString& name, int width, int height, const QColor& from, const QColor& to)
{
    QImage image = NewImage(width, height);
    QPainter p(&image);
    QLinearGradient g(0, 0, width, 0);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(QRect(0, 0, width, height), g);
    p.setPen(QColor(255, 255, 255, 60));
    p.drawLine(0, 1, width, 1);
    p.end();
    Save(image, name);
}

// The level meter of the EKG display: full level, green to red from the bottom up.
void Meter(const QString& name, int width, int height)
{
    QImage image = NewImage(width, height);
    QPainter p(&image);
    const int step = std::max(3, S(4));
    for (int y = height - step; y >= 0; y -= step) {
        const double t = 1.0 - double(y) / height;
        const QColor c = t > 0.85 ? QColor(0xFF, 0x45, 0x45) : t > 0.65 ? QColor(0xFF, 0xC4, 0x2E) : QColor(0x3C, 0xE0, 0x6E);
        p.fillRect(QRect(0, y + 1, width, step - 1), c);
    }
    p.end();
    Save(image, name);
}

// The frame of the EKG display: three wells (deck 1, both, deck 2) with a transparent inside.
void EkgFrame(const QString& name, int width, int height, int wellWidth, int wellHeight, int gap)
{
    QImage image = NewImage(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kEdge, 1));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const QRectF well(S(3) - 1.5, S(3) + i * (wellHeight + gap) - 1.5, wellWidth + 3, wellHeight + 3);
        p.drawRoundedRect(well, 2, 2);
    }
    p.end();
    Save(image, name);
}

// The seek thumb: a thin bright marker, three frames down.
void SeekMark(const QString& name, int width, int height)
{
    QImage image = NewImage(width, 3 * height);
    QPainter p(&image);
    for (int sub = 0; sub < 3; ++sub) {
        p.fillRect(QRect(0, sub * height, width, height), sub == 2 ? kEdge : QColor(0xF4, 0xF6, 0xFA));
        p.fillRect(QRect(1, sub * height + 1, width - 2, height - 2), sub == 1 ? kDeck2 : QColor(0xD8, 0xDE, 0xE8));
    }
    p.end();
    Save(image, name);
}

// The background tile of every window: a dark surface with a faint brushed grain.
void Background(const QString& name)
{
    const int size = 64;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(kPanel);
    QRandomGenerator random(7);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int n = int(random.bounded(7)) - 3 + ((y % 2) ? 1 : 0);
            image.setPixelColor(x, y, QColor(kPanel.red() + n, kPanel.green() + n, kPanel.blue() + n + 1));
        }
    Save(image, name);
}

// ---- Pictures ---------------------------------------------------------------------------------
void DrawLogo(QPainter& p, const QPointF& centre, double radius)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x12, 0x13, 0x17));
    p.drawEllipse(centre, radius, radius);
    for (double r = radius * 0.95; r > radius * 0.4; r -= radius * 0.06) {
        p.setPen(QPen(QColor(0x2A, 0x2D, 0x35), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, r, r);
    }
    p.setPen(QPen(kDeck1, radius * 0.08, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(centre - QPointF(radius * 0.8, radius * 0.8), QSizeF(radius * 1.6, radius * 1.6)), 30 * 16, 120 * 16);
    p.setPen(QPen(kDeck2, radius * 0.08, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(centre - QPointF(radius * 0.8, radius * 0.8), QSizeF(radius * 1.6, radius * 1.6)), 210 * 16, 120 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kText);
    p.drawEllipse(centre, radius * 0.3, radius * 0.3);
    p.setBrush(QColor(0x12, 0x13, 0x17));
    p.drawEllipse(centre, radius * 0.05, radius * 0.05);
}

QImage Picture(int width, int height, const QString& subtitle, const QString& footer)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, kPanelLight);
    g.setColorAt(1, QColor(0x10, 0x12, 0x16));
    p.fillRect(image.rect(), g);
    DrawLogo(p, QPointF(height * 0.42, height * 0.45), height * 0.3);
    QFont title("DejaVu Sans");
    title.setPixelSize(int(height * 0.2));
    title.setBold(true);
    title.setLetterSpacing(QFont::PercentageSpacing, 108);
    p.setFont(title);
    p.setPen(kText);
    const double textLeft = height * 0.85;
    p.drawText(QRectF(textLeft, height * 0.2, width - textLeft, height * 0.26), Qt::AlignLeft | Qt::AlignVCenter, "TORNEL");
    QFont small("DejaVu Sans");
    small.setPixelSize(std::max(10, int(height * 0.06)));
    p.setFont(small);
    p.setPen(kDeck1);
    p.drawText(QRectF(textLeft, height * 0.47, width - textLeft, height * 0.1), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
    p.setPen(QColor(0x9A, 0xA3, 0xB2));
    p.drawText(QRectF(textLeft, height * 0.75, width - textLeft - 10, height * 0.2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, footer);
    p.setPen(QPen(kEdge, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(image.rect().adjusted(1, 1, -1, -1));
    p.end();
    return image;
}

// The credits window's picture: a rounded panel; the colour around it (0xFF0012) is cut away.
QImage Credits()
{
    const int w = 420, h = 260;
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0xFF, 0x00, 0x12));
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, kPanelLight);
    g.setColorAt(1, QColor(0x10, 0x12, 0x16));
    p.setPen(QPen(kEdge, 2));
    p.setBrush(g);
    // No antialiasing: every pixel is either the panel or the colour cut away.
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 18, 18);
    p.end();
    return image;
}

// A reduced picture of the skin's layout for the skin chooser.
QImage Preview()
{
    const int w = 256, h = 192;
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x10, 0x12, 0x16));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    auto panel = [&](const QRectF& r) {
        p.setPen(QPen(kEdge, 1));
        p.setBrush(kPanel);
        p.drawRect(r);
    };
    const double s = w / 1024.0;
    panel(QRectF(0, 0, 400 * s, 330 * s));
    panel(QRectF(400 * s, 0, 224 * s, 330 * s));
    panel(QRectF(624 * s, 0, 400 * s, 330 * s));
    panel(QRectF(0, 330 * s, 1024 * s, 250 * s));
    panel(QRectF(0, 580 * s, 512 * s, 188 * s));
    panel(QRectF(512 * s, 580 * s, 512 * s, 188 * s));
    for (int deck = 0; deck < 2; ++deck) {
        const double x = deck == 0 ? 130 * s : 754 * s;
        const QColor accent = deck == 0 ? kDeck1 : kDeck2;
        p.setPen(QPen(accent, 2));
        p.setBrush(QColor(0x16, 0x17, 0x1B));
        p.drawEllipse(QPointF(x + 70 * s, 200 * s), 70 * s, 70 * s);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawRect(QRectF((deck == 0 ? 20 : 644) * s, 30 * s, 200 * s, 24 * s));
    }
    p.setBrush(QColor(0x3C, 0xE0, 0x6E));
    p.drawRect(QRectF(440 * s, 300 * s, 144 * s, 8 * s));
    p.setPen(QPen(QColor(0x3A, 0x40, 0x4C), 1));
    for (int row = 0; row < 9; ++row) p.drawLine(QPointF(10 * s, (380 + row * 22) * s), QPointF(1014 * s, (380 + row * 22) * s));
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: velkor-art SCALE FOLDER | velkor-art --pictures FOLDER\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(g_folder);

    if (QByteArray(argv[1]) == "--pictures") {
        Save(Preview(), "preview");
        Preview().save(g_folder + "/preview.bmp", "BMP"); // for choosers that want a bitmap
        Save(Picture(610, 247, "Two decks. One mix.", "A two-deck DJ mixing application for Linux desktops."), "Splash");
        Save(Credits(), "Credits");
        return 0;
    }

    bool ok = false;
    g_scale = QByteArray(argv[1]).toDouble(&ok);
    if (!ok || g_scale < 0.25 || g_scale > 4) {
        std::fprintf(stderr, "velkor-art: the scale is a number such as 1 or 0.78125\n");
        return 2;
    }

    Background("Bg");
    // Plates: tiny, small, medium, large (transport), wide (library), square (bend). Each in one
    // plain state, and in two states (off, lit) for every accent colour.
    const struct { const char* name; int w, h; } plates[] = {{"BtnX", 20, 20}, {"BtnT", 28, 20}, {"BtnS", 40, 20},
                                                             {"BtnP", 44, 20}, {"BtnM", 56, 22}, {"BtnL", 66, 32}, {"BtnW", 84, 22}};
    for (const auto& plate : plates) {
        ButtonStrip(plate.name, S(plate.w), S(plate.h), {QColor()});
        for (const TAccent& accent : kAccents)
            ButtonStrip(QString("%1_%2").arg(plate.name, accent.name), S(plate.w), S(plate.h), {QColor(), accent.color});
    }
    // The numbered buttons' mode (FX, cue, loop) and the pitch range (narrow, wide, widest): a
    // colour each.
    ButtonStrip("BtnMode", S(40), S(20), {kAccents[0].color, kAccents[2].color, kAccents[4].color});
    ButtonStrip("BtnRange", S(40), S(20), {kAccents[0].color, kAccents[2].color, kAccents[3].color});
    // What the pads are (hot cues, loops, rolls, jumps): the colour their pads light in.
    ButtonStrip("BtnPads", S(40), S(20), {kAccents[2].color, kAccents[4].color, kAccents[1].color, kAccents[0].color});
    // Effect settings that take one of a few values, drawn as what they are.
    auto wave = [](QPainter& p, const QRectF& r, int state) {
        QPainterPath path;
        path.moveTo(r.left(), r.center().y());
        if (state == 0) { // triangle
            path.lineTo(r.left() + r.width() / 4, r.top());
            path.lineTo(r.left() + 3 * r.width() / 4, r.bottom());
            path.lineTo(r.right(), r.center().y());
        } else { // sine
            for (int i = 1; i <= 32; ++i) {
                const double t = i / 32.0;
                path.lineTo(r.left() + t * r.width(), r.center().y() - std::sin(t * 2 * M_PI) * r.height() / 2);
            }
        }
        p.drawPath(path);
    };
    ButtonStrip("BtnWave", S(40), S(20), {QColor(), QColor()}, wave);
    ButtonStrip("BtnShape", S(40), S(20), {QColor(), QColor()}, [wave](QPainter& p, const QRectF& r, int state) {
        if (state == 0) return wave(p, r, 0);
        QPainterPath path; // square
        path.moveTo(r.left(), r.bottom());
        path.lineTo(r.left(), r.top());
        path.lineTo(r.center().x(), r.top());
        path.lineTo(r.center().x(), r.bottom());
        path.lineTo(r.right(), r.bottom());
        path.lineTo(r.right(), r.top());
        p.drawPath(path);
    });
    ButtonStrip("BtnPhase", S(40), S(20), {QColor(), QColor(), QColor(), QColor(), QColor()},
                [](QPainter& p, const QRectF& r, int state) {
                    static const char* kPhases[] = {"-180\u00B0", "-90\u00B0", "0\u00B0", "+90\u00B0", "+180\u00B0"};
                    QFont font("DejaVu Sans Condensed");
                    font.setPixelSize(std::max(8, S(10)));
                    font.setBold(true);
                    p.setFont(font);
                    p.drawText(r.adjusted(-r.width(), -r.height(), r.width(), r.height() / 2), Qt::AlignCenter,
                               QString::fromUtf8(kPhases[state]));
                });
    SymbolButton("BtnClose", S(16), [](QPainter& p, const QRectF& r) {
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
    });
    SymbolButton("BtnMin", S(16), [](QPainter& p, const QRectF& r) { p.drawLine(r.bottomLeft(), r.bottomRight()); });

    for (const TAccent& accent : kAccents) Lamp(QString("Lamp_%1").arg(accent.name), S(12), accent.color);
    Lamp("LampLitFirst_Cyan", S(12), kAccents[0].color, true);

    FaderCap("FaderCap1", S(30), S(14), true, kDeck1);
    FaderCap("FaderCap2", S(30), S(14), true, kDeck2);
    FaderCap("FaderCapW", S(30), S(14), true, kText);
    FaderCap("XfaderCap", S(14), S(28), false, kText);
    Slot("SlotPitch", S(40), S(150), true, true);
    Slot("SlotVolume", S(36), S(110), true, false);
    Slot("SlotXfader", S(170), S(30), false, true);
    Slot("SlotFx", S(150), S(22), false, false);
    KnobBody("Knob1", S(38), kDeck1);
    KnobBody("Knob2", S(38), kDeck2);
    KnobBody("KnobW", S(38), kText);
    KnobDot("KnobDot1", S(8), kDeck1);
    KnobDot("KnobDot2", S(8), kDeck2);
    KnobDot("KnobDotW", S(8), kText);
    KnobDot("WheelDot1", S(8), kDeck1, 1);
    KnobDot("WheelDot2", S(8), kDeck2, 1);
    KnobDot("WheelDotW", S(8), kText, 1);
    FaderCap("FxCap", S(12), S(20), false, QColor(0xA7, 0x8B, 0xFF));
    FaderCap("EqCap", S(22), S(10), true, QColor(0xA7, 0x8B, 0xFF));
    Slot("SlotEq", S(24), S(100), true, true);

    JogPlatter("Jog1", S(150), kDeck1);
    JogPlatter("Jog2", S(150), kDeck2);
    JogMark("JogMark", S(12));

    Digits("DigitsL1", S(15), S(26), kDeck1.lighter(115));
    Digits("DigitsL2", S(15), S(26), kDeck2.lighter(110));
    Digits("DigitsS", S(10), S(16), kText);

    Bar("Progress1", S(360), S(10), kDeck1.darker(160), kDeck1);
    Bar("Progress2", S(360), S(10), kDeck2.darker(160), kDeck2);
    Bar("JobBar", S(340), S(12), QColor(0x1E, 0x7A, 0x3E), QColor(0x3C, 0xE0, 0x6E));
    SeekMark("SeekMark", std::max(3, S(4)), S(18));
    Meter("VULeft", S(8), S(84));
    Meter("VURight", S(8), S(84));
    EkgFrame("EkgFrame", S(208), S(92), S(180), S(26), S(4));
    return 0;
}
