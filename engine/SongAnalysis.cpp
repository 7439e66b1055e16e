/*
 * Opens a song through the streamer calls, checks that it decodes to 16-bit interleaved PCM, and
 * feeds each decoded block to a tempo analyser and a key analyser in step. It then joins their
 * Finish results into one TTempoAnalysis. Failures give an empty optional and, when asked for, a
 * text for the user, and any exception is turned into one generic text. TTempoAnalysisJob runs the
 * same function on a thread of its own, stores the result under a mutex before raising its done
 * flag, and cancels and joins that thread in its destructor.
 */
#include "engine/SongAnalysis.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/KeyAnalyser.h"
#include "engine/TempoAnalyser.h"
#include "streams/StreamerCalls.h"

namespace tornel::engine {

namespace {

// Each read asks for 256 KiB, and cancel is checked once per read.
constexpr std::int64_t kBlockBytes = 1 << 18;

} // namespace

std::optional<TTempoAnalysis> AnalyseSongFile(const std::string& fileName, const std::atomic<bool>* cancel, std::string* error)
{
    auto fail = [&](const std::string& text) -> std::optional<TTempoAnalysis> {
        if (error) *error = text;
        return std::nullopt;
    };
    // Only plain paths are checked on disk first; names holding "://" go straight to the opener.
    if (fileName.find("://") == std::string::npos) {
        std::error_code missing;
        if (!std::filesystem::is_regular_file(fileName, missing)) return fail("There is no such file.");
    }
    try {
        com::TComPtr<streams::IInStreamer> song = streams::OpenSongForPlayback(fileName);
        if (!song) return fail("The song cannot be opened.");
        com::TComPtr<streams::IStreamerFormat> formatOf;
        if (song->QueryInterface(streams::IStreamerFormat::IID, formatOf.PutVoid()) < 0 || !formatOf)
            return fail("The song's format cannot be read.");
        std::int32_t size = 0;
        // The first call, with a null record, asks only for the size. The bounds reject a record
        // shorter than WAVEFORMATEX or implausibly large before anything is allocated.
        formatOf->GetFormat(nullptr, &size);
        if (size < static_cast<std::int32_t>(sizeof(WAVEFORMATEX)) || size > 65536) return fail("The song's format cannot be read.");
        std::vector<std::uint8_t> record(static_cast<std::size_t>(size));
        if (formatOf->GetFormat(reinterpret_cast<WAVEFORMATEX*>(record.data()), &size) < 0)
            return fail("The song's format cannot be read.");
        const auto* format = reinterpret_cast<const WAVEFORMATEX*>(record.data());
        // Both analysers take interleaved 16-bit samples, so only PCM whose block is exactly two
        // bytes per channel is accepted.
        if (format->wFormatTag != streams::WAVE_FORMAT_PCM || format->wBitsPerSample != 16 || format->nChannels == 0 ||
            format->nSamplesPerSec == 0 || format->nBlockAlign != format->nChannels * 2)
            return fail("The song is not in a format the analysis reads.");
        TTempoAnalyser analyser(format->nSamplesPerSec);
        TKeyAnalyser keyAnalyser(format->nSamplesPerSec);
        std::vector<std::int16_t> block(static_cast<std::size_t>(kBlockBytes / 2));
        std::int64_t carry = 0; // bytes of a partial frame kept at the start of the block
        for (;;) {
            // A cancelled analysis returns nothing and leaves error untouched.
            if (cancel && cancel->load()) return std::nullopt;
            std::int64_t got = 0;
            auto* bytes = reinterpret_cast<std::uint8_t*>(block.data());
            // Reads in after the carried bytes, so a frame split between two reads is joined
            // again. A failing read is a decode error, and a count of zero ends the song.
            if (song->Read(bytes + carry, kBlockBytes - carry, &got) < 0) return fail("The song cannot be decoded.");
            if (got <= 0) break;
            const std::int64_t total = carry + got;
            // Example: stereo (block 4) with carry 2 and got 262142 gives total 262144, that is
            // 65536 frames and a new carry of 0.
            const std::int64_t frames = total / format->nBlockAlign;
            analyser.PushPcm16(block.data(), static_cast<std::size_t>(frames), format->nChannels);
            keyAnalyser.PushPcm16(block.data(), static_cast<std::size_t>(frames), format->nChannels);
            carry = total - frames * format->nBlockAlign;
            // The bytes of the partial frame move to the front, where the next read appends to
            // them.
            if (carry > 0) std::memmove(bytes, bytes + frames * format->nBlockAlign, static_cast<std::size_t>(carry));
        }
        TTempoAnalysis result = analyser.Finish();
        result.key = keyAnalyser.Finish();
        return result;
    } catch (...) {
        // The decoders' own texts ("Unspecified error.") tell a user nothing.
        return fail("The file is not a song that can be played.");
    }
}

TTempoAnalysisJob::TTempoAnalysisJob(std::string fileName) : m_fileName(std::move(fileName))
{
    m_thread = std::thread([this] {
        std::optional<TTempoAnalysis> result = AnalyseSongFile(m_fileName, &m_cancel);
        {
            std::lock_guard lock(m_lock);
            // The result is stored under the lock before m_done is set, so a caller that sees Done
            // reads the finished result.
            m_result = std::move(result);
        }
        m_done.store(true);
    });
}

TTempoAnalysisJob::~TTempoAnalysisJob()
{
    m_cancel.store(true);
    // The thread may already have been joined by Wait, hence the joinable check.
    if (m_thread.joinable()) m_thread.join();
}

void TTempoAnalysisJob::Wait()
{
    if (m_thread.joinable()) m_thread.join();
}

std::optional<TTempoAnalysis> TTempoAnalysisJob::Result() const
{
    std::lock_guard lock(m_lock);
    return m_result;
}

} // namespace tornel::engine
