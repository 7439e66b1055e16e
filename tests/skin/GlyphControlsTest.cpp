// Glyph controls: shared images, frames, states, buttons, sliders, wheels and displays, drawn
// offscreen and checked pixel by pixel.

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "skin/DigitView.h"
#include "skin/EKGView.h"
#include "skin/GlyphButton.h"
#include "skin/GlyphList.h"
#include "skin/GlyphListView.h"
#include "skin/GlyphSeek.h"
#include "skin/GlyphSlider.h"
#include "skin/GroupButton.h"
#include "skin/HighLightGlyph.h"
#include "skin/JogWheel.h"
#include "skin/PercentBar.h"
#include "skin/RegionControl.h"
#include "skin/SkinLoader.h"
#include "skin/TimedEdit.h"
#include "tests/skin/SkinTestApp.h"
#include "tests/skin/TestSkin.h"
#include "tests/support/TestFolders.h"

using namespace tornel::skin;
using namespace tornel::test;

namespace {

// Sends a mouse event synchronously. Press and move carry the button in the held-button state, and
// release carries it as the event's button with nothing held. A move has no event button of its
// own. The global position comes from mapToGlobal.
void Mouse(QWidget* widget, QEvent::Type type, QPoint point, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress || type == QEvent::MouseMove ? button : Qt::NoButton;
    QMouseEvent event(type, QPointF(point), widget->mapToGlobal(QPointF(point)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Spins the event loop for ms milliseconds so that timers fire. Each processEvents call runs for
// at most 5 ms, so the loop overshoots by little.
void Wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// RGB32 has no alpha channel, so every pixel is opaque.
QImage Solid(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class GlyphControlsTest : public ::testing::Test
{
protected:
    // Every test needs the test application before it creates widgets.
    void SetUp() override { SkinTestApp(); }
};

// --- Shared images and frames -------------------------------------------------------------

TEST_F(GlyphControlsTest, ControlsNamingOneImageShareItAndRepaintWhenItLoads)
{
    // Two glyphs naming the same image share one list entry, which therefore has a reference count
    // of 2.
    TGlyph a, b;
    a.SetImageName("SharedPic");
    b.SetImageName("SharedPic");
    ASSERT_EQ(GlyphList().Lookup("SharedPic")->RefCount(), 2);
    // The image is loaded through the shared entry, not through either glyph.
    GlyphList().Lookup("SharedPic")->Assign(Solid(12, 7, Qt::red));
    // Both follow the image (auto-size shows they were notified).
    EXPECT_EQ(a.size(), QSize(12, 7));
    EXPECT_EQ(b.size(), QSize(12, 7));
    // b shows the red pixels of the shared image.
    EXPECT_EQ(b.Glyph().pixelColor(3, 3), QColor(Qt::red));
}

// Renaming moves the pixels to a new entry. The old name vanishes because its only user left, and
// the new entry goes when the glyph is destroyed at the end of the block.
TEST_F(GlyphControlsTest, RenamingCopiesIntoANewNameAndTheLastUserDestroysTheImage)
{
    {
        TGlyph a;
        a.SetImageName("RenameOld");
        a.SetGlyph(Solid(5, 5, Qt::blue));
        a.SetImageName("RenameNew");
        EXPECT_EQ(a.Glyph().pixelColor(0, 0), QColor(Qt::blue));
        EXPECT_EQ(GlyphList().Lookup("RenameOld"), nullptr);
        ASSERT_NE(GlyphList().Lookup("RenameNew"), nullptr);
    }
    EXPECT_EQ(GlyphList().Lookup("RenameNew"), nullptr);
}

// The 20x30 image holds 2 columns by 3 rows of 10x10 frames. Vertical order walks down each
// column, index = column * 3 + row, so 4 is (10,10). Horizontal order walks along each row, index
// = row * 2 + column, so 4 is (0,20). An index of 6 or more falls back to frame 0.
TEST_F(GlyphControlsTest, FrameArithmetic)
{
    TGlyphItem item("FrameTest");
    item.Assign(Solid(20, 30, Qt::black)); // 2 x 3 frames of 10 x 10
    item.SetNumHorz(2);
    item.SetNumVert(3);
    struct Case
    {
        TGlyphArrangement arrangement;
        int index;
        QPoint origin;
    } cases[] = {
        {TGlyphArrangement::gaVertical, 4, {10, 10}},  {TGlyphArrangement::gaVertical, 2, {0, 20}},
        {TGlyphArrangement::gaVertical, 3, {10, 0}},   {TGlyphArrangement::gaHorizontal, 4, {0, 20}},
        {TGlyphArrangement::gaHorizontal, 1, {10, 0}}, {TGlyphArrangement::gaVertical, 6, {0, 0}},
        {TGlyphArrangement::gaHorizontal, 99, {0, 0}},
    };
    for (const Case& c : cases) {
        item.SetArrangement(c.arrangement);
        EXPECT_EQ(item.FrameRect(c.index), QRect(c.origin, QSize(10, 10))) << "index " << c.index;
    }
}

// The top-left pixel is red, so every red pixel, including (5,5), shows the green background
// instead.
TEST_F(GlyphControlsTest, TransparentColourIsTheTopLeftPixel)
{
    QWidget back;
    back.resize(20, 20);
    back.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::green);
    back.setPalette(palette);
    auto* glyph = new TGlyph(&back);
    QImage image = Solid(10, 10, Qt::blue);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(5, 5, Qt::red);
    glyph->SetGlyph(image);
    glyph->SetTransparent(true);
    QImage shot = back.grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::green)); // the key colour shows what lies behind
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(4, 4), QColor(Qt::blue));
    // Without transparency the red key pixels are drawn as red.
    glyph->SetTransparent(false);
    shot = back.grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::red));
}

// The image is magenta except for a blue 2x2 square at (4,4), so magenta is the key colour. When
// transparent, only non-key pixels hit unless FullArea is set. An opaque glyph hits anywhere
// inside its 10x10 area, and x = 12 is outside it in every mode.
TEST_F(GlyphControlsTest, HitTestFollowsThePictureOnlyWithoutFullArea)
{
    TGlyph glyph;
    QImage image = Solid(10, 10, Qt::magenta);
    QPainter(&image).fillRect(QRect(4, 4, 2, 2), Qt::blue);
    glyph.SetGlyph(image);
    struct Case
    {
        bool transparent, fullArea;
        QPoint point;
        bool inside;
    } cases[] = {
        {true, false, {4, 4}, true},  {true, false, {1, 1}, false},  {true, true, {1, 1}, true},
        {false, false, {1, 1}, true}, {true, false, {12, 4}, false},
    };
    for (const Case& c : cases) {
        glyph.SetTransparent(c.transparent);
        glyph.SetFullArea(c.fullArea);
        EXPECT_EQ(glyph.HitTest(c.point.x(), c.point.y()), c.inside)
            << c.transparent << c.fullArea << " at " << c.point.x() << "," << c.point.y();
    }
}

// The three sub-states are used here as 0 normal, 1 under the mouse and 2 disabled. With hmNone a
// mouse move leaves the normal sub-state in place.
TEST_F(GlyphControlsTest, HighlightFollowsTheMouseOnlyInMouseMode)
{
    QWidget parent;
    auto* glyph = new THighLightGlyph(&parent);
    glyph->SetGlyph(Solid(10, 30, Qt::blue)); // three sub-states down
    glyph->SetNumVertGlyphs(3);
    ASSERT_EQ(glyph->SubStateCount(), 3);
    Mouse(glyph, QEvent::MouseMove, {5, 5});
    EXPECT_EQ(glyph->CurrentSubState(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(glyph, &leave);
    EXPECT_EQ(glyph->CurrentSubState(), 0);
    glyph->setEnabled(false);
    EXPECT_EQ(glyph->CurrentSubState(), 2);
    glyph->setEnabled(true);
    glyph->SetHighlightingMode(THighlightingMode::hmNone);
    Mouse(glyph, QEvent::MouseMove, {5, 5});
    EXPECT_EQ(glyph->CurrentSubState(), 0);
}

// --- The test skin, drawn ------------------------------------------------------------------

class TestSkinRender : public GlyphControlsTest
{
protected:
    // Loads the generated test skin from a new temporary folder. LoadSkinFolder returns an error
    // text, which is empty on success.
    void SetUp() override
    {
        GlyphControlsTest::SetUp();
        const QString folder = WriteTestSkin(QString::fromStdString(MakeTempFolder("render").string()));
        ASSERT_EQ(LoadSkinFolder(folder, m_skin, 768), "");
        m_view = m_skin.theme->GetView(0)->Control();
        ASSERT_TRUE(m_view);
    }

    // Returns null both when no element has the ID and when its control is of another type.
    template <class T> T* Control(const char* id)
    {
        TSkinElement* element = m_skin.theme->FindById(id);
        return element ? qobject_cast<T*>(element->Control()) : nullptr;
    }

    // Grabs the whole view on every call, so the pixel reflects the latest state.
    QColor At(int x, int y) { return m_view->grab().toImage().pixelColor(x, y); }

    TLoadedSkin m_skin;
    QWidget* m_view = nullptr;
};

TEST_F(TestSkinRender, ViewIsShownWithItsBackground)
{
    EXPECT_TRUE(m_view->isVisible());
    EXPECT_EQ(m_view->size(), QSize(320, 200));
    // Nothing is placed at (300,190), so the view's own background shows there.
    EXPECT_EQ(At(300, 190), kViewColor);
}

// The four sub-states are checked as 0 normal, 1 highlighted, 2 pressed and 3 disabled;
// ButtonColor(state, subState) gives the colour of each frame.
TEST_F(TestSkinRender, ButtonShowsEachStateAndSubState)
{
    auto* button = Control<TGlyphButton>("Play");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->size(), QSize(kButtonSize, kButtonSize));
    EXPECT_EQ(button->SubStateCount(), 4);
    // The button sits at (10,10) in the view, so this is the centre of its face in view
    // coordinates.
    const QPoint middle(10 + kButtonSize / 2, 10 + kButtonSize / 2);
    int clicks = 0;
    button->OnClick = [&] { ++clicks; };

    EXPECT_EQ(At(middle.x(), middle.y()), ButtonColor(0, 0));
    EXPECT_EQ(At(11, 11), kViewColor) << "the key-coloured corner shows the view";

    Mouse(button, QEvent::MouseMove, {5, 5});
    EXPECT_EQ(At(middle.x(), middle.y()), ButtonColor(0, 1)) << "highlighted";
    Mouse(button, QEvent::MouseButtonPress, {5, 5});
    EXPECT_EQ(At(middle.x(), middle.y()), ButtonColor(0, 2)) << "pressed";
    Mouse(button, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(clicks, 1);
    // After the release the mouse is still over the button, so it returns to the highlighted
    // sub-state.
    EXPECT_EQ(At(middle.x(), middle.y()), ButtonColor(0, 1));

    // The mouse still hovers, so each state is drawn in its highlighted sub-state 1.
    for (int state = 0; state < 4; ++state) {
        button->SetState(state);
        EXPECT_EQ(At(middle.x(), middle.y()), ButtonColor(state, 1)) << "state " << state;
    }
    button->setEnabled(false);
    for (int state = 0; state < 4; ++state) {
        button->SetState(state);
        EXPECT_EQ(At(middle.x(), middle.y()), ButtonColor(state, 3)) << "disabled, state " << state;
        EXPECT_EQ(At(11, 11), kViewColor);
    }
    button->SetState(7); // clamped to StateLast
    EXPECT_EQ(button->State(), 3);
}

// The slider sits at (60,10) in the view, so its thumb centre appears at (70,40).
TEST_F(TestSkinRender, SliderThumbSitsAtItsPosition)
{
    auto* slider = Control<TGlyphSlider>("Volume");
    ASSERT_TRUE(slider);
    // Track 5..105 from the bottom: position 75 puts the thumb centre at y = 30.
    EXPECT_EQ(slider->ThumbPoint(), QPoint(10, 30));
    EXPECT_EQ(At(60 + 10, 10 + 30), kThumbColor);
    EXPECT_EQ(At(60 + 5, 10 + 25), kViewColor) << "thumb corner is see-through";
    EXPECT_EQ(At(60 + 10, 10 + 55), kViewColor);

    // Here a position set by program also reaches OnChange.
    double reported = -1;
    slider->OnChange = [&](double& position) { reported = position; };
    slider->SetPosition(50);
    EXPECT_EQ(reported, 50);
    EXPECT_EQ(At(60 + 10, 10 + 55), kThumbColor);
    EXPECT_EQ(At(60 + 10, 10 + 30), kViewColor);

    // Dragging the thumb up by 20 pixels adds 20 percent.
    Mouse(slider, QEvent::MouseButtonPress, {10, 55});
    Mouse(slider, QEvent::MouseMove, {10, 35});
    Mouse(slider, QEvent::MouseButtonRelease, {10, 35});
    EXPECT_DOUBLE_EQ(slider->Position(), 70);
    EXPECT_DOUBLE_EQ(reported, 70);
}

// The wheel sits at (100,10) with its centre 20 pixels in. The indicator is 14 pixels from the
// centre, to the right at a quarter turn and straight up at 0.
TEST_F(TestSkinRender, JogWheelDrawsItsIndicatorAroundTheCentre)
{
    auto* wheel = Control<TJogWheel>("Jog");
    ASSERT_TRUE(wheel);
    ASSERT_EQ(wheel->size(), QSize(kWheelSize, kWheelSize));
    // A quarter turn: three o'clock.
    EXPECT_EQ(At(100 + 20 + 14, 10 + 20 + 1), kIndicatorColor);
    EXPECT_EQ(At(100 + 20, 10 + 20 - 14), kWheelColor);
    EXPECT_EQ(At(100 + 1, 10 + 1), kViewColor) << "outside the disc the view shows";
    wheel->SetPosition(0);
    EXPECT_EQ(At(100 + 20 + 1, 10 + 20 - 14), kIndicatorColor);
}

// The view sits at x = 160. Cell k holds digit 2 + k, sampled 4 pixels into each cell.
TEST_F(TestSkinRender, DigitViewShowsTheLastDigitsThatFit)
{
    auto* digits = Control<TDigitView>("Bpm");
    ASSERT_TRUE(digits);
    EXPECT_EQ(digits->size(), QSize(4 * kDigitWidth, kDigitHeight));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(At(160 + kDigitWidth * k + 4, 16), DigitColor(2 + k)) << "cell " << k;
    // 7 takes only the last cell; the leading cells are drawn blank.
    digits->SetNumber(7);
    EXPECT_EQ(At(160 + 4, 16), kViewColor) << "leading cells are blank";
    EXPECT_EQ(At(160 + 3 * kDigitWidth + 4, 16), DigitColor(7));
}

TEST_F(TestSkinRender, PercentBarFillsToItsPosition)
{
    auto* bar = Control<TPercentBar>("Level");
    ASSERT_TRUE(bar);
    // The bar is filled 25 pixels wide from x = 160, so x = 180 is filled and x = 190 is not.
    EXPECT_EQ(bar->Filled(), 25);
    EXPECT_EQ(At(160 + 20, 45), kBarColor);
    EXPECT_EQ(At(160 + 30, 45), kViewColor);
    // After clamping, the fill reaches the last column at x = 160 + 99.
    bar->SetPosition(1000); // clamped to PosTo
    EXPECT_EQ(At(160 + 99, 45), kBarColor);
}

// The view sits at (10,140) inside a 1-pixel frame, which leaves a 98x38 trace area starting at
// (11,141), with its centre line at row 19.
TEST_F(TestSkinRender, EKGDrawsTracesOverlayBeatsUnderItsFrame)
{
    auto* ekg = Control<TEKGView>("Ekg");
    ASSERT_TRUE(ekg);
    EXPECT_EQ(ekg->size(), QSize(100, 40));
    // Deck 1 reaches up a quarter of the height, deck 2 down; column 50 carries a deck-1 beat.
    ekg->LeftData().assign(98, 16384);
    ekg->RightData().assign(98, 16384 << 16);
    ekg->LeftData()[50] = -16384;
    ekg->update();
    const int x0 = 10 + 1;
    const int y0 = 140 + 1;
    const int c = 38 / 2;
    EXPECT_EQ(At(x0 + 20, y0 + c - 5), QColor(255, 0, 0)) << "deck 1 above the centre line";
    EXPECT_EQ(At(x0 + 20, y0 + c + 5), QColor(0, 0, 255)) << "deck 2 below";
    EXPECT_EQ(At(x0 + 50, y0 + 2), QColor(255, 255, 255)) << "beat mark";
    EXPECT_EQ(At(x0 + 20, y0 + 2), kViewColor) << "nothing drawn: the view shows through";
    EXPECT_EQ(At(10, 160), kEkgFrameColor) << "the frame is drawn over the traces";

    // Data of the wrong width is not drawn.
    ekg->LeftData().assign(97, 16384);
    ekg->RightData().clear();
    ekg->update();
    EXPECT_EQ(At(x0 + 20, y0 + c - 5), kViewColor);
}

// --- Behaviour ------------------------------------------------------------------------------

TEST_F(GlyphControlsTest, DigitCells)
{
    // kBlank, kMinus, kPlus and kPoint are cell codes next to digit values 0 to 9.
    const int B = TDigitView::kBlank;
    struct Case
    {
        double number;
        const char* mask;
        std::vector<int> cells;
    } cases[] = {
        {12345, "####", {2, 3, 4, 5}},
        {-1.26, "-##.#", {TDigitView::kMinus, B, 1, TDigitView::kPoint, 3}},
        {1.26, "-##.#", {TDigitView::kPlus, B, 1, TDigitView::kPoint, 3}},
        {0, "-#", {B, 0}},
        {7, "000", {0, 0, 7}},
        {42, "9999", {B, B, 4, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigitCells(c.number, c.mask), c.cells) << c.mask << " " << c.number;
}

// Four steps across 100 pixels give 25-pixel increments. Position 49 is 49 percent, which is one
// whole step, so 25 pixels are filled.
TEST_F(GlyphControlsTest, PercentBarSteps)
{
    TPercentBar bar;
    bar.resize(100, 10);
    bar.SetSteps(4);
    bar.SetPosition(49);
    EXPECT_EQ(bar.Filled(), 25);
    EXPECT_EQ(bar.FilledRect(), QRect(0, 0, 25, 10));
    bar.SetInverse(true);
    EXPECT_EQ(bar.FilledRect(), QRect(75, 0, 25, 10));
    // Raising PosFrom to 50 pulls position 49 up to 50, which is 0 percent of the new range.
    bar.SetPosFrom(50);
    EXPECT_EQ(bar.Position(), 50);
    EXPECT_EQ(bar.Percent(), 0);
}

// The slider is 60x60 with a 10x10 thumb, so its centre is (30,30).
TEST_F(GlyphControlsTest, SliderGeometry)
{
    TGlyphSlider slider;
    slider.SetGlyph(Solid(10, 10, Qt::yellow));
    slider.resize(60, 60);
    // An empty range ignores positions set by program.
    slider.SetPosFrom(10);
    slider.SetPosTo(10);
    slider.SetPosition(30);
    EXPECT_EQ(slider.Position(), 10);
    // With the default circle angle the middle position sits straight above the centre.
    slider.SetPosFrom(0);
    slider.SetPosTo(100);
    slider.SetStyle(TSliderStyle::ssCircle);
    slider.SetPosition(50);
    // Position 50 sits 20 pixels straight above the centre.
    EXPECT_EQ(slider.ThumbPoint(), QPoint(30, 30 - 20));
    EXPECT_NEAR(slider.PositionAt(QPoint(30, 5)), 50, 1e-9);
    // Past PosTo the position stays at the end it is nearer to.
    slider.SetPosition(95);
    // (29,55) is below the centre, just left of it, past the range's end; the nearer end is 100.
    // PositionAt only measures and leaves the position at 95.
    EXPECT_NEAR(slider.PositionAt(QPoint(29, 55)), 100, 0.5); // measured again from a whole pixel
    EXPECT_EQ(slider.Percent(), 95);
}

// Extreme sizes must not overflow. The thumb x stays non-negative, the fill stays within the
// 5000-pixel width, and each grab paints without a crash.
TEST_F(GlyphControlsTest, VeryWideControlsStayFinite)
{
    TGlyphSlider slider;
    slider.SetGlyph(Solid(3000, 4, Qt::yellow));
    slider.resize(3000, 4);
    slider.SetLineDirection(TLineDirection::dirDiagonal);
    slider.SetPosition(30);
    EXPECT_GE(slider.ThumbPoint().x(), 0);
    TPercentBar bar;
    bar.resize(5000, 2);
    bar.SetSteps(100000);
    bar.SetPosition(33);
    EXPECT_LE(bar.Filled(), 5000);
    TDigitView digits;
    digits.SetDigitWidth(2000);
    digits.SetStretchWidth(true);
    digits.SetNumber(1e300);
    (void)slider.grab();
    (void)bar.grab();
    (void)digits.grab();
}

// The wheel is 100x100 with its centre at (50,50).
TEST_F(GlyphControlsTest, JogWheelTakesTheShortWayAcrossTwelve)
{
    TJogWheel wheel;
    wheel.resize(100, 100);
    double changed = 0;
    wheel.OnChange = [&](double& position) { changed = position; };
    // Maps turns to a point 40 pixels from the centre, with 0 at twelve o'clock and turning
    // clockwise as turns grow.
    const auto pointAt = [](double turns) {
        const double a = 2 * 3.14159265358979 * turns;
        return QPoint(50 + int(std::lround(40 * std::sin(a))), 50 - int(std::lround(40 * std::cos(a))));
    };
    Mouse(&wheel, QEvent::MouseButtonPress, pointAt(0.95));
    const double start = wheel.AngleAt(pointAt(0.95));
    Mouse(&wheel, QEvent::MouseMove, pointAt(0.05));
    const double end = wheel.AngleAt(pointAt(0.05));
    Mouse(&wheel, QEvent::MouseButtonRelease, pointAt(0.05));
    // Going from 0.95 to 0.05 crosses twelve. The short way is +0.1 rather than -0.9, so the
    // position becomes end + 1 - start, starting from 0.
    EXPECT_NEAR(wheel.Position(), end + 1 - start, 1e-9);
    EXPECT_NEAR(wheel.Position(), 0.1, 0.01);
    EXPECT_EQ(changed, wheel.Position());
    // Lowering the maximum to 0.05 pulls the current position of about 0.1 down to it.
    wheel.SetPosMax(0.05);
    EXPECT_EQ(wheel.Position(), 0.05);
}

TEST_F(GlyphControlsTest, GroupButtonsKeepOneDown)
{
    QWidget parent;
    TGroupButton* buttons[3];
    for (auto*& b : buttons) {
        b = new TGroupButton(&parent);
        b->SetGroupIndex(1);
    }
    // Pressing a second button of group 1 raises the first.
    buttons[0]->SetDown(true);
    buttons[1]->SetDown(true);
    EXPECT_FALSE(buttons[0]->Down());
    EXPECT_TRUE(buttons[1]->Down());
    // The only down button of a group without AllowAllUp stays down.
    buttons[1]->SetDown(false);
    EXPECT_TRUE(buttons[1]->Down());
    // AllowAllUp is set on a different member than the one released, yet buttons[1] can now go up.
    buttons[2]->SetAllowAllUp(true);
    buttons[1]->SetDown(false);
    EXPECT_FALSE(buttons[1]->Down());
}

TEST_F(GlyphControlsTest, StayDownButtonTogglesOnRelease)
{
    QWidget parent;
    auto* button = new TGlyphButton(&parent);
    button->resize(20, 20);
    button->SetStayDown(true);
    // A stay-down button has five sub-states, the last of which, index 4, is the disabled one.
    EXPECT_EQ(button->SubStateCount(), 5);
    EXPECT_EQ(button->SubStateDisabled(), 4);
    int changes = 0;
    button->OnChange = [&](bool&) { ++changes; };
    // Each press and release toggles the down state and reports one change.
    Mouse(button, QEvent::MouseButtonPress, {5, 5});
    Mouse(button, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_TRUE(button->Down());
    Mouse(button, QEvent::MouseButtonPress, {5, 5});
    Mouse(button, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_FALSE(button->Down());
    EXPECT_EQ(changes, 2);
    // A right press without AllowRight is not a press.
    Mouse(button, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton);
    EXPECT_FALSE(button->Pressing());
}

// Return clicks the default button, Escape clicks the cancel button, and Alt+P clicks the button
// whose caption marks P with '&'.
TEST_F(GlyphControlsTest, KeysClickDefaultCancelAndAcceleratorButtons)
{
    QWidget window;
    window.resize(100, 40);
    auto* ok = new TGlyphButton(&window);
    auto* cancel = new TGlyphButton(&window);
    auto* play = new TGlyphButton(&window);
    ok->SetDefault(true);
    cancel->SetCancel(true);
    cancel->setProperty("ModalResult", 2);
    play->SetCaption("&Play");
    int oks = 0, cancels = 0, plays = 0;
    ok->OnClick = [&] { ++oks; };
    cancel->OnClick = [&] { ++cancels; };
    play->OnClick = [&] { ++plays; };
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(plays, 1);
    // The window's ModalResult follows the last button clicked; Play has none set, so it is 0.
    EXPECT_EQ(window.property("ModalResult").toInt(), 0) << "the last click was Play's (ModalResult 0)";
    ok->setEnabled(false);
    // A disabled default button no longer reacts to Return.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(oks, 1);
}

// The first repeat comes after 200 ms and then one every 100 ms, so by about 1000 ms there are at
// most 9 ticks (200, 300 ... 1000).
TEST_F(GlyphControlsTest, HeldButtonRepeatsItsClick)
{
    QWidget parent;
    auto* button = new TGlyphButton(&parent);
    button->resize(20, 20);
    parent.show();
    button->SetAllowTimer(true);
    button->SetInitialPause(200);
    button->SetRepeatPause(100);
    int clicks = 0;
    button->OnClick = [&] { ++clicks; };
    Mouse(button, QEvent::MouseButtonPress, {5, 5});
    Wait(150);
    EXPECT_EQ(clicks, 0) << "nothing before the initial pause";
    Wait(850);
    // About 200, 300 ... 1000 ms; a loaded machine may miss a few ticks.
    EXPECT_GE(clicks, 4);
    EXPECT_LE(clicks, 9);
    const int held = clicks;
    Mouse(button, QEvent::MouseButtonRelease, {5, 5});
    // The release over the button counts as one ordinary click on top of the repeats.
    EXPECT_EQ(clicks, held + 1) << "the release over the button clicks once more";
    Wait(250);
    EXPECT_EQ(clicks, held + 1) << "release stops the repeat";
}

// The seek bar is 110 wide with a track from 5 to 105, so x = 55 is position 50 and x = 85 is
// position 80.
TEST_F(GlyphControlsTest, SeekBarJumpsBesideTheThumbAndReportsADragOnRelease)
{
    QWidget parent;
    auto* seek = new TGlyphSeek(&parent);
    QImage thumb = Solid(10, 10, Qt::yellow);
    thumb.setPixelColor(0, 0, Qt::magenta); // the thumb's see-through colour
    seek->SetGlyph(thumb);
    seek->resize(110, 10); // track 5..105
    seek->SetPosition(0);
    int changes = 0, begins = 0, ends = 0;
    seek->OnChange = [&](double&) { ++changes; };
    seek->OnBeginChange = [&] { ++begins; };
    seek->OnEndChange = [&] { ++ends; };
    // A press beside the thumb jumps straight to the point and reports at once, without starting a
    // drag.
    Mouse(seek, QEvent::MouseButtonPress, {55, 5});
    EXPECT_DOUBLE_EQ(seek->Position(), 50);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(begins, 0);
    Mouse(seek, QEvent::MouseButtonRelease, {55, 5});

    // A press on the thumb starts a drag, which reports only at its end.
    Mouse(seek, QEvent::MouseButtonPress, {55, 5}); // on the thumb now
    EXPECT_EQ(begins, 1);
    Mouse(seek, QEvent::MouseMove, {85, 5});
    EXPECT_DOUBLE_EQ(seek->Position(), 80);
    seek->SetPosition(10); // the player's position does not fight the drag
    EXPECT_DOUBLE_EQ(seek->Position(), 80);
    EXPECT_EQ(changes, 1);
    Mouse(seek, QEvent::MouseButtonRelease, {85, 5});
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(ends, 1);
    seek->SetPosition(10);
    EXPECT_DOUBLE_EQ(seek->Position(), 10);
    EXPECT_EQ(changes, 2) << "positions set by program fire nothing";
}

// Adopting a glyph moves the region control to the glyph's place and puts the glyph at (0,0)
// inside it. The region is the glyph's non-key pixels: magenta is the key, so only the blue 4x5
// rectangle at (2,3) remains.
TEST_F(GlyphControlsTest, RegionControlTakesTheShapeOfItsGlyph)
{
    QWidget parent;
    auto* glyph = new TGlyph(&parent);
    glyph->move(30, 40);
    auto* region = new TRegionControl(&parent);
    region->Adopt(glyph);
    QImage image = Solid(10, 10, Qt::magenta);
    QPainter(&image).fillRect(QRect(2, 3, 4, 5), Qt::blue);
    glyph->SetGlyph(image);
    EXPECT_EQ(region->pos(), QPoint(30, 40));
    EXPECT_EQ(glyph->pos(), QPoint(0, 0));
    EXPECT_EQ(region->size(), QSize(10, 10));
    EXPECT_EQ(region->Region(), QRegion(2, 3, 4, 5));
}

TEST_F(GlyphControlsTest, DisabledCaptionIsEmbossed)
{
    QWidget parent;
    parent.resize(60, 30);
    auto* button = new TGlyphButton(&parent);
    button->SetAutoSize(false);
    button->resize(60, 30);
    button->SetColor(0x000000);
    button->SetCaption("WWW");
    button->setEnabled(false);
    const QImage shot = button->grab().toImage();
    // The whole image is scanned, since the embossed caption's pixels can be anywhere.
    bool white = false, grey = false;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            white |= c == QColor(Qt::white);
            grey |= c == QColor(Qt::gray);
        }
    EXPECT_TRUE(white);
    EXPECT_TRUE(grey);
}

// The edit reports only after typing pauses. Changes 400 ms apart keep restarting the delay, so
// none fires during them. One report comes within 1100 ms of the last change, which puts the delay
// above 400 ms and at most about 1100 ms.
TEST_F(GlyphControlsTest, TimedEditWaitsForTypingToPause)
{
    TTimedEdit edit;
    int fired = 0;
    edit.OnChange = [&] { ++fired; };
    for (const char* text : {"a", "ab", "abc", "abcd"}) {
        edit.setText(text);
        Wait(400);
    }
    EXPECT_EQ(fired, 0);
    Wait(700);
    EXPECT_EQ(fired, 1);
}

// The 30x10 strip splits into three 10x10 icons. Icon 2 has pixel (25,5) of the strip at its
// centre, red 200.
TEST_F(GlyphControlsTest, ListViewIconsAreFramesWithWhiteSeeThrough)
{
    TGlyphListView list;
    QImage strip = Solid(30, 10, Qt::white);
    for (int i = 0; i < 3; ++i)
        strip.setPixelColor(i * 10 + 5, 5, QColor(i * 100, 0, 0));
    strip.setPixelColor(0, 0, Qt::magenta); // key colour of the strip
    list.SetGlyph(strip);
    list.SetNumHorzGlyphs(3);
    ASSERT_EQ(list.IconCount(), 3);
    const QImage icon = list.Icon(2).pixmap(10, 10).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(icon.pixelColor(5, 5), QColor(200, 0, 0));
    // A white pixel of the icon comes out fully transparent, although the strip's top-left key
    // colour is magenta.
    EXPECT_EQ(icon.pixelColor(2, 2).alpha(), 0);
}

} // namespace
