/*
 * Builds and holds the process-wide list of output channels. Each enumerated device is opened once
 * per stereo pair, and each pair gets an entry with its key, a numbered display name, a channel
 * object and a looping silent buffer. Keys convert to and from the text kept in the settings.
 * AppSoundDevices creates the catalogue lazily under a mutex, SetAppSoundDevices swaps it, and its
 * destructor stops the silent buffers.
 */
#include "engine/AppSoundDevices.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/formats/WaveFormats.h"

namespace tornel::engine {

using namespace platform::sound;

std::string KeyToText(const TDeviceKey& key)
{
    return com::GuidToString(key.guid) + " [" + std::to_string(key.index) + "]";
}

TDeviceKey TextToKey(std::string_view input)
{
    // Appending " [0]" guarantees a blank and a bracketed index. A bare GUID then reads as pair 0,
    // while a text with its own index finds its own bracket before the appended one.
    const std::string text = std::string(input) + " [0]";
    TDeviceKey key;
    const std::size_t blank = text.find(' ');
    if (auto guid = com::StringToGuid(std::string_view(text).substr(0, blank))) key.guid = *guid;
    const std::size_t open = text.find('[', blank);
    if (open == std::string::npos) return key;
    const std::size_t close = text.find(']', open + 1);
    const std::string digits = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    // At most nine digits, so std::stoi cannot overflow; "{G} [12x]" or "{G} []" keep index 0 with
    // the parsed GUID.
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) {
            return std::isdigit(c) != 0;
        }))
        return key;
    key.index = std::stoi(digits);
    return key;
}

void EnumerateDevices(TSoundSystem& system, std::uint32_t options, const TEnumDeviceCallback& callback)
{
    for (const TSoundDeviceEntry& entry : system.Devices()) {
        if (entry.guid == com::GUID_NULL) continue;
        try {
            com::TComPtr<IDirectSound> device;
            com::TComPtr<IDirectSound8> device8;
            HRESULT hr = system.Create(&entry.guid, device8.Put());
            if (com::Succeeded(hr)) {
                // With kEnumCreate8 the callback gets the DirectSound8 object itself, otherwise
                // its IDirectSound interface; a failed creation leaves device empty and the entry
                // is skipped.
                if (options & kEnumCreate8)
                    device = device8;
                else
                    device = device8.As<IDirectSound>();
            }
            if (!device) continue;
            device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
            DSCAPS caps;
            if (com::Failed(device->GetCaps(&caps))) continue;
            if ((options & kEnumSkipEmulated) && (caps.dwFlags & DSCAPS_EMULDRIVER)) continue;
            if ((options & kEnumNeedContinuous) && !(caps.dwFlags & DSCAPS_CONTINUOUSRATE)) continue;
            callback(entry.guid, entry.description, device.Get());
        } catch (...) {
            // A device that cannot be opened or asked is left out.
        }
    }
}

TAppSoundDevices::TAppSoundDevices(std::shared_ptr<TSoundSystem> system) : m_system(std::move(system))
{
    // The callback runs once per usable device; the first device whose upper-cased description
    // contains the marker text becomes the preferred one.
    EnumerateDevices(*m_system, kEnumCreate8 | kEnumFallback, [&](const com::GUID& guid, const std::string& description,
                                                                  IDirectSound* device) {
        std::string upper = description;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        if (m_preferred == com::GUID_NULL && upper.find("DECKPAD") != std::string::npos) m_preferred = guid;
        const std::uint16_t pairs = PairCountOf(device);
        for (std::uint16_t i = 0; i < pairs; ++i) {
            com::TComPtr<IDirectSound8> own;
            // Every pair opens its own device object, so each channel holds a separate
            // IDirectSound8. A pair whose creation fails gets no entry, but later pairs still do.
            if (com::Failed(m_system->Create(&guid, own.Put()))) continue;
            own->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
            auto desc = std::make_unique<TAppSoundDeviceDesc>();
            desc->key = TDeviceKey{guid, i};
            // Numbers run from 1 across all devices in catalogue order: a two-pair device after a
            // one-pair device gets "2 - ..." and "3 - ...".
            desc->displayName = std::to_string(m_descs.size() + 1) + " - " + description;
            desc->channel = MakeDirectSoundChannel(com::TComPtr<IDirectSound>(own), i, pairs);

            WAVEFORMATEXTENSIBLE format{};
            // The silent buffer covers all the device's pairs: 2 * pairs channels of 16 bits at
            // 44100 Hz, a tenth of a second long. For one pair that is 176400 bytes a second, so
            // 17640 bytes.
            FillExtensibleFormat(44100, 16, static_cast<std::uint16_t>(2 * pairs), format);
            DSBUFFERDESC keepAlive;
            keepAlive.dwFlags = DSBCAPS_LOCSOFTWARE;
            keepAlive.dwBufferBytes = format.Format.nAvgBytesPerSec / 10;
            keepAlive.lpwfxFormat = &format.Format;
            com::TComPtr<IDirectSoundBuffer> buffer;
            if (com::Succeeded(own->CreateSoundBuffer(&keepAlive, buffer.Put(), nullptr))) {
                void* p1 = nullptr;
                void* p2 = nullptr;
                std::uint32_t n1 = 0, n2 = 0;
                // An entire-buffer lock returns the whole buffer in the first part, which is
                // zeroed before looping playback starts; the buffer is kept only when this lock
                // succeeds.
                if (com::Succeeded(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER))) {
                    std::memset(p1, 0, n1);
                    buffer->Unlock(p1, n1, p2, n2);
                    buffer->Play(0, 0, DSBPLAY_LOOPING);
                    desc->keepAlive = std::move(buffer);
                }
            }
            m_descs.push_back(std::move(desc));
        }
    });
}

TAppSoundDevices::~TAppSoundDevices()
{
    // Stops the looping silent buffers before the entries and their channels are released.
    for (auto& desc : m_descs)
        if (desc->keepAlive) desc->keepAlive->Stop();
}

int TAppSoundDevices::IndexOfKey(const TDeviceKey& key) const
{
    for (std::size_t i = 0; i < m_descs.size(); ++i)
        if (m_descs[i]->key == key) return static_cast<int>(i);
    return -1;
}

std::string TAppSoundDevices::DisplayName(int index) const
{
    if (index < 0 || index >= DeviceCount()) return {};
    const auto& desc = *m_descs[static_cast<std::size_t>(index)];
    return desc.displayName + " [" + std::to_string(desc.key.index) + "]";
}

TDeviceKey TAppSoundDevices::KeyOf(int index) const
{
    if (index < 0 || index >= DeviceCount()) return {};
    return m_descs[static_cast<std::size_t>(index)]->key;
}

com::TComPtr<IDirectSoundChannel> TAppSoundDevices::ChannelOf(int index) const
{
    if (index < 0 || index >= DeviceCount()) return nullptr;
    return m_descs[static_cast<std::size_t>(index)]->channel;
}

bool TAppSoundDevices::HasDirectSound8() const
{
    for (const auto& desc : m_descs) {
        com::TComPtr<IDirectSound> device;
        // True as soon as any entry's device answers IDirectSound8; false for an empty catalogue.
        if (com::Succeeded(desc->channel->GetDirectSound(device.Put())) && device.As<IDirectSound8>()) return true;
    }
    return false;
}

namespace {
std::mutex g_catalogueMutex;
std::unique_ptr<TAppSoundDevices> g_catalogue;
} // namespace

TAppSoundDevices& AppSoundDevices()
{
    std::lock_guard lock(g_catalogueMutex);
    // Built on the first call under the mutex. The reference stays valid until SetAppSoundDevices
    // replaces the catalogue.
    if (!g_catalogue) g_catalogue = std::make_unique<TAppSoundDevices>(TSoundSystem::Default());
    return *g_catalogue;
}

void SetAppSoundDevices(std::unique_ptr<TAppSoundDevices> catalogue)
{
    // Declared before the lock, so the replaced catalogue is destroyed after the mutex is released
    // and its destructor stops the buffers outside the lock.
    std::unique_ptr<TAppSoundDevices> old;
    std::lock_guard lock(g_catalogueMutex);
    old = std::move(g_catalogue);
    g_catalogue = std::move(catalogue);
}

} // namespace tornel::engine
