#include "library/LibraryTasks.h"

#include <chrono>
#include <filesystem>
#include <unordered_set>

#include "library/DatabaseConnection.h"
#include "library/FileEnum.h"
#include "library/MediaDatabaseDef.h"
#include "library/MediaFileReader.h"

namespace tornel::library {

namespace fs = std::filesystem;

void TTaskProgress::Set(std::int64_t done, std::int64_t total, const std::string& text)
{
    std::lock_guard lock(m_lock);
    m_done = done;
    m_total = total;
    m_text = text;
}

void TTaskProgress::Get(std::int64_t& done, std::int64_t& total, std::string& text) const
{
    std::lock_guard lock(m_lock);
    done = m_done;
    total = m_total;
    text = m_text;
}

double TTaskProgress::Percent() const
{
    std::lock_guard lock(m_lock);
    return m_total > 0 ? static_cast<double>(m_done) * 100.0 / static_cast<double>(m_total) : 0.0;
}

TLibraryTask::TLibraryTask(TBody body)
{
    m_thread = std::thread([this, body = std::move(body)] {
        try {
            body(*this);
        } catch (const std::exception& error) {
            m_error = error.what();
        } catch (...) {
            m_error = "unknown failure";
        }
        m_finished = true;
    });
}

TLibraryTask::~TLibraryTask()
{
    Cancel();
    Wait();
}

void TLibraryTask::Wait()
{
    if (m_thread.joinable()) m_thread.join();
}

TScanResult ScanFolders(TLibraryTask& task, const std::vector<std::string>& roots,
                        const std::vector<std::string>& masks, const std::vector<std::string>& excluded)
{
    TScanResult result;
    TFileEnum walker;
    std::int64_t folders = 0;
    walker.EnumFolders(
        roots, masks,
        [&](const std::string& folder) {
            ++folders;
            task.Progress().Set(static_cast<std::int64_t>(result.files.size()), 0, folder);
            return !task.Cancelled();
        },
        [&](const std::string& folder, const TFoundFile& file) {
            result.files.push_back(folder == "/" ? "/" + file.name : folder + "/" + file.name);
            return !task.Cancelled();
        },
        true, excluded);
    result.skippedFolders = walker.SkippedFolders();
    return result;
}

TAddResult AddSongFiles(TLibraryTask& task, const std::string& databasePath, const std::vector<std::string>& files)
{
    using Clock = std::chrono::steady_clock;
    // A batch stays short so that the GUI's own writes wait for it a moment at most.
    constexpr auto kBatchTime = std::chrono::milliseconds(200);
    TAddResult result;
    auto db = foundation::NewObject<TDatabaseConnection>(foundation::NewObject<TMediaDatabaseDef>(databasePath));
    const auto& generator = db->GetSQLGenerator();
    std::unordered_set<std::string> known;
    {
        TSqliteStatement statement(std::shared_ptr<TSqliteDatabase>(&db->GetDatabase(), [](TSqliteDatabase*) {}),
                                   generator.SelectField({}, {}, fldFileName));
        while (statement.Step()) known.insert(statement.ColumnText(0));
    }
    const auto count = static_cast<std::int64_t>(files.size());
    auto batchStart = Clock::now();
    bool open = false;
    try {
        for (std::int64_t i = 0; i < count && !task.Cancelled(); ++i) {
            const std::string& file = files[static_cast<std::size_t>(i)];
            if (!known.contains(file)) {
                try {
                    TFileParamsRec params;
                    if (ReadFileParams(file, params)) {
                        if (!open) {
                            db->BeginUpdate();
                            open = true;
                            batchStart = Clock::now();
                        }
                        auto record = SongRecord(file, params);
                        db->InsertRecord(record.Get(), {}, false);
                        ++result.added;
                    }
                } catch (const std::exception&) {
                    // a file that cannot be added is skipped
                }
            }
            result.handled = static_cast<std::int32_t>(i + 1);
            task.Progress().Set(i + 1, count, fs::path(file).filename().string());
            if (open && Clock::now() - batchStart >= kBatchTime) {
                open = false;
                db->EndUpdate();
            }
        }
    } catch (...) {
        if (open) db->EndUpdate();
        throw;
    }
    if (open) db->EndUpdate();
    return result;
}

std::vector<TMissingSong> FindMissingSongs(TLibraryTask& task, const std::string& databasePath)
{
    std::vector<TMissingSong> missing;
    auto db = foundation::NewObject<TDatabaseConnection>(foundation::NewObject<TMediaDatabaseDef>(databasePath));
    const std::int64_t count = db->CountRecords({});
    TDataset dataset;
    db->OpenSelect(dataset, {}, {}, {}, true, {}, {});
    std::int64_t examined = 0;
    for (; !dataset.Eof() && !task.Cancelled(); dataset.Next()) {
        const std::string fileName = VariantText(dataset.FieldValue(fldFileName));
        const std::string title = VariantText(dataset.FieldValue(fldTitle));
        std::error_code ec;
        if (!fs::exists(fs::path(fileName), ec) && !ec)
            missing.push_back({dataset.FieldValue(fldID), title, fileName});
        ++examined;
        task.Progress().Set(examined, count, title + "\n" + fs::path(fileName).filename().string());
    }
    return missing;
}

} // namespace tornel::library
