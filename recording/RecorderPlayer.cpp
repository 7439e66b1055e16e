/*
 * Implements the recorder player and the free helpers it uses: checking the format setting, naming
 * and expanding take files, and building a writer (optionally splitting takes). Start first stops
 * any running take. It then builds a timer outside the lock, and OpenWriter claims the file and
 * creates the writer under the lock. Each Tick pulls bytes from the active sink into m_buffer and
 * writes whole frames, and a failed write goes to StopFromTick. Stop detaches the sink, joins the
 * timer outside the lock, records the take's files and releases the writer. All state sits under
 * the recursive m_lock, which Drain and Tick take again while already holding it.
 */
#include "recording/RecorderPlayer.h"

#include <sys/statvfs.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "recording/EncodedWriter.h"
#include "recording/FileWaveWriter.h"
#include "recording/SplitWriter.h"
#include "settings/Settings.h"
#include "recording/WmaWriter.h"

namespace tornel::recording {

namespace fs = std::filesystem;
using com::HRESULT;

namespace {

// Why a writer could not be made when it only said "Unspecified error.": a full disk is the
// usual cause, and the one the user can do something about.
std::string WriterFailureReason(const std::string& path, const std::string& what)
{
    // A free space under 1 MiB (1,048,576 bytes) counts as full: 200 free blocks of 4096 bytes is
    // 819,200, so the answer is "the disk is full". A bare file name has no folder, so "." is
    // checked. A failed statvfs skips the disk test.
    struct statvfs disk{};
    const std::string folder = fs::path(path).parent_path().string();
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &disk) == 0 &&
        static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < (1u << 20))
        return "the disk is full";
    // Only empty or generic text is replaced; any other writer message is passed on as it stands.
    if (what.empty() || what == "Unspecified error.") return "the file could not be written";
    return what;
}

std::string CreateFailureText(const std::string& path, const std::string& reason)
{
    // With path "/r/a.wav" and reason "no timer" the text reads "...recording "/r/a.wav" (no
    // timer). Verify...". An empty reason drops the parenthesis.
    return "Couldn't create output file for recording \"" + path + "\"" + (reason.empty() ? "" : " (" + reason + ")") +
           ". Verify file path and drive free space.";
}

} // namespace

void CheckRecorderFormat(std::int32_t format)
{
    // Valid values are 0 to 7 inclusive.
    if (format < 0 || format > kMaxRecorderFormat)
        throw ERecording("The recording format setting is " + std::to_string(format) +
                         ", which is not a known format: choose 0 for WAV, 1, 2 or 3 for WMA, 4 for FLAC, 5 for MP3, "
                         "6 for Ogg Vorbis or 7 for Opus. Nothing was recorded.");
}

std::string UniqueRecordingName(const std::string& name, std::int32_t format)
{
    fs::path path(name);
    const TRecordingFormatInfo* info = RecordingFormatInfo(format);
    // replace_extension swaps any extension the name already has. With no format info, ".wav" is
    // used.
    path.replace_extension(info ? info->extension : ".wav");
    std::error_code ec;
    // is_symlink is tested as well because exists follows links, so a dangling link still counts
    // as taken.
    if (!fs::exists(path, ec) && !fs::is_symlink(path, ec)) return path.string();
    const fs::path folder = path.parent_path();
    const std::string stem = path.stem().string();
    const std::string ext = path.extension().string();
    // No upper bound: if "take.wav" and "take-1.wav" exist, the loop returns "take-2.wav".
    for (std::uint64_t n = 1;; ++n) {
        fs::path candidate = folder / (stem + "-" + std::to_string(n) + ext);
        if (!fs::exists(candidate, ec) && !fs::is_symlink(candidate, ec)) return candidate.string();
    }
}

std::string ExpandTakeName(const std::string& name, std::time_t start)
{
    const fs::path path(name);
    std::string pattern = path.filename().string();
    // Only the last path component is expanded. A name with no '%' comes back unchanged.
    if (pattern.find('%') == std::string::npos) return name;
    std::tm local{};
    localtime_r(&start, &local);
    // strftime returns 0 when the result does not fit or is empty. The string is then resized to
    // empty and becomes "Tornel" below.
    std::string expanded(pattern.size() * 4 + 256, '\0');
    const std::size_t length = std::strftime(expanded.data(), expanded.size(), pattern.c_str(), &local);
    expanded.resize(length);
    std::string safe;
    // Separators become '-' and control bytes are dropped. Bytes of 0x80 and above are kept
    // because of the unsigned cast.
    for (const char c : expanded) {
        if (c == '/' || c == '\\') safe += '-';
        else if (static_cast<unsigned char>(c) >= 0x20) safe += c;
    }
    // Each pass removes one dot of a "..", so runs of dots shrink to one: "14...05" becomes
    // "14..05", then "14.05".
    for (std::size_t at; (at = safe.find("..")) != std::string::npos;) safe.erase(at, 1);
    if (safe.empty() || safe == ".") safe = "Tornel";
    return (path.parent_path() / safe).string();
}

namespace {

TTakeTags TakeTags()
{
    // The default title uses the clock when the writer is made, e.g. "DJ Mix - 14:05:09". An empty
    // artist becomes "Personal".
    TTakeTags tags{settings::RecorderTitle(), settings::RecorderArtist()};
    if (tags.title.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char clock[32] = {};
        std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
        tags.title = std::string("DJ Mix - ") + clock;
    }
    if (tags.artist.empty()) tags.artist = "Personal";
    return tags;
}

com::TComPtr<IAudioWriter> CreateOneWriter(const std::string& fileName, std::int32_t format, const WAVEFORMATEX& pcm)
{
    // Format 0 writes PCM as received. Encoded formats take the per-format quality and the tags.
    // Every other value goes to the WMA writer with its profile.
    if (format == 0) return com::TComPtr<IAudioWriter>(com::MakeComObject<TFileWaveWriter>(fileName, pcm, pcm).Get());
    if (IsEncodedFormat(format)) {
        const TEncoding encoding{static_cast<TEncodedFormat>(format), settings::RecorderQuality(format)};
        return com::TComPtr<IAudioWriter>(com::MakeComObject<TEncodedWriter>(fileName, encoding, pcm, TakeTags()).Get());
    }
    return com::TComPtr<IAudioWriter>(
        com::MakeComObject<TFileWMAWriter>(fileName, WmaProfileForFormat(format), pcm).Get());
}

} // namespace

com::TComPtr<IAudioWriter> CreateAudioWriter(const std::string& fileName, std::int32_t format, const WAVEFORMATEX& pcm)
{
    CheckRecorderFormat(format);
    // Seconds times the sample rate gives frames; megabytes are decimal. 600 s at 44100 Hz gives
    // 26,460,000 frames and 650 MB gives 650,000,000 bytes. When both limits are zero, a single
    // unsplit writer is made.
    const TSplitLimits limits{std::uint64_t(settings::RecorderSplitSeconds()) * pcm.nSamplesPerSec,
                              std::uint64_t(settings::RecorderSplitMegabytes()) * 1000000};
    if (limits.frames == 0 && limits.bytes == 0) return CreateOneWriter(fileName, format, pcm);
    auto open = [format, pcm](const std::string& name) { return CreateOneWriter(name, format, pcm); };
    // An encoded writer reports its own byte count. Other writers are measured on disk, and an
    // unreadable size counts as 0.
    auto size = [](IAudioWriter& writer, const std::string& name) -> std::uint64_t {
        if (auto* encoded = dynamic_cast<TEncodedWriter*>(&writer)) return encoded->FileBytes();
        std::error_code ec;
        const auto bytes = fs::file_size(name, ec);
        return ec ? 0 : bytes;
    };
    return com::TComPtr<IAudioWriter>(com::MakeComObject<TSplitWriter>(fileName, limits, open, size).Get());
}

TRecorderPlayer::TRecorderPlayer(const std::string& fileName, const WAVEFORMATEX& fileFormat,
                                 TRecorderPlayerOptions options)
    : m_options(std::move(options)), m_fileFormat(fileFormat), m_fileName(fileName)
{
    // A non-positive buffer length falls back to 200 ms. SetFormat then sizes the transfer buffer
    // from the file format.
    if (m_options.bufferMs <= 0) m_options.bufferMs = 200;
    m_fileFormat.cbSize = 0;
    m_sourceFormat = m_fileFormat;
    SetFormat(static_cast<std::int32_t>(fileFormat.nSamplesPerSec), fileFormat.wBitsPerSample, fileFormat.nChannels);
}

TRecorderPlayer::~TRecorderPlayer() { Stop(); }

HRESULT TRecorderPlayer::SetSink(IAudioPlayerSink* sink) noexcept
{
    std::lock_guard lock(m_lock);
    m_sink = com::TComPtr<IAudioPlayerSink>(sink);
    m_activeSink = nullptr;
    return com::S_OK;
}

HRESULT TRecorderPlayer::SetFormat(std::int32_t rate, std::int32_t bits, std::int32_t channels) noexcept
{
    // Only 8 or 16 bits and 1 to 8 channels are accepted. The format cannot change while a writer
    // exists.
    if (rate <= 0 || (bits != 8 && bits != 16) || channels <= 0 || channels > 8) return com::E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (m_writer) return com::E_FAIL; // not while recording
    engine::FillPcmFormat(static_cast<std::uint32_t>(rate), static_cast<std::uint16_t>(bits),
                          static_cast<std::uint16_t>(channels), m_sourceFormat);
    try {
        // Buffer bytes are bufferMs × nAvgBytesPerSec / 1000: 200 ms of 16-bit stereo at 44100 Hz
        // (176,400 B/s) gives 35,280 bytes.
        m_buffer.assign(std::uint64_t(m_options.bufferMs) * m_sourceFormat.nAvgBytesPerSec / 1000, 0);
    } catch (...) {
        return com::E_OUTOFMEMORY;
    }
    return com::S_OK;
}

HRESULT TRecorderPlayer::Start() noexcept
{
    // A running take is closed, and its files kept, before a new file is claimed.
    Stop();
    // The timer is made and started outside the player lock: its ticks take the timer's lock
    // first and then the player's, so the player lock is never held while taking the timer's.
    std::unique_ptr<engine::TMMTimer> timer;
    if (!m_options.externalTick) {
        try {
            // The period is a quarter of the buffer: 200 ms gives a 50 ms tick. The timer is only
            // enabled after OpenWriter succeeds. With externalTick no timer is made and started
            // stays null.
            timer = std::make_unique<engine::TMMTimer>(PeriodMs(), engine::TThreadPriority::AboveNormal);
            timer->SetOnTimer([this] { Tick(); });
        } catch (...) {
            std::lock_guard lock(m_lock);
            m_error = CreateFailureText(m_fileName, "no timer");
            return com::E_FAIL;
        }
    }
    engine::TMMTimer* started = nullptr;
    // On failure the unused timer is destroyed with the local pointer.
    if (!OpenWriter(timer, started)) return com::E_FAIL;
    if (started) started->SetEnabled(true);
    return com::S_OK;
}

bool TRecorderPlayer::OpenWriter(std::unique_ptr<engine::TMMTimer>& timer, engine::TMMTimer*& started)
{
    std::lock_guard lock(m_lock);
    std::string claimed;
    try {
        // With no format option the recording is WAV (0).
        const std::int32_t format = m_options.format ? m_options.format() : 0;
        CheckRecorderFormat(format);
        // The recording folder is made on first use (the default one lives in the user's data).
        std::error_code ec;
        const fs::path folder = fs::path(m_fileName).parent_path();
        if (!folder.empty()) fs::create_directories(folder, ec);
        // Claim the name, so a file that appeared since the name was chosen is never overwritten.
        for (;;) {
            // O_EXCL claims the name in one step. On EEXIST a fresh unique name is chosen and
            // tried again. Any other error ends the start with strerror's text.
            const int fd = ::open(m_fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                ::close(fd);
                claimed = m_fileName;
                break;
            }
            if (errno != EEXIST) throw ERecording(CreateFailureText(m_fileName, std::strerror(errno)));
            m_fileName = UniqueRecordingName(m_fileName, format);
        }
        try {
            m_writer = m_options.writerFactory(m_fileName, format, m_sourceFormat);
        } catch (const ERecording&) {
            throw;
        } catch (const std::exception& e) {
            throw ERecording(CreateFailureText(m_fileName, WriterFailureReason(m_fileName, e.what())));
        }
        if (!m_writer) throw ERecording(CreateFailureText(m_fileName, WriterFailureReason(m_fileName, {})));
        // The sink becomes active only on success. IsRecording and Tick both require a writer and
        // an active sink.
        m_activeSink = m_sink;
        m_takeFiles.clear();
        m_framesRecorded = 0;
        m_timer = std::move(timer);
        started = m_timer.get();
        m_error.reset();
        return true;
    } catch (const std::exception& e) {
        m_error = e.what();
    } catch (...) {
        m_error = CreateFailureText(m_fileName, {});
    }
    // The claimed file is removed only while still empty, so bytes a writer already put there
    // survive.
    m_activeSink = nullptr;
    m_writer = nullptr;
    std::error_code ec;
    if (!claimed.empty() && fs::file_size(claimed, ec) == 0) fs::remove(claimed, ec);
    return false;
}

HRESULT TRecorderPlayer::Stop() noexcept
{
    std::unique_ptr<engine::TMMTimer> timer;
    com::TComPtr<IAudioPlayerSink> sink;
    {
        std::lock_guard lock(m_lock);
        // With the active sink cleared, any tick that gets the lock next returns at once.
        m_activeSink = nullptr;
        timer = std::move(m_timer);
        sink = m_sink;
    }
    // Outside the lock: a tick waiting for it must be able to finish while the timer is joined.
    timer.reset();
    // PlayerStopped is called with no player lock held.
    if (sink) sink->PlayerStopped();
    com::TComPtr<IAudioWriter> writer;
    {
        std::lock_guard lock(m_lock);
        // The files are recorded before the writer pointer is moved out.
        KeepTakeFiles();
        writer = std::move(m_writer);
    }
    writer = nullptr; // closes the file
    return com::S_OK;
}

HRESULT TRecorderPlayer::GetSampleRate(std::int32_t* rate) noexcept
{
    if (!rate) return com::E_POINTER;
    std::lock_guard lock(m_lock);
    *rate = static_cast<std::int32_t>(m_sourceFormat.nSamplesPerSec);
    return com::S_OK;
}

void TRecorderPlayer::SetFileName(const std::string& name)
{
    const std::int32_t format = m_options.format ? m_options.format() : 0;
    const std::string unique = UniqueRecordingName(name, format);
    std::lock_guard lock(m_lock);
    if (unique != m_fileName) m_fileName = unique;
}

std::string TRecorderPlayer::FileName()
{
    std::lock_guard lock(m_lock);
    return m_fileName;
}

bool TRecorderPlayer::IsRecording()
{
    std::lock_guard lock(m_lock);
    return m_writer && m_activeSink;
}

std::uint32_t TRecorderPlayer::TransferBytes()
{
    std::lock_guard lock(m_lock);
    return static_cast<std::uint32_t>(m_buffer.size());
}

std::uint32_t TRecorderPlayer::PeriodMs() const { return static_cast<std::uint32_t>(std::max(m_options.bufferMs / 4, 1)); }

void TRecorderPlayer::KeepTakeFiles()
{
    if (!m_writer) return;
    // Split and WAV writers list their own files; any other writer wrote only m_fileName.
    if (auto* split = dynamic_cast<TSplitWriter*>(m_writer.Get()))
        m_takeFiles = split->Files();
    else if (auto* wave = dynamic_cast<TFileWaveWriter*>(m_writer.Get()))
        m_takeFiles = wave->Files();
    else
        m_takeFiles = {m_fileName};
}

std::vector<std::string> TRecorderPlayer::TakeFiles()
{
    std::lock_guard lock(m_lock);
    return m_takeFiles;
}

std::optional<std::string> TRecorderPlayer::TakeError()
{
    std::lock_guard lock(m_lock);
    // The message is returned once and cleared, so each failure is passed on a single time.
    return std::exchange(m_error, std::nullopt);
}

void TRecorderPlayer::Drain()
{
    std::lock_guard lock(m_lock);
    // The loop runs at most 64 pulls, each taken while the last one filled the buffer. With a
    // 35,280-byte buffer that is about 12.8 s of 16-bit stereo at 44100 Hz. Timer ticks wait on
    // the lock meanwhile.
    for (int pass = 0; pass < 64 && Tick(); ++pass) {
    }
}

bool TRecorderPlayer::Tick()
{
    std::lock_guard lock(m_lock);
    if (!m_activeSink || !m_writer || m_buffer.empty()) return false;
    std::uint32_t bytes = static_cast<std::uint32_t>(m_buffer.size());
    // bytes goes in as the buffer capacity and comes back as the count filled.
    if (com::Failed(m_activeSink->FillBuffer(m_buffer.data(), &bytes)) || bytes == 0) return false;
    WAVEFORMATEX format{};
    m_writer->GetFormat(format);
    // A zero block size would divide by zero, so the pull stops there.
    if (format.nBlockAlign == 0) return false;
    // Only whole frames are written: at block size 4, 35,283 bytes gives 8,820 frames, and the
    // trailing 3 bytes are dropped.
    if (!m_writer->Write(m_buffer.data(), bytes / format.nBlockAlign)) {
        std::string reason = m_writer->GetLastError();
        if (reason.empty()) reason = WriteFailureText(m_fileName);
        StopFromTick(reason);
        return false;
    }
    m_framesRecorded.fetch_add(bytes / format.nBlockAlign);
    // A full buffer: there may be more.
    return bytes == m_buffer.size();
}

void TRecorderPlayer::StopFromTick(const std::string& reason)
{
    // On the timer's own thread: disabling does not wait, the thread ends after this tick.
    m_error = reason;
    // This runs inside Tick with the lock held. Moving the sink out makes later ticks return
    // early. m_timer stays in place for Stop to join.
    com::TComPtr<IAudioPlayerSink> sink = std::move(m_activeSink);
    KeepTakeFiles();
    m_writer = nullptr; // closes the file with what was written
    if (m_timer) m_timer->SetEnabled(false);
    if (sink) sink->PlayerStopped();
}

} // namespace tornel::recording
