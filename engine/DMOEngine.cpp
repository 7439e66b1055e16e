/*
 * Runs a chain of DirectX Media Objects in place over each block of the read chain. Add requires
 * the in-place and media-object interfaces, sets the effect's input and output types to the
 * current format and appends it; FormatChanged reconfigures every entry. ProcessBlock gives the
 * block to each enabled entry. It converts 16-bit PCM to floats once for a run of float-capable
 * entries, and converts back only when a 16-bit entry follows or the chain ends. Each entry has
 * its own lock besides the list lock.
 */
#include "engine/DMOEngine.h"

#include <algorithm>

#include "engine/SampleConvert.h"

namespace tornel::effects {

// The float copy has one element for each 16-bit sample that kWorkBytes can hold.
TDMOEngine::TDMOEngine() : m_floats(kWorkBytes / sizeof(std::int16_t)) {}

TDMOEngine::~TDMOEngine()
{
    Clear();
}

bool TDMOEngine::Configure(TDMOInfo& entry)
{
    std::lock_guard lock(entry.lock);
    IMediaObject* dmo = entry.mediaObject.Get();
    // The types are cleared first, so with no format the effect is left without types and true is
    // returned.
    dmo->Flush();
    dmo->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
    dmo->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
    const engine::WAVEFORMATEX* format = Format();
    if (!format) return true;
    DMO_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = 1;
    type.bTemporalCompression = 0;
    type.lSampleSize = format->nBlockAlign;
    type.formattype = FORMAT_WaveFormatEx;
    type.pUnk = nullptr;
    type.cbFormat = static_cast<std::uint32_t>(engine::FormatSize(format));
    type.pbFormat = reinterpret_cast<std::uint8_t*>(const_cast<engine::WAVEFORMATEX*>(format));
    // Input and output get the same PCM type, because the effect must work in place without
    // changing the format. A failure of either makes Add throw.
    return com::Succeeded(dmo->SetInputType(0, &type, 0)) && com::Succeeded(dmo->SetOutputType(0, &type, 0));
}

void TDMOEngine::Add(com::IUnknown* dmo, const std::string& name)
{
    if (!dmo) throw EEffectHost("The effect \"" + name + "\" is not available.");
    auto entry = std::make_unique<TDMOInfo>();
    entry->name = name;
    if (com::Failed(dmo->QueryInterface(IMediaObjectInPlace::IID, entry->inPlace.PutVoid())) ||
        com::Failed(dmo->QueryInterface(IMediaObject::IID, entry->mediaObject.PutVoid())))
        throw EEffectHost("The effect \"" + name + "\" cannot process sound in place.");
    // Float support is optional; an entry without it is processed as 16-bit samples.
    if (com::Failed(dmo->QueryInterface(IMediaObjectFloat::IID, entry->floats.PutVoid()))) entry->floats = nullptr;
    std::lock_guard lock(m_lock);
    if (!Configure(*entry)) throw EEffectHost("The effect \"" + name + "\" does not accept the song's sound format.");
    m_entries.push_back(std::move(entry));
}

void TDMOEngine::Remove(const std::string& name)
{
    std::vector<std::unique_ptr<TDMOInfo>> removed; // released outside the lock
    {
        std::lock_guard lock(m_lock);
        // The loop walks backwards so that erasing never skips an entry, and every entry with that
        // name is removed.
        for (std::size_t i = m_entries.size(); i-- > 0;) {
            if (m_entries[i]->name != name) continue;
            removed.push_back(std::move(m_entries[i]));
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void TDMOEngine::Clear()
{
    std::vector<std::unique_ptr<TDMOInfo>> removed;
    {
        std::lock_guard lock(m_lock);
        removed.swap(m_entries);
    }
}

std::size_t TDMOEngine::Count()
{
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

void TDMOEngine::Reset()
{
    std::lock_guard lock(m_lock);
    for (auto& entry : m_entries) {
        std::lock_guard entryLock(entry->lock);
        entry->mediaObject->Flush();
    }
}

void TDMOEngine::FormatChanged()
{
    // An effect that refuses the new format stays in the chain and passes blocks on unprocessed
    // (its Process fails without a type), as a failing Process would.
    for (auto& entry : m_entries) Configure(*entry);
}

void TDMOEngine::ProcessBlock(std::uint8_t* data, std::uint32_t bytes, engine::TSeekData&)
{
    const engine::WAVEFORMATEX* format = Format();
    // Float conversion needs 16-bit PCM packed at two bytes per channel per frame.
    const bool pcm16 = format && engine::IsPcm16(format, format->nChannels) && format->nBlockAlign == format->nChannels * 2;
    // With 16-bit stereo (block align 4), 4096 bytes give 1024 frames and 2048 samples.
    const std::uint32_t frames = pcm16 ? bytes / format->nBlockAlign : 0;
    const std::size_t count = std::size_t(frames) * (pcm16 ? format->nChannels : 0);
    auto* samples = reinterpret_cast<std::int16_t*>(data);
    // Float processing only on whole frames that fit the float copy (the reading loop's chunks
    // always do); anything else goes to every effect as 16-bit samples.
    const bool floatsFit = pcm16 && count <= m_floats.size();
    bool inFloats = false; // the block's current samples are in m_floats
    for (auto& entry : m_entries) {
        std::lock_guard lock(entry->lock);
        if (!entry->enabled) continue;
        if (entry->floats && floatsFit) {
            if (!inFloats) PcmToFloat(samples, m_floats.data(), count);
            inFloats = true;
            entry->floats->ProcessFloat(m_floats.data(), frames);
            continue;
        }
        if (inFloats) FloatToPcm(m_floats.data(), samples, count);
        inFloats = false;
        entry->inPlace->Process(bytes, data, 0, 0);
    }
    if (inFloats) FloatToPcm(m_floats.data(), samples, count);
}

} // namespace tornel::effects
