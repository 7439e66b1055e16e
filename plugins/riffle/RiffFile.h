#pragma once
// RIFF WAVE files: the chunk walk that finds the format and the sample data of a file, and the
// writer that lays out a new file and fixes its sizes when it is closed. No component objects
// here, so the parser can be fuzzed on its own.
//
// Sizes and offsets are 64-bit. A finished WAV file is limited by its 32-bit chunk sizes to
// 4 GiB, but a recording cut short by a crash (sizes still 0 or 0xFFFFFFFF) may be longer, and
// everything past 2 GiB must stay positive.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/formats/WaveFormats.h"

namespace tornel::riffle {

using streams::WAVEFORMATEX;

// A failure while reading or writing a file; the text is the user-readable reason, the position
// the byte offset of the chunk header at fault (-1 when the failure has no place in the file).
class ERiffError : public std::runtime_error
{
public:
    explicit ERiffError(const char* text, std::int64_t position = -1) : std::runtime_error(text), m_position(position) {}
    std::int64_t Position() const { return m_position; }

private:
    std::int64_t m_position;
};

// The reasons a file is refused.
inline constexpr const char* kFileOpenError = "File could not be opened";
inline constexpr const char* kInvalidFormatError = "File could not be opened: Invalid file format";
inline constexpr const char* kCorruptError = "File is corrupt";
inline constexpr const char* kReadError = "File read error";
inline constexpr const char* kCompressedError = "Error in compressed data";
inline constexpr const char* kWriteError = "Could not write to file";

// Random access to the bytes of a file (or of a memory block, for tests and fuzzing).
class IRiffSource
{
public:
    virtual ~IRiffSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads up to count bytes at offset; fewer only at the end. Raises ERiffError on an I/O error.
    virtual std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
};

class TMemorySource final : public IRiffSource
{
public:
    TMemorySource(const void* data, std::size_t size) : m_data(static_cast<const std::uint8_t*>(data)), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

enum class TFileShare
{
    DenyWrite, // others may read, nobody may write
    Exclusive  // nobody else may open the file
};

// A file opened for reading. Sharing is an advisory lock (flock): Tornel's readers and writers
// respect each other; programs that take no lock are not kept out.
class TFileSource final : public IRiffSource
{
public:
    // Raises ERiffError(kFileOpenError) when the file cannot be opened or is held by another.
    TFileSource(const std::string& path, TFileShare share);
    ~TFileSource() override;
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;

    std::uint64_t Size() const override { return m_size; }
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// What the chunk walk found.
struct TWaveInfo
{
    // The first "fmt " chunk, zero-padded to at least 18 bytes and to cover its extra bytes.
    std::vector<std::uint8_t> format;
    std::uint64_t dataOffset = 0; // file offset of the first sample byte
    std::uint64_t dataSize = 0;   // bytes of the first "data" chunk
    std::int64_t frames = 0;      // sample frames (from the data size, or the "fact" chunk)
    bool recovered = false;       // the sizes were never written; the data runs to the end on disk

    const WAVEFORMATEX* Format() const { return reinterpret_cast<const WAVEFORMATEX*>(format.data()); }
};

// True for formats whose frames are plain samples (integer PCM, IEEE float, and the extensible
// form of either): their length follows from the data size.
bool IsLinearFormat(const WAVEFORMATEX* format);

// Walks the chunks of a RIFF WAVE file. Raises ERiffError with the reason when the file is not
// one or is damaged beyond use:
// - no RIFF/WAVE form, or no "fmt " chunk, or a format with no channels or a block alignment of 0;
// - a chunk that runs past the end of the RIFF form or of the file;
// - a compressed format without its "fact" chunk.
// A file whose RIFF size is 0 or 0xFFFFFFFF was never closed (a recording cut short by a crash):
// its data chunk, when its own size is a placeholder too or runs past the end, is taken as
// running to the last whole frame on disk.
TWaveInfo ParseWave(IRiffSource& source);

// Writes a RIFF WAVE file: "RIFF" form, "fmt ", "fact" (frame count) and "data". The sizes are
// written by Close (or the destructor); until then they stay 0, which readers recover from.
class TWaveWriter
{
public:
    // Creates or truncates the file, exclusively, and writes the header. Raises ERiffError.
    TWaveWriter(const std::string& path, const WAVEFORMATEX& format);
    ~TWaveWriter(); // closes; a failure here is swallowed
    TWaveWriter(const TWaveWriter&) = delete;
    TWaveWriter& operator=(const TWaveWriter&) = delete;

    // Appends sample bytes; answers the bytes written. A file cannot grow past the 4 GiB the
    // chunk sizes can express: what does not fit is not written. Raises ERiffError.
    std::size_t Write(const void* data, std::size_t count);
    std::uint64_t DataBytes() const { return m_dataBytes; }

    // The frame count for the "fact" chunk; 0 = computed from the data for linear formats.
    void SetFrames(std::int64_t frames) { m_frames = frames; }
    std::int64_t Frames() const;

    // Writes the pad byte and the sizes and closes the file. Raises ERiffError.
    void Close();

private:
    int m_fd = -1;
    std::vector<std::uint8_t> m_format;
    std::int64_t m_frames = 0;
    std::uint64_t m_dataBytes = 0;
    std::uint64_t m_factValueOffset = 0;
    std::uint64_t m_dataSizeOffset = 0;
    std::uint64_t m_dataOffset = 0;
};

} // namespace tornel::riffle
