// The skin loader: choosing the file, its messages, the generic load and its safety limits.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

#include "skin/ElementManager.h"
#include "skin/GlyphButton.h"
#include "skin/GlyphList.h"
#include "skin/SkinLoader.h"
#include "skin/SkinPath.h"
#include "skin/XMLSkin.h"
#include "tests/skin/SkinTestApp.h"
#include "tests/skin/TestSkin.h"
#include "tests/support/TestFolders.h"

using namespace tornel::skin;
using namespace tornel::test;

namespace {

// MakeTempFolder returns a filesystem path, which is converted here to the QString that the Qt
// file calls and the loader take.
QString TempFolder(const std::string& name)
{
    return QString::fromStdString(MakeTempFolder(name).string());
}

void WriteText(const QString& path, const std::string& text)
{
    // mkpath creates every missing parent folder first, so nested targets such as
    // "folder/1024x768/Skin.xml" can be written without preparing the folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT_TRUE inside a void helper returns only from this helper, so the calling test goes on
    // after recording the failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
}

// Wraps depth nested Hooks elements in one Theme; for example, depth 2 gives
// "<Theme><Hooks><Hooks></Hooks></Hooks></Theme>". At depth 40 the loader is expected to refuse
// the document.
std::string DeepXml(int depth)
{
    std::string xml = "<Theme>";
    for (int i = 0; i < depth; ++i)
        xml += "<Hooks>";
    for (int i = 0; i < depth; ++i)
        xml += "</Hooks>";
    return xml + "</Theme>";
}

// Matches a substring against every message the load recorded and stops at the first hit. It reads
// skin.context without a null check, so it needs a skin whose load produced a context.
bool HasMessage(const TLoadedSkin& skin, const std::string& part)
{
    for (const auto& message : skin.context->messages)
        if (message.find(part) != std::string::npos) return true;
    return false;
}

class SkinLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override { SkinTestApp(); }

    // Loads the test skin with xml; fails the test when the skin does not load.
    TLoadedSkin Load(const std::string& xml)
    {
        const QString folder = WriteTestSkin(TempFolder("skin"), xml);
        TLoadedSkin skin;
        // Screen height 768 makes the loader choose the 1024x768 skin when both resolutions exist
        // (see ChoosesTheFileByScreenHeight).
        const std::string message = LoadSkinFolder(folder, skin, 768);
        // EXPECT rather than ASSERT records a non-empty message but still returns the skin, so the
        // caller runs on.
        EXPECT_EQ(message, "");
        return skin;
    }

    static QWidget* ControlOf(const TLoadedSkin& skin, const char* id)
    {
        // Yields null when there is no theme or no element with that ID, so tests can check
        // absence with EXPECT_FALSE.
        TSkinElement* element = skin.theme ? skin.theme->FindById(id) : nullptr;
        return element ? element->Control() : nullptr;
    }
};

// Tag lookup ignores case, since "theme" and "VIEW" both resolve. The Knob tag being unregistered
// is what AnUnknownTagIsDroppedAndItsSiblingsLoad relies on.
TEST_F(SkinLoaderTest, RegistryHoldsTheThirtyTwoTagsByKind)
{
    const TElementManager& manager = ElementManager();
    EXPECT_EQ(manager.Count(), 32u);
    EXPECT_EQ(manager.Kind("theme"), 0);
    EXPECT_EQ(manager.Kind("VIEW"), 1);
    EXPECT_EQ(manager.Kind("Template"), 3);
    EXPECT_EQ(manager.Kind("Slider"), 4);
    EXPECT_EQ(manager.Kind("Image"), 6);
    EXPECT_EQ(manager.Kind("Mapping"), 9);
    EXPECT_EQ(manager.Kind("Rack"), 10);
    EXPECT_EQ(manager.Category("Message"), TElementCategory::Window);
    EXPECT_EQ(manager.Category("EKG"), TElementCategory::Control);
    EXPECT_EQ(manager.Category("Strings"), TElementCategory::Data);
    EXPECT_FALSE(manager.IsRegistered("Knob"));
}

TEST_F(SkinLoaderTest, ChoosesTheFileByScreenHeight)
{
    struct Case
    {
        bool small, large;
        int screenHeight;
        const char* expected; // resolution folder, or "" for none
    } cases[] = {
        {false, true, 600, "1024x768"}, {true, true, 768, "1024x768"}, {true, true, 600, "800x600"},
        {true, false, 768, "800x600"},  {false, false, 768, ""},
    };
    // Traced from the table: at height 768 the large skin wins when it exists. At 600 the small
    // skin wins when it exists, and the large one is still taken when it is the only one. With
    // neither file the result is an empty string.
    for (const Case& c : cases) {
        const QString folder = TempFolder("choice");
        if (c.small) WriteText(folder + "/800x600/Skin.xml", "<Theme/>");
        if (c.large) WriteText(folder + "/1024x768/Skin.xml", "<Theme/>");
        const QString chosen = ChooseSkinFile(folder, c.screenHeight);
        SCOPED_TRACE(std::string(c.expected) + " at " + std::to_string(c.screenHeight));
        // An empty expected string marks the case where no file may be chosen.
        if (*c.expected == 0)
            EXPECT_TRUE(chosen.isEmpty());
        else
            EXPECT_TRUE(chosen.endsWith(QString(c.expected) + "/Skin.xml")) << chosen.toStdString();
    }
}

TEST_F(SkinLoaderTest, OnlyTheLargeSkinLoadsOnASmallScreen)
{
    const QString folder = WriteTestSkin(TempFolder("large"));
    TLoadedSkin skin;
    // Only the large skin is loaded here, and it still loads at height 600, so a missing small
    // skin is no error.
    EXPECT_EQ(LoadSkinFolder(folder, skin, 600), "");
    ASSERT_TRUE(skin.theme);
    EXPECT_EQ(skin.theme->ViewCount(), 1);
}

TEST_F(SkinLoaderTest, FailuresGiveTheLoaderMessages)
{
    struct Case
    {
        const char* name;
        std::string xml; // empty: no Skin.xml at all
        const char* message;
    } cases[] = {
        {"no skin file", "", "The folder specified doesn't contain a valid skin"},
        {"broken xml", "<Theme><View></Theme>", "line 1"},
        {"root not Theme", "<View/>", "Couldn't load the xml skin"},
        {"empty file", " ", "Couldn't load the xml skin"},
        {"too deep", DeepXml(40), "Couldn't load the xml skin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = TempFolder("bad");
        QDir().mkpath(folder + "/1024x768");
        // The resolution folder exists even when no Skin.xml is written, so the first case fails
        // on the missing file, not on a missing folder.
        if (!c.xml.empty()) WriteText(folder + "/1024x768/Skin.xml", c.xml);
        TLoadedSkin skin;
        const std::string message = LoadSkinFolder(folder, skin, 768);
        if (c.xml.empty()) {
            EXPECT_EQ(message, c.message);
        } else {
            // Which file, and what was wrong in it.
            EXPECT_TRUE(message.starts_with("Couldn't load the xml skin " + (folder + "/1024x768/Skin.xml").toStdString() + ": "))
                << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
        // No theme is kept from any failed load.
        EXPECT_FALSE(skin.theme);
    }
}

TEST_F(SkinLoaderTest, AnUnknownTagIsDroppedAndItsSiblingsLoad)
{
    // The Knob in the view and the Bogus tag in the theme are both skipped with a message, while
    // their siblings still load.
    const TLoadedSkin skin = Load(TestSkinXml(R"(<Knob ID="Odd"/><Button ID="After" ImageName="Button"/>)",
                                              R"(<Bogus/><Images><Button/></Images>)"));
    EXPECT_TRUE(ControlOf(skin, "Play"));
    EXPECT_TRUE(ControlOf(skin, "After"));
    EXPECT_FALSE(skin.theme->FindById("Odd"));
    EXPECT_TRUE(HasMessage(skin, "Class not registered"));
    EXPECT_TRUE(HasMessage(skin, "Invalid child in Images"));
    // The view keeps one slot per XML child; the unknown one is empty.
    const auto& viewChildren = skin.theme->GetView(0)->Children();
    int empty = 0;
    for (const auto& child : viewChildren)
        empty += child ? 0 : 1;
    // Exactly one null slot proves the unknown Knob kept its position instead of being removed
    // from the list.
    EXPECT_EQ(empty, 1);
}

TEST_F(SkinLoaderTest, ContainmentRulesDropWhatDoesNotFit)
{
    // Three containment rules are exercised: a Button takes no children, a Theme holds one
    // Message, and a Button cannot sit directly under the Theme.
    const TLoadedSkin skin = Load(TestSkinXml(
        R"(<Button ID="Parent" ImageName="Button"><Glyph ID="Inner"/></Button>)",
        R"(<Message ID="M1"><Button Name="Option" ImageName="Button"/></Message><Message ID="M2"/><Button ID="Loose"/>)"));
    EXPECT_TRUE(ControlOf(skin, "Parent"));
    EXPECT_FALSE(skin.theme->FindById("Inner"));
    EXPECT_TRUE(HasMessage(skin, "Element Button doesn't support children."));
    EXPECT_TRUE(skin.theme->FindById("M1"));
    EXPECT_FALSE(skin.theme->FindById("M2"));
    EXPECT_TRUE(HasMessage(skin, "Only one message in Theme"));
    EXPECT_FALSE(skin.theme->FindById("Loose"));
    EXPECT_TRUE(HasMessage(skin, "Invalid child in Theme"));
    // The theme's message is the first Message element; the second one is dropped.
    EXPECT_EQ(skin.theme->GetMessage(), skin.theme->FindById("M1"));
}

TEST_F(SkinLoaderTest, AttributesSetThePropertiesTheyName)
{
    const TLoadedSkin skin = Load(TestSkinXml(
        R"(<Button ID="Hidden" ImageName="Button" Visible="0"/>
           <Button ID="Shown" ImageName="Button" Visible="1"/>
           <Button ID="Worded" ImageName="Button" Visible="True"/>
           <Button ID="Typed" ImageName="Button" Left="abc" Top="33" NoSuchProperty="7" Layout="blGlyphTop" Shape.Pen.Width="3" Shape.Shape="5"/>
           <Label ID="Coloured" Caption="Line&#13;Two" Font.Color="255" Font.Style="fsBold,fsItalic"/>
           <Glyph ID="Direct" Glyph="bar.BMP"/>
           <Glyph ID="Missing" Glyph="..\Bar.bmp" Width="17"/>)"));
    EXPECT_TRUE(ControlOf(skin, "Hidden")->isHidden());
    EXPECT_FALSE(ControlOf(skin, "Shown")->isHidden());
    // A boolean is read as a number: the word leaves it as it was.
    EXPECT_FALSE(ControlOf(skin, "Worded")->isHidden());
    EXPECT_TRUE(HasMessage(skin, "Visible: Invalid value \"True\""));

    auto* typed = qobject_cast<TGlyphButton*>(ControlOf(skin, "Typed"));
    ASSERT_TRUE(typed);
    // A bad value in one attribute does not stop the rest: Top is applied while Left stays at 0,
    // and the unknown NoSuchProperty is passed over.
    EXPECT_EQ(typed->y(), 33);
    EXPECT_EQ(typed->x(), 0);
    EXPECT_TRUE(HasMessage(skin, "Left: Invalid value \"abc\""));
    EXPECT_EQ(typed->Layout(), TButtonLayout::blGlyphTop);
    EXPECT_EQ(typed->Shape()->Pen()->Width(), 3);
    // A numeric enum value is accepted, and here 5 gives stCircle. Dotted names reach nested
    // objects such as the shape's pen.
    EXPECT_EQ(typed->Shape()->Shape(), TShapeType::stCircle);

    auto* label = qobject_cast<QLabel*>(ControlOf(skin, "Coloured"));
    ASSERT_TRUE(label);
    // The colour number 255 yields pure red, and the set syntax "fsBold,fsItalic" turns on both
    // styles.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_TRUE(label->font().bold());
    EXPECT_TRUE(label->font().italic());
    EXPECT_EQ(label->text(), "Line\nTwo");

    // A bitmap attribute fills the control's image; a file outside the skin is not read.
    EXPECT_EQ(ControlOf(skin, "Direct")->size(), QSize(100, 10));
    // The path leaving the skin folder is refused, so no image is set and the explicit Width of 17
    // stays.
    EXPECT_EQ(ControlOf(skin, "Missing")->width(), 17);
    EXPECT_TRUE(HasMessage(skin, "Glyph: Cannot read the image"));
}

TEST_F(SkinLoaderTest, AnImageFillsOnlyANameAlreadyInUse)
{
    const std::string early = R"(<Images><Image Name="Late" Image="Bar.bmp"/></Images>)";
    std::string xml = TestSkinXml(
        R"(<Glyph ID="LateGlyph" ImageName="Late"/>)",
        R"(<Images><Image Name="Late" Image="Bar.bmp"/><Image Name="Nameless"/><Image Image="Bar.bmp"/></Images>)");
    // The early Images block goes before the first View, so "Late" is defined before any element
    // uses that name and is reported as not found. The block after the view then fills the name
    // the glyph uses.
    xml.insert(xml.find("<View"), early);
    const TLoadedSkin skin = Load(xml);
    EXPECT_TRUE(HasMessage(skin, "Image \"Late\" not found"));
    EXPECT_TRUE(HasMessage(skin, "Image required"));
    EXPECT_TRUE(HasMessage(skin, "Name required"));
    auto* glyph = ControlOf(skin, "LateGlyph");
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->size(), QSize(100, 10));
}

TEST_F(SkinLoaderTest, SkinPathsStayInsideTheSkinFolder)
{
    const QString root = TempFolder("paths");
    const QString skin = root + "/skin";
    WriteText(skin + "/Images/Knob.BMP", "x");
    WriteText(root + "/secret.bmp", "x");
    // The links point outside the skin folder: one at a file, one at the parent folder. Both must
    // be refused even though they sit inside it.
    QFile::link(root + "/secret.bmp", skin + "/link.bmp");
    QFile::link(root, skin + "/up");

    struct Case
    {
        const char* value;
        bool found;
    } cases[] = {
        {"Images\\Knob.BMP", true},
        {"images/knob.bmp", true},
        {"IMAGES\\KNOB.bmp", true},
        {"../secret.bmp", false},
        {"Images/../../secret.bmp", false},
        {"/etc/passwd", false},
        {"C:\\Windows\\win.ini", false},
        {"link.bmp", false},
        {"up/secret.bmp", false},
        {"", false},
        {"Images", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Both slash kinds and any letter case are accepted. Escapes by "..", absolute paths,
        // links, the empty string and a folder all give an empty result.
        EXPECT_EQ(!ResolveSkinPath(skin, c.value).isEmpty(), c.found);
    }
}

TEST_F(SkinLoaderTest, OversizedImagesAreRefused)
{
    const QString folder = TempFolder("big");
    // One pixel wider than the limit is enough for the image to be refused, while 64x64 stays
    // under it.
    QImage big(kMaxSkinImageSide + 1, 1, QImage::Format_RGB32);
    big.fill(Qt::red);
    ASSERT_TRUE(big.save(folder + "/big.bmp", "BMP"));
    QImage fine(64, 64, QImage::Format_RGB32);
    fine.fill(Qt::red);
    ASSERT_TRUE(fine.save(folder + "/fine.bmp", "BMP"));
    EXPECT_TRUE(ReadSkinImage(folder + "/big.bmp").isNull());
    EXPECT_FALSE(ReadSkinImage(folder + "/fine.bmp").isNull());
}

TEST_F(SkinLoaderTest, StringsAndMappingsReachTheLanguageTables)
{
    const TLoadedSkin skin = Load(
        TestSkinXml({}, R"(<Strings><String ID="stridSkinTestOnly" String="Test"/><String String="no id"/>
                 <Language ID="Pirate"><Mapping ID="Tornel" String="Arr"/><Mapping ID="Tornel" String="Yo"/><Image/></Language></Strings>)"));
    EXPECT_TRUE(HasMessage(skin, "ID required"));
    EXPECT_TRUE(HasMessage(skin, "Invalid child in Language"));
    EXPECT_TRUE(HasMessage(skin, "Mapping \"Tornel\" given twice"));
}

} // namespace
