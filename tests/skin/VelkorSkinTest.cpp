// Velkor, the skin Tornel starts with, as the build tree holds it: both sizes load without a
// message and every element binds to the application's objects; every name those objects answer
// to is reachable from the 1024x768 skin; the three languages are complete; the Help button
// opens the help page; the welcome songs decode and have the tempos they were made with.

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine/SongAnalysis.h"
#include "library/views/QueryViews.h"
#include "skin/BoundElement.h"
#include "skin/GlyphButton.h"
#include "skin/HelpPage.h"
#include "strings/LanguageStringsCollection.h"
#include "strings/LanguageText.h"
#include "strings/StringIds.h"
#include "tests/skin/AppObjects.h"
#include "tests/skin/SkinTestApp.h"
#include "tests/support/TestFolders.h"

using namespace tornel;

namespace {

QString VelkorFolder() { return QString::fromStdString((test::BuildTree() / "Skins" / "Velkor").string()); }

// Every element of the tree with an ID, depth first.
void Walk(skin::TSkinElement* element, const std::function<void(skin::TSkinElement&)>& visit)
{
    if (!element) return;
    visit(*element);
    for (const auto& child : element->Children()) Walk(child.get(), visit);
}

// The %-specifiers of a text in order ("%d", "%s", "%.0f"...).
std::vector<std::string> Specifiers(std::string_view text)
{
    std::vector<std::string> result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        std::size_t j = i + 1;
        while (j < text.size() && std::string_view("0123456789.-+ ").find(text[j]) != std::string_view::npos) ++j;
        if (j < text.size()) result.emplace_back(text.substr(i, j - i + 1));
        i = j;
    }
    return result;
}

class VelkorSkin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::SkinTestApp();
        library::RegisterLibraryViews();
        m_objects = std::make_unique<test::TAppObjects>();
        m_objects->Register(m_viewer);
    }
    void TearDown() override
    {
        m_objects.reset();
        skin::SwitchLanguage("English");
    }

    // Loads the skin for a screen that high; the loader's answer.
    std::string Load(int screenHeight) { return m_viewer.SetSkinFolder(VelkorFolder(), screenHeight); }

    skin::TSkinViewer m_viewer;
    std::unique_ptr<test::TAppObjects> m_objects;
};

TEST_F(VelkorSkin, BothSizesLoadWithoutAMessageAndEveryIdBindsWithItsKind)
{
    for (const int height : {768, 600}) {
        SCOPED_TRACE(height == 768 ? "1024x768" : "800x600");
        ASSERT_EQ(Load(height), "");
        ASSERT_NE(m_viewer.Root(), nullptr);
        const std::vector<std::string> messages = m_viewer.LoadMessages();
        EXPECT_TRUE(messages.empty()) << "the loader dropped or refused " << messages.size() << " elements, first: "
                                      << (messages.empty() ? "" : messages.front());
        // An ID that names no object, or names one whose binding this element cannot take (a
        // press on a label, a range on a button), leaves the element unlinked.
        std::vector<std::string> unbound;
        int bound = 0;
        Walk(m_viewer.Root(), [&](skin::TSkinElement& element) {
            auto* link = element.LinkInterface();
            if (!link || element.Id().isEmpty()) return; // data elements and unnamed panels
            if (!link->LinkedObject())
                unbound.push_back(element.Tag().toStdString() + " " + element.Id().toStdString());
            else
                ++bound;
        });
        EXPECT_EQ(unbound, std::vector<std::string>{});
        EXPECT_GT(bound, 400) << "decks, mixer, library, playlists and 24 effect panels";
        EXPECT_NE(m_viewer.FindView("Deck1View"), nullptr);
        EXPECT_NE(m_viewer.GetMessage(), nullptr) << "the skin's own message box";
        const QSize expected = height == 768 ? QSize(1024, 768) : QSize(800, 600);
        // The main windows tile the screen: nothing sticks out of it.
        QRect all;
        for (const char* name : {"Deck1View", "MixerView", "Deck2View", "LibraryView", "PlayList1View", "PlayList2View"}) {
            skin::IViewElement* view = m_viewer.FindView(name);
            ASSERT_NE(view, nullptr) << name;
            all |= dynamic_cast<skin::TSkinElement*>(view)->Control()->geometry();
        }
        EXPECT_EQ(all.size(), expected);

        // No button hides part of another: buttons share a place only whole (the pads' banks, one
        // shown at a time); the smaller size may round one pixel into a neighbour.
        struct TPlaced
        {
            std::string id;
            const QWidget* window;
            QRect rect;
        };
        std::vector<TPlaced> buttons;
        Walk(m_viewer.Root(), [&](skin::TSkinElement& element) {
            if (auto* button = qobject_cast<skin::TGlyphButton*>(element.Control()))
                buttons.push_back({element.Id().toStdString(), button->window(),
                                   QRect(button->mapTo(button->window(), QPoint(0, 0)), button->size())});
        });
        std::vector<std::string> overlapping;
        for (std::size_t i = 0; i < buttons.size(); ++i)
            for (std::size_t j = i + 1; j < buttons.size(); ++j) {
                if (buttons[i].window != buttons[j].window) continue;
                const QRect a = buttons[i].rect, b = buttons[j].rect;
                const QRect common = a & b;
                if (a != b && common.width() > 1 && common.height() > 1)
                    overlapping.push_back(buttons[i].id + " / " + buttons[j].id);
            }
        EXPECT_EQ(overlapping, std::vector<std::string>{});
    }
}

TEST_F(VelkorSkin, EveryNameOfTheApplicationsObjectsIsBoundIn1024x768)
{
    ASSERT_EQ(Load(768), "");
    std::map<const void*, std::set<std::string>> boundNames;
    Walk(m_viewer.Root(), [&](skin::TSkinElement& element) {
        auto* bound = dynamic_cast<skin::TBoundElement*>(&element);
        if (!bound || element.Id().isEmpty() || !bound->LinkedObject()) return;
        boundNames[bound->LinkedObject().Get()].insert(bound->BoundName());
    });

    const std::vector<std::string> deck = {
        "Painter", "MuteMonitor", "MuteMain", "ViewMuteMonitor", "ViewMuteMain", "Treble", "Medium", "Bass",
        "MainVolume", "MonitorVolume", "VolumeNorm", "ProgressBar", "SearchWheel", "JogWheel", "CommonWheel",
        "JogOnOff", "Play", "Cue", "SingleCont", "LoopIn", "LoopOut", "ReLoop", "MemoryCue", "Bop", "Flash1",
        "Flash2", "Flash3", "ViewModeIndicator", "ViewFX123Indicator", "ViewCUE123Indicator", "ViewLOOP123Indicator",
        "Scratch", "Pitch", "PitchRange", "PitchEnabled", "UseTempo", "Hold", "ReversePlay", "BPMDisplay", "BPMTap", "AutoBPM",
        "ViewBeat", "ViewBPM", "ViewPitch", "PitchBendUp", "PitchBendDown", "Eject", "Previous", "Next", "Next10",
        "TimeSelect", "ViewTrack", "ViewMinutes", "ViewSeconds", "ViewFrames", "ViewProgressBar", "ViewSearch",
        "ViewEffectIndicator", "ViewSingleIndicator", "ViewLoopIndicator", "ViewReloopIndicator", "ViewPlayIndicator",
        "ViewPauseIndicator", "ViewCueIndicator", "ViewElapsedIndicator", "ViewRemainIndicator",
        "ViewAutoBPMIndicator", "ViewKeyIndicator", "ViewLockIndicator", "ViewBPMIndicator", "ViewPitchIndicator",
        "ViewProgramIndicator", "ViewNonStopIndicator", "ViewTotalIndicator", "ViewAutoCueIndicator",
        "ViewAutoBeatIndicator", "ViewAutoSyncIndicator"};
    const std::vector<std::string> playList = {"Items", "Add", "Remove", "SelectAll", "InvertSelection", "MoveUp",
                                               "MoveDown", "Load", "Save", "Activate"};
    com::TComPtr<foundation::ISkinObject> editor, scan, add, clean;
    m_objects->Media().GetChild("Editor", editor);
    m_objects->Media().GetChild("ScanDialog", scan);
    m_objects->Media().GetChild("AddDialog", add);
    m_objects->Media().GetChild("CleanDialog", clean);
    std::map<std::string, foundation::ISkinObject*> objects;
    for (const auto& [name, object] : m_objects->Objects()) objects[name] = object;
    const std::vector<std::tuple<std::string, const void*, std::vector<std::string>>> tables = {
        {"Player1", objects["Player1"], deck},
        {"Player2", objects["Player2"], deck},
        {"Players", objects["Players"],
         {"Help", "Config", "About", "CrossfaderPosition", "BeatThreshold", "SyncPlayer1", "SyncPlayer2", "EKGDisplay",
          "Underruns", "LongestFillGap"}},
        {"Mic", objects["Mic"], {"Play", "ViewPlay", "Volume", "Flash1", "Flash2", "Flash3"}},
        {"Recorder", objects["Recorder"], {"Record"}},
        {"PlayList1", objects["PlayList1"], playList},
        {"PlayList2", objects["PlayList2"], playList},
        {"Media", objects["Media"],
         {"MediaDatabase", "QueryOption", "QueryText", "Search", "SwitchPlayList", "Busy", "AddFiles", "AddFolder",
          "ScanHDD", "CleanDB", "Prev", "Next", "ToPlayList1", "ToPlayList2"}},
        {"Media.Editor", editor.Get(), {"Values", "Update", "First", "Last", "Prev", "Next", "Delete"}},
        {"Media.ScanDialog", scan.Get(), {"ScanText", "ScanAnim"}},
        {"Media.AddDialog", add.Get(), {"AddText", "Progress"}},
        {"Media.CleanDialog", clean.Get(), {"Text", "Progress"}},
    };
    std::vector<std::string> missing;
    for (const auto& [owner, object, names] : tables)
        for (const std::string& name : names)
            if (!boundNames[object].count(name)) missing.push_back(owner + "." + name);
    // Left out on purpose: indicators the decks never light (a lamp that never lights tells a DJ
    // nothing), and the two-deck object's dropout counters, which are for measuring the machine.
    std::vector<std::string> leftOut = {"Players.Underruns", "Players.LongestFillGap"};
    for (const char* owner : {"Player1", "Player2"})
        for (const char* name : {"ViewProgramIndicator", "ViewNonStopIndicator", "ViewTotalIndicator",
                                 "ViewAutoCueIndicator", "ViewAutoBeatIndicator", "ViewAutoSyncIndicator"})
            leftOut.push_back(std::string(owner) + "." + name);
    std::sort(missing.begin(), missing.end());
    std::sort(leftOut.begin(), leftOut.end());
    EXPECT_EQ(missing, leftOut);

    // Every effect of both decks and of the microphone has its panel with every parameter.
    for (const char* owner : {"Player1", "Player2", "Mic"})
        for (const char* effect : {"Gargle", "Flanger", "GraphicEq", "Reverb", "Echo", "Distortion", "Compressor", "Chorus"}) {
            const std::string id = std::string(owner) + "." + effect + ".Enabled";
            EXPECT_NE(m_viewer.Root()->FindById(QString::fromStdString(id)), nullptr) << id;
            const std::string view = std::string(effect) + (std::string(owner) == "Mic" ? "Mic" : owner + 6) + "View";
            EXPECT_NE(m_viewer.FindView(view), nullptr) << view;
        }
}

TEST_F(VelkorSkin, FrenchAndSpanishAreCompleteAndTranslateTheSkinsCaptions)
{
    struct TCase
    {
        const char* language;
        const char* ok;
        const char* play;
    };
    for (const TCase& c : {TCase{"English", "OK", "PLAY"}, TCase{"French", "OK", "LECTURE"},
                           TCase{"Spanish", "Aceptar", "PLAY"}}) {
        SCOPED_TRACE(c.language);
        skin::SwitchLanguage(c.language);
        ASSERT_EQ(Load(768), "");
        EXPECT_EQ(skin::LanguageText(skin::stridOK), c.ok);
        auto* play = qobject_cast<skin::TGlyphButton*>(m_viewer.Root()->FindById("Player1.Play")->Control());
        ASSERT_NE(play, nullptr);
        EXPECT_EQ(play->Caption().toStdString(), c.play);
        // Every identifier has its own text in this language, taking the same values as the
        // English one (or it would be replaced by English when shown).
        com::TComPtr<skin::ILanguageStrings> set;
        skin::TLanguageStringsCollection::Instance().GetLanguage(c.language, set);
        for (const skin::TStringDefault& entry : skin::DefaultStrings()) {
            std::string text;
            ASSERT_NO_THROW(set->GetText(std::string(entry.id), text)) << entry.id;
            EXPECT_EQ(Specifiers(text), Specifiers(entry.text)) << entry.id << ": " << text;
        }
    }
    skin::SwitchLanguage("French");
    ASSERT_EQ(Load(768), "");
    EXPECT_EQ(skin::LanguageText(skin::stridCancel), "Annuler");
    EXPECT_EQ(skin::FormatLanguageText(skin::stridFilesAdded, {3}), "3 fichiers ajoutés");
}

// Started in French or Spanish (ctest runs each test in a process of its own, so this is the
// first skin loaded: no mapping is left from an English load), no caption of the skin's text
// table is left in English: a caption the language maps to something else was not translated.
TEST_F(VelkorSkin, AFrenchOrSpanishStartShowsNoEnglishCaption)
{
    for (const char* language : {"French", "Spanish"}) {
        for (const int height : {768, 600}) {
            SCOPED_TRACE(std::string(language) + (height == 768 ? " 1024x768" : " 800x600"));
            skin::SwitchLanguage(language);
            ASSERT_EQ(Load(height), "");
            std::vector<std::string> english;
            int captions = 0;
            Walk(m_viewer.Root(), [&](skin::TSkinElement& element) {
                QWidget* control = element.Control();
                if (!control) return;
                const QVariant caption = control->property("Caption");
                if (!caption.isValid() || caption.toString().isEmpty()) return;
                ++captions;
                const std::string text = caption.toString().toStdString();
                if (skin::MapSkinText(text) != text) english.push_back(text);
            });
            EXPECT_EQ(english, std::vector<std::string>{});
            EXPECT_GT(captions, 100);
        }
    }
}

TEST_F(VelkorSkin, TheHelpButtonOpensTheHelpPage)
{
    std::vector<QUrl> opened;
    skin::SetUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // What the application gives the two-deck object for "Help".
    deck::TAppCommands commands;
    commands.help = [] { skin::OpenHelpPage(); };
    deck::SetAppCommands(commands);
    ASSERT_EQ(Load(768), "");
    auto* help = qobject_cast<skin::TGlyphButton*>(m_viewer.Root()->FindById("Players.Help")->Control());
    ASSERT_NE(help, nullptr);
    help->window()->show();
    QTest::mouseClick(help, Qt::LeftButton, {}, QPoint(help->width() / 2, help->height() / 2));
    deck::SetAppCommands({});
    skin::SetUrlOpener({});

    ASSERT_EQ(opened.size(), 1u);
    const QString expected = QString::fromStdString((test::BuildTree() / "Help" / "index.html").lexically_normal().string());
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_EQ(QFileInfo(opened[0].toLocalFile()).canonicalFilePath(), QFileInfo(expected).canonicalFilePath());
    QFile page(opened[0].toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    for (const char* section : {"Decks", "Mixer", "Library", "Keyboard", "Controller", "Recording"})
        EXPECT_TRUE(html.contains(section)) << section;
}

TEST(WelcomeSongs, DecodeThroughTheWmaPlugInAndHaveTheirTempos)
{
    const struct
    {
        const char* file;
        double tempo;
    } songs[] = {{"Welcome1.wma", TORNEL_WELCOME1_TEMPO}, {"Welcome2.wma", TORNEL_WELCOME2_TEMPO}};
    for (const auto& song : songs) {
        SCOPED_TRACE(song.file);
        const auto path = test::BuildTree() / "Audio" / song.file;
        ASSERT_TRUE(std::filesystem::exists(path));
        std::string error;
        const auto analysis = engine::AnalyseSongFile(path.string(), nullptr, &error);
        ASSERT_TRUE(analysis) << error;
        ASSERT_TRUE(analysis->Found());
        // Within a tenth of a beat per minute of what the generator was asked for.
        EXPECT_NEAR(analysis->bpm, song.tempo, 0.1);
    }
    EXPECT_GT(std::abs(TORNEL_WELCOME1_TEMPO - TORNEL_WELCOME2_TEMPO), 10);
}

} // namespace
