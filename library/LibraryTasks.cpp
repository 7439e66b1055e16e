/*
 * Runs each library job body on a thread of its own, keeps what it throws as the task's error
 * text, and sets the finished flag last, so the GUI may join once Finished is true. TTaskProgress
 * guards the count, total and text with one mutex, so a reader always gets all three from the same
 * Set. ScanFolders walks the folders and collects full paths. AddSongFiles opens its own
 * connection, skips names already in the table, and inserts in transactions committed about every
 * 200 ms, retrying while another program holds the lock. FindMissingSongs walks every record and
 * keeps those whose file is reported absent.
 */
#include "library/LibraryTasks.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <filesystem>
#include <unordered_set>

#include "library/DatabaseConnection.h"
#include "library/DatabaseError.h"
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
    // For example, 30 of 120 gives 25.
    return m_total > 0 ? static_cast<double>(m_done) * 100.0 / static_cast<double>(m_total) : 0.0;
}

TLibraryTask::TLibraryTask(TBody body)
{
    // m_thread is assigned in the constructor body, after every member is built, so the body never
    // touches an unbuilt member.
    m_thread = std::thread([this, body = std::move(body)] {
        try {
            body(*this);
        } catch (const std::exception& error) {
            m_error = error.what();
        } catch (...) {
            m_error = "unknown failure";
        }
        // Stored after m_error, so a reader that sees Finished also sees the error text.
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
    // The joinable check makes a second Wait, or the destructor's Wait after Stop, do nothing.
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
            // The total stays 0 while scanning, so the percent is 0 and only the folder and the
            // count of files so far change.
            task.Progress().Set(static_cast<std::int64_t>(result.files.size()), 0, folder);
            return !task.Cancelled();
        },
        [&](const std::string& folder, const TFoundFile& file) {
            // A root of "/" gives "/name" rather than "//name".
            result.files.push_back(folder == "/" ? "/" + file.name : folder + "/" + file.name);
            return !task.Cancelled();
        },
        true, excluded);
    result.skippedFolders = walker.SkippedFolders();
    return result;
}

namespace {

// Runs step, and again while another program holds the database locked, until it goes through
// or the task is cancelled (false). Other failures go to the caller.
template <typename TStep>
bool WhileLocked(TLibraryTask& task, TStep step)
{
    using Clock = std::chrono::steady_clock;
    // How often the lock is tried again, besides SQLite's own wait of each try.
    constexpr auto kRetry = std::chrono::milliseconds(250);
    const auto start = Clock::now();
    for (;;) {
        try {
            step();
            task.Progress().SetWaiting(-1);
            return true;
        } catch (const EDatabaseError& error) {
            // Only Busy is retried; every other fault goes to the caller at once.
            if (error.Fault() != TDatabaseFault::Busy) throw;
        }
        if (task.Cancelled()) {
            task.Progress().SetWaiting(-1);
            return false;
        }
        task.Progress().SetWaiting(
            static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()));
        std::this_thread::sleep_for(kRetry);
    }
}

} // namespace

TAddResult AddSongFiles(TLibraryTask& task, const std::string& databasePath, const std::vector<std::string>& files)
{
    using Clock = std::chrono::steady_clock;
    // A batch stays short so that the GUI's own writes wait for it a moment at most.
    constexpr auto kBatchTime = std::chrono::milliseconds(200);
    TAddResult result;
    com::TComPtr<TDatabaseConnection> db;
    try {
        // Opening is retried under a lock too; a cancel during that wait returns an empty result.
        if (!WhileLocked(task, [&] {
                db = foundation::NewObject<TDatabaseConnection>(foundation::NewObject<TMediaDatabaseDef>(databasePath));
            }))
            return result;
    } catch (const EDatabaseError& error) {
        // Rethrown as runtime_error so the task records text the user can read.
        throw std::runtime_error(DatabaseFaultText(error, databasePath)); // the task's error, as the user reads it
    }
    const auto& generator = db->GetSQLGenerator();
    std::unordered_set<std::string> known;
    {
        // The no-op deleter lets the statement borrow the connection's database without owning it;
        // the statement ends at the closing brace.
        TSqliteStatement statement(std::shared_ptr<TSqliteDatabase>(&db->GetDatabase(), [](TSqliteDatabase*) {}),
                                   generator.SelectField({}, {}, fldFileName));
        while (statement.Step()) known.insert(statement.ColumnText(0));
    }
    const auto count = static_cast<std::int64_t>(files.size());
    auto batchStart = Clock::now();
    bool open = false;
    std::vector<std::string> batch; // inserted, not yet committed
    // The database stopped taking songs: the batch is rolled back and every song from it on is
    // named with the reason.
    auto giveUp = [&](const EDatabaseError& error, std::int64_t from) {
        // A failing rollback is ignored; the reason reported is the one that stopped the add.
        if (open) {
            open = false;
            try {
                db->CancelUpdate();
            } catch (const std::exception&) {
            }
        }
        const std::string reason = DatabaseFaultText(error, databasePath);
        for (const auto& file : batch) result.notAdded.emplace_back(file, reason);
        batch.clear();
        // For example, with count 10, a failure at i = 6 and batch [3, 5], files 3 and 5 and every
        // unknown file from 6 to 9 are named. Batch files are already in known, so none is named
        // twice.
        for (std::int64_t j = from; j < count; ++j) {
            const std::string& file = files[static_cast<std::size_t>(j)];
            if (!known.contains(file)) result.notAdded.emplace_back(file, reason);
        }
        result.handled = static_cast<std::int32_t>(count);
    };
    auto commit = [&](std::int64_t next) {
        open = false;
        try {
            db->EndUpdate();
        } catch (const EDatabaseError& error) {
            giveUp(error, next);
            return false;
        }
        // added counts only songs whose batch was committed.
        result.added += static_cast<std::int32_t>(batch.size());
        batch.clear();
        return true;
    };
    for (std::int64_t i = 0; i < count && !task.Cancelled(); ++i) {
        const std::string& file = files[static_cast<std::size_t>(i)];
        task.Progress().Set(i, count, fs::path(file).filename().string());
        // Names are compared exactly, letter for letter.
        if (!known.contains(file)) {
            TFileParamsRec params;
            bool song = false;
            try {
                song = ReadFileParams(file, params);
            } catch (const std::exception&) {
                // a file that does not read as a song is skipped
            }
            if (song) {
                try {
                    if (!open) {
                        // A cancel while waiting for the lock breaks out with no transaction open,
                        // so nothing more is committed.
                        if (!WhileLocked(task, [&] { db->BeginUpdate(); })) break;
                        open = true;
                        batchStart = Clock::now();
                    }
                    auto record = SongRecord(file, params);
                    db->InsertRecord(record.Get(), {}, false);
                    batch.push_back(file);
                    known.insert(file);
                } catch (const EDatabaseError& error) {
                    const TDatabaseFault fault = error.Fault();
                    // Other rejects only this song and the add goes on; any other fault stops it.
                    if (fault == TDatabaseFault::Other) {
                        result.notAdded.emplace_back(file, error.what()); // this song's values only
                    } else {
                        giveUp(error, i);
                        return result;
                    }
                }
            }
        }
        result.handled = static_cast<std::int32_t>(i + 1);
        task.Progress().Set(i + 1, count, fs::path(file).filename().string());
        // The age of the batch is checked after each file, so a slow file can make one batch run
        // past 200 ms.
        if (open && Clock::now() - batchStart >= kBatchTime && !commit(i + 1)) return result;
    }
    // With next equal to count, a failing final commit names only the batch.
    if (open) commit(count);
    return result;
}

std::vector<TMissingSong> FindMissingSongs(TLibraryTask& task, const std::string& databasePath)
{
    std::vector<TMissingSong> missing;
    auto db = foundation::NewObject<TDatabaseConnection>(foundation::NewObject<TMediaDatabaseDef>(databasePath));
    // The count is taken before the select and serves as the progress total.
    const std::int64_t count = db->CountRecords({});
    TDataset dataset;
    db->OpenSelect(dataset, {}, {}, {}, true, {}, {});
    std::int64_t examined = 0;
    for (; !dataset.Eof() && !task.Cancelled(); dataset.Next()) {
        const std::string fileName = VariantText(dataset.FieldValue(fldFileName));
        const std::string title = VariantText(dataset.FieldValue(fldTitle));
        std::error_code ec;
        // Only a clear "does not exist" counts; a path that cannot be checked (ec set) is not
        // listed.
        if (!fs::exists(fs::path(fileName), ec) && !ec)
            missing.push_back({dataset.FieldValue(fldID), title, fileName});
        ++examined;
        // The title and file name are joined with a newline, which TCleanObject::Tick splits
        // again.
        task.Progress().Set(examined, count, title + "\n" + fs::path(fileName).filename().string());
    }
    return missing;
}

} // namespace tornel::library
