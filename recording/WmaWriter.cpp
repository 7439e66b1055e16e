/*
 * Encodes 16-bit PCM into Windows Media Audio v2 in an ASF file using the FFmpeg libraries.
 * TWmaWriter sets up the container and encoder, queues interleaved samples and encodes them in
 * frames of the encoder's size. About every kSyncMs of audio, Sync flushes the output and patches
 * the header's sizes and durations through a second file handle, at offsets FindHeaderObjects read
 * once. Finish drains the encoder and writes the trailer. TFileWMAWriter puts this behind the
 * frame-based IAudioWriter interface with a lock, and keeps failures as text.
 */
#include "recording/WmaWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include "recording/AvCheck.h"

namespace tornel::recording {

namespace {

// ASF object identifiers as they lie in the file.
constexpr std::array<std::uint8_t, 16> kAsfHeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr std::array<std::uint8_t, 16> kAsfFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                            0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr std::array<std::uint8_t, 16> kAsfDataObject = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr std::int64_t kAsfDataHeaderBytes = 50;

// Reads the given number of bytes, least significant first. {0x10, 0x27} read as 2 bytes gives
// 10000.
std::uint64_t LittleEndian(const std::uint8_t* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// pwrite leaves the handle's file position alone. The result is true only if every byte was
// written.
bool PutLittleEndian(int fd, std::int64_t at, std::uint64_t value, int bytes)
{
    std::uint8_t b[8];
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return ::pwrite(fd, b, std::size_t(bytes), at) == bytes;
}

} // namespace

const TWmaProfile* WmaProfileForFormat(std::int32_t formatIndex)
{
    for (const TWmaProfile& profile : kWmaProfiles)
        if (profile.formatIndex == formatIndex) return &profile;
    return nullptr;
}

struct TWmaWriter::TState
{
    AVFormatContext* container = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;
    std::vector<std::int16_t> pending; // interleaved source samples not yet encoded
    std::int64_t samplesSent = 0;      // per channel
    // The file's own header, brought up to date every second so that a recording cut short by a
    // crash plays up to its last second: where the objects lie, and a second handle to write them.
    int headerFd = -1;
    // Stays -1 until FindHeaderObjects finds the object. Sync skips the header update while this,
    // dataObjectAt or packetBytes is unset.
    std::int64_t filePropertiesAt = -1;
    std::int64_t dataObjectAt = -1;
    std::uint32_t packetBytes = 0;
    std::uint64_t prerollMs = 0;
    std::int64_t syncedMs = 0;

    ~TState()
    {
        // The second handle closes first, then the codec objects, then the output and the
        // container. The av_*_free calls accept null, so a half-built state is freed the same way.
        if (headerFd >= 0) ::close(headerFd);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (container) {
            if (container->pb) avio_closep(&container->pb);
            avformat_free_context(container);
        }
    }
};

TWmaWriter::TWmaWriter(const WAVEFORMATEX& sourceFormat, const std::string& fileName, const TWmaProfile* profile)
    : m_source(sourceFormat)
{
    // Only PCM (format tag 1), 16-bit, mono or stereo, with a nonzero rate and byte rate is
    // accepted.
    if (!profile || fileName.empty() || sourceFormat.wFormatTag != 1 || sourceFormat.wBitsPerSample != 16 ||
        (sourceFormat.nChannels != 1 && sourceFormat.nChannels != 2) || sourceFormat.nSamplesPerSec == 0 ||
        sourceFormat.nAvgBytesPerSec == 0)
        throw EInvalidArgs("TWmaWriter.Create: Invalid Arguments");
    // Block align is recomputed from the channel count, so Write cuts buffers at 2 or 4 bytes
    // whatever the caller passed.
    m_source.nBlockAlign = static_cast<std::uint16_t>(2 * sourceFormat.nChannels);

    auto state = std::make_unique<TState>();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!codec) throw ERecording("No Windows Media Audio encoder is available");
    CheckAv(avformat_alloc_output_context2(&state->container, nullptr, "asf", nullptr), "Cannot make an ASF file");
    state->stream = avformat_new_stream(state->container, nullptr);
    state->encoder = avcodec_alloc_context3(codec);
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    // state is still owned by its unique_ptr here, so a throw from here on frees what was
    // allocated through TState's destructor.
    if (!state->stream || !state->encoder || !state->frame || !state->packet) throw std::bad_alloc();

    AVCodecContext* encoder = state->encoder;
    // The encoder takes planar float, converted in EncodeFrames. A time base of one sample makes
    // each frame's pts a sample count.
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = static_cast<int>(sourceFormat.nSamplesPerSec);
    av_channel_layout_default(&encoder->ch_layout, sourceFormat.nChannels);
    encoder->bit_rate = profile->bitRate;
    encoder->time_base = AVRational{1, encoder->sample_rate};
    if (state->container->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    CheckAv(avcodec_open2(encoder, codec, nullptr), "Cannot start the WMA encoder");
    CheckAv(avcodec_parameters_from_context(state->stream->codecpar, encoder), "Cannot start the WMA encoder");
    state->stream->time_base = encoder->time_base;

    // "file:" keeps a name with a colon from being taken for another protocol.
    CheckAv(avio_open(&state->container->pb, ("file:" + fileName).c_str(), AVIO_FLAG_WRITE),
            ("Cannot create \"" + fileName + "\"").c_str());
    CheckAv(avformat_write_header(state->container, nullptr), ("Cannot write \"" + fileName + "\"").c_str());
    state->headerWritten = true;
    avio_flush(state->container->pb);
    // This second write handle lets Sync patch the header with pwrite while FFmpeg's handle keeps
    // appending. The flush just before makes the header readable through it. If the open fails, no
    // patching happens.
    state->headerFd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC);
    m_state = std::move(state);
    FindHeaderObjects();
}

void TWmaWriter::FindHeaderObjects()
{
    TState& s = *m_state;
    if (s.headerFd < 0) return;
    // headerFd is write-only, so the same file is opened again for reading through /proc/self/fd.
    const int reader = ::open(("/proc/self/fd/" + std::to_string(s.headerFd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) return;
    std::vector<std::uint8_t> header(64 * 1024);
    const ssize_t got = ::pread(reader, header.data(), header.size(), 0);
    ::close(reader);
    if (got < 30 || !std::equal(kAsfHeaderObject.begin(), kAsfHeaderObject.end(), header.begin())) return;
    const std::uint64_t headerBytes = LittleEndian(&header[16], 8);
    if (headerBytes + kAsfDataHeaderBytes > std::uint64_t(got)) return;
    // Walks the header's child objects, each with a 16-byte identifier and an 8-byte size. A size
    // under 24, or one that runs past the header, ends the search before the data object is looked
    // for.
    for (std::uint64_t at = 30; at + 24 <= headerBytes;) {
        const std::uint64_t size = LittleEndian(&header[at + 16], 8);
        if (size < 24 || at + size > headerBytes) return;
        if (std::equal(kAsfFileProperties.begin(), kAsfFileProperties.end(), header.begin() + std::ptrdiff_t(at)) &&
            size >= 104) {
            s.filePropertiesAt = std::int64_t(at);
            s.prerollMs = LittleEndian(&header[at + 80], 8);
            s.packetBytes = static_cast<std::uint32_t>(LittleEndian(&header[at + 92], 4));
        }
        at += size;
    }
    if (std::equal(kAsfDataObject.begin(), kAsfDataObject.end(), header.begin() + std::ptrdiff_t(headerBytes)))
        s.dataObjectAt = std::int64_t(headerBytes);
}

void TWmaWriter::Sync()
{
    TState& s = *m_state;
    s.syncedMs = m_timeMs;
    avio_flush(s.container->pb);
    if (s.container->pb->error < 0) CheckAv(s.container->pb->error, "Cannot write the WMA file");
    if (s.headerFd < 0 || s.filePropertiesAt < 0 || s.dataObjectAt < 0 || s.packetBytes == 0) return;
    // The packets now in the file, and the sizes and times that make a reader take all of them.
    const std::int64_t end = avio_tell(s.container->pb);
    // Only whole packets count. With 3200-byte packets and 10050 bytes from the data object's
    // start, (10050 - 50) / 3200 gives 3.
    const std::int64_t packets = (end - s.dataObjectAt - kAsfDataHeaderBytes) / s.packetBytes;
    if (packets <= 0) return;
    const std::int64_t dataBytes = kAsfDataHeaderBytes + packets * s.packetBytes;
    // 5000 ms gives 50,000,000. The play duration adds the preroll to this.
    const std::uint64_t duration = std::uint64_t(m_timeMs) * 10000; // 100 ns units
    const std::int64_t fp = s.filePropertiesAt;
    PutLittleEndian(s.headerFd, fp + 40, std::uint64_t(s.dataObjectAt + dataBytes), 8); // file size
    PutLittleEndian(s.headerFd, fp + 56, std::uint64_t(packets), 8);                     // data packets
    PutLittleEndian(s.headerFd, fp + 64, duration + s.prerollMs * 10000, 8);            // play duration
    PutLittleEndian(s.headerFd, fp + 72, duration, 8);                                  // send duration
    PutLittleEndian(s.headerFd, s.dataObjectAt + 16, std::uint64_t(dataBytes), 8);     // data object size
    PutLittleEndian(s.headerFd, s.dataObjectAt + 40, std::uint64_t(packets), 8);       // its packets
}

TWmaWriter::~TWmaWriter()
{
    // Finish may throw and a destructor must not, so errors while closing are dropped.
    try {
        Finish();
    } catch (...) {
    }
}

void TWmaWriter::EncodeFrames(bool flush)
{
    TState& s = *m_state;
    AVCodecContext* encoder = s.encoder;
    const int channels = m_source.nChannels;
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 2048;
    std::size_t used = 0;
    for (;;) {
        const std::size_t available = (s.pending.size() - used) / channels;
        if (available == 0) break;
        // Without flush, a remainder smaller than one frame stays pending until the next Write.
        if (available < std::size_t(frameSize) && !flush) break;
        int samples = static_cast<int>(std::min<std::size_t>(available, frameSize));
        const bool shortFrame = samples < frameSize;
        const bool smallLastAllowed = (encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
        av_frame_unref(s.frame);
        s.frame->format = encoder->sample_fmt;
        s.frame->sample_rate = encoder->sample_rate;
        CheckAv(av_channel_layout_copy(&s.frame->ch_layout, &encoder->ch_layout), "WMA encoder");
        // If the codec refuses short frames, the frame keeps its full size and is padded with
        // silence. 500 samples left of a 2048-sample frame gives 1548 zeros per channel.
        s.frame->nb_samples = shortFrame && !smallLastAllowed ? frameSize : samples;
        CheckAv(av_frame_get_buffer(s.frame, 0), "WMA encoder");
        for (int c = 0; c < channels; ++c) {
            auto* plane = reinterpret_cast<float*>(s.frame->data[c]);
            // Dividing by 32768 maps -32768 to -1.0 and 32767 to just under 1.0.
            for (int i = 0; i < s.frame->nb_samples; ++i)
                plane[i] = i < samples ? s.pending[used + std::size_t(i) * channels + c] / 32768.0f : 0.0f;
        }
        // pts advances by real samples only, so padding never shifts the next frame's time.
        s.frame->pts = s.samplesSent;
        s.samplesSent += samples;
        used += std::size_t(samples) * channels;
        CheckAv(avcodec_send_frame(encoder, s.frame), "WMA encoder");
        for (;;) {
            const int got = avcodec_receive_packet(encoder, s.packet);
            // EAGAIN means the encoder wants more input. One sent frame can yield zero packets or
            // several.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
            CheckAv(got, "WMA encoder");
            av_packet_rescale_ts(s.packet, encoder->time_base, s.stream->time_base);
            s.packet->stream_index = s.stream->index;
            CheckAv(av_interleaved_write_frame(s.container, s.packet), "Cannot write the WMA file");
        }
        if (s.container->pb && s.container->pb->error < 0) CheckAv(s.container->pb->error, "Cannot write the WMA file");
    }
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(used));
}

void TWmaWriter::Write(const void* data, std::uint32_t bytes)
{
    if (!m_state) throw ERecording("TWmaWriter.Write");
    const std::uint32_t align = m_source.nBlockAlign;
    // A trailing partial frame is dropped. Time comes from the bytes: 17640 bytes at 176400 bytes
    // per second adds 100 ms.
    bytes -= bytes % align;
    const auto* samples = static_cast<const std::int16_t*>(data);
    m_state->pending.insert(m_state->pending.end(), samples, samples + bytes / 2);
    EncodeFrames(false);
    m_bytes += bytes;
    m_timeMs += av_rescale(bytes, 1000, m_source.nAvgBytesPerSec);
    if (m_timeMs - m_state->syncedMs >= kSyncMs) Sync();
}

void TWmaWriter::Finish()
{
    if (!m_state) return;
    try {
        EncodeFrames(true);
        TState& s = *m_state;
        // A null frame starts draining. Packets are written until the encoder reports an error or
        // the end, and a write error ends draining quietly.
        avcodec_send_frame(s.encoder, nullptr);
        for (;;) {
            const int got = avcodec_receive_packet(s.encoder, s.packet);
            if (got < 0) break;
            av_packet_rescale_ts(s.packet, s.encoder->time_base, s.stream->time_base);
            s.packet->stream_index = s.stream->index;
            if (av_interleaved_write_frame(s.container, s.packet) < 0) break;
        }
        av_write_trailer(s.container);
    } catch (...) {
        // The state is freed, closing the file, even when the exception moves on. After Finish,
        // Write raises.
        m_state.reset();
        throw;
    }
    m_state.reset();
}

TFileWMAWriter::TFileWMAWriter(const std::string& fileName, const TWmaProfile* profile,
                               const WAVEFORMATEX& sourceFormat)
    : m_fileName(fileName), m_source(sourceFormat)
{
    m_source.cbSize = 0;
    m_writer = std::make_unique<TWmaWriter>(m_source, fileName, profile);
}

TFileWMAWriter::~TFileWMAWriter()
{
    std::lock_guard lock(m_lock);
    m_writer.reset();
}

bool TFileWMAWriter::Write(const void* data, std::uint32_t frames) noexcept
{
    std::lock_guard lock(m_lock);
    // Frames are counted even when the writer is gone or the write fails.
    m_frames += frames;
    if (!m_writer) {
        if (m_error.empty()) m_error = WriteFailureText(m_fileName);
        return false;
    }
    try {
        m_writer->Write(data, frames * m_source.nBlockAlign);
        return true;
    } catch (const std::exception& e) {
        m_error = WriteFailureText(m_fileName, e.what());
    } catch (...) {
        m_error = WriteFailureText(m_fileName);
    }
    // Close what was written so it stays a playable file.
    try {
        // Destroying the writer runs Finish, which may throw. That is swallowed because this
        // method is noexcept.
        m_writer.reset();
    } catch (...) {
    }
    return false;
}

void TFileWMAWriter::GetFormat(WAVEFORMATEX& format) noexcept { format = m_source; }

std::string TFileWMAWriter::GetLastError() noexcept
{
    std::lock_guard lock(m_lock);
    return m_error;
}

std::int64_t TFileWMAWriter::TimeWrittenMs()
{
    std::lock_guard lock(m_lock);
    return m_writer ? m_writer->TimeWrittenMs() : 0;
}

} // namespace tornel::recording
