#pragma once
// A settings store kept in one registry-export file, shared safely between processes.
//
// Every change is a transaction: take an advisory lock on "<file>.lock", read the file afresh
// (another process may have written since), apply the change, write "<file>.tmp", flush it and
// rename it over the file. A reader therefore sees the old or the new file, never half of one,
// and two processes never lose each other's writes. Reads use the parsed file and parse again
// only when the file on disk has changed.
//
// A store may have an overlay: a second file that is read first and takes the writes the main
// file refuses (the machine store in a read-only installation), so no write is lost silently.
//
// A file that does not parse completely is reported once (through the reporter) and read as far
// as it goes; before the first rewrite it is copied aside to "<file>.malformed" so nothing in it
// is lost.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/RegistryTree.h"

namespace tornel::platform {

// A settings file is read up to this size, and never written larger; a larger one is damaged
// (the program's settings take kilobytes).
inline constexpr std::size_t kMaxRegistryFileBytes = 4 * 1024 * 1024;

// Receives the one-time report of a malformed store file. Default: standard error.
using TRegistryReporter = std::function<void(const std::string& message)>;
void SetRegistryReporter(TRegistryReporter reporter);

// Why a change could not be written to a store file.
enum class TRegistryWriteProblem
{
    FolderNotWritable, // the folder cannot be made or written
    IsFolder,          // a folder stands where the file should be
    DiskFull,          // no room left on the disk
    Other
};
// Receives the report of a change that could not be written, once per file until a write
// succeeds again (a user changes many settings; one message says it). Default: standard error.
using TRegistryWriteReporter = std::function<void(TRegistryWriteProblem problem, const std::string& path)>;
void SetRegistryWriteReporter(TRegistryWriteReporter reporter);

class TRegistryFile
{
public:
    explicit TRegistryFile(std::string path);

    const std::string& Path() const { return m_path; }

    // A copy of the current contents (empty when the file does not exist or cannot be read).
    TRegTree Snapshot();
    // Runs change on the current contents under the lock and writes the result when change
    // answers true. False when the file cannot be written.
    bool Update(const std::function<bool(TRegTree&)>& change);
    // True when Update can write here (the folder exists or can be made, and is writable).
    bool Writable();

private:
    void RefreshLocked();
    void ReportMalformed(const std::vector<std::string>& problems);
    // Reports why the change was not written (once until a write succeeds); answers false.
    bool WriteFailed(TRegistryWriteProblem problem);
    bool UpdateLocked(const std::function<bool(TRegTree&)>& change);
    TRegistryWriteProblem ProblemOfWriting(int error) const;

    std::string m_path;
    std::mutex m_mutex;
    TRegTree m_tree;
    struct TStamp
    {
        unsigned long long inode = 0, size = 0, seconds = 0, nanos = 0;
        bool exists = false;
        friend bool operator==(const TStamp&, const TStamp&) = default;
    } m_stamp;
    bool m_loaded = false;
    bool m_malformed = false;  // the file on disk has lines we could not read
    bool m_reported = false;
    bool m_writeFailureReported = false;
    std::optional<TRegistryWriteProblem> m_pendingProblem;
};

class TRegistryStore
{
public:
    TRegistryStore(std::string path, std::string overlayPath = {});

    std::optional<TRegValue> Read(std::string_view keyPath, std::string_view name);
    bool Write(std::string_view keyPath, std::string_view name, const TRegValue& value);
    bool DeleteValue(std::string_view keyPath, std::string_view name);
    bool DeleteKey(std::string_view keyPath);
    // Creates the key (and the keys above it) when missing.
    bool CreateKey(std::string_view keyPath);
    bool KeyExists(std::string_view keyPath);
    std::optional<std::vector<std::string>> ValueNames(std::string_view keyPath);
    std::vector<std::string> SubkeyNames(std::string_view keyPath);
    // Several changes in one transaction, on the file that takes this store's writes.
    bool Update(const std::function<bool(TRegTree&)>& change) { return WriteTarget().Update(change); }
    // The same change applied to the main file and the overlay (removals).
    bool UpdateAll(const std::function<bool(TRegTree&)>& change);

    TRegistryFile& Main() { return *m_main; }

private:
    TRegistryFile& WriteTarget();

    std::unique_ptr<TRegistryFile> m_main;
    std::unique_ptr<TRegistryFile> m_overlay; // may be null
};

// The two stores of the program, created on first use.
//   machine: $TORNEL_MACHINE_STORE, else <installation>/machine.reg, overlaid by the user's
//            <config>/machine.reg;
//   user:    $TORNEL_USER_STORE, else <config>/user.reg.
TRegistryStore& MachineStore();
TRegistryStore& UserStore();

} // namespace tornel::platform
