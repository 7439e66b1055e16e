/*
 * Splits one run of audio frames across numbered files, each opened through the open function and
 * written through the IAudioWriter interface. The constructor opens the first file and takes the
 * take's format from it. Write forwards frames, cuts each chunk at the frame limit, and switches
 * to the next part through NextFile once a limit is reached. The lock guards the current writer,
 * the file list and the error text, which GetLastError and Files read from other threads.
 */
#include "recording/SplitWriter.h"

#include <algorithm>
#include <filesystem>

namespace tornel::recording {

namespace fs = std::filesystem;

// For "rec/Mix.flac" and part 2 this gives "rec/Mix-part2.flac": the suffix goes onto the stem, so
// the extension stays last.
std::string PartName(const std::string& first, std::uint32_t part)
{
    const fs::path path(first);
    return (path.parent_path() / (path.stem().string() + "-part" + std::to_string(part) + path.extension().string()))
        .string();
}

TSplitWriter::TSplitWriter(const std::string& firstName, TSplitLimits limits, TOpen open, TSize size)
    : m_limits(limits), m_open(std::move(open)), m_size(std::move(size))
{
    // If open returns null, this raises ERecording. An exception thrown by open itself passes
    // through unchanged.
    m_writer = m_open(firstName);
    if (!m_writer) throw ERecording("Cannot create \"" + firstName + "\"");
    m_writer->GetFormat(m_format);
    m_files.push_back(firstName);
}

TSplitWriter::~TSplitWriter() = default;

bool TSplitWriter::NextFile()
{
    // The finished part is closed before the next one opens: it is complete on disk from now on.
    m_writer = nullptr;
    std::error_code ec;
    std::string name;
    // After two files the search tries part 3 first. It steps past any name that exists or is a
    // dangling symlink. A failed check counts as a free name.
    for (auto part = static_cast<std::uint32_t>(m_files.size() + 1);; ++part) {
        name = PartName(m_files.front(), part);
        if (!fs::exists(name, ec) && !fs::is_symlink(name, ec)) break;
    }
    try {
        m_writer = m_open(name);
    } catch (const std::exception& e) {
        m_error = WriteFailureText(name, e.what());
        return false;
    }
    if (!m_writer) {
        m_error = WriteFailureText(name);
        return false;
    }
    m_files.push_back(name);
    m_fileFrames = 0;
    return true;
}

bool TSplitWriter::Write(const void* data, std::uint32_t frames) noexcept
{
    std::lock_guard lock(m_lock);
    if (!m_writer) {
        if (m_error.empty()) m_error = WriteFailureText(m_files.back());
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (frames > 0) {
        // The next part opens with the first frame it gets, so a take never ends on an empty file.
        if (m_full || (m_limits.frames > 0 && m_fileFrames >= m_limits.frames)) {
            if (!NextFile()) return false;
            m_full = false;
        }
        std::uint32_t n = frames;
        // With a limit of 1000 frames and 800 already in the file, a call with 500 frames writes
        // 200 here. The other 300 go to the next part on the next pass.
        if (m_limits.frames > 0)
            n = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, m_limits.frames - m_fileFrames));
        if (!m_writer->Write(bytes, n)) {
            // The failed writer is dropped, so every later Write returns false at once and keeps
            // this error.
            m_error = m_writer->GetLastError();
            m_writer = nullptr;
            return false;
        }
        m_fileFrames += n;
        bytes += std::size_t(n) * m_format.nBlockAlign;
        frames -= n;
        // A file that has reached its size ends here.
        if (m_limits.bytes > 0 && m_size && m_size(*m_writer, m_files.back()) >= m_limits.bytes) m_full = true;
    }
    return true;
}

void TSplitWriter::GetFormat(WAVEFORMATEX& format) noexcept { format = m_format; }

std::string TSplitWriter::GetLastError() noexcept
{
    std::lock_guard lock(m_lock);
    return m_error;
}

std::vector<std::string> TSplitWriter::Files()
{
    std::lock_guard lock(m_lock);
    return m_files;
}

} // namespace tornel::recording
