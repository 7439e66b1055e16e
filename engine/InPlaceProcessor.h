#pragma once
// Base of the read-chain stages that look at or change the player's PCM block by block (the
// tempo analysis, the effect host). A stage is handed the next stage as its source; it reads
// through it in chunks of at most 64 KB, works on each chunk in place and passes the source's
// seek entries on, shifted to where the chunk lands in the destination.
//
// Threads: Process runs on the player's timer thread; SetFormat and Reset come from the
// user-interface thread. Both take the stage's lock, so a format change never meets a chunk
// half processed. Process allocates nothing: the work block is made with the stage.

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/SeekData.h"
#include "platform/formats/WaveFormats.h"

namespace tornel::engine {

// A read stage: (source object, destination, bytes, out entries) -> bytes delivered. Fewer bytes
// than asked means the source ended.
using TReadFunc = std::uint32_t (*)(void* sourceObject, void* destination, std::uint32_t bytes,
                                    TSeekData& entries);

class TInPlaceProcessor
{
public:
    static constexpr std::uint32_t kWorkBytes = 65536;

    TInPlaceProcessor();
    virtual ~TInPlaceProcessor();
    TInPlaceProcessor(const TInPlaceProcessor&) = delete;
    TInPlaceProcessor& operator=(const TInPlaceProcessor&) = delete;

    // Holds a copy of format when it differs from the held one and tells FormatChanged (only for
    // a present format); then, with a format held, Reset.
    void SetFormat(const WAVEFORMATEX* format);
    // The held format, or none. Valid only under the lock or on the processing thread.
    const WAVEFORMATEX* Format() const { return m_format.get(); }

    virtual void Reset() {}
    // Player's timer thread.
    virtual std::uint32_t Process(std::uint8_t* destination, std::uint32_t bytes, TReadFunc source,
                                  void* sourceObject, TSeekData& entries);

protected:
    virtual void FormatChanged() = 0;
    virtual bool IsActive() = 0;
    // entries: where the block's bytes came from in the song (offsets within the block).
    virtual void ProcessBlock(std::uint8_t* data, std::uint32_t bytes, TSeekData& entries) = 0;

    std::recursive_mutex m_lock;

private:
    TFormat m_format;
    std::vector<std::uint8_t> m_work;
    TSeekData m_chunkEntries;
};

} // namespace tornel::engine
