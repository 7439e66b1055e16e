/*
 * Writes the recorder's 16-bit PCM as FLAC, MP3, Ogg Vorbis or Opus through FFmpeg, either to a
 * file or to a byte sink, and lists the formats and quality settings the user can choose. Open
 * checks the source, builds the container, encoder, resampler and fifo in a TState, and writes the
 * header. Write then runs Encode (resample into the fifo) and Drain (encode whole frames and write
 * packets). At intervals it runs Sync, which flushes the output and, through a second descriptor,
 * patches the sample or frame counts into the file's header. Finish flushes the resampler and the
 * encoder and writes the trailer, once, from a failed Write or from the destructor.
 */
#include "recording/EncodedWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "recording/AvCheck.h"

namespace tornel::recording {

namespace {

// Each row holds the index, the extension, the encoder name and the muxer name; the indices match
// the user's choices, and rows without an encoder are formats this writer does not make.
constexpr TRecordingFormatInfo kFormats[] = {
    {0, ".wav", nullptr, nullptr},
    {1, ".wma", nullptr, nullptr},
    {2, ".wma", nullptr, nullptr},
    {3, ".wma", nullptr, nullptr},
    {4, ".flac", "flac", "flac"},
    {5, ".mp3", "libmp3lame", "mp3"},
    {6, ".ogg", "libvorbis", "ogg"},
    {7, ".opus", "libopus", "opus"},
};

// An Ogg page closes at least this often (microseconds), so a page is never long in the making.
constexpr std::int64_t kOggPageUs = 250000;

// The sample format the encoder takes: 16-bit when it can, else its first.
AVSampleFormat ChooseSampleFormat(const AVCodec* codec)
{
    // An encoder that lists no formats is given 16-bit.
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S16) return *f;
    // Otherwise the resampler converts to the first format the encoder lists.
    return codec->sample_fmts[0];
}

// The rate the encoder takes: the source's when it can, else the nearest above (Opus: 48 kHz).
int ChooseRate(const AVCodec* codec, int source)
{
    // An encoder with no rate list takes the source rate unchanged.
    if (!codec->supported_samplerates) return source;
    int best = 0;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == source) return source;
        // Example: for 44100 Hz and a list of 48000, 24000, 16000, 12000 and 8000, nothing
        // matches, and 48000 is the smallest rate above, so it is chosen.
        if (*r > source && (best == 0 || *r < best)) best = *r;
    }
    // A source rate above every listed rate falls back to the list's first entry.
    return best ? best : codec->supported_samplerates[0];
}

} // namespace

const TRecordingFormatInfo* RecordingFormatInfo(std::int32_t index)
{
    for (const TRecordingFormatInfo& info : kFormats)
        if (info.index == index) return &info;
    return nullptr;
}

bool IsEncodedFormat(std::int32_t index)
{
    const TRecordingFormatInfo* info = RecordingFormatInfo(index);
    // Formats 0 to 3 have no encoder here, so only 4 to 7 count as encoded.
    return info && info->codec;
}

// Open uses this when the requested quality is negative; the values are the FLAC level, MP3 CBR
// kbit/s, the Vorbis q and Opus kbit/s.
std::int32_t DefaultQuality(TEncodedFormat format)
{
    switch (format) {
    case TEncodedFormat::Flac: return 5;
    case TEncodedFormat::Mp3: return 320;
    case TEncodedFormat::Vorbis: return 6;
    case TEncodedFormat::Opus: return 160;
    }
    return 0;
}

std::vector<TChoice> RecordingFormatChoices()
{
    return {{"WAV, 44100 Hz, 16 bits, Stereo", 0}, {"WMA 64 kbit/s", 1}, {"WMA 128 kbit/s", 2}, {"WMA 192 kbit/s", 3},
            {"FLAC", 4},  {"MP3", 5}, {"Ogg Vorbis", 6}, {"Opus", 7}};
}

std::vector<TChoice> QualityChoices(std::int32_t format)
{
    std::vector<TChoice> choices;
    switch (format) {
    case 4:
        for (int level = 0; level <= 8; ++level) choices.push_back({"FLAC " + std::to_string(level), level});
        break;
    case 5:
        // Lists V9 down to V0 and then the CBR rates; the VBR levels stay below 32 and the CBR
        // rates are 32 or more, the threshold Open uses to tell them apart.
        for (int v = 9; v >= 0; v -= 1) choices.push_back({"VBR V" + std::to_string(v), v});
        for (int kbps : {128, 160, 192, 224, 256, 320}) choices.push_back({"CBR " + std::to_string(kbps) + " kbit/s", kbps});
        break;
    case 6:
        for (int q = 0; q <= 10; ++q) choices.push_back({"q" + std::to_string(q), q});
        break;
    case 7:
        for (int kbps : {64, 96, 128, 160, 192, 256, 320}) choices.push_back({std::to_string(kbps) + " kbit/s", kbps});
        break;
    default: break;
    }
    return choices;
}

// Holds everything FFmpeg allocates for one recording, and the destructor frees it; once the state
// is gone, the writer writes nothing more.
struct TEncodedWriter::TState
{
    AVFormatContext* container = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    std::vector<std::uint8_t*> planes; // converted samples before the fifo
    int planeCapacity = 0;             // samples per channel the planes hold
    // This is also the pts of the next frame sent.
    std::int64_t samplesSent = 0;      // at the encoder's rate
    std::int64_t samplesWritten = 0;   // the end of the last packet in the file, same unit
    // This is the frame count patched into the Xing frame.
    std::int64_t packetsWritten = 0;
    // True from a successful header until Finish has written the trailer; Finish does nothing
    // while it is false.
    bool headerWritten = false;
    // In-place header updates (see the header comment): a handle of our own and where to write.
    int headerFd = -1;
    std::int64_t flacTotalAt = -1; // FLAC: the byte holding the top 4 bits of the sample count
    std::uint8_t flacTotalByte = 0;
    std::int64_t xingCountsAt = -1; // MP3: the frame count, followed by the byte count
    // The file offset right after the header, from which MP3 audio bytes are counted.
    std::int64_t mp3AudioStart = 0;
    TByteSink sink; // instead of a file

    ~TState()
    {
        if (headerFd >= 0) ::close(headerFd);
        if (!planes.empty()) av_freep(&planes[0]);
        av_audio_fifo_free(fifo);
        swr_free(&resampler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (container) {
            // With a byte sink, Open made the I/O context and its buffer, so they are freed
            // directly; avio_closep is left for a context that avio_open made.
            if (container->pb && sink) {
                av_freep(&container->pb->buffer);
                avio_context_free(&container->pb);
            }
            if (container->pb) avio_closep(&container->pb);
            avformat_free_context(container);
        }
    }
};

TEncodedWriter::TEncodedWriter(const std::string& fileName, const TEncoding& encoding, const WAVEFORMATEX& sourceFormat,
                               const TTakeTags& tags)
    : m_fileName(fileName), m_source(sourceFormat), m_encoding(encoding)
{
    // Open throws EInvalidArgs or ERecording, so a writer is either fully open or never
    // constructed.
    Open(nullptr, tags);
}

TEncodedWriter::TEncodedWriter(TByteSink sink, const std::string& name, const TEncoding& encoding,
                               const WAVEFORMATEX& sourceFormat, const TTakeTags& tags)
    : m_fileName(name), m_source(sourceFormat), m_encoding(encoding)
{
    // An empty sink is refused before anything is allocated.
    if (!sink) throw EInvalidArgs("TEncodedWriter.Create: Invalid Arguments");
    Open(std::move(sink), tags);
}

void TEncodedWriter::Open(TByteSink sink, const TTakeTags& tags)
{
    // Copies are taken because the block alignment and quality in the members are rewritten below.
    const TEncoding encoding = m_encoding;
    const WAVEFORMATEX sourceFormat = m_source;
    const std::string& fileName = m_fileName;
    const TRecordingFormatInfo* info = RecordingFormatInfo(static_cast<std::int32_t>(encoding.format));
    // Only plain PCM (tag 1) at 16 bits, mono or stereo, at a nonzero rate is accepted, and only
    // for formats that have an encoder.
    if (!info || !info->codec || fileName.empty() || sourceFormat.wFormatTag != 1 || sourceFormat.wBitsPerSample != 16 ||
        (sourceFormat.nChannels != 1 && sourceFormat.nChannels != 2) || sourceFormat.nSamplesPerSec == 0)
        throw EInvalidArgs("TEncodedWriter.Create: Invalid Arguments");
    // The block alignment is derived, not taken from the caller: 2 bytes per sample times the
    // channel count, so 4 for stereo.
    m_source.nBlockAlign = static_cast<std::uint16_t>(2 * sourceFormat.nChannels);
    m_source.cbSize = 0;
    if (m_encoding.quality < 0) m_encoding.quality = DefaultQuality(encoding.format);
    const std::int32_t q = m_encoding.quality;

    // The state stays in a unique_ptr until the end, so a throw anywhere below frees what was
    // built through TState's destructor.
    auto state = std::make_unique<TState>();
    const AVCodec* codec = avcodec_find_encoder_by_name(info->codec);
    if (!codec) throw ERecording(std::string("No ") + info->codec + " encoder is available");
    CheckAv(avformat_alloc_output_context2(&state->container, nullptr, info->muxer, nullptr),
            std::string("Cannot make a ") + info->muxer + " file");
    state->stream = avformat_new_stream(state->container, nullptr);
    state->encoder = avcodec_alloc_context3(codec);
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    if (!state->stream || !state->encoder || !state->frame || !state->packet) throw std::bad_alloc();

    AVCodecContext* encoder = state->encoder;
    encoder->sample_fmt = ChooseSampleFormat(codec);
    encoder->sample_rate = ChooseRate(codec, static_cast<int>(sourceFormat.nSamplesPerSec));
    av_channel_layout_default(&encoder->ch_layout, sourceFormat.nChannels);
    // Timestamps count samples at the encoder's rate, so every pts and duration below is a sample
    // count.
    encoder->time_base = AVRational{1, encoder->sample_rate};
    switch (encoding.format) {
    case TEncodedFormat::Flac: encoder->compression_level = std::clamp(q, 0, 8); break;
    case TEncodedFormat::Mp3:
        // Values from 32 up are CBR kbit/s, capped at 320; values below 32 are VBR levels, clamped
        // to 0 to 9 and passed as a fixed quality scale. Example: 5 gives 5 times FF_QP2LAMBDA,
        // and 400 gives 320 kbit/s.
        if (q >= 32) {
            encoder->bit_rate = std::int64_t(std::min(q, 320)) * 1000;
        } else {
            encoder->flags |= AV_CODEC_FLAG_QSCALE;
            encoder->global_quality = std::clamp(q, 0, 9) * FF_QP2LAMBDA;
        }
        break;
    case TEncodedFormat::Vorbis:
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        encoder->global_quality = std::clamp(q, 0, 10) * FF_QP2LAMBDA;
        break;
    // The Opus bitrate is clamped to 6 to 510 kbit/s, so 160 gives 160000 bit/s.
    case TEncodedFormat::Opus: encoder->bit_rate = std::int64_t(std::clamp(q, 6, 510)) * 1000; break;
    }
    // Containers that want the codec headers out of band get them in the encoder's extradata.
    if (state->container->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    CheckAv(avcodec_open2(encoder, codec, nullptr), std::string("Cannot start the ") + info->codec + " encoder");
    CheckAv(avcodec_parameters_from_context(state->stream->codecpar, encoder), "Cannot start the encoder");
    state->stream->time_base = encoder->time_base;

    AVChannelLayout sourceLayout{};
    av_channel_layout_default(&sourceLayout, sourceFormat.nChannels);
    // The resampler turns the source's interleaved 16-bit samples into the encoder's format, rate
    // and layout, which may be planar.
    CheckAv(swr_alloc_set_opts2(&state->resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                                &sourceLayout, AV_SAMPLE_FMT_S16, static_cast<int>(sourceFormat.nSamplesPerSec), 0,
                                nullptr),
            "Cannot convert the recording's samples");
    CheckAv(swr_init(state->resampler), "Cannot convert the recording's samples");
    // The fifo starts at 8192 samples per channel and grows as av_audio_fifo_write needs; Drain
    // takes encoder-sized frames from it.
    state->fifo = av_audio_fifo_alloc(encoder->sample_fmt, sourceFormat.nChannels, 8192);
    if (!state->fifo) throw std::bad_alloc();

    if (!tags.title.empty()) av_dict_set(&state->container->metadata, "title", tags.title.c_str(), 0);
    if (!tags.artist.empty()) av_dict_set(&state->container->metadata, "artist", tags.artist.c_str(), 0);
    av_dict_set(&state->container->metadata, "encoder", "Tornel", 0);

    AVDictionary* options = nullptr;
    // The kOggPageUs limit goes to the Ogg muxers only.
    if (encoding.format == TEncodedFormat::Vorbis || encoding.format == TEncodedFormat::Opus)
        av_dict_set_int(&options, "page_duration", kOggPageUs, 0);
    if (sink && encoding.format == TEncodedFormat::Mp3) {
        // A stream is heard from any point: no tag in front, no length frame to seek back to.
        av_dict_set(&options, "id3v2_version", "0", 0);
        av_dict_set(&options, "write_xing", "0", 0);
    }
    int opened = 0;
    if (sink) {
        // The bytes go to the sink through a buffer of our own; a sink that fails fails the write.
        state->sink = std::move(sink);
        constexpr int kBufferBytes = 16 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
        if (!buffer) throw std::bad_alloc();
        state->container->pb = avio_alloc_context(
            buffer, kBufferBytes, 1, state.get(), nullptr,
            [](void* opaque, std::uint8_t* data, int bytes) -> int {
                auto* self = static_cast<TState*>(opaque);
                // The callback answers either all the bytes or EIO, and FFmpeg keeps that in the
                // context's error field, which Drain and Sync check.
                return self->sink(data, std::size_t(bytes)) ? bytes : AVERROR(EIO);
            },
            nullptr);
        if (!state->container->pb) {
            av_free(buffer);
            throw std::bad_alloc();
        }
        // Marks the container's I/O context as one the caller provided.
        state->container->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else {
        // "file:" keeps a name with a colon from being taken for another protocol.
        opened = avio_open(&state->container->pb, ("file:" + fileName).c_str(), AVIO_FLAG_WRITE);
    }
    // avformat_write_header is never reached on this failure, so the options are freed here.
    if (opened < 0) av_dict_free(&options);
    CheckAv(opened, "Cannot create \"" + fileName + "\"");
    // The muxer consumes the options it knows; any left over are freed after.
    const int written = avformat_write_header(state->container, &options);
    av_dict_free(&options);
    CheckAv(written, "Cannot write \"" + fileName + "\"");
    state->headerWritten = true;
    // Flushed so the header bytes are in the file before they are read back below.
    avio_flush(state->container->pb);

    // Where the header's counts lie, for the updates while recording.
    state->headerFd = state->sink ? -1 : ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
    // Only a file gets a second descriptor, never a sink; if the open fails, both offsets stay -1
    // and nothing is patched.
    if (state->headerFd >= 0) {
        std::vector<std::uint8_t> head(64 * 1024);
        const ssize_t got = ::pread(state->headerFd, head.data(), head.size(), 0);
        // Requires the marker and a first block of type 0 (STREAMINFO, with the last-block bit
        // ignored); the count then starts at byte 8 + 13 = 21, after the 4-byte marker and the
        // 4-byte block header.
        if (encoding.format == TEncodedFormat::Flac && got >= 26 && std::memcmp(head.data(), "fLaC", 4) == 0 &&
            (head[4] & 0x7F) == 0) {
            // STREAMINFO comes first: 36 bits of sample count from byte 13 of its body (low nibble).
            state->flacTotalAt = 8 + 13;
            // The high nibble of this byte belongs to the field before the count, and it is kept
            // when the count is patched.
            state->flacTotalByte = head[21];
        }
        if (encoding.format == TEncodedFormat::Mp3 && got > 0) {
            // Finds the first Xing or Info tag in the first 64 KiB; the counts are patched only
            // when its flags show that both the frame and byte fields are present, right after the
            // 4 flag bytes.
            for (ssize_t at = 0; at + 16 <= got; ++at) {
                if (std::memcmp(&head[at], "Xing", 4) != 0 && std::memcmp(&head[at], "Info", 4) != 0) continue;
                const std::uint32_t flags = (head[at + 4] << 24) | (head[at + 5] << 16) | (head[at + 6] << 8) | head[at + 7];
                if ((flags & 3) == 3) state->xingCountsAt = at + 8;
                break;
            }
            state->mp3AudioStart = avio_tell(state->container->pb);
        }
    }
    m_state = std::move(state);
}

TEncodedWriter::~TEncodedWriter()
{
    // Finish runs under the lock, and its exceptions are swallowed because a destructor cannot
    // report them.
    std::lock_guard lock(m_lock);
    try {
        Finish();
    } catch (...) {
    }
    m_state.reset();
}

void TEncodedWriter::Encode(const std::int16_t* samples, std::uint32_t frames)
{
    TState& s = *m_state;
    const int channels = m_source.nChannels;
    // An upper bound on what the input frames, plus whatever the resampler holds, will become; the
    // planes are reallocated only when it exceeds their capacity.
    const int out = swr_get_out_samples(s.resampler, static_cast<int>(frames));
    if (out > s.planeCapacity) {
        if (!s.planes.empty()) av_freep(&s.planes[0]);
        s.planes.assign(std::size_t(channels), nullptr);
        CheckAv(av_samples_alloc(s.planes.data(), nullptr, channels, out, s.encoder->sample_fmt, 0), "Encoder");
        s.planeCapacity = out;
    }
    const auto* in = reinterpret_cast<const std::uint8_t*>(samples);
    // With null samples, swr_convert empties what it holds back; Finish calls it this way with
    // zero frames.
    const int converted = swr_convert(s.resampler, s.planes.data(), s.planeCapacity, samples ? &in : nullptr,
                                      static_cast<int>(frames));
    CheckAv(converted, "Cannot convert the recording's samples");
    // Converted samples are queued in the fifo; a short write means the fifo could not grow.
    if (converted > 0 &&
        av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(s.planes.data()), converted) < converted)
        throw std::bad_alloc();
}

void TEncodedWriter::Drain(bool flush)
{
    TState& s = *m_state;
    AVCodecContext* encoder = s.encoder;
    // Encoders with a variable frame size, or with no frame size given, are fed frames of 4096
    // samples.
    const bool variable = (encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    const int frameSize = encoder->frame_size > 0 && !variable ? encoder->frame_size : 4096;
    const bool smallLast = (encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0 || variable;
    for (;;) {
        const int available = av_audio_fifo_size(s.fifo);
        // Without flush, only whole frames are sent. Example: with 2500 samples queued and a frame
        // size of 1152, two frames are sent and 196 samples stay; a flush then sends those 196,
        // padded with silence to 1152 unless the encoder accepts a small last frame.
        if (available == 0 || (available < frameSize && !flush)) break;
        const int samples = std::min(available, frameSize);
        av_frame_unref(s.frame);
        s.frame->format = encoder->sample_fmt;
        s.frame->sample_rate = encoder->sample_rate;
        CheckAv(av_channel_layout_copy(&s.frame->ch_layout, &encoder->ch_layout), "Encoder");
        s.frame->nb_samples = samples < frameSize && !smallLast ? frameSize : samples;
        CheckAv(av_frame_get_buffer(s.frame, 0), "Encoder");
        if (s.frame->nb_samples > samples)
            av_samples_set_silence(s.frame->extended_data, 0, s.frame->nb_samples, encoder->ch_layout.nb_channels,
                                   encoder->sample_fmt);
        if (av_audio_fifo_read(s.fifo, reinterpret_cast<void**>(s.frame->extended_data), samples) < samples)
            throw ERecording("Encoder: lost samples");
        // pts counts the samples sent, not counting the silence padding.
        s.frame->pts = s.samplesSent;
        s.samplesSent += samples;
        CheckAv(avcodec_send_frame(encoder, s.frame), "Encoder");
        for (;;) {
            const int got = avcodec_receive_packet(encoder, s.packet);
            // EAGAIN means the encoder needs more input, so packets are collected after each
            // frame.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
            CheckAv(got, "Encoder");
            if (s.packet->pts != AV_NOPTS_VALUE)
                s.samplesWritten = std::max(s.samplesWritten, s.packet->pts + s.packet->duration);
            av_packet_rescale_ts(s.packet, encoder->time_base, s.stream->time_base);
            s.packet->stream_index = s.stream->index;
            CheckAv(av_write_frame(s.container, s.packet), "Cannot write \"" + m_fileName + "\"");
            ++s.packetsWritten;
        }
        // Failures of a custom sink show only in pb->error, so it is checked after each frame's
        // packets.
        if (s.container->pb->error < 0) CheckAv(s.container->pb->error, "Cannot write \"" + m_fileName + "\"");
    }
}

void TEncodedWriter::Sync()
{
    TState& s = *m_state;
    // Ogg closes its open page; the others have nothing held back.
    av_write_frame(s.container, nullptr);
    avio_flush(s.container->pb);
    if (s.container->pb->error < 0) CheckAv(s.container->pb->error, "Cannot write \"" + m_fileName + "\"");
    // Only file writers that have a header descriptor patch their counts.
    if (s.headerFd < 0) return;
    if (s.flacTotalAt >= 0 && s.samplesWritten > 0) {
        const auto total = static_cast<std::uint64_t>(s.samplesWritten);
        // The 36-bit count goes in big-endian: the low nibble of the first byte holds bits 32 to
        // 35, and the next four bytes hold bits 31 down to 0. Example: 441000 samples give a zero
        // nibble, then 00 06 BA A8.
        const std::uint8_t bytes[5] = {static_cast<std::uint8_t>((s.flacTotalByte & 0xF0) | ((total >> 32) & 0x0F)),
                                       static_cast<std::uint8_t>(total >> 24), static_cast<std::uint8_t>(total >> 16),
                                       static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total)};
        (void)!::pwrite(s.headerFd, bytes, sizeof bytes, s.flacTotalAt);
    }
    if (s.xingCountsAt >= 0 && s.packetsWritten > 0) {
        // The Xing frame counts itself among the frames and bytes.
        const auto frames = static_cast<std::uint32_t>(s.packetsWritten);
        // The byte count runs from the end of the header to the position avio_tell gives after the
        // flush above; both counts are written big-endian.
        const auto bytes = static_cast<std::uint32_t>(avio_tell(s.container->pb) - s.mp3AudioStart);
        const std::uint8_t counts[8] = {std::uint8_t(frames >> 24), std::uint8_t(frames >> 16), std::uint8_t(frames >> 8),
                                        std::uint8_t(frames),       std::uint8_t(bytes >> 24),  std::uint8_t(bytes >> 16),
                                        std::uint8_t(bytes >> 8),   std::uint8_t(bytes)};
        (void)!::pwrite(s.headerFd, counts, sizeof counts, s.xingCountsAt);
    }
}

void TEncodedWriter::Finish()
{
    // Returns at once when the writer is already finished or was never opened, so both Write and
    // the destructor can call it.
    if (!m_state || !m_state->headerWritten) return;
    TState& s = *m_state;
    // The header handle goes first: the trailer rewrites the header itself.
    if (s.headerFd >= 0) {
        ::close(s.headerFd);
        s.headerFd = -1;
    }
    try {
        Encode(nullptr, 0); // what the resampler holds back
        Drain(true);
        // A null frame puts the encoder into flush mode; the loop writes what it still holds until
        // it reports EAGAIN, EOF or an error.
        avcodec_send_frame(s.encoder, nullptr);
        for (;;) {
            const int got = avcodec_receive_packet(s.encoder, s.packet);
            if (got < 0) break;
            av_packet_rescale_ts(s.packet, s.encoder->time_base, s.stream->time_base);
            s.packet->stream_index = s.stream->index;
            if (av_write_frame(s.container, s.packet) < 0) break;
        }
    } catch (...) {
    }
    // The trailer is written even after a failed tail, so what was written before still closes as
    // a file.
    av_write_trailer(s.container);
    s.headerWritten = false;
}

bool TEncodedWriter::Write(const void* data, std::uint32_t frames) noexcept
{
    std::lock_guard lock(m_lock);
    // After a failure the state is gone; later writes keep the first error text and answer false.
    if (!m_state) {
        if (m_error.empty()) m_error = WriteFailureText(m_fileName);
        return false;
    }
    try {
        Encode(static_cast<const std::int16_t*>(data), frames);
        Drain(false);
        // Counts source frames, at the source rate, not at the encoder's.
        m_frames += frames;
        // Sync runs once at least kSyncMs milliseconds of source audio have arrived since the last
        // Sync: the new frames times 1000 are compared with kSyncMs times the source rate.
        if ((m_frames - m_syncedFrames) * 1000 >= std::uint64_t(kSyncMs) * m_source.nSamplesPerSec) {
            m_syncedFrames = m_frames;
            Sync();
        }
        return true;
    } catch (const std::exception& e) {
        m_error = WriteFailureText(m_fileName, e.what());
    } catch (...) {
        m_error = WriteFailureText(m_fileName);
    }
    // Close what was written so that it stays a playable file.
    try {
        Finish();
    } catch (...) {
    }
    // With the state dropped, every later Write fails at once.
    m_state.reset();
    return false;
}

// Answers the source format, with its derived block alignment and a zero cbSize, not the encoder's
// format.
void TEncodedWriter::GetFormat(WAVEFORMATEX& format) noexcept { format = m_source; }

std::string TEncodedWriter::GetLastError() noexcept
{
    std::lock_guard lock(m_lock);
    return m_error;
}

std::uint64_t TEncodedWriter::FramesWritten()
{
    std::lock_guard lock(m_lock);
    return m_frames;
}

std::uint64_t TEncodedWriter::FileBytes()
{
    std::lock_guard lock(m_lock);
    if (!m_state || !m_state->container->pb) return 0;
    // The position in the output stream, which includes bytes still in FFmpeg's buffer; it is 0
    // after a failure.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(avio_tell(m_state->container->pb), 0));
}

} // namespace tornel::recording
