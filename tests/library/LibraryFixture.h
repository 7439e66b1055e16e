#pragma once
// A song database in a temporary folder, optionally seeded with generated songs.

#include <gtest/gtest.h>

#include "library/DatabaseConnection.h"
#include "library/MediaDatabaseDef.h"
#include "tests/library/ReferenceFilter.h"
#include "tests/support/TestFolders.h"

namespace tornel::library::test {

inline com::TComPtr<TDatabaseConnection> OpenDatabase(const std::string& path)
{
    return foundation::NewObject<TDatabaseConnection>(foundation::NewObject<TMediaDatabaseDef>(path));
}

inline void StoreSongs(TDatabaseConnection& db, std::vector<TSong>& songs)
{
    db.BeginUpdate();
    for (auto& song : songs) {
        const TVariant key = db.StoreValues(
            {fldTitle, fldArtist, fldGenre, fldLength, fldAlbum, fldInfo, fldFileName},
            {song.title, song.artist, song.genre, song.length, song.album, song.info, song.fileName}, {}, true, true);
        song.id = std::get<std::string>(key);
    }
    db.EndUpdate();
}

// The IDs of every row of a dataset, sorted.
inline std::vector<std::string> Ids(TDataset& dataset)
{
    std::vector<std::string> ids;
    for (; !dataset.Eof(); dataset.Next()) ids.push_back(VariantText(dataset.FieldValue(fldID)));
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace tornel::library::test
