/*
 * Builds a title lookup that captures the library pointer. Each call tries the library's row for
 * that file name, then the file's tags, then NameRules on the name.
 */
#include "library/SongTitles.h"

#include "library/MediaDatabaseDef.h"
#include "library/MediaFileReader.h"
#include "library/MediaLibrary.h"
#include "library/RecordInfo.h"

namespace tornel::library {

TSongTitleLookup LibrarySongTitles(TMediaLibrary* library)
{
    return [library](const std::string& fileName) {
        TSongTitles titles;
        try {
            auto record = foundation::NewObject<TRecordInfo>();
            // A row is used only when its title is not empty. Otherwise the answer comes from the
            // file below, and both the title and the artist are overwritten.
            if (library && library->GetConnection().SelectRecord({}, {fldFileName}, {fileName}, record.Get())) {
                titles.title = VariantText(record->GetValue(fldTitle));
                titles.artist = VariantText(record->GetValue(fldArtist));
                if (!titles.title.empty()) return titles;
            }
        } catch (const std::exception&) {
            // a library that cannot answer: the file says it below
        }
        TFileParamsRec params;
        if (!ReadFileParams(fileName, params)) {
            // Cleared so that values a failed read may have left do not mix with those from the
            // name.
            params = {};
            NameRules(fileName, params);
        }
        titles.title = params.Title;
        titles.artist = params.Artist;
        return titles;
    };
}

} // namespace tornel::library
