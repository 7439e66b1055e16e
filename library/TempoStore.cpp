#include "library/TempoStore.h"

#include <cmath>
#include <list>
#include <map>

#include "library/KeyColumn.h"
#include "library/MediaDatabaseDef.h"
#include "library/MediaLibrary.h"
#include "library/RecordInfo.h"

namespace tornel::library {

namespace {

// Songs outside the library, analysed in this session: the oldest goes first past the limit.
class TSessionSongs
{
public:
    static constexpr std::size_t kMaxSongs = 256;

    std::optional<engine::TTempoAnalysis> Find(const std::string& fileName) const
    {
        const auto found = m_songs.find(fileName);
        if (found == m_songs.end()) return std::nullopt;
        return found->second;
    }
    void Keep(const std::string& fileName, const engine::TTempoAnalysis& analysis)
    {
        if (m_songs.insert_or_assign(fileName, analysis).second) m_order.push_back(fileName);
        while (m_order.size() > kMaxSongs) {
            m_songs.erase(m_order.front());
            m_order.pop_front();
        }
    }

private:
    std::map<std::string, engine::TTempoAnalysis> m_songs;
    std::list<std::string> m_order;
};

} // namespace

TTempoStore LibraryTempoStore(TMediaLibrary& library)
{
    auto session = std::make_shared<TSessionSongs>();
    TTempoStore store;
    store.lookup = [&library, session](const std::string& fileName) -> std::optional<engine::TTempoAnalysis> {
        if (auto known = session->Find(fileName)) return known;
        try {
            auto record = foundation::NewObject<TRecordInfo>();
            if (!library.GetConnection().SelectRecord({}, {fldFileName}, {fileName}, record.Get()))
                return std::nullopt;
            auto analysis = engine::DecodeTempoAnalysis(VariantText(record->GetValue(fldBeatGrid)));
            double key = 0, strength = 0;
            // A row analysed before keys were kept has none: analysed again for its key.
            if (!analysis || !VariantNumber(record->GetValue(fldKey), key)) return std::nullopt;
            VariantNumber(record->GetValue(fldKeyStrength), strength);
            analysis->key.key = KeyFromColumn(std::llround(key));
            analysis->key.strength = strength / 100.0;
            if (analysis->key.Found()) analysis->key.changes.push_back({0.0, analysis->key.key});
            return analysis;
        } catch (const std::exception&) {
            return std::nullopt; // the song is analysed again
        }
    };
    store.keep = [&library, session](const std::string& fileName, const engine::TTempoAnalysis& analysis) {
        try {
            auto& db = library.GetConnection();
            if (!std::holds_alternative<std::monostate>(db.SelectKey({}, {fldFileName}, {fileName}))) {
                // Written as it is (a tracked beat list is longer than any text a user types); the
                // columns are not shown, so the views need not refresh. The BPM column holds the
                // whole number other programs expect; the beats keep the exact tempo.
                const auto& sql = db.GetSQLGenerator();
                const TVarArray values{static_cast<std::int64_t>(std::llround(analysis.bpm)),
                                       engine::EncodeTempoAnalysis(analysis), KeyToColumn(analysis.key.key),
                                       StrengthToColumn(analysis.key.strength)};
                db.GetDatabase().Execute(sql.UpdateStatement(sql.Comparison(fldFileName, fileName, true), {},
                                                             {fldBPM, fldBeatGrid, fldKey, fldKeyStrength}, values));
                return;
            }
        } catch (const std::exception&) {
            // kept for the session below
        }
        session->Keep(fileName, analysis);
    };
    return store;
}

} // namespace tornel::library
