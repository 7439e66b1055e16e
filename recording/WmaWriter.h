#pragma once
// The WMA writer of a recording: an ASF file with Windows Media Audio 2, encoded by FFmpeg.
// TWmaWriter owns the encoder and the file; TFileWMAWriter is the recorder's IAudioWriter on it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "recording/AudioWriter.h"

namespace tornel::recording {

// The WMA profiles selected by the format setting (0 selects WAV).
struct TWmaProfile
{
    std::int32_t formatIndex;
    const char* id;
    std::int32_t bitRate; // bits per second
};
inline constexpr TWmaProfile kWmaProfiles[] = {
    {1, "{09BB5BC4-3176-457F-8DD6-3CD919123E2D}", 64000},
    {2, "{1FC81930-61F2-436F-9D33-349F2A1C0F10}", 128000},
    {3, "{407B9450-8BDC-4EE5-88B8-6F527BD941F2}", 192000},
};
// The profile of a format setting value; none when the value names no WMA profile.
const TWmaProfile* WmaProfileForFormat(std::int32_t formatIndex);

// Crash safety: every second of source the packets written so far go to the file and the
// file's header is rewritten in place to count them, so a recording whose program was killed
// plays in every ASF reader up to its last second. Ending the recording writes the full header
// and index as usual.
class TWmaWriter
{
public:
    static constexpr std::int64_t kSyncMs = 1000;

    // Raises EInvalidArgs ("TWmaWriter.Create: Invalid Arguments") without a profile or with a
    // source that is not 16-bit PCM of one or two channels; ERecording with FFmpeg's reason when
    // the file cannot be created.
    TWmaWriter(const WAVEFORMATEX& sourceFormat, const std::string& fileName, const TWmaProfile* profile);
    // Ends writing: encodes what is pending and writes the file's index and sizes.
    ~TWmaWriter();
    TWmaWriter(const TWmaWriter&) = delete;
    TWmaWriter& operator=(const TWmaWriter&) = delete;

    // Encodes bytes bytes of source PCM. Raises ERecording on failure.
    void Write(const void* data, std::uint32_t bytes);
    // Time written in ms: each block's duration is rounded to the nearest ms by itself.
    std::int64_t TimeWrittenMs() const { return m_timeMs; }
    std::uint64_t BytesWritten() const { return m_bytes; }

private:
    struct TState;
    void EncodeFrames(bool flush);
    void Finish();
    void FindHeaderObjects();
    // Flushes the packets to the file and makes its header count them.
    void Sync();

    std::unique_ptr<TState> m_state;
    WAVEFORMATEX m_source{};
    std::int64_t m_timeMs = 0;
    std::uint64_t m_bytes = 0;
};

class TFileWMAWriter final : public com::TComObject<IAudioWriter>
{
public:
    TFileWMAWriter(const std::string& fileName, const TWmaProfile* profile, const WAVEFORMATEX& sourceFormat);
    ~TFileWMAWriter() override;

    bool Write(const void* data, std::uint32_t frames) noexcept override;
    void GetFormat(WAVEFORMATEX& format) noexcept override;
    std::string GetLastError() noexcept override;
    std::int64_t TimeWrittenMs();

private:
    std::mutex m_lock;
    std::string m_fileName;
    WAVEFORMATEX m_source{};
    std::uint64_t m_frames = 0;
    std::unique_ptr<TWmaWriter> m_writer;
    std::string m_error;
};

} // namespace tornel::recording
