#pragma once
// The recorder's audio player: a periodic timer of its own pulls mixed 16-bit stereo from its
// sink (the buffer mixer) and hands it to an audio writer, WAV or WMA as the format setting
// says. A write that fails stops the recording from the timer thread itself; the file keeps
// what was written and the reason waits in TakeError for the GUI thread.

#include <ctime>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/MMTimer.h"
#include "platform/com/ComObject.h"
#include "recording/AudioPlayer.h"
#include "recording/AudioWriter.h"

namespace tornel::recording {

// The highest value of the format setting: 0 is WAV, 1 to 3 the WMA profiles, 4 FLAC, 5 MP3,
// 6 Ogg Vorbis, 7 Opus (TEncodedFormat).
inline constexpr std::int32_t kMaxRecorderFormat = 7;

// Raises ERecording with a message when the format setting names no writer.
void CheckRecorderFormat(std::int32_t format);

// The name a new recording gets: name with the extension of the format (".wma" for 1 to 3,
// ".flac", ".mp3", ".ogg", ".opus" for 4 to 7, else ".wav"), or, when that file exists, the first free name + "-" + n for n = 1, 2, ...
std::string UniqueRecordingName(const std::string& name, std::int32_t format);

// The file name of a take started at start: the date and time fields of name's last part
// (strftime's) filled in, in local time. What the fields give never leaves the folder: a path
// separator becomes "-", ".." becomes "." and an empty name becomes "Tornel".
std::string ExpandTakeName(const std::string& name, std::time_t start);

// Makes the writer for a recording (tests replace it to inject failures).
using TWriterFactory =
    std::function<com::TComPtr<IAudioWriter>(const std::string& fileName, std::int32_t format, const WAVEFORMATEX& pcm)>;
com::TComPtr<IAudioWriter> CreateAudioWriter(const std::string& fileName, std::int32_t format, const WAVEFORMATEX& pcm);

struct TRecorderPlayerOptions
{
    std::int32_t bufferMs = 200;                  // System\BufferMs
    std::function<std::int32_t()> format;         // Recorder\Format, read at every start
    TWriterFactory writerFactory = CreateAudioWriter;
    // No timer thread: the owner calls TimerTick (a headless run under a test clock).
    bool externalTick = false;
};

class TRecorderPlayer final : public com::TComObject<IAudioPlayer>
{
public:
    TRecorderPlayer(const std::string& fileName, const WAVEFORMATEX& fileFormat, TRecorderPlayerOptions options);
    ~TRecorderPlayer() override;

    // IAudioPlayer (GUI thread)
    com::HRESULT SetSink(IAudioPlayerSink* sink) noexcept override;
    com::HRESULT SetFormat(std::int32_t rate, std::int32_t bits, std::int32_t channels) noexcept override;
    com::HRESULT Start() noexcept override;
    com::HRESULT Stop() noexcept override;
    com::HRESULT GetSampleRate(std::int32_t* rate) noexcept override;

    // Makes name unique (UniqueRecordingName) and makes it the file of the next recording.
    void SetFileName(const std::string& name);
    std::string FileName();
    bool IsRecording();
    std::uint32_t TransferBytes();
    // Frames handed to the writer since the recording started (any thread).
    std::uint64_t FramesRecorded() const { return m_framesRecorded.load(); }
    std::uint32_t PeriodMs() const;
    // One pull, as the timer would run it (for an external tick; harmless otherwise).
    void TimerTick() { Tick(); }
    // Pulls everything the sink holds now (a sink that holds only what was played: the output
    // tap), so a recording stopped between two pulls keeps what was heard up to the press.
    void Drain();
    // The files of the last take that ended, the first one first (a take cut at a length or size,
    // or past the size a WAV file can describe, has several).
    std::vector<std::string> TakeFiles();
    // The reason the last start failed or the last recording stopped by itself; cleared by the call.
    std::optional<std::string> TakeError();

private:
    // Under the player lock: creates the writer and takes the timer; false with m_error set.
    bool OpenWriter(std::unique_ptr<engine::TMMTimer>& timer, engine::TMMTimer*& started);
    // One pull; true when it filled the whole transfer buffer (more may be waiting).
    bool Tick();
    void StopFromTick(const std::string& reason);
    // Under the player lock, before the writer goes: remembers the files it wrote.
    void KeepTakeFiles();

    std::recursive_mutex m_lock;
    TRecorderPlayerOptions m_options;
    com::TComPtr<IAudioPlayerSink> m_sink;
    com::TComPtr<IAudioPlayerSink> m_activeSink;
    WAVEFORMATEX m_sourceFormat{};
    WAVEFORMATEX m_fileFormat{};
    std::vector<std::uint8_t> m_buffer;
    std::string m_fileName;
    com::TComPtr<IAudioWriter> m_writer;
    std::unique_ptr<engine::TMMTimer> m_timer;
    std::optional<std::string> m_error;
    std::vector<std::string> m_takeFiles;
    std::atomic<std::uint64_t> m_framesRecorded{0};
};

} // namespace tornel::recording
