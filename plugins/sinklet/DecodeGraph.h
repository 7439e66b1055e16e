#pragma once
// The decoding graph of the stream manager: demuxer, decoder and converter over one audio stream
// of a file. It produces PCM in the format the sink asks for, counts every output frame from the
// first frame of a straight decode (encoder priming and padding removed by the decoder), and seeks
// sample-exactly: it restarts decoding ahead of the target, with enough pre-roll for the decoder
// and the resampler to settle, and drops what precedes the target.
//
// Not thread-safe: the manager calls it from one thread at a time. Only the abort flag handed to
// the constructor is read from other threads (it interrupts blocking reads of slow sources).

#include <atomic>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugins/sinklet/SinkFilter.h"

struct AVFormatContext;
struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct AVIOContext;

namespace tornel::plugins {

// A failure while building or running the graph, with a message for the user.
class EGraphError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TDecodeGraph
{
public:
    explicit TDecodeGraph(const std::atomic<bool>* abort = nullptr);
    ~TDecodeGraph();
    TDecodeGraph(const TDecodeGraph&) = delete;
    TDecodeGraph& operator=(const TDecodeGraph&) = delete;

    // Opens a file or URL and the best audio stream in it, and decodes its first frame (a file
    // that yields no audio fails here, not later). Raises EGraphError.
    void OpenFile(const std::string& name);
    // The same over bytes in memory (which must outlive the graph).
    void OpenMemory(std::span<const std::uint8_t> bytes);

    // The decoder's own output format (float samples are offered with tag 3).
    TMediaType NativeType() const;
    // Sets the converter to deliver this PCM format; answers the type it delivers. Raises
    // EGraphError for a format it cannot produce (8, 16 or 32 bits, 1 to 8 channels, 1 kHz to
    // 768 kHz).
    TMediaType Configure(int rate, int channels, int bits);

    // Length in output frames (0 when unknown).
    std::int64_t LengthFrames() const { return m_lengthFrames; }

    enum class TStep
    {
        Data,        // out holds PCM
        End,         // the song is over
        Failed,      // the source broke; ErrorText says why
        Interrupted  // the abort flag stopped a read
    };
    // The next run of PCM, whole frames, in out (cleared first).
    TStep Next(std::vector<std::uint8_t>& out);
    // Whether Seek can work at all (a pipe or a live stream cannot go back).
    bool CanSeek() const;
    // Positions the graph so that the next output starts at this output frame (clamped to the
    // song). Raises EGraphError when the source cannot seek.
    void Seek(std::int64_t frame);

    // A text tag by its streamer name ("Title", "Author", ...); empty when absent. known is set
    // false for names that are no tag.
    std::string Tag(std::string_view name, bool* known = nullptr) const;
    const std::string& ErrorText() const { return m_errorText; }

private:
    void CheckLocalFile(const std::string& path);
    void OpenInput(const std::string& displayName);
    void Prime();
    void CaptureTags();
    void ComputeLength();
    std::int64_t DecodeEndFrom(std::int64_t from);
    bool SeekSource(std::int64_t sample);
    void OpenDecoder();
    void PadToLength(std::vector<std::uint8_t>& out);
    void ResetConverter();
    bool DecodeFrame(AVFrame* frame, std::string* error, bool* interrupted, bool* ended);
    static bool SaneFrame(const AVFrame* frame);
    void Convert(AVFrame* frame, std::vector<std::uint8_t>& out);
    void Emit(int frames, std::vector<std::uint8_t>& out);
    bool Flushed(std::vector<std::uint8_t>& out);
    std::int64_t FramePosition(const AVFrame* frame) const;

    const std::atomic<bool>* m_abort;
    std::string m_name;
    std::string m_errorText;
    std::vector<std::pair<std::string, std::string>> m_tags;

    AVFormatContext* m_format = nullptr;
    AVIOContext* m_memoryIo = nullptr;
    std::span<const std::uint8_t> m_memory;
    std::int64_t m_memoryPos = 0;
    AVCodecContext* m_codec = nullptr;
    SwrContext* m_swr = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_pending = nullptr; // the first frame, decoded at open and not yet delivered
    int m_stream = -1;
    const AVCodec* m_decoder = nullptr;
    bool m_linear = false; // positions are counted from the start (no timestamp since)
    TMediaType m_native;
    bool m_lossless = false;
    bool m_coarseClock = false; // container timestamps coarser than a sample (ms in some formats)
    int m_frameSize = 0;        // samples per coded frame when constant
    int m_firstFrameSamples = 0;
    std::int64_t m_startPts = 0;

    // Converter.
    int m_inRate = 0;
    int m_outRate = 0, m_outChannels = 0, m_outBits = 0, m_outBlock = 0;
    int m_swrInRate = 0, m_swrInFormat = -1, m_swrInChannels = 0;
    std::vector<std::uint8_t> m_outBuffer;

    // Positions (source samples at the input rate, output frames at the output rate).
    std::int64_t m_lengthSamples = 0;        // source samples, from the container
    std::int64_t m_lengthFrames = 0;
    bool m_lengthExact = false;              // the length was found by decoding the end
    bool m_truncated = false;                // the file holds much less than its header says
    std::int64_t m_srcPos = 0;               // source sample index of the next decoded sample
    std::int64_t m_srcStart = 0;             // decoded samples before this are not converted
    std::int64_t m_outPos = 0;               // output frame index of the converter's next frame
    std::int64_t m_discardUntil = 0;         // output frames before this are dropped
    bool m_needPosition = false;             // the next frame's position comes from its timestamp
    bool m_inputDone = false;                // the demuxer reached the end (decoder draining)
    bool m_decoderDone = false;              // the decoder is drained
    bool m_finished = false;                 // the converter is flushed
    bool m_failed = false;                   // the source broke; finish with failure
    int m_badPackets = 0;                    // consecutive packets that failed to decode
};

} // namespace tornel::plugins
