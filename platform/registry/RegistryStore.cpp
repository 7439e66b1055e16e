#include "platform/registry/RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>

#include "platform/registry/Folders.h"

namespace tornel::platform {

namespace {

std::mutex g_reporterMutex;
TRegistryReporter g_reporter;

// The reporter runs with g_reporterMutex held, so a reporter must not call SetRegistryReporter or
// SetRegistryWriteReporter. When Report is reached from RefreshLocked, the file's own m_mutex is
// held as well.
void Report(const std::string& message)
{
    std::lock_guard lock(g_reporterMutex);
    if (g_reporter)
        g_reporter(message);
    else
        std::fprintf(stderr, "tornel: %s\n", message.c_str());
}

// An exclusive advisory lock on "<path>.lock", released when the object goes (or the process dies).
class TFileLock
{
public:
    explicit TFileLock(const std::string& path)
    {
        // The lock lives in a separate file because the settings file is replaced by rename, and a
        // lock taken on it would stay with the old inode.
        m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0) return;
        // flock blocks until the lock is free. A signal interrupting the wait (EINTR) retries; any
        // other error leaves the object unheld.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~TFileLock()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// At most limit bytes; cut says whether the file went on beyond them.
bool ReadWholeFile(const std::string& path, std::string& out, std::size_t limit, bool& cut)
{
    // Example with the 4 MB limit: the file is read in 64 KB chunks, and when a chunk would pass
    // the limit only the bytes up to exactly the limit are appended and cut is set. A file of
    // exactly the limit is read whole with cut false. A read error answers false even when some
    // text was gathered.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    out.clear();
    cut = false;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (out.size() + n > limit) {
            out.append(buffer, limit - out.size());
            cut = true;
            break;
        }
        out.append(buffer, n);
    }
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool WriteAll(int fd, const std::string& data)
{
    // Loops because write may store fewer bytes than asked. EINTR retries; any other error answers
    // false and leaves errno for the caller.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void SetRegistryReporter(TRegistryReporter reporter)
{
    std::lock_guard lock(g_reporterMutex);
    g_reporter = std::move(reporter);
}

namespace {

TRegistryWriteReporter g_writeReporter;

} // namespace

void SetRegistryWriteReporter(TRegistryWriteReporter reporter)
{
    std::lock_guard lock(g_reporterMutex);
    g_writeReporter = std::move(reporter);
}

// Classifies in a fixed order: a folder at the file's path wins over any errno, then a full disk
// or quota, then a permission or read-only error or a folder that access() finds unwritable.
// Everything else is Other.
TRegistryWriteProblem TRegistryFile::ProblemOfWriting(int error) const
{
    std::error_code ec;
    if (std::filesystem::is_directory(m_path, ec)) return TRegistryWriteProblem::IsFolder;
    if (error == ENOSPC || error == EDQUOT) return TRegistryWriteProblem::DiskFull;
    const std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
    if (error == EACCES || error == EPERM || error == EROFS || ::access(folder.c_str(), W_OK) != 0)
        return TRegistryWriteProblem::FolderNotWritable;
    return TRegistryWriteProblem::Other;
}

bool TRegistryFile::WriteFailed(TRegistryWriteProblem problem)
{
    // Only the first problem since the last successful write becomes pending. Later failures still
    // answer false but stay silent until UpdateLocked clears m_writeFailureReported after a
    // success.
    if (!m_writeFailureReported) m_pendingProblem = problem;
    m_writeFailureReported = true;
    return false;
}

bool TRegistryFile::Update(const std::function<bool(TRegTree&)>& change)
{
    std::optional<TRegistryWriteProblem> problem;
    bool written = false;
    {
        std::lock_guard lock(m_mutex);
        written = UpdateLocked(change);
        // The pending problem is taken out under m_mutex, so exactly one caller reports it.
        problem = std::exchange(m_pendingProblem, std::nullopt);
    }
    if (!problem) return written;
    // Reported with no lock held: the receiver may show a message and write settings meanwhile.
    TRegistryWriteReporter reporter;
    {
        std::lock_guard lock(g_reporterMutex);
        // A copy is taken under the mutex so it can be called after the mutex is released, even if
        // another thread replaces the reporter meanwhile.
        reporter = g_writeReporter;
    }
    if (reporter) {
        reporter(*problem, m_path);
    } else {
        // Indexed by the enum's value, so the texts follow the order FolderNotWritable, IsFolder,
        // DiskFull, Other.
        static const char* const kWhy[] = {"its folder cannot be written", "a folder stands in its place",
                                           "the disk is full", "the file cannot be written"};
        std::fprintf(stderr, "tornel: the settings could not be saved to %s: %s\n", m_path.c_str(),
                     kWhy[static_cast<int>(*problem)]);
    }
    return written;
}

TRegistryFile::TRegistryFile(std::string path) : m_path(std::move(path)) {}

void TRegistryFile::RefreshLocked()
{
    struct stat info{};
    TStamp stamp;
    // A missing file leaves the stamp at its defaults with exists false. Inode, size and
    // modification time together identify the version on disk.
    if (::stat(m_path.c_str(), &info) == 0) {
        stamp = {static_cast<unsigned long long>(info.st_ino), static_cast<unsigned long long>(info.st_size),
                 static_cast<unsigned long long>(info.st_mtim.tv_sec),
                 static_cast<unsigned long long>(info.st_mtim.tv_nsec), true};
    }
    // An unchanged stamp keeps the cached tree. Any other stamp drops the tree and parses again,
    // so a file that has vanished reads as empty.
    if (m_loaded && stamp == m_stamp) return;
    m_stamp = stamp;
    m_loaded = true;
    m_malformed = false;
    m_tree = TRegTree();
    if (!stamp.exists) return;
    std::string text;
    bool cut = false;
    if (!ReadWholeFile(m_path, text, kMaxRegistryFileBytes, cut)) {
        ReportMalformed({"the file cannot be read"});
        return;
    }
    std::vector<std::string> problems;
    if (cut) {
        // Settings never grow this large: only the first 512 KB are read (what a damaged file
        // holds beyond them is noise, and reading it would slow every start), and the whole file
        // is kept aside before the first rewrite like any damaged one.
        text.resize(512 * 1024);
        // Cuts back to just after the last newline so no half line is parsed. A prefix ending
        // mid-line loses that partial line, and a prefix with no newline becomes empty.
        text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        problems.push_back("the file is larger than " + std::to_string(kMaxRegistryFileBytes / (1024 * 1024)) +
                           " MB; only its beginning is read");
    }
    // Parse keeps every line it understands, so a damaged file still yields its readable settings.
    m_tree = TRegTree::Parse(text, &problems);
    if (!problems.empty()) {
        m_malformed = true;
        ReportMalformed(problems);
    }
}

void TRegistryFile::ReportMalformed(const std::vector<std::string>& problems)
{
    // m_reported is never cleared, so each TRegistryFile reports damage once in its lifetime,
    // whatever file later replaces it.
    if (m_reported) return;
    m_reported = true;
    std::string message = "The settings file " + m_path + " is damaged; what could be read is used (" +
                          problems.front();
    if (problems.size() > 1) message += ", and " + std::to_string(problems.size() - 1) + " more";
    Report(message + ").");
}

TRegTree TRegistryFile::Snapshot()
{
    std::lock_guard lock(m_mutex);
    RefreshLocked();
    return m_tree;
}

bool TRegistryFile::Writable()
{
    const std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
    if (!EnsureFolder(folder)) return false;
    if (::access(folder.c_str(), W_OK) != 0) return false;
    return ::access(m_path.c_str(), F_OK) != 0 || ::access(m_path.c_str(), W_OK) == 0;
}

bool TRegistryFile::UpdateLocked(const std::function<bool(TRegTree&)>& change)
{
    if (!Writable()) return WriteFailed(ProblemOfWriting(errno));
    // The advisory lock serializes writers in other processes; m_mutex, held by Update, serializes
    // the threads of this one.
    TFileLock fileLock(m_path);
    if (!fileLock.Held()) return WriteFailed(ProblemOfWriting(errno));
    m_loaded = false; // another process may have written: always read afresh under the lock
    RefreshLocked();
    // The change works on a copy, so a change that answers false or a write that fails leaves
    // m_tree as it was read.
    TRegTree tree = m_tree;
    // When the change reports nothing to do, nothing is written, and that counts as success.
    if (!change(tree)) return true;

    if (m_malformed) {
        // Keep the damaged original before it is replaced by what we could read of it.
        std::string keep = m_path + ".malformed";
        for (int n = 1; ::access(keep.c_str(), F_OK) == 0 && n < 1000; ++n)
            keep = m_path + ".malformed." + std::to_string(n);
        std::error_code ec;
        std::filesystem::copy_file(m_path, keep, ec);
        // Without a kept copy, the damaged file is not overwritten.
        if (ec) return WriteFailed(ProblemOfWriting(ec.value()));
        Report("The damaged settings file was kept as " + keep + ".");
    }

    // Never a file this store would not read back whole.
    const std::string text = tree.Serialize();
    // Refused before touching the disk and reported through Report, not the write reporter; the
    // file keeps its old contents.
    if (text.size() > kMaxRegistryFileBytes) {
        Report("The settings file " + m_path + " would grow beyond " +
               std::to_string(kMaxRegistryFileBytes / (1024 * 1024)) + " MB; the change is not written.");
        return false;
    }
    const std::string temporary = m_path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return WriteFailed(ProblemOfWriting(errno));
    // fsync runs before rename so the renamed file has its data on disk, and rename then replaces
    // the old file in one step. errno is saved before close can change it.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), m_path.c_str()) != 0) {
        // When the data was written, the failure is rename's and errno is current; otherwise the
        // errno saved after the write or fsync is used. The temporary file is removed either way.
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return WriteFailed(ProblemOfWriting(error));
    }
    // A success re-enables failure reports for this file.
    m_writeFailureReported = false;
    m_tree = std::move(tree);
    m_malformed = false;
    m_loaded = false; // stamp the new file at the next read
    return true;
}

TRegistryStore::TRegistryStore(std::string path, std::string overlayPath)
    : m_main(std::make_unique<TRegistryFile>(std::move(path)))
{
    if (!overlayPath.empty()) m_overlay = std::make_unique<TRegistryFile>(std::move(overlayPath));
}

TRegistryFile& TRegistryStore::WriteTarget()
{
    // The overlay takes writes only while the main file is not writable. With no overlay, the main
    // file takes them even when it is not writable, and Update then reports the failure.
    if (!m_overlay || m_main->Writable()) return *m_main;
    return *m_overlay;
}

std::optional<TRegValue> TRegistryStore::Read(std::string_view keyPath, std::string_view name)
{
    if (m_overlay) {
        // Each read copies the whole tree under the file's mutex. An overlay value shadows the
        // main file's value.
        const TRegTree overlay = m_overlay->Snapshot();
        if (const TRegValue* value = overlay.Find(keyPath, name)) return *value;
    }
    const TRegTree tree = m_main->Snapshot();
    if (const TRegValue* value = tree.Find(keyPath, name)) return *value;
    return std::nullopt;
}

bool TRegistryStore::Write(std::string_view keyPath, std::string_view name, const TRegValue& value)
{
    TRegistryFile& target = WriteTarget();
    const bool ok = target.Update([&](TRegTree& tree) {
        // An equal value answers false, so Update writes nothing and still returns true.
        if (const TRegValue* old = tree.Find(keyPath, name); old && *old == value) return false;
        tree.Set(keyPath, name, value);
        return true;
    });
    // A value written to the main file must not stay shadowed by an older overlay value.
    if (ok && m_overlay && &target == m_main.get() && m_overlay->Snapshot().Find(keyPath, name))
        m_overlay->Update([&](TRegTree& tree) { return tree.Remove(keyPath, name); });
    return ok;
}

bool TRegistryStore::DeleteValue(std::string_view keyPath, std::string_view name)
{
    bool ok = true;
    // The overlay is handled first, then the main file. Each file is changed only where the entry
    // is present, and the second file is still tried after a failure, which leaves ok false.
    for (TRegistryFile* file : {m_overlay.get(), m_main.get()}) {
        if (!file || !file->Snapshot().Find(keyPath, name)) continue;
        ok = file->Update([&](TRegTree& tree) { return tree.Remove(keyPath, name); }) && ok;
    }
    return ok;
}

bool TRegistryStore::DeleteKey(std::string_view keyPath)
{
    bool ok = true;
    for (TRegistryFile* file : {m_overlay.get(), m_main.get()}) {
        if (!file || !file->Snapshot().KeyExists(keyPath)) continue;
        ok = file->Update([&](TRegTree& tree) { return tree.DeleteKey(keyPath); }) && ok;
    }
    return ok;
}

bool TRegistryStore::UpdateAll(const std::function<bool(TRegTree&)>& change)
{
    bool ok = true;
    for (TRegistryFile* file : {m_overlay.get(), m_main.get()}) {
        if (!file) continue;
        TRegTree probe = file->Snapshot();
        // The change runs once on a throwaway snapshot to learn whether this file needs it, then
        // again inside Update on the freshly read tree. It must therefore not depend on being
        // called only once.
        if (!change(probe)) continue; // nothing to change there
        ok = file->Update(change) && ok;
    }
    return ok;
}

bool TRegistryStore::CreateKey(std::string_view keyPath)
{
    // A key found in either file counts as existing; otherwise it is made in the write target.
    if (KeyExists(keyPath)) return true;
    return WriteTarget().Update([&](TRegTree& tree) { return tree.CreateKey(keyPath); });
}

bool TRegistryStore::KeyExists(std::string_view keyPath)
{
    if (m_overlay && m_overlay->Snapshot().KeyExists(keyPath)) return true;
    return m_main->Snapshot().KeyExists(keyPath);
}

std::optional<std::vector<std::string>> TRegistryStore::ValueNames(std::string_view keyPath)
{
    // When the key is in neither file, the answer is nullopt. When both have it, the main file's
    // names come first, and an overlay name is added only when no main name matches it ignoring
    // ASCII case, so the main file's spelling wins.
    auto names = m_main->Snapshot().ValueNames(keyPath);
    if (!m_overlay) return names;
    auto extra = m_overlay->Snapshot().ValueNames(keyPath);
    if (!extra) return names;
    if (!names) return extra;
    std::set<std::string> seen;
    for (const auto& name : *names) seen.insert(FoldCase(name));
    for (const auto& name : *extra)
        if (seen.insert(FoldCase(name)).second) names->push_back(name);
    return names;
}

std::vector<std::string> TRegistryStore::SubkeyNames(std::string_view keyPath)
{
    // The same merge for subkeys, with an empty list when neither file has any.
    auto names = m_main->Snapshot().SubkeyNames(keyPath);
    if (!m_overlay) return names;
    std::set<std::string> seen;
    for (const auto& name : names) seen.insert(FoldCase(name));
    for (const auto& name : m_overlay->Snapshot().SubkeyNames(keyPath))
        if (seen.insert(FoldCase(name)).second) names.push_back(name);
    return names;
}

namespace {
std::string FromEnvironmentOr(const char* variable, std::string fallback)
{
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset.
    return value && *value ? std::string(value) : std::move(fallback);
}
} // namespace

TRegistryStore& MachineStore()
{
    // Built once, on the first call, as a static local. The overlay is always the user's config
    // machine.reg, also when TORNEL_MACHINE_STORE names the main file.
    static TRegistryStore store(FromEnvironmentOr("TORNEL_MACHINE_STORE", InstallFolder() + "machine.reg"),
                                UserConfigFolder() + "machine.reg");
    return store;
}

TRegistryStore& UserStore()
{
    // This store has no overlay, so every write goes to this one file.
    static TRegistryStore store(FromEnvironmentOr("TORNEL_USER_STORE", UserConfigFolder() + "user.reg"));
    return store;
}

} // namespace tornel::platform
