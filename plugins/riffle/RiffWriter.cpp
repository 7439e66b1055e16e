/*
 * Writes RIFF WAVE files. The constructor locks and truncates the file, then lays down a header
 * whose size fields are 0, recording where each field sits. Write appends sample bytes after the
 * header at positioned offsets and stops short of the 32-bit RIFF limit. Close pads odd data and
 * patches the data, RIFF and fact fields. Close hands the descriptor to a local first, so a second
 * call or the destructor does nothing.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "plugins/riffle/RiffFile.h"

namespace tornel::riffle {

namespace {

// The RIFF size field counts everything after its own 8-byte header in 32 bits.
constexpr std::uint64_t kMaxRiffEnd = 8 + std::uint64_t(0xFFFFFFFFu);

// Appends value in little-endian byte order, as RIFF requires.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutId(std::vector<std::uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// Retries on EINTR; a zero-byte write is treated as failure so the loop cannot spin.
void WriteAllAt(int fd, std::uint64_t offset, const void* data, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ERiffError(kWriteError);
        done += static_cast<std::size_t>(n);
    }
}

void WriteU32At(int fd, std::uint64_t offset, std::uint32_t value)
{
    std::vector<std::uint8_t> bytes;
    PutU32(bytes, value);
    WriteAllAt(fd, offset, bytes.data(), bytes.size());
}

} // namespace

TWaveWriter::TWaveWriter(const std::string& path, const WAVEFORMATEX& format)
{
    const std::size_t formatSize = engine::FormatSize(&format);
    // Checked before the file is opened, so a bad format never creates or truncates a file.
    if (format.nBlockAlign == 0 || format.nChannels == 0) throw ERiffError(kInvalidFormatError);
    m_format.assign(reinterpret_cast<const std::uint8_t*>(&format), reinterpret_cast<const std::uint8_t*>(&format) + formatSize);

    // Lock before truncating, so a file that another reader or writer holds is left intact.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) throw ERiffError(kFileOpenError);
    // Only a lock held by another makes opening fail; a file system without locks still allows
    // writing. Truncation comes after the lock.
    if ((::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || ::ftruncate(m_fd, 0) != 0) {
        ::close(m_fd);
        m_fd = -1;
        throw ERiffError(kFileOpenError);
    }

    std::vector<std::uint8_t> header;
    PutId(header, "RIFF");
    PutU32(header, 0); // fixed by Close
    PutId(header, "WAVE");
    PutId(header, "fmt ");
    // For an odd format size, the pad byte added below is not counted in the chunk size.
    PutU32(header, static_cast<std::uint32_t>(formatSize));
    header.insert(header.end(), m_format.begin(), m_format.end());
    if (formatSize & 1) header.push_back(0);
    PutId(header, "fact");
    PutU32(header, 4);
    // With an 18-byte format, the fact value sits at 46, the data size at 54 and the samples start
    // at 58.
    m_factValueOffset = header.size();
    PutU32(header, 0); // fixed by Close
    PutId(header, "data");
    m_dataSizeOffset = header.size();
    PutU32(header, 0); // fixed by Close
    m_dataOffset = header.size();
    try {
        // On failure the descriptor is closed and cleared, so the destructor's Close does nothing.
        WriteAllAt(m_fd, 0, header.data(), header.size());
    } catch (...) {
        ::close(m_fd);
        m_fd = -1;
        throw;
    }
}

TWaveWriter::~TWaveWriter()
{
    try {
        Close();
    } catch (...) {
    }
}

std::size_t TWaveWriter::Write(const void* data, std::size_t count)
{
    if (m_fd < 0) throw ERiffError(kWriteError);
    // Leave room for the pad byte; keep what is written to whole frames at the limit.
    const std::uint64_t end = m_dataOffset + m_dataBytes;
    // One byte is kept back for a possible pad byte. When count exceeds room, room is cut to whole
    // frames: room 10 with nBlockAlign 4 writes 8 bytes.
    std::uint64_t room = end + 1 < kMaxRiffEnd ? kMaxRiffEnd - end - 1 : 0;
    if (count > room) {
        const std::uint16_t block = reinterpret_cast<const WAVEFORMATEX*>(m_format.data())->nBlockAlign;
        room -= room % block;
        count = static_cast<std::size_t>(room);
    }
    WriteAllAt(m_fd, end, data, count);
    m_dataBytes += count;
    return count;
}

std::int64_t TWaveWriter::Frames() const
{
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(m_format.data());
    // An unset count for a non-linear format stays 0.
    if (m_frames == 0 && IsLinearFormat(format)) return static_cast<std::int64_t>(m_dataBytes / format->nBlockAlign);
    return m_frames;
}

void TWaveWriter::Close()
{
    if (m_fd < 0) return;
    const int fd = m_fd;
    // Cleared before writing, so a throw or a repeated call neither writes again nor closes twice.
    m_fd = -1;
    try {
        std::uint64_t end = m_dataOffset + m_dataBytes;
        // Odd data gets a zero pad byte, counted in the RIFF size but not in the data size.
        if (m_dataBytes & 1) {
            const std::uint8_t pad = 0;
            WriteAllAt(fd, end, &pad, 1);
            ++end;
        }
        WriteU32At(fd, m_dataSizeOffset, static_cast<std::uint32_t>(m_dataBytes));
        // With samples at 58 and 1001 data bytes plus the pad, end is 1060 and the RIFF size is
        // 1052.
        WriteU32At(fd, 4, static_cast<std::uint32_t>(end - 8));
        // The frame count is clamped to what a 32-bit field can hold.
        WriteU32At(fd, m_factValueOffset, static_cast<std::uint32_t>(std::clamp<std::int64_t>(Frames(), 0, 0xFFFFFFFF)));
    } catch (...) {
        ::close(fd);
        throw;
    }
    // A failing close is reported as a write error.
    if (::close(fd) != 0) throw ERiffError(kWriteError);
}

} // namespace tornel::riffle
