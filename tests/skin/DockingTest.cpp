// Docking on a real X display (run under xvfb-run; the xcb platform is selected as the program
// does): a skin of two views with a hook, a message, a template and a rack of three views.
// Window positions are read back through Qt. The snap geometry itself is checked first, without
// windows, by its edge cases.

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "skin/HookManager.h"
#include "skin/SkinForm.h"
#include "skin/SkinViewer.h"
#include "skin/XMLSkin.h"
#include "tests/skin/TestSkin.h"
#include "tests/support/TestFolders.h"

using namespace tornel::skin;

namespace {

// ---- snap geometry -----------------------------------------------------------------------------

THook LeftHook(std::uint8_t placement = 0)
{
    // Only side 0 is enabled, with the given placement.
    THook hook;
    hook.sides[0].enabled = true;
    hook.sides[0].placement = placement;
    return hook;
}

// The right edge of r sits distance pixels left of the partner's left edge at 200; only 4 and 5
// snap, moving r to end at 200, so its width of 50 gives a left edge of 150.
TEST(SnapGeometry, SnapsWithinFivePixelsOfTheLeftEdge)
{
    const TBox partner{200, 100, 400, 300};
    for (const int distance : {4, 5, 6}) {
        THook hook = LeftHook();
        TBox r{200 - 50 - distance, 130, 200 - distance, 180};
        const bool snapped = Snap(hook, r, 0, 0, TSnapMode::Dragging, partner);
        EXPECT_EQ(snapped, distance <= 5) << distance;
        if (snapped) {
            EXPECT_EQ(r, (TBox{150, 130, 200, 180})) << "flush left, vertical position kept";
            EXPECT_EQ(hook.outside, kOutsideLeft);
        }
    }
}

// The bottom of r is at 98, 2 px above the partner's top at 100; only placement 0 snaps, moving r
// down 2 px.
TEST(SnapGeometry, TopSidePlacementDecidesWithoutAlignmentSwitches)
{
    const TBox partner{200, 100, 400, 300};
    for (const std::uint8_t placement : {0, 1}) {
        THook hook;
        hook.sides[1].enabled = true;
        hook.sides[1].placement = placement;
        TBox r{250, 20, 300, 98}; // bottom 2 px above the partner's top
        const bool snapped = Snap(hook, r, 0, 0, TSnapMode::Dragging, partner);
        EXPECT_EQ(snapped, placement == 0);
        if (snapped) {
            EXPECT_EQ(r, (TBox{250, 22, 300, 100})) << "keeps its horizontal position";
        }
    }
}

// Side 3 with begin alignment: r lies 4 px below the partner's bottom at 300, its left edge 3 px
// off, so both edges are pulled in line and r keeps its 80 by 50 size.
TEST(SnapGeometry, AlignmentSwitchesPullTheEdgesInLine)
{
    const TBox partner{200, 100, 400, 300};
    THook hook;
    hook.sides[3].enabled = true;
    hook.sides[3].placement = 1;
    hook.sides[3].beginEnabled = true;
    TBox r{203, 304, 283, 354}; // below, left edges 3 px apart
    ASSERT_TRUE(Snap(hook, r, 0, 0, TSnapMode::Dragging, partner));
    EXPECT_EQ(r, (TBox{200, 300, 280, 350}));
    TBox far{230, 304, 310, 354}; // left edges 30 px apart: aligned only, so no snap
    EXPECT_FALSE(Snap(hook, far, 0, 0, TSnapMode::Dragging, partner));
}

// ---- windows on the X display ------------------------------------------------------------------

QApplication& App()
{
    // Static storage gives one QApplication for the whole process and keeps argc and argv alive as
    // long as it.
    static int argc = 1;
    static char name[] = "test_docking";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        SelectWindowPlatform();
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Waits until the condition holds (the X server applies moves asynchronously).
bool Eventually(const std::function<bool()>& condition)
{
    // Polls for up to 5000 ms; false on timeout.
    return QTest::qWaitFor(condition, 5000);
}

class DockingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        // These tests need the xcb platform.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        const QString folder = QString::fromStdString(tornel::test::MakeTempFolder("docking").string());
        tornel::test::WriteTestImages(folder);
        // A sits at 100,100 and B at 500,120, each grabbed by a 20 px strip along the top; B docks
        // at A's right side with begin alignment; the rack stacks R1 to R3 from 600,400.
        const char* xml = R"(<Theme>
          <View Name="A" Left="100" Top="100" Width="200" Height="150" Visible="1" HookRight="200" HookBottom="20" Color="$0000C0"/>
          <View Name="B" Left="500" Top="120" Width="120" Height="100" Visible="1" HookRight="120" HookBottom="20" Color="$00C000"/>
          <View Name="R1" Width="80" Height="40" Visible="1" Color="$C00000"/>
          <View Name="R2" Width="90" Height="50" Visible="1" Color="$C0C000"/>
          <View Name="R3" Width="70" Height="30" Visible="1" Color="$00C0C0"/>
          <Template Name="Panel" Width="40" Height="40"/>
          <Message Name="Ask" Width="200" Height="80">
            <Button Name="Option" Left="0" Top="50" Width="50" Height="20" ImageName="Button" NumHorzGlyphs="4" NumVertGlyphs="4"/>
          </Message>
          <Images><Image Name="Button" Image="Button.bmp"/></Images>
          <Hooks>
            <Hook View="B" HookView="A" RightAlign.Enabled="1" RightAlign.BeginAlign.Enabled="1"/>
            <Rack Views="R1, R2, R3" Left="600" Top="400"/>
          </Hooks>
        </Theme>)";
        m_viewer.SetSkin(std::make_unique<TXMLTextSkin>(QByteArray(xml), folder));
        a = Window("A");
        b = Window("B");
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(a));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(b));
        // Positions are read only once the X server reports A where the skin placed it.
        ASSERT_TRUE(Eventually([&] { return a->pos() == QPoint(100, 100); }));
    }
    void TearDown() override { m_viewer.SetSkin(nullptr); }

    QWidget* Window(const char* name) const
    {
        // Views are searched first, then any top-level widget with that name.
        for (int i = 0; i < m_viewer.Root()->ViewCount(); ++i)
            if (m_viewer.Root()->GetView(i)->Control()->objectName() == name)
                return m_viewer.Root()->GetView(i)->Control();
        return FindApplicationWindowByName(name);
    }
    static QWidget* FindApplicationWindowByName(const char* name)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name) return w;
        return nullptr;
    }
    // Drags window by its hook area so that its top-left corner lands at target.
    static void Drag(QWidget* window, QPoint target)
    {
        // The grip at 10,10 lies inside the 20 px hook strip; the mouse moves by target minus
        // position, so B at 500,120 dragged to 304,103 moves it by -196,-17.
        const QPoint grip(10, 10);
        QTest::mousePress(window, Qt::LeftButton, {}, grip);
        QTest::mouseMove(window, grip + (target - window->pos()));
        QTest::mouseRelease(window, Qt::LeftButton, {}, grip + (target - window->pos()));
    }

    TSkinViewer m_viewer;
    QWidget* a = nullptr;
    QWidget* b = nullptr;
};

TEST_F(DockingTest, TheSkinLoadsItsMessageAndTemplate)
{
    // The message and the template are both loaded, and only the template exists as a top-level
    // window that stays hidden.
    EXPECT_TRUE(m_viewer.GetMessage());
    EXPECT_NE(FindApplicationWindowByName("Panel"), nullptr);
    EXPECT_FALSE(FindApplicationWindowByName("Panel")->isVisible()) << "a template shows only when asked";
}

TEST_F(DockingTest, DragSnapsFollowsHidesAndComesBack)
{
    // A's right edge is at 300: drop B 4 px right of it and 3 px below A's top.
    Drag(b, QPoint(304, 103));
    // Dropped 4 px right and 3 px low, B snaps to A's right edge at 300 and, through begin
    // alignment, to A's top at 100.
    ASSERT_TRUE(Eventually([&] { return b->pos() == QPoint(300, 100); }))
        << "B at " << b->pos().x() << "," << b->pos().y();
    EXPECT_TRUE(THookManager::Instance().IsAttached(b, a));

    // A moves by 50,100, so docked B follows from 300,100 to 350,200.
    a->move(150, 200);
    ASSERT_TRUE(Eventually([&] { return b->pos() == QPoint(350, 200); }))
        << "B follows A: " << b->pos().x() << "," << b->pos().y();

    a->showMinimized();
    ASSERT_TRUE(Eventually([&] { return !b->isVisible(); })) << "B hides with A";
    a->showNormal();
    ASSERT_TRUE(Eventually([&] { return b->isVisible(); })) << "B comes back with A";
    EXPECT_TRUE(Eventually([&] { return b->pos() == QPoint(350, 200); }));

    // Dragged away, B leaves A.
    Drag(b, QPoint(700, 50));
    ASSERT_TRUE(Eventually([&] { return b->pos() == QPoint(700, 50); }));
    EXPECT_FALSE(THookManager::Instance().IsAttached(b, a));
    a->move(100, 100);
    QTest::qWait(200);
    EXPECT_EQ(b->pos(), QPoint(700, 50));
}

TEST_F(DockingTest, RackStacksItsViewsAndClosesTheGap)
{
    // Stacked downward: R1 at 400 with height 40 puts R2 at 440, whose height of 50 puts R3 at
    // 490.
    QWidget* r1 = Window("R1");
    QWidget* r2 = Window("R2");
    QWidget* r3 = Window("R3");
    ASSERT_TRUE(r1 && r2 && r3);
    ASSERT_TRUE(Eventually([&] {
        return r1->pos() == QPoint(600, 400) && r2->pos() == QPoint(600, 440) &&
               r3->pos() == QPoint(600, 490);
    })) << "R2 at "
        << r2->pos().y() << ", R3 at " << r3->pos().y();

    // With R1 hidden the rest close up: R2 to 400 and R3 to 400 + 50 = 450.
    r1->hide();
    ASSERT_TRUE(Eventually([&] { return r2->pos() == QPoint(600, 400) && r3->pos() == QPoint(600, 450); }))
        << "R2 at " << r2->pos().y() << ", R3 at " << r3->pos().y();
}

// A partner that closes takes its docked windows along; with HideOnClose="0" they stay on the
// screen (not following a window that is gone), and dock again when it shows where it was.
TEST(Docking, HideOnCloseDecidesWhetherAWindowGoesWithItsPartner)
{
    App();
    // A fresh viewer and skin for each HideOnClose value.
    for (const char* hideOnClose : {"1", "0"}) {
        SCOPED_TRACE(std::string("HideOnClose=") + hideOnClose);
        const QString folder = QString::fromStdString(tornel::test::MakeTempFolder("docking-close").string());
        // List docks below Lib with begin alignment, so Lib's top of 100 plus height 100 put it at
        // 100,200.
        const std::string xml = std::string(R"(<Theme>
          <View Name="Lib" Left="100" Top="100" Width="300" Height="100" Visible="1" HookRight="300" HookBottom="20" Color="$0000C0"/>
          <View Name="List" Left="100" Top="300" Width="150" Height="80" Visible="1" HookRight="150" HookBottom="20" Color="$00C000"/>
          <Hooks>
            <Hook View="List" HookView="Lib" BottomAlign.Enabled="1" BottomAlign.BeginAlign.Enabled="1" HideOnClose=")") +
                                hideOnClose + R"(" Attachement.Align="3" Attachement.InAlign="0"/>
          </Hooks>
        </Theme>)";
        TSkinViewer viewer;
        viewer.SetSkin(std::make_unique<TXMLTextSkin>(QByteArray::fromStdString(xml), folder));
        QWidget* lib = nullptr;
        QWidget* list = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "Lib") lib = w;
            if (w->objectName() == "List") list = w;
        }
        ASSERT_TRUE(lib && list);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
        ASSERT_TRUE(Eventually([&] { return list->pos() == QPoint(100, 200); })) << "docked below at the start";
        ASSERT_TRUE(THookManager::Instance().IsAttached(list, lib));

        lib->close();
        QTest::qWait(300);
        // List stays visible only with HideOnClose="0"; 300 ms gives the close time to take
        // effect.
        const bool stays = std::string(hideOnClose) == "0";
        EXPECT_EQ(list->isVisible(), stays);
        lib->show();
        ASSERT_TRUE(Eventually([&] { return list->isVisible(); })) << "back with its partner";
        EXPECT_TRUE(THookManager::Instance().IsAttached(list, lib)) << "docked again";
        // Lib moves by 50,20, so the docked list goes from 100,200 to 150,220.
        lib->move(150, 120);
        EXPECT_TRUE(Eventually([&] { return list->pos() == QPoint(150, 220); }))
            << "follows: " << list->pos().x() << "," << list->pos().y();
        // The skin is dropped so its windows are gone before the next value's run.
        viewer.SetSkin(nullptr);
    }
}

} // namespace
