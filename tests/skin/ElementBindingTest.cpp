// Skin elements bound to an object through the skin viewer: for each element kind, values move
// both ways (the control shows the getter after a change report, a user action reaches the
// setter or command, a refresh never echoes back), and the element-specific rules.

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "foundation/Bindings.h"
#include "skin/ControlElements.h"
#include "skin/DigitView.h"
#include "skin/EKGView.h"
#include "skin/ElementControls.h"
#include "skin/GlyphButton.h"
#include "skin/GlyphListView.h"
#include "skin/GlyphSlider.h"
#include "skin/JogWheel.h"
#include "skin/PercentBar.h"
#include "skin/SkinViewer.h"
#include "skin/StateGlyph.h"
#include "skin/TimedEdit.h"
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

// What the probe's closures read and record.
struct TState
{
    // The number that the float and index getters return; a case sets it before Report, so the
    // control should show it after the refresh.
    double value = 0;
    std::string text;
    bool flag = false;
    // Counts every call into a setter closure. Report compares it before and after a change
    // report, so a refresh that echoes back to the object is caught.
    int setterCalls = 0;
    // The last value a setter received. PaintBox reuses it for width * 1000 + height, and the
    // Glyph case uses it for the index the user chose.
    double setValue = 0;
    std::string setText;
    // Counts commands. Wheel adds 1 on press and 10 on release, so 11 means each ran once;
    // PaintBox counts paints and QueryGrid counts data-source requests here too.
    int commands = 0;
    // The ListView row count; the EKG case stores the display width here and then sizes its arrays
    // from it.
    int rows = 0;
};

// One row of the table per element kind; name becomes the suffix of the generated test name.
struct TCase
{
    const char* name;
    std::string element; // the element's XML, with ID="Probe.Value"
    // Run from the probe's "Value" binder with the element's interface, attaching getters and
    // setters that capture the per-test TState by reference.
    std::function<void(TState&, IUnknown*)> bind;
    // Changes the state, reports "Value" and checks the control (refresh), then acts as the user
    // and checks the setter.
    std::function<void(TState&, QWidget*, TProbeObject&)> check;
};

// Parameterised over kCases, so each element kind gets a fresh probe, viewer skin and TState.
class ElementBindingTest : public ::testing::TestWithParam<TCase>
{
protected:
    void SetUp() override
    {
        // The test application must exist before any widget is created below.
        tornel::test::SkinTestApp();
        m_folder = QString::fromStdString(tornel::test::MakeTempFolder("elements").string());
        tornel::test::WriteTestImages(m_folder);
        // A new probe per test, so binders set by one case never reach another.
        m_probe = NewObject<TProbeObject>();
    }
    // Clears the viewer's skin at the end of each test, so the elements built for one case are
    // released before the next case builds its own.
    void TearDown() override { m_viewer.SetSkin(nullptr); }

    // Wraps the element XML in a single visible 320x200 view named Main, so the element is the
    // view's only child and can be reached as Children().at(0). The image table names every bitmap
    // any case refers to, and WriteTestImages has written those files into m_folder.
    std::unique_ptr<ISkin> Skin(const std::string& element) const
    {
        const std::string xml =
            R"(<Theme><View Name="Main" Left="0" Top="0" Width="320" Height="200" Visible="1">)" + element +
            R"(</View><Images>
            <Image Name="Button" Image="Button.bmp"/><Image Name="Thumb" Image="Thumb.bmp"/>
            <Image Name="Wheel" Image="Wheel.bmp"/><Image Name="Indicator" Image="Indicator.bmp"/>
            <Image Name="Digits" Image="Digits.bmp"/><Image Name="Bar" Image="Bar.bmp"/>
            <Image Name="Ekg" Image="Ekg.bmp"/></Images></Theme>)";
        // The skin is read from the XML bytes, and each Image file name is resolved in m_folder.
        return std::make_unique<TXMLTextSkin>(QByteArray::fromStdString(xml), m_folder);
    }

    QString m_folder;
    TComPtr<TProbeObject> m_probe;
    TSkinViewer m_viewer;
};

TEST_P(ElementBindingTest, ValuesMoveBothWaysWithoutEcho)
{
    const TCase& c = GetParam();
    TState state;
    // The binder goes in before the object is registered and the skin is set, so it is already in
    // place when the element links to "Probe.Value". It captures state by reference, and state
    // lives until the end of this body.
    m_probe->binders["Value"] = [&](IUnknown* element) { c.bind(state, element); };
    // "Probe" is the object part of every case's ID "Probe.Value".
    m_viewer.RegisterObject("Probe", m_probe.Get());
    m_viewer.SetSkin(Skin(c.element));
    TSkinElement* element = m_viewer.Root()->GetView(0)->Children().at(0).get();
    ASSERT_NE(element, nullptr);
    // Only a TBoundElement reports a bound name; "Value" shows the property part of the ID met the
    // binder.
    auto* bound = dynamic_cast<TBoundElement*>(element);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->BoundName(), "Value") << "the element is bound";
    QWidget* control = element->Control();
    ASSERT_NE(control, nullptr);
    // The window must be exposed before the cases send clicks or keys or grab pixels.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(control->window()));
    c.check(state, control, *m_probe);
}

// Reports "Value" after changing the state; the refresh must not call the setter.
void Report(TState& s, TProbeObject& probe)
{
    // If the refresh wrote the control and the control reported that write as a user change, the
    // setter count would rise past this snapshot.
    const int before = s.setterCalls;
    probe.Changed("Value");
    EXPECT_EQ(s.setterCalls, before) << "a refresh does not echo to the setter";
}

// The closure reads s.value on every call, so a value set just before Report is what the next
// refresh sees; s must outlive the binding.
TFloatGetter ValueGetter(TState& s)
{
    return [&s] { return s.value; };
}
// Records each call and the value the control passed in; the reference is left unchanged.
TFloatChange ValueSetter(TState& s)
{
    return [&s](double& v) {
        ++s.setterCalls;
        s.setValue = v;
    };
}
// Same as ValueSetter, but for text.
TTextChange TextSetter(TState& s)
{
    return [&s](const std::string& t) {
        ++s.setterCalls;
        s.setText = t;
    };
}

const TCase kCases[] = {
    {"Slider", R"(<Slider ID="Probe.Value" Left="10" Top="10" Width="20" Height="110" ImageName="Thumb"/>)",
     [](TState& s, IUnknown* e) { BindRange(e, 0, 100, ValueGetter(s), ValueSetter(s)); },
     [](TState& s, QWidget* w, TProbeObject& p) {
         // BindRange(0, 100) sets the slider's bounds.
         auto* slider = qobject_cast<TGlyphSlider*>(w);
         ASSERT_TRUE(slider);
         EXPECT_EQ(slider->PosFrom(), 0);
         EXPECT_EQ(slider->PosTo(), 100);
         s.value = 30;
         Report(s, p);
         EXPECT_DOUBLE_EQ(slider->Position(), 30);
         double moved = 55;
         // Calls the handler as a user move would; 55 must reach the setter exactly once, as the
         // first and only call.
         slider->OnChange(moved);
         EXPECT_EQ(s.setterCalls, 1);
         EXPECT_DOUBLE_EQ(s.setValue, 55);
     }},
    {"Seek", R"(<Seek ID="Probe.Value" Left="10" Top="10" Width="100" Height="10" ImageName="Thumb"/>)",
     [](TState& s, IUnknown* e) { BindRange(e, 0, 1000, ValueGetter(s), ValueSetter(s)); },
     [](TState& s, QWidget* w, TProbeObject& p) {
         // Seek elements produce the same slider class, here with a 0..1000 range.
         auto* seek = qobject_cast<TGlyphSlider*>(w);
         ASSERT_TRUE(seek);
         s.value = 250;
         Report(s, p);
         EXPECT_DOUBLE_EQ(seek->Position(), 250);
         double moved = 700;
         seek->OnChange(moved);
         EXPECT_DOUBLE_EQ(s.setValue, 700);
     }},
    {"Wheel", R"(<Wheel ID="Probe.Value" Left="10" Top="10" ImageName="Wheel" IndicatorName="Indicator"/>)",
     [](TState& s, IUnknown* e) {
         BindValue(e, ValueGetter(s), ValueSetter(s));
         // The guard edits the proposed value through the reference: any move above 0.5 becomes
         // 0.5, and anything else passes unchanged.
         BindWheelGuard(e, [](double& v) { v = std::min(v, 0.5); });
         // The first callback adds 1 on press and the second adds 10 on release, so the total
         // tells both apart.
         BindPress(
             e, [&s] { ++s.commands; }, [&s] { s.commands += 10; });
     },
     [](TState& s, QWidget* w, TProbeObject& p) {
         auto* wheel = qobject_cast<TJogWheel*>(w);
         ASSERT_TRUE(wheel);
         s.value = 0.25;
         Report(s, p);
         EXPECT_DOUBLE_EQ(wheel->Position(), 0.25);
         double moved = 0.75;
         // The guard runs here and turns 0.75 into 0.5 in place; that adjusted value is what is
         // then handed to OnChange.
         wheel->OnBeforeChange(moved);
         EXPECT_DOUBLE_EQ(moved, 0.5) << "the guard limits the move";
         wheel->OnChange(moved);
         EXPECT_DOUBLE_EQ(s.setValue, 0.5);
         wheel->OnPress();
         wheel->OnRelease();
         EXPECT_EQ(s.commands, 11);
     }},
    {"Glyph",
     R"(<Glyph ID="Probe.Value" Left="10" Top="10" ImageName="Button" NumHorzGlyphs="4" NumVertGlyphs="4" StateFirst="1" StateLast="3"/>)",
     [](TState& s, IUnknown* e) {
         // The getter truncates value to an integer index. The setter records the chosen index
         // before overwriting it.
         BindIndex(
             e, [&s] { return std::int32_t(s.value); },
             [&s](std::int32_t& v) {
                 ++s.setterCalls;
                 s.setValue = v;
                 v = 1; // the object corrects the choice
             });
     },
     [](TState& s, QWidget* w, TProbeObject& p) {
         auto* glyph = qobject_cast<TStateGlyph*>(w);
         ASSERT_TRUE(glyph);
         s.value = 2;
         Report(s, p);
         // With StateFirst 1, index 2 shows as state 1 + 2 = 3.
         EXPECT_EQ(glyph->State(), 3) << "StateFirst + index";
         // State 2 minus StateFirst 1 gives index 1, which the setter records as setValue. The
         // setter then writes 1 back, so the shown state is 1 + 1 = 2.
         glyph->SetState(2); // the user picks state 2
         EXPECT_EQ(s.setterCalls, 1);
         EXPECT_EQ(s.setValue, 1);
         EXPECT_EQ(glyph->State(), 2) << "StateFirst + what the handler left";
     }},
    {"Button",
     R"(<Button ID="Probe.Value" Left="10" Top="10" ImageName="Button" NumHorzGlyphs="4" NumVertGlyphs="4" StateLast="3"/>)",
     [](TState& s, IUnknown* e) {
         // The down getter reads flag and the down setter records the new state; BindCommand
         // counts clicks separately.
         BindToggle(
             e, [&s] { return s.flag; },
             [&s](bool down) {
                 ++s.setterCalls;
                 s.setValue = down;
             });
         BindCommand(e, [&s] { ++s.commands; });
     },
     [](TState& s, QWidget* w, TProbeObject& p) {
         auto* button = qobject_cast<TGlyphButton*>(w);
         ASSERT_TRUE(button);
         EXPECT_TRUE(button->StayDown()) << "a bound down getter makes the button stay down";
         s.flag = true;
         Report(s, p);
         EXPECT_TRUE(button->Down());
         s.flag = false;
         Report(s, p);
         EXPECT_FALSE(button->Down());
         // A click at (5,5) lies inside the button. It runs the command once and reports down =
         // true, which is recorded as setValue 1.
         QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
         EXPECT_EQ(s.commands, 1);
         EXPECT_EQ(s.setterCalls, 1) << "the down change reaches the handler";
         EXPECT_DOUBLE_EQ(s.setValue, 1);
         EXPECT_FALSE(button->Down()) << "after the click the getter (still false) decides";
     }},
    {"PercentBar",
     R"(<PercentBar ID="Probe.Value" Left="10" Top="10" Width="100" Height="10" ImageName="Bar"/>)",
     [](TState& s, IUnknown* e) { BindRange(e, 0, 200, ValueGetter(s), ValueSetter(s)); },
     [](TState& s, QWidget* w, TProbeObject& p) {
         auto* bar = qobject_cast<TPercentBar*>(w);
         ASSERT_TRUE(bar);
         s.value = 50;
         Report(s, p);
         EXPECT_DOUBLE_EQ(bar->Position(), 50);
         // 50 in the range 0..200 is 50 / 200 = 25 percent.
         EXPECT_EQ(bar->Percent(), 25);
     }},
    {"Label", R"(<Label ID="Probe.Value" Left="10" Top="10" Width="100" Height="20"/>)",
     [](TState& s, IUnknown* e) { BindValue(e, ValueGetter(s)); },
     [](TState& s, QWidget* w, TProbeObject& p) {
         auto* label = qobject_cast<QLabel*>(w);
         ASSERT_TRUE(label);
         s.value = 127.6;
         Report(s, p);
         // 127.6 is rounded rather than truncated, giving 128 and not 127.
         EXPECT_EQ(label->text(), "128") << "a value shows as a whole number";
     }},
    {"Edit", R"(<Edit ID="Probe.Value" Left="10" Top="10" Width="100" Height="20"/>)",
     [](TState& s, IUnknown* e) {
         // The text getter fills its out-parameter; the setter records each text the edit reports.
         BindText(
             e, [&s](std::string& t) { t = s.text; }, TextSetter(s));
     },
     [](TState& s, QWidget* w, TProbeObject& p) {
         auto* edit = qobject_cast<QLineEdit*>(w);
         ASSERT_TRUE(edit);
         s.text = "Intro";
         Report(s, p);
         EXPECT_EQ(edit->text(), "Intro");
         Report(s, p); // the same text again: still no call
         edit->setFocus();
         // Typing one character with the cursor after "Intro" gives "Intros", and a single
         // keystroke gives exactly one setter call.
         QTest::keyClicks(edit, "s");
         EXPECT_EQ(s.setterCalls, 1);
         EXPECT_EQ(s.setText, "Intros");
     }},
    {"Memo", R"(<Memo ID="Probe.Value" Left="10" Top="10" Width="100" Height="60"/>)",
     [](TState& s, IUnknown* e) {
         BindText(
             e, [&s](std::string& t) { t = s.text; }, TextSetter(s));
     },
     [](TState& s, QWidget* w, TProbeObject& p) {
         auto* memo = qobject_cast<QPlainTextEdit*>(w);
         ASSERT_TRUE(memo);
         s.text = "line";
         Report(s, p);
         EXPECT_EQ(memo->toPlainText(), "line");
         memo->setFocus();
         // Moving the cursor to the end makes the typed character append, so the result is
         // "lines".
         memo->moveCursor(QTextCursor::End);
         QTest::keyClicks(memo, "s");
         EXPECT_EQ(s.setText, "lines");
     }},
    {"TimedEdit", R"(<TimedEdit ID="Probe.Value[Title]" Left="10" Top="10" Width="100" Height="20"/>)",
     [](TState& s, IUnknown* e) {
         // The bracket part of the ID, "Title", arrives as the parameter of both closures, so the
         // getter shows "Title:a".
         BindParamText(
             e, [&s](const std::string& parameter, std::string& t) { t = parameter + ":" + s.text; },
             [&s](const std::string& parameter, const std::string& t) {
                 ++s.setterCalls;
                 s.setText = parameter + "=" + t;
             });
     },
     [](TState& s, QWidget* w, TProbeObject& p) {
         auto* edit = qobject_cast<TTimedEdit*>(w);
         ASSERT_TRUE(edit);
         s.text = "a";
         Report(s, p);
         EXPECT_EQ(edit->text(), "Title:a");
         edit->setFocus();
         QTest::keyClicks(edit, "b");
         EXPECT_EQ(s.setterCalls, 0) << "the change waits for typing to pause";
         // Waits up to 5000 ms for the delayed report. The setter joins the parameter "Title" and
         // the whole edit text "Title:ab" into "Title=Title:ab".
         EXPECT_TRUE(QTest::qWaitFor([&] { return s.setterCalls == 1; }, 5000));
         EXPECT_EQ(s.setText, "Title=Title:ab");
     }},
    {"DigitView", R"(<DigitView ID="Probe.Value" Left="10" Top="10" ImageName="Digits" Mask="####"/>)",
     [](TState& s, IUnknown* e) { BindValue(e, ValueGetter(s)); },
     [](TState& s, QWidget* w, TProbeObject& p) {
         auto* digits = qobject_cast<TDigitView*>(w);
         ASSERT_TRUE(digits);
         s.value = 1234;
         Report(s, p);
         // 1234 fits exactly in the four-cell mask "####".
         EXPECT_DOUBLE_EQ(digits->Number(), 1234);
     }},
    {"ListView", R"(<ListView ID="Probe.Value" Left="10" Top="10" Width="200" Height="150"/>)",
     [](TState& s, IUnknown* e) {
         // The closures are a count getter, a caption getter (text followed by the row number), a
         // focus getter that is true only for row 1, and a selection setter.
         BindList(
             e, [&s] { return std::int32_t(s.rows); },
             [&s](std::int32_t row, std::string& caption) { caption = s.text + std::to_string(row); },
             [](std::int32_t row) { return row == 1; },
             [&s](std::int32_t row, bool selected) {
                 // Deselection reports are ignored, so only newly selected rows count as setter
                 // calls.
                 if (!selected) return;
                 ++s.setterCalls;
                 s.setValue = row;
             });
         BindCommand(e, [&s] { ++s.commands; });
     },
     [](TState& s, QWidget* w, TProbeObject& p) {
         auto* list = qobject_cast<QListWidget*>(w);
         ASSERT_TRUE(list);
         s.rows = 5;
         s.text = "Song ";
         Report(s, p);
         ASSERT_EQ(list->count(), 5);
         // The first item's pointer is kept to check that shrinking the list reuses items instead
         // of rebuilding them.
         QListWidgetItem* first = list->item(0);
         s.rows = 3;
         s.text = "Track ";
         // The list shrinks from 5 to 3 rows, and the caption prefix changes at the same time.
         Report(s, p);
         ASSERT_EQ(list->count(), 3) << "the last two items go";
         EXPECT_EQ(list->item(0), first) << "the first items stay, captions rewritten";
         EXPECT_EQ(list->item(2)->text(), "Track 2");
         EXPECT_EQ(list->currentRow(), 1) << "the focus getter";
         // Clicking the centre of row 2 selects it, so the setter hears row 2.
         const QRect row2 = list->visualItemRect(list->item(2));
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row2.center());
         EXPECT_EQ(s.setterCalls, 1);
         EXPECT_EQ(s.setValue, 2);
         // A double click on the same row runs the bound command.
         QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row2.center());
         EXPECT_EQ(s.commands, 1) << "a double click runs the command";
     }},
    {"Animate", R"(<Animate ID="Probe.Value" Left="10" Top="10" Width="40" Height="40"/>)",
     [](TState& s, IUnknown* e) { BindToggle(e, [&s] { return s.flag; }); },
     [](TState& s, QWidget* w, TProbeObject& p) {
         auto* animate = qobject_cast<TAnimateControl*>(w);
         ASSERT_TRUE(animate);
         // The toggle getter returns false at link time, so the animation starts inactive.
         EXPECT_FALSE(animate->Active());
         s.flag = true;
         Report(s, p);
         EXPECT_TRUE(animate->Active());
     }},
    {"PaintBox", R"(<PaintBox ID="Probe.Value" Left="10" Top="10" Width="40" Height="30"/>)",
     [](TState& s, IUnknown* e) {
         // Packs the area into one number, width * 1000 + height; a 40x30 box gives 40030.
         BindPaint(e, [&s](const TRect& area, ICanvas& canvas) {
             ++s.commands;
             s.setValue = area.Width() * 1000 + area.Height();
             canvas.FillRect(area, kColorBlue);
         });
     },
     [](TState& s, QWidget* w, TProbeObject& p) {
         // A report with no state change still refreshes. grab() then paints the box, so the
         // painter runs at least once.
         Report(s, p);
         const QImage shot = w->grab().toImage();
         EXPECT_GT(s.commands, 0);
         EXPECT_EQ(s.setValue, 40 * 1000 + 30) << "the painter gets the client rectangle";
         // (20,15) is the centre of the 40x30 box.
         EXPECT_EQ(shot.pixelColor(20, 15), QColor(0, 0, 255)) << "and draws on the box";
     }},
    {"EKG",
     R"(<EKG ID="Probe.Value" Left="10" Top="10" ImageName="Ekg" DisplayWidth="64" DisplayHeight="38"/>)",
     [](TState& s, IUnknown* e) {
         BindWaveform(
             e,
             [&s](TEKGArray& left, TEKGArray& right) {
                 // Fills both channels with s.rows samples, 1000 on the left and 2000 on the
                 // right.
                 left.assign(std::size_t(s.rows), 1000);
                 right.assign(std::size_t(s.rows), 2000);
             },
             [&s](std::int32_t width) {
                 // Stores the reported width in rows, so the next waveform request fills 64
                 // samples.
                 s.rows = width;
                 ++s.setterCalls;
             });
         BindCommand(e, [&s] { ++s.commands; });
     },
     [](TState& s, QWidget* w, TProbeObject& p) {
         auto* ekg = qobject_cast<TEKGView*>(w);
         ASSERT_TRUE(ekg);
         EXPECT_EQ(s.rows, 64) << "the width callback hears the display width at once";
         Report(s, p);
         EXPECT_EQ(ekg->LeftData().size(), 64u);
         // Every right sample is 2000, so index 10 is too.
         EXPECT_EQ(ekg->RightData().at(10), 2000);
         QTest::mouseClick(ekg, Qt::LeftButton, {}, QPoint(5, 5));
         EXPECT_EQ(s.commands, 1);
     }},
    {"Flash", R"(<Flash ID="Probe.Value" Left="10" Top="10" Width="40" Height="40"/>)",
     [](TState& s, IUnknown* e) { BindCommand(e, [&s] { ++s.commands; }); },
     [](TState& s, QWidget* w, TProbeObject&) {
         auto* movie = qobject_cast<TFlashMovie*>(w);
         ASSERT_TRUE(movie);
         // Only the command text "clicked" in lower case runs the bound command.
         movie->SendCommand("Clicked");
         EXPECT_EQ(s.commands, 0) << "the command text is compared exactly";
         movie->SendCommand("clicked");
         EXPECT_EQ(s.commands, 1);
         QTest::mouseClick(movie, Qt::LeftButton, {}, QPoint(5, 5));
         EXPECT_EQ(s.commands, 2) << "a click on the poster is the movie's click";
     }},
    {"QueryGrid", R"(<QueryGrid ID="Probe.Value" Left="10" Top="10" Width="40" Height="40"/>)",
     [](TState& s, IUnknown* e) {
         // Counts each request and hands back no source.
         BindDataSource(e, [&s](TComPtr<IUnknown>& source) {
             ++s.commands;
             source = nullptr;
         });
     },
     [](TState& s, QWidget*, TProbeObject& p) {
         const int before = s.commands;
         Report(s, p);
         EXPECT_EQ(s.commands, before + 1) << "each refresh asks for the data source";
     }},
};

// Each instantiation takes its case name as suffix, e.g.
// EveryKind/ElementBindingTest.ValuesMoveBothWaysWithoutEcho/Slider; the names must stay valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(EveryKind, ElementBindingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- element rules beyond the table --------------------------------------------------------------

class ElementRulesTest : public ElementBindingTest
{
};

// With a switch bound as well, the glyph shows StateFirst while the switch is off and StateFirst +
// 1 while it is on. The index of 2 does not shift it: the states are 1 and then 2.
TEST_F(ElementRulesTest, GlyphWithSwitchAndIndexShowsFirstOrFirstPlusOne)
{
    int index = 2;
    bool on = false;
    m_probe->binders["Lamp"] = [&](IUnknown* e) {
        BindIndex(e, [&] { return index; });
        BindSwitch(e, [&] { return on; });
    };
    m_viewer.RegisterObject("Probe", m_probe.Get());
    m_viewer.SetSkin(Skin(
        R"(<Glyph ID="Probe.Lamp" ImageName="Button" NumHorzGlyphs="4" NumVertGlyphs="4" StateFirst="1" StateLast="3"/>)"));
    // The element is found by its ID, since it is the view's only child but no index is used here.
    auto* glyph = qobject_cast<TStateGlyph*>(m_viewer.Root()->FindById("Probe.Lamp")->Control());
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->State(), 1);
    on = true;
    m_probe->Changed("Lamp");
    EXPECT_EQ(glyph->State(), 2);
}

TEST_F(ElementRulesTest, ButtonWithoutDownGetterPopsUpAndPassesItsParameter)
{
    std::vector<std::string> calls;
    m_probe->binders["Pick"] = [&](IUnknown* e) {
        // Both commands receive the bracket part of the ID, "3", as their parameter.
        BindParamCommand(e, [&](const std::string& parameter) { calls.push_back(parameter); });
        BindAltCommand(
            e, [&](const std::string& parameter, std::int32_t) { calls.push_back("alt " + parameter); });
    };
    m_viewer.RegisterObject("Probe", m_probe.Get());
    m_viewer.SetSkin(Skin(
        R"(<Button ID="Probe.Pick[3]" ImageName="Button" NumHorzGlyphs="4" NumVertGlyphs="4" AllowRight="1"/>)"));
    auto* button = qobject_cast<TGlyphButton*>(m_viewer.Root()->FindById("Probe.Pick[3]")->Control());
    ASSERT_TRUE(button);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button->window()));
    // No down getter is bound, so the button does not stay down.
    EXPECT_FALSE(button->StayDown());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(button, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_FALSE(button->Down()) << "without a down getter the button pops up";
    // The left click runs the parameter command and the right click runs the alt command, in that
    // order.
    EXPECT_EQ(calls, (std::vector<std::string>{"3", "alt 3"}));
}

TEST_F(ElementRulesTest, VisibilityIsAppliedByControlsThatShowIt)
{
    bool visible = false;
    m_probe->binders["Shown"] = [&](IUnknown* e) {
        BindVisible(e, [&] { return visible; });
        // Both elements carry the ID "Probe.Shown", so this binder runs for each of them, giving
        // both a visibility getter and a value.
        BindValue(e, [] { return 1.0; });
    };
    m_viewer.RegisterObject("Probe", m_probe.Get());
    m_viewer.SetSkin(Skin(
        R"(<Label ID="Probe.Shown" Left="0" Top="0"/><PercentBar ID="Probe.Shown" Left="0" Top="30" Width="50" Height="10" ImageName="Bar"/>)"));
    QWidget* view = m_viewer.Root()->GetView(0)->Control();
    // findChild returns the first matching widget under the view; there is one of each kind here.
    auto* label = view->findChild<QLabel*>();
    auto* bar = view->findChild<TPercentBar*>();
    ASSERT_TRUE(label && bar);
    EXPECT_FALSE(label->isVisible()) << "a label applies the visibility getter";
    EXPECT_TRUE(bar->isVisible()) << "a percent bar accepts it and never applies it";
    visible = true;
    m_probe->Changed("Shown");
    // After the report the label re-reads the getter, which now returns true.
    EXPECT_TRUE(label->isVisible());
}

// A single changed name must match the bound name exactly, while a list of names matches in any
// case.
TEST_F(ElementRulesTest, RefreshOnlyForTheBoundNameExactlyOrAnyCaseInALIst)
{
    int reads = 0;
    m_probe->binders["Pitch"] = [&](IUnknown* e) {
        BindValue(e, [&] {
            ++reads;
            return 0.0;
        });
    };
    m_viewer.RegisterObject("Probe", m_probe.Get());
    m_viewer.SetSkin(Skin(R"(<DigitView ID="Probe.Pitch" ImageName="Digits" Mask="##"/>)"));
    // Linking may already read the getter, so counts are taken relative to this baseline.
    const int linked = reads;
    // "pitch" differs in case from "Pitch", so this single report reads nothing.
    m_probe->Changed("pitch");
    EXPECT_EQ(reads, linked);
    const std::string names[] = {"Volume", "pitch"};
    // "Volume" matches nothing and "pitch" matches "Pitch" ignoring case, giving one read.
    NotifyPropertiesChanged(m_probe->Notifier(), names);
    EXPECT_EQ(reads, linked + 1);
    m_probe->Changed("Pitch");
    EXPECT_EQ(reads, linked + 2);
}

TEST_F(ElementRulesTest, ABindingOfTheWrongKindLeavesOnlyThatElementUnbound)
{
    int commands = 0;
    m_probe->binders["Go"] = [&](IUnknown* e) { BindCommand(e, [&] { ++commands; }); };
    m_viewer.RegisterObject("Probe", m_probe.Get());
    // The digit view and the button share "Probe.Go"; the label names the object "Nobody", which
    // is not registered.
    m_viewer.SetSkin(Skin(R"(<DigitView ID="Probe.Go" ImageName="Digits" Mask="##"/>
        <Button ID="Probe.Go" Left="40" ImageName="Button" NumHorzGlyphs="4" NumVertGlyphs="4"/>
        <Label ID="Nobody.Text"/>)"));
    const auto& children = m_viewer.Root()->GetView(0)->Children();
    ASSERT_EQ(children.size(), 3u);
    // The command binding does not suit a digit view, so that element is left with an empty bound
    // name.
    EXPECT_EQ(dynamic_cast<TBoundElement*>(children[0].get())->BoundName(), "")
        << "a digit view takes no command";
    EXPECT_EQ(dynamic_cast<TBoundElement*>(children[1].get())->BoundName(), "Go");
    EXPECT_EQ(dynamic_cast<TBoundElement*>(children[2].get())->LinkedObject(), nullptr)
        << "an ID naming no object";
    auto* button = qobject_cast<TGlyphButton*>(children[1]->Control());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button->window()));
    // The click reaches the one element that accepted the command.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(commands, 1);
}

} // namespace
