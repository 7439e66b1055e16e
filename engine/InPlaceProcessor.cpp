/*
 * Runs a stage over its source in a fixed work block: each chunk is read, passed to ProcessBlock
 * with its own seek entries, then copied out, while those entries join the caller's shifted by the
 * chunk's place.
 */
#include "engine/InPlaceProcessor.h"

#include <algorithm>
#include <cstring>

namespace tornel::engine {

TInPlaceProcessor::TInPlaceProcessor() : m_work(kWorkBytes) {}

TInPlaceProcessor::~TInPlaceProcessor() = default;

void TInPlaceProcessor::SetFormat(const WAVEFORMATEX* format)
{
    std::lock_guard lock(m_lock);
    if (!SameFormat(format, m_format.get())) {
        m_format = CloneFormat(format);
        // FormatChanged only on a real change of a present format.
        if (m_format) FormatChanged();
    }
    // Reset follows every call that leaves a format held, even an unchanged one.
    if (m_format) Reset();
}

std::uint32_t TInPlaceProcessor::Process(std::uint8_t* destination, std::uint32_t bytes, TReadFunc source,
                                         void* sourceObject, TSeekData& entries)
{
    std::lock_guard lock(m_lock);
    entries.SeekClear();
    if (!source || !destination) return 0;
    // An inactive stage reads straight into the destination, skipping the work block.
    if (!IsActive()) return source(sourceObject, destination, bytes, entries);

    std::uint32_t done = 0;
    bool shortRead = false;
    while (done < bytes && !shortRead) {
        const std::uint32_t want = std::min(kWorkBytes, bytes - done);
        m_chunkEntries.SeekClear();
        const std::uint32_t got = std::min(want, source(sourceObject, m_work.data(), want, m_chunkEntries));
        // A short read ends the loop once the bytes it gave are processed.
        shortRead = got < want;
        entries.SeekMerge(m_chunkEntries, static_cast<std::int32_t>(done));
        if (got > 0) {
            ProcessBlock(m_work.data(), got, m_chunkEntries);
            std::memcpy(destination + done, m_work.data(), got);
        }
        done += got;
    }
    return done;
}

} // namespace tornel::engine
