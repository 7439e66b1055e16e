// Language strings: the identifier table, language sets and mappings, the built-in terms, and
// formats taken from translations.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/InterfacedObject.h"
#include "strings/LanguageMappings.h"
#include "strings/LanguageStringsCollection.h"
#include "strings/LanguageText.h"
#include "strings/SkinStrings.h"
#include "strings/StringNotFound.h"
#include "strings/TermTranslation.h"

#ifndef TORNEL_STRINGS_DATA
#error "TORNEL_STRINGS_DATA names the folder of the reference tables"
#endif

namespace tornel::skin {
namespace {

using foundation::NewObject;

// The quoted cells of a table row "| a | "b" | ..."; \r in a cell stands for a carriage return.
std::vector<std::string> Cells(const std::string& line)
{
    // Splits a row on '|'. The first getline throws away the text before the first bar, cells of
    // only spaces are skipped (the part after the last bar among them), and quotes are stripped
    // only when they close both ends. `| stridOK | "OK" |` gives {"stridOK", "OK"}.
    std::vector<std::string> cells;
    std::stringstream stream(line);
    std::string cell;
    std::getline(stream, cell, '|');
    while (std::getline(stream, cell, '|')) {
        const auto first = cell.find_first_not_of(' ');
        const auto last = cell.find_last_not_of(' ');
        if (first == std::string::npos) continue;
        cell = cell.substr(first, last - first + 1);
        if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"')
            cell = cell.substr(1, cell.size() - 2);
        // Replaces the two characters backslash and r with a carriage return, from the left, until
        // none are left.
        for (std::size_t at; (at = cell.find("\\r")) != std::string::npos;)
            cell.replace(at, 2, "\r");
        cells.push_back(cell);
    }
    return cells;
}

std::vector<std::vector<std::string>> ReadTable(const std::string& name)
{
    // The folder comes from the TORNEL_STRINGS_DATA compile definition. A file that cannot be
    // opened yields no rows, and the count checks of the callers then fail.
    std::ifstream in(std::string(TORNEL_STRINGS_DATA) + "/" + name);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) rows.push_back(Cells(line));
    return rows;
}

TEST(StringTable, EveryIdentifierWithItsEnglishText)
{
    const auto rows = ReadTable("StringTable.md");
    // the 164 every language file carries, the library's skipped folders, why a song, the
    // database or a playlist could not be opened, what the library, the recorder and the
    // settings say when the database or the disk fails them, and the question before a playing
    // deck's song gives way
    ASSERT_EQ(rows.size(), 264u);
    // DefaultStrings must list exactly the table's rows, in the same order, so index i of
    // TStringId, DefaultStrings and the table all name one string.
    ASSERT_EQ(DefaultStrings().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i][0]);
        // Every row needs exactly an identifier and its text; a row with an empty text cell would
        // have only one cell, because empty cells are skipped.
        ASSERT_EQ(rows[i].size(), 2u);
        EXPECT_EQ(DefaultStrings()[i].id, rows[i][0]);
        EXPECT_EQ(DefaultStrings()[i].text, rows[i][1]);
        EXPECT_EQ(StringIdName(static_cast<TStringId>(i)), rows[i][0]);
    }
    EXPECT_EQ(StringIdName(stridOK), "stridOK");
    EXPECT_EQ(StringIdName(stridMicToggleFxWindow3), "stridMicToggleFxWindow3");

    // The program's table registers them in this order with these texts.
    TSkinStrings& table = TSkinStrings::Instance();
    // The program's singleton table registers the same number of strings; its index 0 is expected
    // to be stridRecErrorOutputFile.
    ASSERT_EQ(table.Count(), static_cast<int>(rows.size()));
    std::string id;
    table.GetID(0, id);
    EXPECT_EQ(id, "stridRecErrorOutputFile");
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(table.DefaultText(i), rows[i][1]);

    // The English texts are the fallback of a bad translation: each formats with the arguments
    // its callers pass, and every other message takes none.
    const std::vector<std::pair<TStringId, std::vector<TFormatArg>>> formats = {
        {stridFileOpenError, {"f"}},       {stridFilesAdded, {1}},          {stridAddingFile, {"f"}},
        {stridCheckingRecord, {"t", "a"}}, {stridDeleteRecord, {"t", "a"}}, {stridPreset, {1}},
        {stridFoldersSkipped, {1}},       {stridSongNotFound, {"f"}},      {stridSongIsFolder, {"f"}},
        {stridSongNotAFile, {"f"}},       {stridSongNoPermission, {"f"}},  {stridSongEmpty, {"f"}},
        {stridSongIsText, {"f"}},         {stridSongIsImage, {"f"}},       {stridSongIsArchive, {"f"}},
        {stridSongNotMedia, {"f"}},       {stridSongNoDecoder, {"f"}},     {stridSongDamaged, {"f"}},
        {stridSongDamagedAt, {"f", "12"}}, {stridDatabaseDamaged, {"f", "why"}}, {stridBadSkinFileBecause, {"f", "why"}},
        {stridPlaylistNotFound, {"f"}},   {stridPlaylistIsFolder, {"f"}},  {stridPlaylistNotAFile, {"f"}},
        {stridPlaylistNoPermission, {"f"}}, {stridPlaylistEmpty, {"f"}},  {stridPlaylistTooLarge, {"f"}},
        {stridPlaylistNotText, {"f"}},    {stridPlaylistNotM3U, {"f"}},
        {stridLibraryUnavailable, {"why"}}, {stridLibraryUnavailableShort, {"why"}}, {stridDatabaseIsDamaged, {"f"}},
        {stridDatabaseInUse, {"f"}},      {stridDatabaseNotWritable, {"f"}}, {stridDatabaseDiskFull, {"f"}},
        {stridDatabaseNewer, {"f"}},      {stridDatabaseOpenReadOnly, {"f"}}, {stridNoFilesAddedBecause, {"why"}},
        {stridFilesNotAdded, {1, "why"}}, {stridAndMore, {1}},             {stridWaitingForDatabase, {1}},
        {stridRecordingNotInLibrary, {"f", "why"}}, {stridRecordingDiskFull, {"f"}}, {stridSettingsNotSaved, {"why"}},
        {stridSettingsFolderNotWritable, {"f"}}, {stridSettingsFileIsFolder, {"f"}}, {stridSettingsDiskFull, {"f"}},
        {stridSongLinkLoop, {"f"}},       {stridSongIsAddress, {"f"}},     {stridDatabaseOpenedReadOnly, {"f"}},
        {stridScanMusicFolders, {"folders"}}, {stridReplacePlayingSong, {"1", "t"}},
    };
    // Every identifier is checked: a listed one must accept its arguments, and any other must come
    // out of FormatText with no arguments unchanged, so it has no specifier and no "%%".
    for (int i = 0; i < kStringIdCount; ++i) {
        const auto id = static_cast<TStringId>(i);
        SCOPED_TRACE(std::string(StringIdName(id)));
        const auto it =
            std::find_if(formats.begin(), formats.end(), [id](const auto& f) { return f.first == id; });
        const std::string text(DefaultStrings()[i].text);
        if (it == formats.end()) {
            // Dialog labels are shown as they stand ("&Sensibility (%):"), never formatted.
            if (!StringIdName(id).starts_with("dlgid")) {
                EXPECT_EQ(FormatText(text, {}), text);
            }
        } else {
            EXPECT_TRUE(FormatAccepts(text, it->second));
        }
    }
}

TEST(StringTable, LookupIgnoresCaseAndUnknownIdentifiersRaise)
{
    TSkinStrings table;
    table.Register("stridOK", "OK");
    std::string text;
    // Lookup by identifier ignores case, and SetText turns each "^M" into a carriage return.
    table.GetText("STRIDok", text);
    EXPECT_EQ(text, "OK");
    table.SetText("stridok", "Fine^MReally^M");
    table.GetText("stridOK", text);
    EXPECT_EQ(text, "Fine\rReally\r");
    try {
        table.GetText("stridNone", text);
        FAIL();
    } catch (const EStringNotFound& e) {
        // The exception carries the missing identifier as its message.
        EXPECT_STREQ(e.what(), "stridNone");
    }
    EXPECT_THROW(table.SetText("stridNone", "x"), EStringNotFound);
    try {
        // Only one string is registered, so index 1 is past the end and raises "Index 1" instead
        // of returning an empty text.
        table.GetID(1, text);
        FAIL();
    } catch (const EStringNotFound& e) {
        EXPECT_STREQ(e.what(), "Index 1");
    }
}

TEST(LanguageStrings, SetsParentsAndTheCollection)
{
    auto collection = NewObject<TLanguageStringsCollection>();
    // The collection starts with one set, which Language("") returns; only "French" and "french"
    // are added, so the count reaches 3.
    EXPECT_EQ(collection->Count(), 1);
    auto neutral = collection->Language("");
    auto french = collection->Language("French");
    EXPECT_EQ(collection->Language("French").Get(), french.Get());
    EXPECT_NE(collection->Language("french").Get(), french.Get()); // names compare exactly
    EXPECT_EQ(collection->Count(), 3);
    std::string name;
    collection->GetLanguageName(1, name);
    EXPECT_EQ(name, "French");
    // An index past the end gives an empty name and no exception, unlike GetID.
    collection->GetLanguageName(7, name);
    EXPECT_EQ(name, "");

    neutral->SetText("stridYes", "Yes!");
    french->SetText("stridOK", "D'accord");
    french->SetText("stridOK", "Bien");
    // Setting the same identifier twice replaces the text, so the set still holds one entry.
    EXPECT_EQ(french->Count(), 1);
    std::string text;
    french->GetText("stridOK", text);
    EXPECT_EQ(text, "Bien");
    // A text missing from a named language comes from the neutral set.
    french->GetText("stridYes", text); // from the neutral set
    EXPECT_EQ(text, "Yes!");
    // Inside a language set identifiers compare exactly, unlike the case-blind TSkinStrings.
    EXPECT_THROW(french->GetText("stridok", text), EStringNotFound); // identifiers compare exactly
    french->GetID(0, text);
    EXPECT_EQ(text, "stridOK");
    try {
        french->GetID(-1, text);
        FAIL();
    } catch (const EStringNotFound& e) {
        // A negative index raises the same kind of error as one past the end.
        EXPECT_STREQ(e.what(), "Index -1");
    }
}

// A fresh table with three identifiers and a fresh collection.
struct TApplyFixture
{
    // The table is made for the given language and holds three identifiers with their English
    // defaults; each instance has its own table and collection, so the tests do not share texts.
    explicit TApplyFixture(const std::string& language) : table(NewObject<TSkinStrings>(language))
    {
        table->Register("stridOK", "OK");
        table->Register("stridCancel", "Cancel");
        table->Register("stridYes", "Yes");
    }
    std::string Text(const std::string& id)
    {
        std::string text;
        table->GetText(id, text);
        return text;
    }
    com::TComPtr<TSkinStrings> table;
    com::TComPtr<TLanguageStringsCollection> collection = NewObject<TLanguageStringsCollection>();
};

TEST(ApplyLanguage, LanguageThenNeutralThenDefault)
{
    TApplyFixture f("French");
    // French gets language index 1, the column used for its built-in terms; German below gets 0,
    // the English column.
    EXPECT_EQ(f.table->LanguageIndex(), 1);
    f.collection->Language("French")->SetText("stridOK", "D'accord");
    f.collection->Language("")->SetText("stridOK", "Okay");
    f.collection->Language("")->SetText("stridCancel", "Abort^MNow");
    f.collection->Language("Spanish")->SetText("stridYes", "Sí");
    // For each identifier the French text wins over the neutral one, the neutral one is used when
    // French has none ("^M" becomes a carriage return), and the English default stays when only
    // another language defines it.
    f.table->ApplyLanguage(f.collection.Get());
    EXPECT_EQ(f.Text("stridOK"), "D'accord");
    EXPECT_EQ(f.Text("stridCancel"), "Abort\rNow");
    EXPECT_EQ(f.Text("stridYes"), "Yes");
}

TEST(ApplyLanguage, OtherLanguagesUseTheEnglishTermsButTheirSkinStrings)
{
    TApplyFixture f("German");
    EXPECT_EQ(f.table->LanguageIndex(), 0);
    f.collection->Language("German")->SetText("stridYes", "Ja");
    f.table->ApplyLanguage(f.collection.Get());
    // A language with no column of built-in terms still gets its own skin strings, while terms
    // stay English.
    EXPECT_EQ(f.Text("stridYes"), "Ja");
    EXPECT_EQ(TranslateTerm("Title", f.table->LanguageIndex()), "Title");
}

TEST(ApplyLanguage, TextsOfAnEarlierSkinStay)
{
    TApplyFixture f("French");
    f.collection->Language("French")->SetText("stridOK", "D'accord"); // skin A
    f.table->ApplyLanguage(f.collection.Get());
    f.collection->Language("")->SetText("stridCancel", "Annuler?"); // skin B, no French texts
    // The second apply sets only what the collection now defines for the language or the neutral
    // set, so "D'accord" from the first apply stays.
    f.table->ApplyLanguage(f.collection.Get());
    EXPECT_EQ(f.Text("stridOK"), "D'accord");
    EXPECT_EQ(f.Text("stridCancel"), "Annuler?");
    // The language is created empty when no skin defines it.
    TApplyFixture g("Klingon");
    g.table->ApplyLanguage(g.collection.Get());
    EXPECT_EQ(g.Text("stridOK"), "OK");
    // Applying an unknown language adds an empty set for it beside the neutral one, giving 2, and
    // the English default stays.
    EXPECT_EQ(g.collection->Count(), 2);
}

TEST(BuiltInTerms, ThreeColumns)
{
    const auto rows = ReadTable("TermTable.md");
    // 35 terms, each a row of English, French and Spanish; TranslateTerm takes the English term
    // and a column index.
    ASSERT_EQ(rows.size(), 35u);
    ASSERT_EQ(BuiltInTerms().size(), 35u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i][0]);
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(BuiltInTerms()[i][column], rows[i][column]);
            EXPECT_EQ(TranslateTerm(rows[i][0], column), rows[i][column]);
        }
    }
    EXPECT_EQ(TranslateTerm("Length", 1), "Durée");
    EXPECT_EQ(TranslateTerm("Length", 2), "Duración");
    // Terms match exactly; an unmatched term is returned as given.
    EXPECT_EQ(TranslateTerm("length", 1), "length"); // exact match only
    EXPECT_EQ(TranslateTerm("Tempo", 2), "Tempo");
    // The translated French format still takes the same two floating-point arguments.
    EXPECT_EQ(FormatText(TranslateTerm("Between %.0f and %.0fs", 1), {10.0, 30.0}), "Entre 10 et 30s");
}

TEST(Mappings, FirstMappingWinsAndLookupIgnoresCase)
{
    TLanguageMappings mappings;
    // Add returns false when the key already exists and keeps the first mapping.
    EXPECT_TRUE(mappings.Add("French", "Play", "Lecture"));
    EXPECT_FALSE(mappings.Add("French", "Play", "Jouer"));
    EXPECT_TRUE(mappings.Add("French", "Empty", ""));
    EXPECT_EQ(mappings.Map("French", "Play"), "Lecture");
    EXPECT_EQ(mappings.Map("French", "PLAY"), "Lecture");
    // A mapping to the empty string maps the key back to itself, like an unknown key or an unknown
    // language.
    EXPECT_EQ(mappings.Map("French", "Empty"), "Empty");
    EXPECT_EQ(mappings.Map("French", "Stop"), "Stop");
    EXPECT_EQ(mappings.Map("Spanish", "Play"), "Play");
}

TEST(TextFormat, FormatsAreCheckedAgainstTheirArguments)
{
    struct TCase
    {
        const char* format;
        std::vector<TFormatArg> args;
        std::optional<std::string> expected;
    };
    // An empty expected value means FormatText refuses the format and FormatAccepts returns false;
    // the two are checked to agree on every case.
    const std::vector<TCase> cases = {
        {"%d files added", {3}, "3 files added"},
        {"Adding file : \"%s\"", {"a.wav"}, "Adding file : \"a.wav\""},
        {"Checking title : \"%s\" (%s)", {"T", "A"}, "Checking title : \"T\" (A)"},
        {"%1:s - %0:s", {"first", "second"}, "second - first"},
        {"%1:s %s", {"a", "b", "c"}, "b c"},
        {"[%-4d|%4d|%.3d]", {7, 7, 7}, "[7   |   7|007]"},
        {"%.0f / %5.2f / %n", {2.5, 3.14159, 1.5}, "2 /  3.14 / 1.50"},
        {"%x %X %u", {255, 255, 42}, "ff FF 42"},
        {"%f|%e", {1.5, 1.5}, "1.50|1.500000e+00"},
        {"100%% %s", {"sure"}, "100% sure"},
        {"no specifiers", {1, "unused"}, "no specifiers"},
        {"%s", {}, std::nullopt}, // missing argument
        {"%d %d", {1}, std::nullopt},
        {"%s files", {3}, std::nullopt}, // wrong kind
        {"%d", {"text"}, std::nullopt},
        {"%f", {3}, std::nullopt},
        {"%2:d", {1, 2}, std::nullopt}, // index past the arguments
        {"%", {1}, std::nullopt},       // unfinished
        {"50% off", {1}, std::nullopt}, // "% o" is no specifier
        {"%q", {1}, std::nullopt},
        {"%n$s", {"a"}, std::nullopt},
        {"%*d", {1, 2}, std::nullopt},
        {"%99999d", {1}, std::nullopt}, // absurd widths are refused, not allocated
        {"%.9999f", {1.0}, std::nullopt},
        {"%ld", {1}, std::nullopt},
        {"%0:", {1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FormatText(c.format, c.args), c.expected);
        EXPECT_EQ(FormatAccepts(c.format, c.args), c.expected.has_value());
    }
    // A width of 512 is still allowed and pads "x" to 512 characters, while 99999 is refused.
    EXPECT_EQ(FormatText("%512s", {"x"})->size(), 512u);
}

TEST(LanguageText, TranslationsAppliedMappedAndCheckedBeforeUse)
{
    // A language of its own, so the program's collection is not shared with other tests.
    const std::string language = "Testish";
    // AddSkinString writes into the program's shared collection under "Testish"; the faulty
    // translations below must fall back to the English text at use.
    AddSkinString(language, "stridOK", "Bon");
    AddSkinString(language, "stridFilesAdded", "%s fichiers");           // wrong kind
    AddSkinString(language, "stridCheckingRecord", "%1:s : %0:s");       // reordered
    AddSkinString(language, "stridDeleteRecord", "Effacer %s (%s) %s?"); // one argument too many
    AddSkinString(language, "stridFileOpenError", "Ouverture impossible : %s");
    EXPECT_TRUE(AddSkinMapping(language, "Pitch", "Hauteur"));
    // Mapping keys compare regardless of case, so "pitch" clashes with "Pitch" and is refused.
    EXPECT_FALSE(AddSkinMapping(language, "pitch", "Ton"));
    EXPECT_TRUE(AddSkinMapping(language, "Pitch", "Hauteur")) << "the same skin loaded again is no conflict";

    SwitchLanguage(language);
    EXPECT_EQ(TSkinStrings::Instance().Language(), language);
    EXPECT_EQ(LanguageText(stridOK), "Bon");
    EXPECT_EQ(LanguageText(stridCancel), "Cancel");
    // "%s fichiers" cannot take the number 12, so the English "%d files added" is used.
    EXPECT_EQ(FormatLanguageText(stridFilesAdded, {12}), "12 files added");
    EXPECT_EQ(FormatLanguageText(stridCheckingRecord, {"Song", "Artist"}), "Artist : Song");
    // Three "%s" against two arguments is refused, so the English question is used.
    EXPECT_EQ(FormatLanguageText(stridDeleteRecord, {"T", "A"}),
              "Do you want to delete the title \"T\" (A)?");
    EXPECT_EQ(FormatLanguageText(stridFileOpenError, {"x.mp3"}), "Ouverture impossible : x.mp3");
    EXPECT_EQ(FormatLanguageText(stridOK, {}), "Bon");
    // Mappings of the current language apply, and an unmapped text comes back as given.
    EXPECT_EQ(MapSkinText("Pitch"), "Hauteur");
    EXPECT_EQ(MapSkinText("Volume"), "Volume");

    // Switching back restores the English texts.
    SwitchLanguage("English");
    EXPECT_EQ(LanguageText(stridOK), "OK");
    EXPECT_EQ(MapSkinText("Pitch"), "Pitch");
    EXPECT_EQ(TranslateTerm("Title"), "Title");
    SwitchLanguage("Spanish");
    // Spanish uses the third column of the built-in terms.
    EXPECT_EQ(TranslateTerm("Title"), "Título");
    SwitchLanguage("English");
}

} // namespace
} // namespace tornel::skin
