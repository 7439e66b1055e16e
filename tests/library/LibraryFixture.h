/*
 * Helpers for tests that need a song database: open a connection on a database file by path, store
 * a batch of songs inside one update and note the key each one got, describe a single-table schema
 * from a given list of fields, and collect a dataset's row IDs in a stable order. StoreSongs and
 * Ids work on a connection or dataset the caller already holds. TTestDef and MakeField work as a
 * pair, because every field MakeField builds names table "T", the only table TTestDef reports.
 */
#pragma once
// A song database in a temporary folder, optionally seeded with generated songs.

#include <gtest/gtest.h>

#include "library/DatabaseConnection.h"
#include "library/MediaDatabaseDef.h"
#include "tests/library/ReferenceFilter.h"
#include "tests/support/TestFolders.h"

namespace tornel::library::test {

// The connection is built on a TMediaDatabaseDef for the given path, so it gets the full song
// schema rather than a TTestDef one.
inline com::TComPtr<TDatabaseConnection> OpenDatabase(const std::string& path)
{
    return foundation::NewObject<TDatabaseConnection>(foundation::NewObject<TMediaDatabaseDef>(path));
}

inline void StoreSongs(TDatabaseConnection& db, std::vector<TSong>& songs)
{
    // All stores happen between BeginUpdate and EndUpdate, as one batch. The vector is taken by
    // non-const reference because each song's id is filled in from the key StoreValues returns.
    db.BeginUpdate();
    for (auto& song : songs) {
        // The field list and the value list are parallel: the n-th value goes into the n-th field.
        // std::get throws if the returned key does not hold a string.
        const TVariant key = db.StoreValues(
            {fldTitle, fldArtist, fldGenre, fldLength, fldAlbum, fldInfo, fldFileName},
            {song.title, song.artist, song.genre, song.length, song.album, song.info, song.fileName}, {}, true, true);
        song.id = std::get<std::string>(key);
    }
    db.EndUpdate();
}

// A definition made of given fields on one table "T" (database file path, classifier set).
class TTestDef : public foundation::TInterfaced<foundation::TInterfacedObject, IDatabaseDef>
{
public:
    // The path is what GetConnectionString hands to the connection, and the classifier set is
    // passed through unchanged. Lookups and translators are always empty. Any table index gives
    // the same table "T".
    explicit TTestDef(std::vector<TFieldDef> fields, std::string path = {},
                      com::TComPtr<IClassifierSet> classifiers = nullptr)
        : m_fields(std::move(fields)), m_path(std::move(path)), m_classifiers(std::move(classifiers))
    {}
    std::string GetConnectionString() override { return m_path; }
    std::int32_t GetTableCount() override { return 1; }
    TTableDef GetTable(std::int32_t) override { return {"T", "T", "x", true}; }
    std::int32_t GetFieldCount() override { return static_cast<std::int32_t>(m_fields.size()); }
    TFieldDef GetField(std::int32_t i) override { return m_fields[static_cast<std::size_t>(i)]; }
    std::int32_t GetLookupCount() override { return 0; }
    TLookupInfo GetLookup(std::int32_t) override { return {}; }
    com::TComPtr<IClassifierSet> GetClassifiers() override { return m_classifiers; }
    com::TComPtr<ITranslatorSet> GetTranslators() override { return nullptr; }

private:
    std::vector<TFieldDef> m_fields;
    std::string m_path;
    com::TComPtr<IClassifierSet> m_classifiers;
};

// Sets TableID to "T" so the field belongs to TTestDef's only table. By default a field is a plain
// editable text column that is not a key, has width 0 and has no classifier.
inline TFieldDef MakeField(std::string column, std::string id, std::string caption,
                           TDBFieldType type = TDBFieldType::dtText, bool key = false, bool editable = true,
                           std::int32_t width = 0, std::uint8_t classifier = kNoIndex)
{
    TFieldDef def;
    def.Column = std::move(column);
    def.TableID = "T";
    def.ID = std::move(id);
    def.DisplayName = std::move(caption);
    def.FieldType = type;
    def.IsKey = key;
    def.Editable = editable;
    def.Width = width;
    def.Classifier = classifier;
    return def;
}

// The IDs of every row of a dataset, sorted.
inline std::vector<std::string> Ids(TDataset& dataset)
{
    // Reads from the dataset's current row up to Eof and leaves the dataset at its end. Sorting
    // makes the result independent of the order the query returned rows in.
    std::vector<std::string> ids;
    for (; !dataset.Eof(); dataset.Next()) ids.push_back(VariantText(dataset.FieldValue(fldID)));
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace tornel::library::test
