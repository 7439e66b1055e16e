#pragma once
// The compressed writers of a recording: FLAC, MP3, Ogg Vorbis and Opus, encoded and written by
// FFmpeg, behind the recorder's IAudioWriter.
//
// A recording must survive its program being killed: what is on disk plays, up to half a second
// before the end. Every kSyncMs of source the writer pushes the packets encoded so far into the
// file and makes the file describe them:
// - FLAC: the frames are self-contained; the stream header's total sample count is brought up to
//   the samples on disk in place (a count of 0 would leave the length unknown to readers).
// - MP3: the frames are self-contained; the Xing/Info frame's frame and byte counts are brought up
//   to what is on disk in place (a count of 0 leaves readers guessing the length from the rate).
// - Ogg Vorbis and Opus: the muxer is told to close the open page, so every packet encoded so far
//   is in a complete page; a reader takes the length from the last page's granule position.
// Ending the recording writes the trailer as usual (FLAC's MD5, MP3's seek table).
//
// Threads: Write runs on the recorder's timer thread, creation and release on the GUI thread;
// the writer's lock serialises them.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "recording/AudioWriter.h"

namespace tornel::recording {

// The values of the format setting: 0 WAV, 1 to 3 WMA, then these.
enum class TEncodedFormat : std::int32_t
{
    Flac = 4,
    Mp3 = 5,
    Vorbis = 6,
    Opus = 7,
};

// What a format setting value stands for: its file extension (with the dot) and, for the encoded
// formats, the codec and muxer that write it. None for a value that names no format.
struct TRecordingFormatInfo
{
    std::int32_t index;
    const char* extension;
    const char* codec; // FFmpeg encoder name; null for WAV and WMA
    const char* muxer;
};
const TRecordingFormatInfo* RecordingFormatInfo(std::int32_t index);
bool IsEncodedFormat(std::int32_t index);

// The quality of an encoded recording, as its setting stores it:
// FLAC: compression level 0 to 8; MP3: 32 to 320 is a constant bit rate in kbit/s, 0 to 9 a
// variable bit rate at that quality (0 best); Vorbis: quality 0 to 10; Opus: kbit/s, 6 to 510.
struct TEncoding
{
    TEncodedFormat format = TEncodedFormat::Flac;
    std::int32_t quality = -1; // -1: the format's default
};
std::int32_t DefaultQuality(TEncodedFormat format);

// What the recorder's settings page offers: every format (its caption and setting value), and
// for an encoded format the quality choices (caption and setting value), best last.
struct TChoice
{
    std::string caption;
    std::int32_t value;
};
std::vector<TChoice> RecordingFormatChoices();
std::vector<TChoice> QualityChoices(std::int32_t format);

// Tags written into the file.
struct TTakeTags
{
    std::string title;
    std::string artist;
};

// Where a writer without a file sends its bytes (a live stream); false: they could not be sent,
// and the write fails.
using TByteSink = std::function<bool(const std::uint8_t* data, std::size_t bytes)>;

class TEncodedWriter final : public com::TComObject<IAudioWriter>
{
public:
    static constexpr std::int64_t kSyncMs = 500;

    // A writer whose container goes to sink instead of a file; the name is for messages only.
    TEncodedWriter(TByteSink sink, const std::string& name, const TEncoding& encoding, const WAVEFORMATEX& sourceFormat,
                   const TTakeTags& tags = {});
    // Raises EInvalidArgs for a source that is not 16-bit PCM of one or two channels, ERecording
    // with FFmpeg's reason when the encoder or the file cannot be made.
    TEncodedWriter(const std::string& fileName, const TEncoding& encoding, const WAVEFORMATEX& sourceFormat,
                   const TTakeTags& tags = {});
    ~TEncodedWriter() override;

    bool Write(const void* data, std::uint32_t frames) noexcept override;
    void GetFormat(WAVEFORMATEX& format) noexcept override;
    std::string GetLastError() noexcept override;

    std::uint64_t FramesWritten();
    // Bytes in the file so far.
    std::uint64_t FileBytes();

private:
    struct TState;
    void Open(TByteSink sink, const TTakeTags& tags);
    void Encode(const std::int16_t* samples, std::uint32_t frames);
    void Drain(bool flush);
    void Sync();
    void Finish();

    std::mutex m_lock;
    std::string m_fileName;
    WAVEFORMATEX m_source{};
    TEncoding m_encoding;
    std::unique_ptr<TState> m_state;
    std::uint64_t m_frames = 0;
    std::uint64_t m_syncedFrames = 0;
    std::string m_error;
};

} // namespace tornel::recording
