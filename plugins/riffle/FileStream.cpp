/*
 * Wraps a POSIX file descriptor as a platform IStream that owns the descriptor and closes it when
 * destroyed. OpenFileStream opens the path either read-only or created and truncated for reading
 * and writing, refuses anything that is not a regular file, and hands the descriptor to a
 * TFileStream whose writable flag follows the mode. Read and Write loop over short transfers and
 * retry on EINTR. Seek, SetSize, Commit and GetSize map onto lseek, ftruncate, fdatasync and
 * fstat. Write and SetSize fail on a read-only stream, while Commit succeeds on one without
 * syncing.
 */
#include "plugins/riffle/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/com/ComObject.h"

namespace tornel::riffle {

namespace {

using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_POINTER;
using com::HRESULT;
using com::S_FALSE;
using com::S_OK;

class TFileStream final : public com::TComObject<com::IStream>
{
public:
    TFileStream(int fd, bool writable) : m_fd(fd), m_writable(writable) {}
    // The descriptor belongs to the object from construction on, so it is closed here and nowhere
    // else in the class.
    ~TFileStream() override { ::close(m_fd); }

    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* bytesRead) noexcept override
    {
        if (bytesRead) *bytesRead = 0;
        // A null buffer is accepted when count is 0, so a zero-byte read answers S_OK with nothing
        // read.
        if (!buffer && count) return E_POINTER;
        std::uint32_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return E_FAIL;
            // End of file stops the loop early: asking for 100 bytes with 40 left answers S_FALSE
            // with *bytesRead set to 40.
            if (n == 0) break;
            done += static_cast<std::uint32_t>(n);
        }
        if (bytesRead) *bytesRead = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* bytesWritten) noexcept override
    {
        if (bytesWritten) *bytesWritten = 0;
        if (!m_writable) return E_FAIL;
        if (!buffer && count) return E_POINTER;
        std::uint32_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(m_fd, static_cast<const char*>(buffer) + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            // A zero-byte write counts as a failure so the loop cannot spin. On any failure
            // *bytesWritten stays 0, even if some bytes already reached the file.
            if (n <= 0) return E_FAIL;
            done += static_cast<std::uint32_t>(n);
        }
        if (bytesWritten) *bytesWritten = done;
        return S_OK;
    }
    HRESULT Seek(std::int64_t offset, com::TStreamSeek origin, std::uint64_t* newPosition) noexcept override
    {
        int whence = SEEK_SET;
        switch (origin) {
        case com::TStreamSeek::Set: whence = SEEK_SET; break;
        case com::TStreamSeek::Current: whence = SEEK_CUR; break;
        case com::TStreamSeek::End: whence = SEEK_END; break;
        // An unknown origin is rejected before lseek is called, so the position is unchanged.
        default: return E_INVALIDARG;
        }
        const off_t at = ::lseek(m_fd, static_cast<off_t>(offset), whence);
        if (at < 0) return E_FAIL;
        if (newPosition) *newPosition = static_cast<std::uint64_t>(at);
        return S_OK;
    }
    HRESULT SetSize(std::uint64_t size) noexcept override
    {
        if (!m_writable) return E_FAIL;
        return ::ftruncate(m_fd, static_cast<off_t>(size)) == 0 ? S_OK : E_FAIL;
    }
    HRESULT Commit() noexcept override { return !m_writable || ::fdatasync(m_fd) == 0 ? S_OK : E_FAIL; }
    HRESULT GetSize(std::uint64_t* size) noexcept override
    {
        if (!size) return E_POINTER;
        struct stat st{};
        if (::fstat(m_fd, &st) != 0) return E_FAIL;
        *size = static_cast<std::uint64_t>(st.st_size);
        return S_OK;
    }

private:
    int m_fd;
    bool m_writable;
};

} // namespace

com::TComPtr<com::IStream> OpenFileStream(const std::string& path, TStreamMode mode)
{
    const bool create = mode == TStreamMode::Create;
    const int fd = create ? ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                          : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // No object owns the descriptor yet, so each failure path below closes it itself.
    if (fd < 0) return nullptr;
    struct stat st{};
    // Directories, pipes and devices are refused, so every stream wraps a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    try {
        // The stream is writable only in Create mode. If making the object throws, the descriptor
        // is closed and null answered, as the header promises.
        return com::MakeComObject<TFileStream>(fd, create);
    } catch (...) {
        ::close(fd);
        return nullptr;
    }
}

} // namespace tornel::riffle
