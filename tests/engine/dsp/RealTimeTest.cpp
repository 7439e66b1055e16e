// The read-chain stages allocate nothing once made: the stretch and the tempo stage in 20 ms
// reads, as the player's fill pass calls them.

#include <gtest/gtest.h>

#include "engine/BPMEngine.h"
#include "engine/StreamerWarper.h"
#include "tests/effects/AllocationGuard.h"
#include "tests/engine/dsp/DspFixtures.h"

using namespace tornel::engine;
using tornel::test::TMemorySong;

TEST(ReadChainStages, NoAllocationWhileProcessing)
{
    TFormat format = NewPcmFormat(44100, 16, 2);
    TMemorySong song;
    // Three seconds of a 440 Hz stereo tone.
    song.bytes = tornel::test::Sine16(440, 44100, 44100 * 3, 2, 0.8);
    TStreamerWarper warper(format.get(), 80, 100);
    TBPMEngine tempo;
    tempo.SetFormat(format.get());
    tempo.SetEnvelopeEnabled(true);
    tempo.SetEnvelopeLength(200);
    // Adapts the tempo stage to the read-callback signature so that the warper pulls from the
    // tempo stage, which pulls from the song.
    struct TChain
    {
        TBPMEngine* tempo;
        TMemorySong* song;
        static std::uint32_t Analysed(void* object, void* destination, std::uint32_t bytes, TSeekData& entries)
        {
            auto* self = static_cast<TChain*>(object);
            return self->tempo->Process(static_cast<std::uint8_t*>(destination), bytes, &TMemorySong::Read, self->song, entries);
        }
    } chain{&tempo, &song};
    // 3528 bytes are 882 frames, which is 20 ms at 44100 Hz and 4 bytes per frame.
    std::vector<std::uint8_t> block(3528);
    TSeekData entries;
    std::size_t total = 0;
    // The guard is made after all setup, so only allocations inside the Process calls count.
    tornel::test::TNoAllocation guard;
    for (double factor : {0.08, -0.08, 0.3})
        for (int i = 0; i < 40; ++i) total += warper.Process(block.data(), 3528, &TChain::Analysed, &chain, factor, entries);
    EXPECT_EQ(guard.Count(), 0u);
    // Every one of the 120 reads (3 factors times 40) must return a full block, so the song must
    // not run out.
    EXPECT_EQ(total, 120u * 3528);
}
