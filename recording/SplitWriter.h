#pragma once
// A take cut into files of a chosen length or size: each file is complete on its own, and the
// next one starts with the very frame that followed the last one's end, so the files played one
// after another are the take. The parts are named after the first: "Mix.flac", "Mix-part2.flac",
// "Mix-part3.flac", ... (a name already taken is skipped).
//
// Threads: as any audio writer (Write on the recorder's timer thread, the rest on the GUI thread),
// serialised by the writer's lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "recording/AudioWriter.h"

namespace tornel::recording {

struct TSplitLimits
{
    std::uint64_t frames = 0; // a file holds at most this many frames; 0: no limit
    std::uint64_t bytes = 0;  // a new file starts once a file has grown to this size; 0: no limit
};

// The name of part n (2, 3, ...) of a take whose first file is first.
std::string PartName(const std::string& first, std::uint32_t part);

class TSplitWriter final : public com::TComObject<IAudioWriter>
{
public:
    // Opens one file of the take (raises when it cannot).
    using TOpen = std::function<com::TComPtr<IAudioWriter>(const std::string& fileName)>;
    // Bytes the writer's file (named fileName) holds now.
    using TSize = std::function<std::uint64_t(IAudioWriter& writer, const std::string& fileName)>;

    // Opens the first file at once (raises as open does).
    TSplitWriter(const std::string& firstName, TSplitLimits limits, TOpen open, TSize size);
    ~TSplitWriter() override;

    bool Write(const void* data, std::uint32_t frames) noexcept override;
    void GetFormat(WAVEFORMATEX& format) noexcept override;
    std::string GetLastError() noexcept override;

    // The files of the take so far, the first one first.
    std::vector<std::string> Files();

private:
    bool NextFile();

    std::mutex m_lock;
    TSplitLimits m_limits;
    TOpen m_open;
    TSize m_size;
    WAVEFORMATEX m_format{};
    com::TComPtr<IAudioWriter> m_writer;
    std::vector<std::string> m_files;
    std::uint64_t m_fileFrames = 0;
    bool m_full = false; // the current file reached its size
    std::string m_error;
};

} // namespace tornel::recording
