#include "plugins/sinklet/DecodeGraph.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace tornel::plugins {

namespace {

constexpr int kMaxConsecutiveBadPackets = 64; // a damaged stretch longer than this ends the song
constexpr int kMaxPrimePackets = 2000;        // packets read at open before giving up on audio
constexpr int kMaxStepPackets = 20000;        // packets one Next may read without producing output
constexpr int kResamplerPreroll = 512;        // input samples the resampler needs to settle
constexpr int kMemoryIoBuffer = 32768;
constexpr std::size_t kChunkBytes = 16384; // PCM handed over per delivery (at least)
constexpr int kMinRate = 1000;   // Hz
constexpr int kMaxRate = 768000; // Hz
// No single allocation of the decoding library may be larger: what a damaged header claims must
// not cost the machine its memory. Audio never needs blocks anywhere near this size.
constexpr std::size_t kMaxAllocation = 256u << 20;

std::uint32_t ReadLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// A RIFF file whose chunks before the sample data claim more bytes than the file holds is refused
// before the decoding library reads it: those sizes would be believed and allocated. A data chunk
// that runs past the end is a file cut short, and what is there plays.
// read(offset, buffer, count) answers the bytes it read.
void CheckRiffLayout(const std::string& name, std::uint64_t fileSize,
                     const std::function<std::size_t(std::uint64_t, void*, std::size_t)>& read)
{
    std::uint8_t header[12];
    if (fileSize < sizeof header || read(0, header, sizeof header) != sizeof header) return;
    if (std::memcmp(header, "RIFF", 4) != 0) return;
    std::uint64_t pos = sizeof header;
    for (int chunks = 0; pos + 8 <= fileSize && chunks < 10000; ++chunks) {
        std::uint8_t chunk[8];
        if (read(pos, chunk, sizeof chunk) != sizeof chunk) return;
        const std::uint64_t size = ReadLe32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) return;
        if (size > fileSize - pos - 8) {
            char text[160];
            std::snprintf(text, sizeof text, "the \"%.4s\" chunk claims %llu bytes, only %llu follow; damaged at byte %llu",
                          reinterpret_cast<const char*>(chunk), static_cast<unsigned long long>(size),
                          static_cast<unsigned long long>(fileSize - pos - 8), static_cast<unsigned long long>(pos));
            for (char* c = text; *c; ++c)
                if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7E) *c = '?';
            throw EGraphError("\"" + name + "\" is damaged: " + text);
        }
        pos += 8 + size + (size & 1);
    }
}

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

int InterruptCallback(void* opaque)
{
    auto* abort = static_cast<const std::atomic<bool>*>(opaque);
    return abort && abort->load() ? 1 : 0;
}

AVSampleFormat OutputSampleFormat(int bits)
{
    switch (bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    case 32: return AV_SAMPLE_FMT_S32;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

// Streamer tag names and the container keys that hold them, best first.
struct TTagKeys
{
    std::string_view name;
    const char* keys[4];
};
constexpr TTagKeys kTags[] = {
    {"Title", {"title", nullptr}},
    {"Author", {"artist", "album_artist", "author", nullptr}},
    {"WM/Genre", {"genre", nullptr}},
    {"WM/AlbumTitle", {"album", nullptr}},
    {"Description", {"comment", "description", nullptr}},
    {"WM/Year", {"date", "year", "WM/Year", nullptr}},
};

} // namespace

TDecodeGraph::TDecodeGraph(const std::atomic<bool>* abort) : m_abort(abort)
{
    // Damaged files are reported through ErrorText; the library's own console chatter about them
    // is noise in a desktop program. A level someone set on purpose is left alone.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_FATAL);
        av_max_alloc(kMaxAllocation);
    });
}

TDecodeGraph::~TDecodeGraph()
{
    av_frame_free(&m_pending);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    swr_free(&m_swr);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
    if (m_memoryIo) {
        av_freep(&m_memoryIo->buffer);
        avio_context_free(&m_memoryIo);
    }
}

void TDecodeGraph::OpenFile(const std::string& name)
{
    m_name = name;
    m_format = avformat_alloc_context();
    if (!m_format) throw EGraphError("Out of memory");
    // A name without a scheme is a file, whatever characters it holds: a playlist entry such as
    // "concat:..." or "subfile,,..." must not reach other protocols of the library.
    const bool url = name.find("://") != std::string::npos;
    if (!url) CheckLocalFile(name);
    OpenInput(url ? name : "file:" + name);
}

void TDecodeGraph::OpenMemory(std::span<const std::uint8_t> bytes)
{
    m_name = "(memory)";
    m_memory = bytes;
    m_format = avformat_alloc_context();
    auto* buffer = static_cast<unsigned char*>(av_malloc(kMemoryIoBuffer));
    if (!m_format || !buffer) throw EGraphError("Out of memory");
    m_memoryIo = avio_alloc_context(
        buffer, kMemoryIoBuffer, 0, this,
        [](void* opaque, std::uint8_t* to, int size) -> int {
            auto* self = static_cast<TDecodeGraph*>(opaque);
            const std::int64_t left = static_cast<std::int64_t>(self->m_memory.size()) - self->m_memoryPos;
            if (left <= 0) return AVERROR_EOF;
            const int n = static_cast<int>(std::min<std::int64_t>(left, size));
            std::memcpy(to, self->m_memory.data() + self->m_memoryPos, n);
            self->m_memoryPos += n;
            return n;
        },
        nullptr,
        [](void* opaque, std::int64_t offset, int whence) -> std::int64_t {
            auto* self = static_cast<TDecodeGraph*>(opaque);
            const auto size = static_cast<std::int64_t>(self->m_memory.size());
            if (whence & AVSEEK_SIZE) return size;
            std::int64_t target = offset;
            if ((whence & 3) == SEEK_CUR) target += self->m_memoryPos;
            if ((whence & 3) == SEEK_END) target += size;
            if (target < 0 || target > size) return AVERROR(EINVAL);
            self->m_memoryPos = target;
            return target;
        });
    if (!m_memoryIo) {
        av_free(buffer);
        throw EGraphError("Out of memory");
    }
    m_format->pb = m_memoryIo;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    CheckRiffLayout(m_name, bytes.size(), [bytes](std::uint64_t at, void* to, std::size_t count) -> std::size_t {
        if (at >= bytes.size()) return 0;
        const std::size_t n = std::min<std::uint64_t>(count, bytes.size() - at);
        std::memcpy(to, bytes.data() + at, n);
        return n;
    });
    OpenInput("");
}

// Regular files, whose layout is checked before the library reads them, and pipes, which are
// read as streams (a program feeding one; the deck never hands over a pipe a user named, since
// one without a writer would keep the opening thread waiting). Folders and devices are refused.
void TDecodeGraph::CheckLocalFile(const std::string& path)
{
    const std::string quoted = "\"" + path + "\"";
    struct stat named{};
    if (::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode)) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw EGraphError("Could not open " + quoted + ": " + std::strerror(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EGraphError(quoted + " is not a file");
    }
    try {
        CheckRiffLayout(path, static_cast<std::uint64_t>(st.st_size), [fd](std::uint64_t at, void* to, std::size_t count) {
            const ssize_t n = ::pread(fd, to, count, static_cast<off_t>(at));
            return n < 0 ? std::size_t{0} : static_cast<std::size_t>(n);
        });
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

void TDecodeGraph::OpenInput(const std::string& url)
{
    m_format->interrupt_callback.callback = &InterruptCallback;
    m_format->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(m_abort);
    const std::string quoted = "\"" + m_name + "\"";

    // A network source that stops answering fails after a while instead of blocking for ever;
    // shorter stalls only make reads come back short.
    AVDictionary* options = nullptr;
    if (url.find("://") != std::string::npos && url.rfind("file:", 0) != 0)
        av_dict_set(&options, "rw_timeout", "30000000", 0); // microseconds
    // Files and the streaming protocols a song may come by; nothing that reads other local
    // files or descriptors on a name's say-so.
    if (!m_memoryIo)
        av_dict_set(&options, "protocol_whitelist", "file,http,https,tcp,tls,crypto,hls,udp,rtp,rtsp,rtmp,rtmps,mmsh,mmst",
                    0);
    // On failure avformat_open_input frees the context.
    int r = avformat_open_input(&m_format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (r < 0) throw EGraphError("Could not open " + quoted + ": " + AvError(r));
    r = avformat_find_stream_info(m_format, nullptr);
    if (r < 0) throw EGraphError("Could not read the streams of " + quoted + ": " + AvError(r));

    const AVCodec* decoder = nullptr;
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (m_stream == AVERROR_DECODER_NOT_FOUND) throw EGraphError("No decoder for the audio of " + quoted);
    if (m_stream < 0 || !decoder) throw EGraphError(quoted + " contains no audio");
    m_decoder = decoder;
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (static_cast<int>(i) != m_stream) m_format->streams[i]->discard = AVDISCARD_ALL;

    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_packet || !m_frame) throw EGraphError("Out of memory");
    OpenDecoder();
    AVStream* stream = m_format->streams[m_stream];

    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(m_codec->codec_id);
    m_lossless = descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
                 !(descriptor->props & AV_CODEC_PROP_LOSSY);
    m_coarseClock = stream->time_base.num <= 0 || stream->time_base.den <= 0 ||
                    av_q2d(stream->time_base) * std::max(1, m_codec->sample_rate) > 1.0;
    m_frameSize = m_codec->frame_size;

    Prime();
    CaptureTags();
    ComputeLength();
}

// Decodes the first frame: proves the file holds audio and fixes the origin of all positions.
void TDecodeGraph::Prime()
{
    m_pending = av_frame_alloc();
    if (!m_pending) throw EGraphError("Out of memory");
    std::string error;
    bool interrupted = false, ended = false;
    for (int tries = 0; tries < kMaxPrimePackets; ++tries) {
        if (DecodeFrame(m_pending, &error, &interrupted, &ended)) {
            if (m_pending->nb_samples <= 0) continue;
            if (!SaneFrame(m_pending))
                throw EGraphError("\"" + m_name + "\" has an invalid audio format");
            m_inRate = m_pending->sample_rate;
            const auto format = static_cast<AVSampleFormat>(m_pending->format);
            const int bytes = av_get_bytes_per_sample(format);
            const bool isFloat = format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP ||
                                 format == AV_SAMPLE_FMT_DBL || format == AV_SAMPLE_FMT_DBLP;
            WAVEFORMATEX& w = m_native.wave;
            w.wFormatTag = isFloat ? 3 : 1;
            w.nChannels = static_cast<std::uint16_t>(m_pending->ch_layout.nb_channels);
            w.nSamplesPerSec = static_cast<std::uint32_t>(m_inRate);
            w.wBitsPerSample = static_cast<std::uint16_t>(bytes * 8);
            w.nBlockAlign = static_cast<std::uint16_t>(bytes * w.nChannels);
            w.nAvgBytesPerSec = w.nBlockAlign * w.nSamplesPerSec;
            const std::int64_t pts = m_pending->pts;
            m_startPts = pts == AV_NOPTS_VALUE ? 0 : pts;
            m_firstFrameSamples = m_pending->nb_samples;
            if (m_frameSize <= 0) m_frameSize = m_pending->nb_samples;
            m_badPackets = 0;
            return;
        }
        if (interrupted) throw EGraphError("Opening \"" + m_name + "\" was cancelled");
        if (ended || m_failed) break;
    }
    throw EGraphError("\"" + m_name + "\" contains no decodable audio" + (error.empty() ? "" : ": " + error));
}

void TDecodeGraph::ComputeLength()
{
    AVStream* stream = m_format->streams[m_stream];
    std::int64_t header = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        header = av_rescale_q(stream->duration, stream->time_base, AVRational{1, m_inRate});
    } else if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0) {
        header = av_rescale_q(m_format->duration, AV_TIME_BASE_Q, AVRational{1, m_inRate});
    }
    m_lengthSamples = std::max<std::int64_t>(0, header);
    m_lengthExact = false;

    // Container durations count encoder delay and padding, or are estimates; the exact length is
    // where a decode ends. Decode the last stretch of the song to find it.
    const bool seekable = m_format->pb && (m_format->pb->seekable & AVIO_SEEKABLE_NORMAL);
    if (!seekable) return;
    const std::int64_t candidates[] = {header - 2 * static_cast<std::int64_t>(m_inRate), header / 2, 0};
    for (std::int64_t from : candidates) {
        if (from < 0 && from != 0) continue;
        const std::int64_t end = DecodeEndFrom(from);
        if (end < 0) return; // the source cannot seek: keep the container's figure
        if (end == 0) continue;
        // Containers that state the length to the sample (edit lists, granule positions) may
        // cut the decoder's last frame short; a stated length is trusted when it is the shorter.
        // Millisecond clocks state the play time only roughly (the header counts a preroll and
        // whole blocks); the decode's end, on the coded-frame grid, is the song's length.
        const bool stated = header > 0 && m_format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
        const std::int64_t block = 2 * std::max(m_frameSize, 4096);
        if (stated && m_coarseClock && m_frameSize > 0 && std::llabs(header - end) <= block)
            m_lengthSamples = end;
        else if (stated && m_coarseClock && std::llabs(header - end) <= block)
            m_lengthSamples = header; // no frame grid: the decode's end is as rough as the header
        else if (stated)
            m_lengthSamples = std::min(end, header);
        else
            m_lengthSamples = end;
        m_lengthExact = true;
        // A header that promises much more than the file holds: the file was cut off.
        m_truncated = stated && header - end > std::max<std::int64_t>(m_inRate, header / 50);
        return;
    }
}

// Seeks to source sample from and decodes to the end; answers the position after the last sample
// (0 when nothing decoded there, -1 when the source cannot seek).
std::int64_t TDecodeGraph::DecodeEndFrom(std::int64_t from)
{
    av_frame_free(&m_pending);
    if (!SeekSource(std::max<std::int64_t>(0, from))) return -1;
    std::int64_t end = 0, next = -1;
    std::string error;
    bool interrupted = false, ended = false;
    for (;;) {
        if (!DecodeFrame(m_frame, &error, &interrupted, &ended)) break;
        // A frame without a timestamp (the last one a decoder flushes, in some formats) follows
        // the one before it.
        const std::int64_t position = FramePosition(m_frame);
        if (position >= 0) next = position + m_frame->nb_samples;
        else if (next >= 0) next += m_frame->nb_samples;
        end = std::max(end, next);
        av_frame_unref(m_frame);
    }
    if (interrupted) throw EGraphError("Opening \"" + m_name + "\" was cancelled");
    m_failed = false;
    m_errorText.clear();
    return end;
}

// Repositions demuxer and decoder near source sample `sample` (at or before it).
bool TDecodeGraph::SeekSource(std::int64_t sample)
{
    AVStream* stream = m_format->streams[m_stream];
    // Encoder priming puts the first sample a few coded frames after the first packet: aim that
    // much earlier, so that the packets the decoder needs to produce `sample` are all read.
    const std::int64_t margin = 4 * std::max(m_frameSize, 1152);
    auto toTs = [&](std::int64_t at) {
        return m_startPts + av_rescale_q(at - margin, AVRational{1, m_inRate}, stream->time_base);
    };
    // Landing early is harmless (what precedes the target is dropped), so fall back to earlier
    // points, and to the start, when a demuxer cannot reach the exact spot.
    const std::int64_t attempts[] = {sample, sample - 10 * static_cast<std::int64_t>(m_inRate), 0};
    int r = -1;
    for (std::int64_t at : attempts) {
        if (at < 0 || (at > sample)) continue;
        const std::int64_t ts = toTs(at);
        r = avformat_seek_file(m_format, m_stream, INT64_MIN, ts, ts, 0);
        if (r < 0) r = av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD);
        if (r < 0 && at == 0) r = avformat_seek_file(m_format, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE);
        if (r >= 0) break;
        if (at == 0) break;
    }
    if (r < 0) {
        m_errorText = "Could not seek in \"" + m_name + "\": " + AvError(r);
        return false;
    }
    // A fresh decoder, not a flushed one: some decoders keep state across a flush (window shapes,
    // predictors), and the samples after a seek must not depend on what was decoded before it.
    OpenDecoder();
    m_inputDone = m_decoderDone = m_finished = m_failed = false;
    m_badPackets = 0;
    return true;
}

void TDecodeGraph::OpenDecoder()
{
    AVStream* stream = m_format->streams[m_stream];
    const AVCodec* decoder = m_decoder;
    if (!decoder) throw EGraphError("No decoder for the audio of \"" + m_name + "\"");
    avcodec_free_context(&m_codec);
    m_codec = avcodec_alloc_context3(decoder);
    if (!m_codec) throw EGraphError("Out of memory");
    int r = avcodec_parameters_to_context(m_codec, stream->codecpar);
    if (r < 0) throw EGraphError("Could not read the audio format of \"" + m_name + "\": " + AvError(r));
    // Without the packet time base the decoder cannot trim encoder priming and padding.
    m_codec->pkt_timebase = stream->time_base;
    m_codec->thread_count = 1;
    r = avcodec_open2(m_codec, decoder, nullptr);
    if (r < 0) throw EGraphError("Could not start the decoder for \"" + m_name + "\": " + AvError(r));
}

TMediaType TDecodeGraph::NativeType() const { return m_native; }

TMediaType TDecodeGraph::Configure(int rate, int channels, int bits)
{
    if (OutputSampleFormat(bits) == AV_SAMPLE_FMT_NONE || channels < 1 || channels > 8 || rate < kMinRate ||
        rate > kMaxRate)
        throw EGraphError("The decoder cannot deliver " + std::to_string(rate) + " Hz, " + std::to_string(bits) +
                          " bits, " + std::to_string(channels) + " channels");
    m_outRate = rate;
    m_outChannels = channels;
    m_outBits = bits;
    m_outBlock = channels * bits / 8;
    m_lengthFrames = av_rescale_rnd(m_lengthSamples, m_outRate, m_inRate, AV_ROUND_NEAR_INF);
    ResetConverter();
    if (!m_pending) Seek(0); // the length probe moved the source

    TMediaType type;
    type.wave.wFormatTag = 1;
    type.wave.nChannels = static_cast<std::uint16_t>(channels);
    type.wave.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    type.wave.wBitsPerSample = static_cast<std::uint16_t>(bits);
    type.wave.nBlockAlign = static_cast<std::uint16_t>(m_outBlock);
    type.wave.nAvgBytesPerSec = static_cast<std::uint32_t>(m_outBlock) * type.wave.nSamplesPerSec;
    return type;
}

// A fresh converter for the format of the frames now coming (m_pending or the last decoded one).
void TDecodeGraph::ResetConverter()
{
    swr_free(&m_swr);
    m_swrInFormat = -1;
}

std::int64_t TDecodeGraph::FramePosition(const AVFrame* frame) const
{
    const std::int64_t pts = frame->pts;
    if (pts == AV_NOPTS_VALUE) return -1;
    const AVRational tb = m_format->streams[m_stream]->time_base;
    std::int64_t position = av_rescale_q(pts - m_startPts, tb, AVRational{1, m_inRate});
    if (m_coarseClock && m_frameSize > 0 && position > 0) {
        // Millisecond timestamps: snap to the coded-frame grid that follows the first frame.
        const std::int64_t after = position - m_firstFrameSamples;
        const std::int64_t k = (after + m_frameSize / 2) / m_frameSize;
        position = m_firstFrameSamples + std::max<std::int64_t>(0, k) * m_frameSize;
    }
    return position;
}

// One decoded frame into frame; false with ended/interrupted/error when none came.
bool TDecodeGraph::DecodeFrame(AVFrame* frame, std::string* error, bool* interrupted, bool* ended)
{
    *interrupted = false;
    *ended = false;
    for (int packets = 0; packets < kMaxStepPackets; ++packets) {
        if (m_decoderDone) {
            *ended = true;
            return false;
        }
        int r = avcodec_receive_frame(m_codec, frame);
        if (r == 0) {
            m_badPackets = 0;
            return true;
        }
        if (r == AVERROR_EOF) {
            m_decoderDone = true;
            continue;
        }
        if (r != AVERROR(EAGAIN)) {
            *error = AvError(r);
            if (++m_badPackets > kMaxConsecutiveBadPackets) {
                m_failed = true;
                m_errorText = "\"" + m_name + "\" is damaged: " + *error;
                *ended = true;
                return false;
            }
            continue;
        }
        if (m_inputDone) {
            // Draining was asked for; the decoder answers EOF once empty.
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        r = av_read_frame(m_format, m_packet);
        if (r == AVERROR_EXIT) {
            *interrupted = true;
            return false;
        }
        if (r < 0) {
            if (r != AVERROR_EOF && !(m_format->pb && avio_feof(m_format->pb) && r == AVERROR_INVALIDDATA)) {
                m_failed = true;
                m_errorText = "Could not read \"" + m_name + "\": " + AvError(r);
            }
            m_inputDone = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (m_packet->stream_index != m_stream) {
            av_packet_unref(m_packet);
            continue;
        }
        r = avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
        if (r < 0 && r != AVERROR(EAGAIN)) {
            *error = AvError(r);
            if (++m_badPackets > kMaxConsecutiveBadPackets) {
                m_failed = true;
                m_errorText = "\"" + m_name + "\" is damaged: " + *error;
                *ended = true;
                return false;
            }
        }
    }
    *error = "no audio in too many packets";
    m_failed = true;
    m_errorText = "\"" + m_name + "\" is damaged: " + *error;
    *ended = true;
    return false;
}

void TDecodeGraph::Emit(int frames, std::vector<std::uint8_t>& out)
{
    if (frames <= 0) return;
    const std::int64_t from = m_outPos;
    const std::int64_t to = from + frames;
    m_outPos = to;
    const std::int64_t lo = std::max(from, m_discardUntil);
    const std::int64_t hi = m_lengthExact ? std::min(to, m_lengthFrames) : to;
    if (hi <= lo) return;
    const std::uint8_t* begin = m_outBuffer.data() + (lo - from) * m_outBlock;
    out.insert(out.end(), begin, begin + (hi - lo) * m_outBlock);
}

// Rates and channel counts a converter can be built for in reasonable time; frames outside them
// are damage, not music.
bool TDecodeGraph::SaneFrame(const AVFrame* frame)
{
    return frame->sample_rate >= kMinRate && frame->sample_rate <= kMaxRate && frame->ch_layout.nb_channels > 0 &&
           frame->ch_layout.nb_channels <= 64 && frame->nb_samples >= 0 &&
           av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format)) > 0;
}

void TDecodeGraph::Convert(AVFrame* frame, std::vector<std::uint8_t>& out)
{
    if (!SaneFrame(frame)) {
        if (++m_badPackets > kMaxConsecutiveBadPackets) {
            m_failed = true;
            m_errorText = "\"" + m_name + "\" is damaged: impossible audio format";
        }
        return;
    }
    if (m_needPosition) {
        const std::int64_t position = FramePosition(frame);
        if (position < 0) return; // no timestamp: cannot place it, wait for one that has
        m_srcPos = position;
        m_needPosition = false;
        if (position > m_srcStart) {
            // The demuxer landed after the spot asked for (or the decoder dropped what came
            // first): keep every later sample in its place, with silence for what is missing.
            const std::int64_t gapEnd = av_rescale_rnd(position, m_outRate, m_inRate, AV_ROUND_DOWN);
            const std::int64_t gap = gapEnd - m_outPos;
            if (gap > 0 && gap < (1 << 24)) {
                m_outBuffer.assign(static_cast<std::size_t>(gap) * m_outBlock, m_outBits == 8 ? 0x80 : 0);
                Emit(static_cast<int>(gap), out);
            }
            m_srcStart = position;
        }
    }
    const int n = frame->nb_samples;
    const std::int64_t frameStart = m_srcPos;
    m_srcPos += n;
    const std::int64_t skip = std::max<std::int64_t>(0, m_srcStart - frameStart);
    if (skip >= n) return;
    m_srcStart = 0;

    if (!m_swr || frame->format != m_swrInFormat || frame->sample_rate != m_swrInRate ||
        frame->ch_layout.nb_channels != m_swrInChannels) {
        swr_free(&m_swr);
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, m_outChannels);
        AVChannelLayout inLayout;
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        int r = swr_alloc_set_opts2(&m_swr, &outLayout, OutputSampleFormat(m_outBits), m_outRate, &inLayout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (r >= 0 && frame->ch_layout.nb_channels == 1 && m_outChannels == 2) {
            // A mono song plays at full level on both sides, not 3 dB down as a centre channel.
            const double unity[2] = {1.0, 1.0};
            r = swr_set_matrix(m_swr, unity, 1);
        }
        if (r >= 0) r = swr_init(m_swr);
        if (r < 0) {
            m_failed = true;
            m_errorText = "Could not convert the audio of \"" + m_name + "\": " + AvError(r);
            return;
        }
        m_swrInFormat = frame->format;
        m_swrInRate = frame->sample_rate;
        m_swrInChannels = frame->ch_layout.nb_channels;
    }

    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int bytes = av_get_bytes_per_sample(format);
    const int channels = frame->ch_layout.nb_channels;
    const std::uint8_t* planes[64] = {};
    if (av_sample_fmt_is_planar(format)) {
        for (int c = 0; c < channels && c < 64; ++c) planes[c] = frame->extended_data[c] + skip * bytes;
    } else {
        planes[0] = frame->extended_data[0] + skip * bytes * channels;
    }
    const int count = n - static_cast<int>(skip);
    const int room = swr_get_out_samples(m_swr, count) + 16;
    m_outBuffer.resize(static_cast<std::size_t>(room) * m_outBlock);
    std::uint8_t* outPlanes[1] = {m_outBuffer.data()};
    const int got = swr_convert(m_swr, outPlanes, room, planes, count);
    if (got < 0) {
        m_failed = true;
        m_errorText = "Could not convert the audio of \"" + m_name + "\": " + AvError(got);
        return;
    }
    Emit(got, out);
}

// Flushes the converter's tail at the end; true when the song is over.
bool TDecodeGraph::Flushed(std::vector<std::uint8_t>& out)
{
    if (m_finished) return true;
    m_finished = true;
    if (!m_swr) return true;
    const int room = swr_get_out_samples(m_swr, 0) + 16;
    m_outBuffer.resize(static_cast<std::size_t>(room) * m_outBlock);
    std::uint8_t* outPlanes[1] = {m_outBuffer.data()};
    const int got = swr_convert(m_swr, outPlanes, room, nullptr, 0);
    if (got > 0) Emit(got, out);
    return true;
}

// With millisecond timestamps the length found at open can be a block longer than the decode:
// the song ends in silence, so that it is as long as it says.
void TDecodeGraph::PadToLength(std::vector<std::uint8_t>& out)
{
    const std::int64_t missing = m_lengthFrames - m_outPos;
    if (missing <= 0 || missing > 2 * std::max(m_frameSize, 4096)) return;
    m_outBuffer.assign(static_cast<std::size_t>(missing) * m_outBlock, m_outBits == 8 ? 0x80 : 0);
    Emit(static_cast<int>(missing), out);
}

TDecodeGraph::TStep TDecodeGraph::Next(std::vector<std::uint8_t>& out)
{
    out.clear();
    if (m_outBlock <= 0) throw EGraphError("The decoder has no output format");
    for (int frames = 0; frames < kMaxStepPackets; ++frames) {
        if (m_finished) return !out.empty() ? TStep::Data : m_failed ? TStep::Failed : TStep::End;
        if (m_lengthExact && m_outPos >= m_lengthFrames && m_discardUntil <= m_outPos) {
            // Everything the song holds has been delivered; what the decoder still has is padding.
            m_finished = true;
            if (m_truncated && !m_failed) {
                m_failed = true;
                m_errorText = "\"" + m_name + "\" ends before its announced length (the file is cut off)";
            }
            continue;
        }
        if (m_pending) {
            Convert(m_pending, out);
            av_frame_free(&m_pending);
        } else {
            std::string error;
            bool interrupted = false, ended = false;
            if (DecodeFrame(m_frame, &error, &interrupted, &ended)) {
                Convert(m_frame, out);
                av_frame_unref(m_frame);
            } else if (interrupted) {
                return out.empty() ? TStep::Interrupted : TStep::Data;
            } else if (ended) {
                if (!m_failed && m_lengthExact) {
                    // A song that stops well short of its length was cut off, before or while
                    // it played.
                    const std::int64_t missing = m_lengthFrames - std::max(m_outPos, m_discardUntil);
                    if (m_truncated || missing > std::max<std::int64_t>(m_outRate, m_lengthFrames / 50)) {
                        m_failed = true;
                        m_errorText = "\"" + m_name + "\" ends before its announced length (the file is cut off)";
                    }
                }
                Flushed(out);
                if (!m_failed && m_lengthExact && m_coarseClock) PadToLength(out);
            }
        }
        if (m_failed && !m_finished) Flushed(out);
        // Hand over runs of a useful size: each delivery is a handshake with the reader's thread.
        if (out.size() >= kChunkBytes || (m_finished && !out.empty())) return TStep::Data;
    }
    return TStep::Data;
}

bool TDecodeGraph::CanSeek() const
{
    if (!m_format) return false;
    if (!m_format->pb) return true; // protocols that seek by time themselves
    return (m_format->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
}

void TDecodeGraph::Seek(std::int64_t frame)
{
    if (m_outBlock <= 0) throw EGraphError("The decoder has no output format");
    frame = std::clamp<std::int64_t>(frame, 0, m_lengthFrames > 0 ? m_lengthFrames : INT64_MAX);
    if (m_coarseClock && m_frameSize <= 0) {
        // Timestamps in milliseconds cannot place a decoded block to the sample without a frame
        // grid to snap them to: decode from the start (or on from here, for a target ahead) so
        // that every position is counted. With the grid (every constant-frame codec), a seek
        // lands by timestamp like any other format's.
        if (!m_pending && m_linear && !m_finished && frame >= m_outPos) {
            m_discardUntil = frame;
            return;
        }
        av_frame_free(&m_pending);
        if (!SeekSource(0)) throw EGraphError(m_errorText);
        ResetConverter();
        m_srcStart = m_srcPos = m_outPos = 0;
        m_discardUntil = frame;
        m_needPosition = false;
        m_linear = true;
        return;
    }
    av_frame_free(&m_pending);

    // Restart the converter at a source sample where its phase equals the straight decode's, far
    // enough before the target for its filter to fill with the same input.
    const std::int64_t g = std::gcd(m_inRate, m_outRate);
    const std::int64_t inUnit = m_inRate / g, outUnit = m_outRate / g;
    const bool resampling = m_inRate != m_outRate;
    const std::int64_t srcTarget = av_rescale_rnd(frame, m_inRate, m_outRate, AV_ROUND_DOWN);
    std::int64_t start = std::max<std::int64_t>(0, srcTarget - (resampling ? kResamplerPreroll : 0));
    start = start / inUnit * inUnit;
    // Lossy decoders need earlier frames (overlap, bit reservoir, prediction) to give the same
    // samples as a straight decode.
    const std::int64_t preroll = m_lossless ? 0 : m_inRate;
    const std::int64_t seekSample = std::max<std::int64_t>(0, start - preroll);

    if (!SeekSource(seekSample)) throw EGraphError(m_errorText);
    ResetConverter();
    m_srcStart = start;
    m_srcPos = 0;
    m_outPos = start / inUnit * outUnit;
    m_discardUntil = frame;
    m_needPosition = true;
}

// The tags as they were at open: the demuxer may rewrite its metadata while the decode thread
// reads (chained streams), and tags are asked from other threads.
void TDecodeGraph::CaptureTags()
{
    const AVDictionary* sources[] = {m_format->metadata, m_format->streams[m_stream]->metadata};
    for (const TTagKeys& tag : kTags) {
        std::string value;
        for (const char* const* key = tag.keys; *key && value.empty(); ++key) {
            for (const AVDictionary* dict : sources) {
                const AVDictionaryEntry* entry = av_dict_get(dict, *key, nullptr, 0);
                if (!entry || !entry->value || !*entry->value) continue;
                value = entry->value;
                break;
            }
        }
        if (tag.name == "WM/Year" && value.size() > 4 && value[4] == '-') value.resize(4); // "2019-05-01"
        m_tags.emplace_back(std::string(tag.name), std::move(value));
    }
}

std::string TDecodeGraph::Tag(std::string_view name, bool* known) const
{
    if (known) *known = false;
    for (const auto& [tagName, value] : m_tags) {
        if (tagName != name) continue;
        if (known) *known = true;
        return value;
    }
    // Before open (or after a failed one) the names are still known.
    for (const TTagKeys& tag : kTags)
        if (tag.name == name && known) *known = true;
    return {};
}

} // namespace tornel::plugins
