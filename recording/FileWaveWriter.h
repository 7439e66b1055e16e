#pragma once
// The WAV writer of a recording: writes through the WAV writer of the streamer family (created
// through the output mapper) and keeps the file readable while it grows.
//
// - Every few seconds of audio the RIFF, "fact" and "data" sizes in the header are brought up to
//   what is on disk, so a recording killed outright (power loss, kill -9) plays up to its last
//   few seconds in any player.
// - A WAV file cannot describe more than 4 GiB: before that, the recording goes on in a new
//   numbered file next to the first ("Mix-part2.wav", ...), each one a complete WAV file.
// - A write that fails (disk full, device gone) ends the writing: the header is brought up to
//   the last whole write and Write answers false with the reason in GetLastError.

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "recording/AudioWriter.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::recording {

struct TWaveWriterLimits
{
    // Data bytes one file may hold; the default leaves room under the 4 GiB the sizes express.
    std::uint64_t maxDataBytes = 0xFFFFFFFFull - 0x10000;
    // Audio between two header updates.
    std::uint32_t headerIntervalMs = 2000;
};

// Brings the sizes in the header of a WAV file that was cut short (the program killed between two
// header updates) up to the whole frames on disk, so that none of its sound is lost. False when
// the file is no WAV file or cannot be written; true when its header is right (now or already).
bool RepairWaveHeader(const std::string& path);

class TFileWaveWriter final : public com::TComObject<IAudioWriter>
{
public:
    // Raises com::EComError or ERecording when the file cannot be created.
    TFileWaveWriter(const std::string& fileName, const WAVEFORMATEX& fileFormat, const WAVEFORMATEX& sourceFormat,
                    TWaveWriterLimits limits = {});
    ~TFileWaveWriter() override;

    bool Write(const void* data, std::uint32_t frames) noexcept override;
    void GetFormat(WAVEFORMATEX& format) noexcept override;
    std::string GetLastError() noexcept override;

    // The files written, the first one first.
    std::vector<std::string> Files();
    std::uint64_t FramesWritten();

private:
    void OpenFile(const std::string& path);
    void CloseFile();
    bool UpdateHeader();
    std::string NextPartName() const;

    std::mutex m_lock;
    WAVEFORMATEX m_sourceFormat{};
    WAVEFORMATEX m_fileFormat{};
    TWaveWriterLimits m_limits;
    std::uint64_t m_frames = 0;
    com::TComPtr<streams::IOutStreamer> m_streamer;
    std::vector<std::string> m_files;
    std::uint64_t m_fileBytes = 0;   // data bytes in the current file
    std::uint64_t m_headerBytes = 0; // data bytes the header last recorded
    int m_headerFd = -1;
    std::uint64_t m_dataSizeOffset = 0;
    std::uint64_t m_factValueOffset = 0;
    std::uint64_t m_dataOffset = 0;
    bool m_failed = false;
    std::string m_error;
};

} // namespace tornel::recording
