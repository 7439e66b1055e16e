// The skin viewer (registry, installing a skin, linking before and after, views and the message
// window), the skin's faults, and the message boxes with their keyboard.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "foundation/Bindings.h"
#include "skin/ControlElements.h"
#include "skin/GlyphButton.h"
#include "skin/HookManager.h"
#include "skin/MessageBox.h"
#include "skin/SkinForm.h"
#include "skin/SkinViewer.h"
#include "skin/XMLSkin.h"
#include "tests/skin/ProbeObject.h"
#include "tests/skin/SkinTestApp.h"
#include "tests/skin/TestSkin.h"
#include "tests/support/TestFolders.h"

using namespace tornel;
using namespace tornel::skin;
using namespace tornel::foundation;
using tornel::test::TProbeObject;

namespace {

// Fixture for the viewer and message-box tests: each test gets one TSkinViewer, a fresh temporary
// folder holding the test images, and builds its skin from a short XML fragment through Skin().
class SkinViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The QApplication must exist before any widget is made; SkinTestApp creates it once per
        // process and picks the offscreen platform when QT_QPA_PLATFORM is unset, so later calls
        // return the same instance.
        tornel::test::SkinTestApp();
        m_folder = QString::fromStdString(tornel::test::MakeTempFolder("viewer").string());
        // Writes the image files that the Images section added by Skin() refers to (Button.bmp and
        // Digits.bmp), so every skin of these tests resolves its images against m_folder.
        tornel::test::WriteTestImages(m_folder);
    }
    void TearDown() override
    {
        // The hook lambdas capture the locals of their test by reference, so the hook is cleared
        // before those locals go out of scope and before the next test opens a dialog.
        SetModalDialogHook({});
        // Releasing the skin here unregisters its views and removes its hooks; the hook-manager
        // test expects a window count of zero after this, so skins must not outlive their test.
        m_viewer.SetSkin(nullptr);
    }

    std::unique_ptr<ISkin> Skin(const std::string& theme) const
    {
        // Wraps the fragment in a Theme element and appends the Images list, so a test writes only
        // its views. Skin(R"(<View Name="A"/>)") yields <Theme><View
        // Name="A"/><Images>…</Images></Theme>.
        const std::string xml = "<Theme>" + theme + R"(<Images><Image Name="Button" Image="Button.bmp"/>
            <Image Name="Digits" Image="Digits.bmp"/></Images></Theme>)";
        return std::make_unique<TXMLTextSkin>(QByteArray::fromStdString(xml), m_folder);
    }
    bool HasMessage(const std::string& part) const
    {
        // Substring search over every load message, returning on the first hit; with no messages
        // it returns false.
        for (const auto& message : m_viewer.LoadMessages())
            if (message.find(part) != std::string::npos) return true;
        return false;
    }
    // A probe whose "Text" binds a text getter.
    TComPtr<TProbeObject> TextProbe(std::string text)
    {
        auto probe = NewObject<TProbeObject>();
        // The text is captured by value in both lambdas, so the getter stays valid after the
        // caller's string is gone; it runs whenever an element binds the probe's "Text" member.
        probe->binders["Text"] = [text](IUnknown* e) { BindText(e, [text](std::string& t) { t = text; }); };
        return probe;
    }

    QString m_folder;
    TSkinViewer m_viewer;
};

// Attributes of a glyph button drawn from the "Button" image cut into a 4 by 4 grid of glyphs;
// spliced into the button XML of several tests.
const char* kButton = R"(ImageName="Button" NumHorzGlyphs="4" NumVertGlyphs="4")";

TEST_F(SkinViewerTest, RegistryIgnoresLetterCase)
{
    auto player = NewObject<TProbeObject>();
    m_viewer.RegisterObject("Player1", player.Get());
    // A second name that differs only in letter case counts as the same name and throws
    // EDuplicatedName.
    EXPECT_THROW(m_viewer.RegisterObject("player1", player.Get()), EDuplicatedName);
    TComPtr<ISkinObject> found;
    EXPECT_TRUE(m_viewer.FindObject("PLAYER1", found));
    EXPECT_EQ(found.Get(), static_cast<ISkinObject*>(player.Get()));
    EXPECT_EQ(m_viewer.GetObjectName(player->AsUnknown()), "Player1");
    // Unregistering matches regardless of case too; afterwards GetObjectName returns the empty
    // string for the object.
    m_viewer.UnregisterObject("pLaYeR1");
    EXPECT_FALSE(m_viewer.FindObject("Player1", found));
    EXPECT_EQ(m_viewer.GetObjectName(player->AsUnknown()), "");
}

TEST_F(SkinViewerTest, ElementsLinkToObjectsRegisteredBeforeOrAfterTheLoad)
{
    // Both probes are created before the skin, but only "Early" is registered before SetSkin, so
    // one link is made during the load and the other on registration afterwards.
    auto early = TextProbe("early");
    auto late = TextProbe("late");
    m_viewer.RegisterObject("Early", early.Get());
    m_viewer.SetSkin(
        Skin(R"(<View Name="Main"><Label ID="Early.Text"/><Label ID="Late.Text" Caption="loaded"/></View>)"));
    auto* earlyLabel = qobject_cast<QLabel*>(m_viewer.Root()->FindById("Early.Text")->Control());
    auto* lateLabel = qobject_cast<QLabel*>(m_viewer.Root()->FindById("Late.Text")->Control());
    ASSERT_TRUE(earlyLabel && lateLabel);
    EXPECT_EQ(earlyLabel->text(), "early");
    // An element whose object prefix names nothing registered keeps the Caption from the XML.
    EXPECT_EQ(lateLabel->text(), "loaded") << "an unknown ID keeps the loaded look";

    // Registering under a lower-case name links the waiting element at once, with no reload of the
    // skin.
    m_viewer.RegisterObject("late", late.Get()); // the ID says "Late": case does not matter
    EXPECT_EQ(lateLabel->text(), "late");
    EXPECT_GT(late->RefCount(), 1) << "the element holds the object it is linked to";

    m_viewer.UnregisterObject("Late");
    auto* element = dynamic_cast<TBoundElement*>(m_viewer.Root()->FindById("Late.Text"));
    // Unregistering clears the element's link, and the count drops back to the test's own single
    // reference.
    EXPECT_EQ(element->LinkedObject(), nullptr);
    EXPECT_EQ(lateLabel->text(), "late") << "an unlinked control keeps its last value";
    EXPECT_EQ(late->RefCount(), 1);
}

TEST_F(SkinViewerTest, ViewsAreRegisteredByNameAndTheirControlsReachTheirWindow)
{
    // Deck carries Visible="1" and holds a "Hide" button; Library has no Visible attribute, so it
    // is expected to stay hidden after the load.
    m_viewer.SetSkin(Skin(std::string(R"(<View Name="Deck" Visible="1" Width="100" Height="60">
          <Button ID="Hide" )") +
                          kButton + R"(/></View>
        <View Name="Library" Width="100" Height="60"/>)"));
    TComPtr<ISkinObject> deck;
    ASSERT_TRUE(m_viewer.FindObject("Deck", deck)) << "a view object is registered under the window's name";
    IViewElement* view = m_viewer.FindView("Deck");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetName(), "Deck");
    // View lookup is case-sensitive, unlike the object registry that the view is also entered in.
    EXPECT_FALSE(m_viewer.FindView("deck")) << "views are found by their exact name";
    EXPECT_TRUE(view->IsVisible());
    EXPECT_FALSE(m_viewer.FindView("Library")->IsVisible());
    EXPECT_FALSE(m_viewer.GetMessage()) << "no Message in this skin";

    auto* button = qobject_cast<TGlyphButton*>(m_viewer.Root()->FindById("Hide")->Control());
    // Mouse events only reach a window that has been exposed, so the test waits for that before
    // clicking.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button->window()));
    // (5, 5) lies inside the button; an ID with no object prefix is expected to act on the view
    // that holds the button.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(view->IsVisible()) << "\"Hide\" resolved against the button's own view";

    m_viewer.SetSkin(nullptr);
    EXPECT_FALSE(m_viewer.FindObject("Deck", deck)) << "releasing the skin unregisters its views";
}

TEST_F(SkinViewerTest, TwoViewsOfOneNameFailTheSkin)
{
    // The duplicate fails the whole skin: Root and GetSkin stay null and the first "Twin" is not
    // left registered.
    EXPECT_THROW(m_viewer.SetSkin(Skin(R"(<View Name="Twin"/><View Name="Twin"/>)")), EDuplicatedName);
    EXPECT_EQ(m_viewer.Root(), nullptr);
    EXPECT_EQ(m_viewer.GetSkin(), nullptr);
    TComPtr<ISkinObject> twin;
    EXPECT_FALSE(m_viewer.FindObject("Twin", twin));
}

TEST_F(SkinViewerTest, SkinFaultsDropTheirElementAndTheRestLoads)
{
    // Each faulty Hook, Rack and Message below is expected to add one load message and drop just
    // itself: a missing target view, a view hooked to itself, a view listed twice, an empty Views
    // list, and a Message without an "Option" button.
    m_viewer.SetSkin(
        Skin(std::string(R"(<View Name="A" Width="50" Height="50"/><View Name="B" Width="50" Height="50"/>
        <Message Name="Ask"><Label Name="Message"/></Message>
        <Hooks>
          <Hook View="A" HookView="Nowhere"/>
          <Hook View="A" HookView="A"/>
          <Hook View="B" HookView="A" RightAlign.Enabled="1"/>
          <Rack Views="A, A"/>
          <Rack Views=""/>
        </Hooks>)")));
    ASSERT_NE(m_viewer.Root(), nullptr);
    EXPECT_TRUE(HasMessage("View \"Nowhere\" doesn't exist"));
    EXPECT_TRUE(HasMessage("hook to itself"));
    EXPECT_TRUE(HasMessage("listed twice"));
    EXPECT_TRUE(HasMessage("Views required"));
    EXPECT_TRUE(HasMessage("Need a Button named \"Option\""));
    EXPECT_FALSE(m_viewer.GetMessage()) << "the Message without Option is dropped";
    // Views are indexed in XML order, so index 0 is A and index 1 is B.
    QWidget* a = m_viewer.Root()->GetView(0)->Control();
    QWidget* b = m_viewer.Root()->GetView(1)->Control();
    // B hooked onto A is the only valid hook in the list, so it is the one the manager must hold.
    EXPECT_TRUE(THookManager::Instance().FindHook(b, a)) << "the sound hook loaded";
    m_viewer.SetSkin(nullptr);
    EXPECT_EQ(THookManager::Instance().WindowCount(), 0) << "releasing the skin removes its hooks";
}

TEST_F(SkinViewerTest, ASkinChangeFromAButtonOfThatSkinWaitsForTheClick)
{
    // The "Switch" command replaces the skin from inside a click on a button that belongs to the
    // skin being replaced.
    auto probe = NewObject<TProbeObject>();
    probe->binders["Switch"] = [this](IUnknown* e) {
        BindCommand(e, [this] { m_viewer.SetSkin(Skin(R"(<View Name="Second"/>)")); });
    };
    m_viewer.RegisterObject("App", probe.Get());
    m_viewer.SetSkin(Skin(
        std::string(R"(<View Name="First" Visible="1" Width="60" Height="40"><Button ID="App.Switch" )") +
        kButton + "/></View>"));
    auto* button = qobject_cast<TGlyphButton*>(m_viewer.Root()->FindById("App.Switch")->Control());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button->window()));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    // Straight after the click the change is only pending and the old view is still found; the
    // element whose click is running has not been destroyed under it.
    EXPECT_TRUE(m_viewer.ChangePending()) << "the button's element still runs its click";
    EXPECT_TRUE(m_viewer.FindView("First"));
    // qWaitFor keeps processing events for up to 5000 ms until the deferred change has run; after
    // that only the new skin's view exists.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_viewer.ChangePending(); }, 5000));
    EXPECT_TRUE(m_viewer.FindView("Second"));
    EXPECT_FALSE(m_viewer.FindView("First"));
}

TEST_F(SkinViewerTest, TiledBackgroundNeverResizesTheView)
{
    m_viewer.SetSkin(
        Skin(R"(<View Name="Tiled" Width="300" Height="200" BackgroundTiled="1" BackgroundName="Digits"/>
                             <View Name="Sized" Width="300" Height="200" BackgroundName="Button"/>)"));
    // A tiled background keeps the declared 300 by 200; the untiled view is expected to take its
    // background image's size instead.
    EXPECT_EQ(m_viewer.Root()->GetView(0)->Control()->size(), QSize(300, 200));
    const QImage button = qobject_cast<TSkinForm*>(m_viewer.Root()->GetView(1)->Control())->BackgroundImage();
    ASSERT_FALSE(button.isNull());
    EXPECT_EQ(m_viewer.Root()->GetView(1)->Control()->size(), button.size())
        << "AutoSize takes the image's size";
}

TEST_F(SkinViewerTest, RegionFollowsTheKeyColourAndAViewCanDisableTheOthers)
{
    // WithRegion cuts the window shape from the background image, leaving out pixels of the colour
    // given by TransparentColorValue.
    m_viewer.SetSkin(Skin(
        R"(<View Name="Shaped" Visible="1" BackgroundName="Button" WithRegion="1" TransparentColorValue="$FF00FF"/>
                             <View Name="Dialog" Width="80" Height="40"/>)"));
    auto* shaped = qobject_cast<TSkinForm*>(m_viewer.Root()->GetView(0)->Control());
    const QImage image = shaped->BackgroundImage();
    ASSERT_FALSE(image.isNull());
    // (-1, -1) marks "not found yet"; the scan keeps the last key-coloured pixel and the last
    // other pixel, and both must exist for the region checks to mean anything.
    QPoint key(-1, -1), opaque(-1, -1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            (image.pixelColor(x, y) == tornel::test::kKeyColor ? key : opaque) = QPoint(x, y);
    ASSERT_NE(key, QPoint(-1, -1));
    ASSERT_NE(opaque, QPoint(-1, -1));
    EXPECT_FALSE(shaped->WindowRegion().contains(key)) << "key-coloured pixels are cut away";
    EXPECT_TRUE(shaped->WindowRegion().contains(opaque));

    IViewElement* dialog = m_viewer.FindView("Dialog");
    // ShowDisabling is expected to disable every other window of the skin until the dialog closes,
    // and Close to enable them again.
    dialog->ShowDisabling();
    EXPECT_FALSE(shaped->isEnabled()) << "the other windows wait for the dialog";
    dialog->Close();
    EXPECT_TRUE(shaped->isEnabled());
}

// ---- message boxes -----------------------------------------------------------------------------

struct TKeyCase
{
    // Suffix of the generated test name.
    const char* name;
    // Drives the open dialog: a key press, closing the window, or clicking the button captioned
    // "Cancel".
    std::function<void(QWidget*)> act;
    // Index of the caption the message box is expected to return.
    int answer;
};

// Captions "&Yes", "&No", "Cancel"; default 0, cancel 2.
const TKeyCase kKeyCases[] = {
    {"Enter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }, 0},
    {"Escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, 2},
    {"Letter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_N); }, 1},
    {"AltLetter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Y, Qt::AltModifier); }, 0},
    {"Close", [](QWidget* w) { w->close(); }, 2},
    {"ThirdButton",
     [](QWidget* w) {
         // A plain box uses QPushButton and a skinned one TGlyphButton, so both kinds are
         // searched; only a visible glyph button is clicked, at (3, 3) inside it.
         const auto buttons = w->findChildren<QWidget*>();
         for (QWidget* b : buttons) {
             if (auto* push = qobject_cast<QPushButton*>(b); push && push->text() == "Cancel") push->click();
             if (auto* glyph = qobject_cast<TGlyphButton*>(b);
                 glyph && glyph->isVisible() && glyph->Caption() == "Cancel")
                 QTest::mouseClick(glyph, Qt::LeftButton, {}, QPoint(3, 3));
         }
     },
     2},
};

// Each parameter pairs a skinned-or-plain flag with one key case, and the suite takes the cross
// product of the two.
class MessageBoxTest : public SkinViewerTest, public ::testing::WithParamInterface<std::tuple<bool, TKeyCase>>
{
};

TEST_P(MessageBoxTest, AnswersByButtonAndKeyboard)
{
    const auto& [skinned, key] = GetParam();
    if (skinned) {
        // One Option button, 60 wide, in a 300-wide Message; the three button positions checked
        // below follow from these two widths.
        m_viewer.SetSkin(Skin(std::string(R"(<View Name="Main"/><Message Name="Ask" Width="300" Height="100">
            <Label Name="Message" Width="280" Height="30"/><Button Name="Option" Left="0" Top="60" Width="60" Height="20" AutoSize="0" )") +
                              kButton + "/></Message>"));
        ASSERT_TRUE(m_viewer.GetMessage());
    }
    bool shown = false;
    bool shownSkinned = false;
    int width = 0;
    QString message;
    std::vector<int> lefts;
    // The hook runs once the modal dialog is shown: it records the dialog's kind, width, message
    // and button positions, then answers it with the case's action.
    SetModalDialogHook([&](QWidget* dialog) {
        shown = true;
        shownSkinned = qobject_cast<TSkinMessage*>(dialog) != nullptr;
        width = dialog->width();
        if (auto* label = dialog->findChild<QLabel*>("Message")) message = label->text();
        for (QWidget* child : dialog->findChildren<QWidget*>())
            if ((qobject_cast<QPushButton*>(child) || qobject_cast<TGlyphButton*>(child)) &&
                child->isVisible())
                lefts.push_back(child->x());
        // A failing ASSERT here returns only from the lambda; the wait makes sure key events reach
        // the active dialog.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        key.act(dialog);
    });
    // Default index 0 and cancel index 2 explain the table: Enter gives 0, Escape and closing the
    // window give 2, and Alt+Y or N pick by the & accelerator.
    const int answer = MessageBox(m_viewer, "Save the playlist?", {"&Yes", "&No", "Cancel"}, 0, 2);
    EXPECT_EQ(answer, key.answer);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shownSkinned, skinned);
    // findChildren gives no order by position, so the positions are sorted before they are
    // compared.
    std::sort(lefts.begin(), lefts.end());
    if (skinned) {
        // Three 60-wide buttons leave 300 − 180 = 120 for four equal gaps of 30, so the left edges
        // are 30, 30 + 60 + 30 = 120 and 120 + 90 = 210.
        EXPECT_EQ(lefts, (std::vector<int>{30, 120, 210})) << "gap = (300 - 3 x 60) / 4";
        EXPECT_EQ(message, "Save the playlist?");
    } else {
        ASSERT_EQ(lefts.size(), 3u);
        // The plain box is 3 buttons × 75 × 2 = 450 wide, which beats the 400 minimum.
        EXPECT_EQ(width, 450) << "max(400, 3 buttons x 75 x 2)";
    }
}

INSTANTIATE_TEST_SUITE_P(SkinnedAndPlain, MessageBoxTest,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kKeyCases)),
                         [](const auto& info) {
                             // Builds names such as "SkinnedEnter" and "PlainThirdButton"; the six
                             // key cases run once skinned and once plain.
                             return std::string(std::get<0>(info.param) ? "Skinned" : "Plain") +
                                    std::get<1>(info.param).name;
                         });

TEST_F(SkinViewerTest, EnterNameAcceptsOnlyWhatTheValidatorAccepts)
{
    std::string name = "Preset";
    // The validator refuses "Preset", so OK starts disabled; typing " 2" at the end makes "Preset
    // 2", which the validator accepts, and Return confirms it.
    SetModalDialogHook([](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>();
        QPushButton* ok = nullptr;
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->isDefault()) ok = button;
        ASSERT_TRUE(edit && ok);
        EXPECT_FALSE(ok->isEnabled()) << "the starting name is taken";
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, " 2");
        EXPECT_TRUE(ok->isEnabled());
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_TRUE(EnterName("Preset name:", name, [](const std::string& n) { return n != "Preset"; }));
    EXPECT_EQ(name, "Preset 2");

    // Escape cancels: EnterName returns false and leaves the caller's string untouched; an empty
    // prompt is allowed.
    SetModalDialogHook([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    std::string kept = "Mine";
    EXPECT_FALSE(EnterName("", kept));
    EXPECT_EQ(kept, "Mine");
}

} // namespace
