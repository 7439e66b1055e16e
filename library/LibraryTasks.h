#pragma once
// The library's long operations, each on a worker thread of its own: the scan (finding media
// files in folders), the add (files into song records, through a database connection of the
// worker's own, committed in short batches so the GUI's connection never waits long) and the
// first step of cleaning (finding the songs whose files are gone; the GUI then asks and
// deletes). The GUI thread reads the progress, may cancel at any time, and collects the result
// once the worker finished; nothing here touches the user interface.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/SqlText.h"

namespace tornel::library {

// Progress shared between a worker and the GUI thread.
class TTaskProgress
{
public:
    void Set(std::int64_t done, std::int64_t total, const std::string& text);
    void Get(std::int64_t& done, std::int64_t& total, std::string& text) const;
    // 0..100; 0 while the total is unknown.
    double Percent() const;
    // How long the worker has been waiting for another program to let go of the database, in
    // seconds; -1 while it is not waiting.
    void SetWaiting(std::int32_t seconds) { m_waitingSeconds = seconds; }
    std::int32_t Waiting() const { return m_waitingSeconds; }

private:
    std::atomic<std::int32_t> m_waitingSeconds{-1};
    mutable std::mutex m_lock;
    std::int64_t m_done = 0;
    std::int64_t m_total = 0;
    std::string m_text;
};

// One worker thread running one body. Destroying the task cancels it and waits for a clean stop.
class TLibraryTask
{
public:
    using TBody = std::function<void(TLibraryTask& task)>;
    explicit TLibraryTask(TBody body);
    ~TLibraryTask();
    TLibraryTask(const TLibraryTask&) = delete;
    TLibraryTask& operator=(const TLibraryTask&) = delete;

    void Cancel() { m_cancelled = true; }
    bool Cancelled() const { return m_cancelled; }
    bool Finished() const { return m_finished; }
    void Wait();
    TTaskProgress& Progress() { return m_progress; }
    // What the body raised, when it failed (read after Finished).
    const std::string& Error() const { return m_error; }

private:
    TTaskProgress m_progress;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
    std::string m_error;
    std::thread m_thread;
};

struct TScanResult
{
    std::vector<std::string> files;
    std::int32_t skippedFolders = 0;
};

// Finds the files matching masks under the roots (excluded folders left out). Worker thread.
TScanResult ScanFolders(TLibraryTask& task, const std::vector<std::string>& roots,
                        const std::vector<std::string>& masks, const std::vector<std::string>& excluded);

struct TAddResult
{
    std::int32_t added = 0;   // songs committed to the file
    std::int32_t handled = 0; // files looked at before the end or the cancel
    // Songs the database did not take, each with the reason in the user's language (a full
    // disk, a file that cannot be written, a value that does not fit).
    std::vector<std::pair<std::string, std::string>> notAdded;
};

// Adds the files not yet in the song table of the database file (the same name, letter for
// letter, as the table held when the add began). Worker thread; its own connection. While
// another program holds the file locked the worker waits (Progress().Waiting() says how long)
// until the lock is gone or the task is cancelled; nothing is skipped for it. A database that
// stops taking songs (a full disk, read only) ends the add with every song left named.
TAddResult AddSongFiles(TLibraryTask& task, const std::string& databasePath, const std::vector<std::string>& files);

struct TMissingSong
{
    TVariant key;
    std::string title;
    std::string fileName;
};

// The songs whose files no longer exist. Worker thread; its own connection; reads only.
std::vector<TMissingSong> FindMissingSongs(TLibraryTask& task, const std::string& databasePath);

} // namespace tornel::library
