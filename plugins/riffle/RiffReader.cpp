#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "plugins/riffle/RiffFile.h"

namespace tornel::riffle {

namespace {

// A "fmt " chunk holds a format record: 18 bytes and at most 65535 extra bytes.
constexpr std::uint32_t kMaxFormatChunk = 18 + 65535;
// Chunk sizes that a writer leaves in place until it closes the file.
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFFu;

std::uint32_t ReadU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

bool IsId(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

void ReadExactly(IRiffSource& source, std::uint64_t offset, void* buffer, std::size_t count)
{
    if (source.ReadAt(offset, buffer, count) != count) throw ERiffError(kReadError);
}

void ReadFormat(IRiffSource& source, std::uint64_t offset, std::uint32_t size, TWaveInfo& info)
{
    const auto at = static_cast<std::int64_t>(offset) - 8;
    if (size < 16) throw ERiffError(kInvalidFormatError, at); // not even the fixed fields
    if (size > kMaxFormatChunk) throw ERiffError(kCorruptError, at);
    info.format.assign(std::max<std::size_t>(size, sizeof(WAVEFORMATEX)), 0);
    ReadExactly(source, offset, info.format.data(), size);
    // Zero-pad so that every byte the record claims (18 + extra size) is there.
    const WAVEFORMATEX* format = info.Format();
    if (format->wFormatTag != streams::WAVE_FORMAT_PCM) {
        const std::size_t claimed = sizeof(WAVEFORMATEX) + format->cbSize;
        if (claimed > info.format.size()) info.format.resize(claimed, 0);
        format = info.Format();
    }
    if (format->nChannels == 0 || format->nBlockAlign == 0) throw ERiffError(kInvalidFormatError, at);
}

} // namespace

std::size_t TMemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
{
    if (offset >= m_size) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_size - offset));
    std::memcpy(buffer, m_data + offset, n);
    return n;
}

TFileSource::TFileSource(const std::string& path, TFileShare share)
{
    // O_NONBLOCK: a pipe in a song's place must not stop us until a writer comes (refused below).
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) throw ERiffError(kFileOpenError);
    struct stat st{};
    const int lockMode = (share == TFileShare::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    bool ok = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
    // A file system without locks does not keep us from reading; a held lock does.
    if (ok && ::flock(m_fd, lockMode) != 0 && errno == EWOULDBLOCK) ok = false;
    if (!ok) {
        ::close(m_fd);
        m_fd = -1;
        throw ERiffError(kFileOpenError);
    }
    m_size = static_cast<std::uint64_t>(st.st_size);
}

TFileSource::~TFileSource()
{
    if (m_fd >= 0) ::close(m_fd);
}

std::size_t TFileSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
{
    std::size_t done = 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::pread(m_fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ERiffError(kReadError);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool IsLinearFormat(const WAVEFORMATEX* format)
{
    if (!format) return false;
    if (format->wFormatTag == streams::WAVE_FORMAT_PCM || format->wFormatTag == streams::WAVE_FORMAT_IEEE_FLOAT)
        return true;
    const auto* ext = engine::AsExtensible(format);
    return ext && (ext->SubFormat == streams::KSDATAFORMAT_SUBTYPE_PCM ||
                   ext->SubFormat == streams::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
}

TWaveInfo ParseWave(IRiffSource& source)
{
    const std::uint64_t fileSize = source.Size();
    std::uint8_t header[12];
    if (fileSize < sizeof header || source.ReadAt(0, header, sizeof header) != sizeof header)
        throw ERiffError(kInvalidFormatError);
    if (!IsId(header, "RIFF") || !IsId(header + 8, "WAVE")) throw ERiffError(kInvalidFormatError);

    // The end of the RIFF form's data. A form that was never closed runs to the end of the file.
    const std::uint32_t riffSize = ReadU32(header + 4);
    const bool unclosed = riffSize == 0 || riffSize == kUnknownSize;
    std::uint64_t riffEnd = unclosed ? fileSize : 8 + std::uint64_t(riffSize);
    if (riffEnd > fileSize) {
        // Some writers count the pad byte after an odd last chunk without writing it.
        if (riffEnd - fileSize > 1) throw ERiffError(kCorruptError, 0);
        riffEnd = fileSize;
    }

    TWaveInfo info;
    info.frames = -1;
    bool haveFormat = false, haveData = false;
    std::uint64_t pos = sizeof header;
    while (pos + 8 <= riffEnd) {
        std::uint8_t chunk[8];
        ReadExactly(source, pos, chunk, sizeof chunk);
        const std::uint32_t size = ReadU32(chunk + 4);
        const std::uint64_t body = pos + 8;
        std::uint64_t end = body + size;

        if (IsId(chunk, "data") && !haveData) {
            const bool placeholder = size == kUnknownSize || (size == 0 && unclosed);
            if (placeholder || (unclosed && end > riffEnd)) {
                info.dataOffset = body;
                info.dataSize = riffEnd - body;
                info.recovered = true;
                haveData = true;
                break; // nothing after an unclosed data chunk can be found
            }
        }
        if (end > riffEnd) throw ERiffError(kCorruptError, static_cast<std::int64_t>(pos));

        if (IsId(chunk, "fmt ")) {
            if (!haveFormat) ReadFormat(source, body, size, info);
            haveFormat = true;
        } else if (IsId(chunk, "data")) {
            if (!haveData) {
                info.dataOffset = body;
                info.dataSize = size;
            }
            haveData = true;
        } else if (IsId(chunk, "fact")) {
            if (info.frames < 0 && size >= 4) {
                std::uint8_t value[4];
                ReadExactly(source, body, value, sizeof value);
                info.frames = ReadU32(value);
            }
        }
        pos = end + (size & 1); // chunks are word-aligned
    }

    if (!haveFormat) throw ERiffError(kInvalidFormatError);
    const WAVEFORMATEX* format = info.Format();
    if (info.recovered) info.dataSize -= info.dataSize % format->nBlockAlign; // last whole frame
    if (IsLinearFormat(format)) {
        info.frames = static_cast<std::int64_t>(info.dataSize / format->nBlockAlign);
    } else if (info.frames < 0) {
        throw ERiffError(kCompressedError);
    }
    return info;
}

} // namespace tornel::riffle
