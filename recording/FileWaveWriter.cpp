/*
 * Writes a recording as a chain of WAV files through the streamer's WAV writer and keeps each
 * file's header right on disk while it grows. OpenFile creates a file, then opens a second
 * descriptor on it and finds the offsets of the "fact" and "data" size fields. Write counts
 * whole-frame data bytes in m_fileBytes, and once enough audio has passed, UpdateHeader patches
 * the RIFF, "data" and "fact" sizes in place with pwrite. When a file reaches maxDataBytes,
 * CloseFile and OpenFile move the writing on to the next numbered part. RepairWaveHeader does the
 * same patching later for a file whose sizes fell behind its data, and m_lock guards all writer
 * state.
 */
#include "recording/FileWaveWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "streams/StreamerCalls.h"

namespace tornel::recording {

namespace fs = std::filesystem;

namespace {

// Free space below this counts as a full disk.
constexpr std::uint64_t kFullDiskBytes = 1u << 20;

// Writes value little-endian, low byte first as RIFF stores it, at offset without moving the file
// position; true only when all four bytes land.
bool PutU32At(int fd, std::uint64_t offset, std::uint32_t value)
{
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return ::pwrite(fd, bytes, 4, static_cast<off_t>(offset)) == 4;
}

// Reads a little-endian 32-bit value; the top byte is widened to unsigned before the shift of 24,
// so a byte of 0x80 or more cannot shift into the sign bit of an int.
std::uint32_t U32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

} // namespace

// The reason is detail unless the folder of path has under 1 MiB free for unprivileged use
// (f_bavail blocks of f_frsize bytes), in which case a full disk is named; with neither, a generic
// write error. A path with no folder is checked against the current directory.
std::string WriteFailureText(const std::string& path, const std::string& detail)
{
    std::string reason = detail;
    struct statvfs info{};
    const std::string folder = fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path().string();
    if (::statvfs(folder.c_str(), &info) == 0 && std::uint64_t(info.f_bavail) * info.f_frsize < kFullDiskBytes)
        reason = "the disk is full";
    if (reason.empty()) reason = "write error";
    return "Recording stopped: could not write to \"" + path + "\" (" + reason +
           "). The recording up to this point is kept.";
}

// Only the first 512 bytes are searched: "fmt " must come before "data" to give the block
// alignment, and "fact" is patched only when it also comes before "data".
bool RepairWaveHeader(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct TCloser
    {
        int fd;
        ~TCloser() { ::close(fd); }
    } closer{fd};
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const auto fileBytes = static_cast<std::uint64_t>(info.st_size);
    std::uint8_t header[512];
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    if (got < 12 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return false;
    std::uint64_t at = 12, factValueOffset = 0;
    std::uint32_t blockAlign = 0;
    while (at + 8 <= std::uint64_t(got)) {
        const std::uint32_t size = U32(header + at + 4);
        // nBlockAlign sits 12 bytes into the fmt body, 20 bytes from the chunk start.
        if (std::memcmp(header + at, "fmt ", 4) == 0 && size >= 16 && at + 22 <= std::uint64_t(got))
            blockAlign = header[at + 20] | (header[at + 21] << 8);
        if (std::memcmp(header + at, "fact", 4) == 0 && size >= 4) factValueOffset = at + 8;
        if (std::memcmp(header + at, "data", 4) == 0) {
            if (blockAlign == 0) return false;
            const std::uint64_t dataOffset = at + 8;
            if (fileBytes < dataOffset) return false;
            // A WAV file's sizes stop at 4 GiB; the writer starts a new file before that.
            std::uint64_t dataBytes = std::min<std::uint64_t>(fileBytes - dataOffset, 0xFFFFFFFFull - dataOffset);
            // Example: data at offset 44, a file of 1,000,003 bytes and 4-byte frames give 999,959
            // bytes, cut to 999,956; the RIFF size becomes 44 + 999,956 - 8 = 999,992, and the
            // file is truncated to 1,000,000 bytes.
            dataBytes -= dataBytes % blockAlign;
            // Already right: nothing is written and the file is left as it is.
            if (U32(header + at + 4) == dataBytes) return true;
            bool ok = PutU32At(fd, at + 4, static_cast<std::uint32_t>(dataBytes)) &&
                      PutU32At(fd, 4, static_cast<std::uint32_t>(dataOffset + dataBytes - 8));
            if (ok && factValueOffset) ok = PutU32At(fd, factValueOffset, static_cast<std::uint32_t>(dataBytes / blockAlign));
            // A frame cut in half at the end is no sound; the file ends at the last whole one.
            if (ok && dataOffset + dataBytes < fileBytes) ok = ::ftruncate(fd, static_cast<off_t>(dataOffset + dataBytes)) == 0;
            return ok;
        }
        // Chunk bodies are padded to an even length, so an odd size also skips one pad byte.
        at += 8 + std::uint64_t(size) + (size & 1);
    }
    return false;
}

TFileWaveWriter::TFileWaveWriter(const std::string& fileName, const WAVEFORMATEX& fileFormat,
                                 const WAVEFORMATEX& sourceFormat, TWaveWriterLimits limits)
    : m_sourceFormat(sourceFormat), m_fileFormat(fileFormat), m_limits(limits)
{
    m_sourceFormat.cbSize = 0;
    m_fileFormat.cbSize = 0;
    if (m_sourceFormat.wFormatTag != 1 || m_sourceFormat.nBlockAlign == 0 || m_sourceFormat.nAvgBytesPerSec == 0)
        throw EInvalidArgs("TFileWaveWriter.Create: Invalid Arguments");
    // Rounded down to whole frames so no file ends inside a frame: the default 4,294,901,759 with
    // 4-byte frames becomes 4,294,901,756. A limit under one frame becomes 0 and is refused.
    m_limits.maxDataBytes -= m_limits.maxDataBytes % m_sourceFormat.nBlockAlign;
    if (m_limits.maxDataBytes == 0) throw EInvalidArgs("TFileWaveWriter.Create: Invalid Arguments");
    OpenFile(fileName);
}

TFileWaveWriter::~TFileWaveWriter()
{
    std::lock_guard lock(m_lock);
    CloseFile();
}

void TFileWaveWriter::OpenFile(const std::string& path)
{
    m_streamer = streams::CreateWavWriter(path, &m_fileFormat, &m_sourceFormat);
    m_files.push_back(path);
    // These counts restart for each file, while m_frames keeps counting across parts.
    m_fileBytes = 0;
    m_headerBytes = 0;
    // A second descriptor, apart from the streamer, used only to patch header fields at fixed
    // offsets.
    m_headerFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (m_headerFd < 0) return; // the sizes are still written when the file is closed
    // Find the size fields of the header just written.
    std::uint8_t header[512];
    const ssize_t got = ::pread(m_headerFd, header, sizeof header, 0);
    m_dataSizeOffset = m_factValueOffset = m_dataOffset = 0;
    if (got >= 12 && std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0) {
        std::uint64_t at = 12;
        while (at + 8 <= std::uint64_t(got)) {
            const std::uint32_t size = U32(header + at + 4);
            if (std::memcmp(header + at, "fact", 4) == 0 && size >= 4) m_factValueOffset = at + 8;
            if (std::memcmp(header + at, "data", 4) == 0) {
                m_dataSizeOffset = at + 4;
                m_dataOffset = at + 8;
                break;
            }
            at += 8 + std::uint64_t(size) + (size & 1);
        }
    }
    // Without a data chunk there is nothing to patch, and UpdateHeader does nothing for this file.
    if (m_dataOffset == 0) {
        ::close(m_headerFd);
        m_headerFd = -1;
    }
}

void TFileWaveWriter::CloseFile()
{
    UpdateHeader();
    m_streamer = nullptr; // the streamer writes the final sizes and closes the file
    if (m_headerFd >= 0) ::close(m_headerFd);
    m_headerFd = -1;
}

bool TFileWaveWriter::UpdateHeader()
{
    // Nothing to do without a header descriptor, or when the header already records every byte
    // written.
    if (m_headerFd < 0 || m_headerBytes == m_fileBytes) return true;
    // The RIFF size counts everything after its own 8-byte chunk header; it is clamped so it
    // cannot wrap past 32 bits.
    const std::uint64_t riffSize = m_dataOffset + m_fileBytes - 8;
    bool ok = PutU32At(m_headerFd, m_dataSizeOffset, static_cast<std::uint32_t>(m_fileBytes)) &&
              PutU32At(m_headerFd, 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(riffSize, 0xFFFFFFFF)));
    if (ok && m_factValueOffset)
        ok = PutU32At(m_headerFd, m_factValueOffset, static_cast<std::uint32_t>(m_fileBytes / m_sourceFormat.nBlockAlign));
    // m_headerBytes moves only on success, so the next call retries a patch that failed.
    if (ok) m_headerBytes = m_fileBytes;
    return ok;
}

std::string TFileWaveWriter::NextPartName() const
{
    const fs::path first(m_files.front());
    const fs::path folder = first.parent_path();
    const std::string stem = first.stem().string();
    const std::string ext = first.extension().string();
    std::string name;
    // Numbering goes on from the count of files: with three files written, "-part4" is tried
    // first, and any name already on disk is skipped.
    for (std::size_t part = m_files.size() + 1;; ++part) {
        name = (folder / (stem + "-part" + std::to_string(part) + ext)).string();
        std::error_code ec;
        if (!fs::exists(name, ec)) return name;
    }
}

bool TFileWaveWriter::Write(const void* data, std::uint32_t frames) noexcept
{
    std::lock_guard lock(m_lock);
    // After a failure every call fails, and the first reason is kept.
    if (m_failed || !m_streamer) {
        if (m_error.empty()) m_error = WriteFailureText(m_files.empty() ? "" : m_files.back());
        return false;
    }
    const std::uint32_t align = m_sourceFormat.nBlockAlign;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint64_t left = std::uint64_t(frames) * align;
    try {
        while (left > 0) {
            // A full file is closed and the rest goes into the next part, so one call may span two
            // files.
            if (m_fileBytes >= m_limits.maxDataBytes) {
                CloseFile();
                OpenFile(NextPartName());
            }
            const std::uint64_t part = std::min(left, m_limits.maxDataBytes - m_fileBytes);
            std::int64_t written = 0;
            const com::HRESULT hr = m_streamer->Write(bytes, static_cast<std::int64_t>(part), &written);
            // Only whole frames count: a short write of 10 bytes with 4-byte frames adds 8 bytes
            // and 2 frames, and the header is then brought up to those 8.
            written = std::clamp<std::int64_t>(written, 0, static_cast<std::int64_t>(part));
            m_fileBytes += static_cast<std::uint64_t>(written) - static_cast<std::uint64_t>(written) % align;
            m_frames += static_cast<std::uint64_t>(written) / align;
            if (com::Failed(hr) || std::uint64_t(written) != part) {
                m_failed = true;
                m_error = WriteFailureText(m_files.back());
                UpdateHeader();
                return false;
            }
            bytes += part;
            left -= part;
        }
        // E.g. 176,400 bytes per second (44.1 kHz, 16-bit stereo) and 2000 ms give 352,800 bytes
        // between header updates; the floor of one frame makes a zero interval patch after each
        // write that added a frame.
        const std::uint64_t interval = std::uint64_t(m_sourceFormat.nAvgBytesPerSec) * m_limits.headerIntervalMs / 1000;
        if (m_fileBytes - m_headerBytes >= std::max<std::uint64_t>(interval, align) && !UpdateHeader()) {
            m_failed = true;
            m_error = WriteFailureText(m_files.back());
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        m_failed = true;
        m_error = WriteFailureText(m_files.empty() ? "" : m_files.back(), e.what());
        return false;
    } catch (...) {
        m_failed = true;
        m_error = WriteFailureText(m_files.empty() ? "" : m_files.back());
        return false;
    }
}

void TFileWaveWriter::GetFormat(WAVEFORMATEX& format) noexcept { format = m_sourceFormat; }

std::string TFileWaveWriter::GetLastError() noexcept
{
    std::lock_guard lock(m_lock);
    return m_error;
}

std::vector<std::string> TFileWaveWriter::Files()
{
    std::lock_guard lock(m_lock);
    return m_files;
}

std::uint64_t TFileWaveWriter::FramesWritten()
{
    std::lock_guard lock(m_lock);
    return m_frames;
}

} // namespace tornel::recording
