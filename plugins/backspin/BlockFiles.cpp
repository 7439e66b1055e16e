/*
 * Stores cache blocks in files whose decimal names carry the owning process id, so that concurrent
 * processes can share one cache folder. Write picks the next name from a process-wide counter and
 * creates it exclusively, retrying on a name clash. Read and Remove are static and take the path
 * that Write answered. The constructor runs RemoveStale once per folder, which deletes block files
 * whose owning process no longer runs.
 */
#include "plugins/backspin/BlockFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/registry/Folders.h"

namespace tornel::plugins {

namespace {

// Multiplying by 10^9 leaves nine decimal digits for the counter, so the owner's id is recovered
// as number ÷ kPidFactor.
constexpr std::int64_t kPidFactor = 1000000000; // number = pid × kPidFactor + counter
constexpr int kCreateAttempts = 1000;

std::atomic<std::int64_t> g_nextFile{0};

bool ProcessGone(std::int64_t pid)
{
    if (pid <= 0) return true;
    if (pid == static_cast<std::int64_t>(::getpid())) return true; // a former process with our id
    // Signal 0 only probes. A failure for any reason but ESRCH, such as lacking permission, means
    // the process still exists.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool IsBlockFileName(const std::string& name, std::int64_t& number)
{
    constexpr std::string_view kExtension = ".gcf";
    // At most 18 digits keeps the number within std::int64_t, and every character before the
    // extension must be a digit.
    if (name.size() <= kExtension.size() || name.size() > kExtension.size() + 18) return false;
    if (name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0) return false;
    number = 0;
    for (std::size_t i = 0; i < name.size() - kExtension.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        number = number * 10 + (name[i] - '0');
    }
    return true;
}

} // namespace

TBlockFiles::TBlockFiles(std::string folder) : m_folder(std::move(folder))
{
    if (m_folder.empty()) m_folder = platform::UserCacheFolder();
    if (m_folder.back() != '/') m_folder += '/';
    RemoveStale(m_folder);
}

std::string TBlockFiles::Write(const std::uint8_t* data, std::size_t bytes) const
{
    const std::int64_t base = static_cast<std::int64_t>(::getpid()) * kPidFactor;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        // The counter wraps at 10^9, so it never reaches the pid part. A name already on disk
        // (EEXIST) just moves on to the next counter, for up to kCreateAttempts tries.
        const std::int64_t number = base + (g_nextFile.fetch_add(1) % kPidFactor);
        std::string path = m_folder + std::to_string(number) + ".gcf";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::write(fd, data + done, bytes - done);
            if (n < 0 && errno == EINTR) continue;
            // A zero-byte write, or any error other than EINTR, stops the loop; the short file is
            // then unlinked below.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        const bool closed = ::close(fd) == 0;
        if (done == bytes && closed) return path;
        ::unlink(path.c_str());
        return {};
    }
    return {};
}

bool TBlockFiles::Read(const std::string& path, std::uint8_t* data, std::size_t bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info{};
    // A size that differs from bytes fails before any read, so a truncated or foreign file is
    // never copied in.
    bool ok = ::fstat(fd, &info) == 0 && info.st_size == static_cast<off_t>(bytes);
    std::size_t done = 0;
    while (ok && done < bytes) {
        const ssize_t n = ::read(fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok && done == bytes;
}

void TBlockFiles::Remove(const std::string& path)
{
    if (!path.empty()) ::unlink(path.c_str());
}

void TBlockFiles::RemoveStale(const std::string& folder)
{
    static std::mutex lock;
    static std::set<std::string> cleaned;
    std::lock_guard guard(lock);
    // The set remembers folders by their exact string, and the constructor normalises that string
    // with a trailing slash.
    if (!cleaned.insert(folder).second) return;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::int64_t number = 0;
        if (!IsBlockFileName(it->path().filename().string(), number)) continue;
        // Files of running processes, other instances included, are kept.
        if (!ProcessGone(number / kPidFactor)) continue;
        std::error_code ignored;
        std::filesystem::remove(it->path(), ignored);
    }
}

} // namespace tornel::plugins
