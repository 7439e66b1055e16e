#pragma once
// The effect host of a player: an ordered chain of effects that processes the player's PCM in
// place, block by block, as a stage of its read chain. A run of effects that take float blocks
// (IMediaObjectFloat: all of ours) works on one float copy of the block, converted from 16 bits
// once before the run and back once after it; an effect that takes only 16-bit blocks gets them
// between such runs. Inside a run the sound keeps its headroom (each effect limits its own
// output to +6 dBFS); it is held to the 16-bit range where it leaves the run.
//
// Threads: Add, Remove, Clear and Reset come from the user-interface thread; the processing
// runs on the player's timer thread. The stage's lock serialises list changes against the
// reading loop, which holds it around each chunk; each entry's own lock serialises its
// configuration against its processing. Nothing is allocated while processing.

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/MediaObject.h"
#include "engine/InPlaceProcessor.h"
#include "platform/com/ComPtr.h"

namespace tornel::effects {

// Raised by Add when an effect cannot join the chain; carries the text the user will read.
class EEffectHost : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One effect in the chain.
struct TDMOInfo
{
    std::mutex lock;
    com::TComPtr<IMediaObject> mediaObject;
    com::TComPtr<IMediaObjectInPlace> inPlace;
    com::TComPtr<IMediaObjectFloat> floats; // none for an effect that takes only 16-bit blocks
    std::string name;
    bool enabled = true;
};

class TDMOEngine final : public engine::TInPlaceProcessor
{
public:
    TDMOEngine();
    ~TDMOEngine() override;

    // Appends dmo under name, configured for the current format; raises EEffectHost (and
    // appends nothing) when it offers no in-place processing or refuses the format.
    void Add(com::IUnknown* dmo, const std::string& name);
    // Takes out every entry with exactly that name.
    void Remove(const std::string& name);
    void Clear();
    std::size_t Count();

    // Flushes every effect (after every jump of the player's position).
    void Reset() override;

protected:
    void FormatChanged() override;
    bool IsActive() override { return !m_entries.empty(); }
    void ProcessBlock(std::uint8_t* data, std::uint32_t bytes, engine::TSeekData& entries) override;

private:
    // Flush, clear both types, and set the current format (if any) as both. False on refusal.
    bool Configure(TDMOInfo& entry);

    std::vector<std::unique_ptr<TDMOInfo>> m_entries;
    std::vector<float> m_floats; // the float copy of a block (made with the chain)
};

} // namespace tornel::effects
