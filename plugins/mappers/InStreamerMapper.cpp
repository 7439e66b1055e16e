/*
 * Implements the input mapper's two calls. CreateInStreamer finds the registry entry for the file
 * name and opens the file through OpenWith, first with the entry's class and then with its
 * fallback class; GetProperty answers from m_lastError. OpenWith creates the class and asks it for
 * the demanded format. When the class refuses that format and the demand is one TSampleConverter
 * can meet, OpenWith reopens the file in the class's own format and wraps it in a TPcmConverter.
 * NativeFormat reads that own format through IStreamerFormat with a size query followed by a fill.
 */
#include "plugins/mappers/InStreamerMapper.h"

#include <vector>

#include "platform/formats/WaveFormats.h"
#include "platform/com/ComCreate.h"
#include "plugins/mappers/PcmConverter.h"
#include "streams/StreamerRegistry.h"
#include "streams/StreamerText.h"

namespace tornel::mappers {

using namespace com;
using streams::IInStreamer;

namespace {

// The streamer's own format; none when it cannot tell.
engine::TFormat NativeFormat(const TComPtr<IUnknown>& streamer)
{
    auto format = streamer.As<streams::IStreamerFormat>();
    if (!format) return nullptr;
    std::int32_t size = 0;
    // A null record asks only for the byte size; a call that leaves size at 0 is rejected by the
    // bound below.
    format->GetFormat(nullptr, &size);
    // The record must hold at least a WAVEFORMATEX and at most 64 KiB before a buffer is made for
    // it.
    if (size < static_cast<std::int32_t>(sizeof(WAVEFORMATEX)) || size > 0x10000) return nullptr;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    auto* record = reinterpret_cast<WAVEFORMATEX*>(bytes.data());
    if (Failed(format->GetFormat(record, &size))) return nullptr;
    return engine::CloneFormat(record);
}

// Opens the file with the class; on failure error holds what the class said about it.
HRESULT OpenWith(const CLSID& clsid, const char* fileName, const WAVEFORMATEX* demand, TComPtr<IInStreamer>& result,
                 std::string& error)
{
    TComPtr<streams::IInStreamerOpen> opener;
    HRESULT hr = CoCreateInstance(clsid, nullptr, streams::IInStreamerOpen::IID, opener.PutVoid());
    if (Failed(hr)) return hr;
    hr = opener->Open(fileName, demand, 0);
    if (Succeeded(hr)) {
        result = opener.As<IInStreamer>();
        return result ? S_OK : E_NOINTERFACE;
    }
    // Read before any retry, so a failure that ends here still leaves the class's own message in
    // error.
    error = streams::ReadTextProperty(opener.Get(), streams::kErrorTextProperty);
    // Only a format refusal of a 16-bit PCM demand of one or two channels goes on to conversion;
    // any other failure, or a null demand, is returned as it is.
    if (hr != E_STREAMER_FORMAT || !TSampleConverter::IsTargetFormat(demand)) return hr;

    // The class cannot deliver the demand itself: convert from its own format.
    hr = opener->Open(fileName, nullptr, 0);
    if (Failed(hr)) {
        error = streams::ReadTextProperty(opener.Get(), streams::kErrorTextProperty);
        return hr;
    }
    // The reopen worked, so the earlier format refusal is no longer the account.
    error.clear();
    TComPtr<IInStreamer> source = opener.As<IInStreamer>();
    if (!source) return E_NOINTERFACE;
    const engine::TFormat native = NativeFormat(TComPtr<IUnknown>(source.Get()));
    TSampleConverter converter;
    // A source that cannot report its format, or whose format Configure rejects (another rate, an
    // unsupported sample type, more than 8 channels), ends as E_STREAMER_FORMAT.
    if (!native || !converter.Configure(native.get(), demand)) return E_STREAMER_FORMAT;
    result = MakeComObject<TPcmConverter>(source, *demand, converter);
    return S_OK;
}

} // namespace

HRESULT TInStreamerMapper::CreateInStreamer(const char* fileName, const WAVEFORMATEX* format, const WAVEFORMATEX*,
                                            IInStreamer** streamer) noexcept
{
    if (!streamer) return E_POINTER;
    *streamer = nullptr;
    if (!fileName) return E_POINTER;
    try {
        // Cleared first, so that after a success GetProperty answers empty text.
        m_lastError.clear();
        const auto entry = streams::FindStreamerForFile(fileName);
        if (!entry) return REGDB_E_CLASSNOTREG;
        TComPtr<IInStreamer> result;
        std::string first, second;
        HRESULT hr = OpenWith(entry->clsid, fileName, format, result, first);
        if (Failed(hr)) {
            // The entry's default text names another registry entry; when it is empty, the
            // "Default" entry is used.
            const std::string next = entry->defaultText.empty() ? streams::kDefaultStreamerKey : entry->defaultText;
            const auto fallback = streams::FindStreamerEntry(next);
            // Skipped when the fallback is the same class. hr keeps the first class's code when
            // the fallback also fails.
            if (fallback && fallback->clsid != entry->clsid) {
                if (Succeeded(OpenWith(fallback->clsid, fileName, format, result, second))) hr = S_OK;
            }
        }
        if (Failed(hr)) {
            // Both accounts: the reader made for the format and the decoder that tried after it.
            m_lastError = first;
            // Example: first "bad header" and second "no codec" give "bad header; no codec"; equal
            // accounts appear once, and an empty first leaves just the second.
            if (!second.empty() && second != first) m_lastError += (first.empty() ? "" : "; ") + second;
            return hr;
        }
        *streamer = result.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TInStreamerMapper::GetProperty(const char* name, IUnknown** value, std::int32_t) noexcept
{
    if (!value) return E_POINTER;
    *value = nullptr;
    // Any other name, or a null one, answers E_STREAMER_FORMAT.
    if (!name || std::string_view(name) != streams::kErrorTextProperty) return E_STREAMER_FORMAT;
    return streams::AnswerText(m_lastError, value);
}

} // namespace tornel::mappers
