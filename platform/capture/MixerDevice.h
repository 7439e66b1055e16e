#pragma once
// Mixer lines of the sound card or sound server: what stands in for the multimedia mixer
// functions. A mixer device has destination lines (the speakers) with source lines (the
// microphone) and controls on them (mute, volume). Two kinds exist:
// - "pulse:SOURCE": the sound server. The microphone line of the speakers is a loopback from the
//   source to the microphone's sink, the server's form of hearing the input directly: the
//   monitor control loads and unloads it, mute and volume are the loopback stream's own. The
//   source's own mute and volume belong to the desktop and are never changed.
// - "alsa:CARD": a card's simple mixer: the speakers are "Master", the microphone line the
//   playback path of the "Mic" element (hardware monitoring of the input).
//
// A device is used from one thread at a time; the change callback runs on a thread of the
// device and may read and write the device.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tornel::platform::capture {

enum class TLineType
{
    Speakers,
    Microphone
};

enum class TControlType
{
    Mute,    // boolean
    Volume,  // fader
    Monitor  // boolean: the input heard on the output
};

struct TControlInfo
{
    std::uint32_t channels = 1; // values the control has (1 when uniform)
    bool boolean = false;
    bool disabled = false;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::string shortName;
    std::string longName;
};

// The two change messages of a mixer device.
enum TMixerMessage : std::uint32_t
{
    kMixerLineChange = 0x3D0,
    kMixerControlChange = 0x3D1
};

class IMixerDevice
{
public:
    virtual ~IMixerDevice() = default;
    virtual std::string Name() const = 0;
    // Line `source` of destination `destination`; no source: the destination line itself.
    virtual bool HasLine(TLineType destination, std::optional<TLineType> source) = 0;
    // The line's controls, in the device's order.
    virtual std::vector<TControlType> Controls(TLineType destination, std::optional<TLineType> source) = 0;
    virtual bool Describe(TLineType destination, std::optional<TLineType> source, TControlType type,
                          TControlInfo& info) = 0;
    // One value per channel of the control (booleans 0 or 1).
    virtual bool Read(TLineType destination, std::optional<TLineType> source, TControlType type,
                      std::span<std::int64_t> values) = 0;
    virtual bool Write(TLineType destination, std::optional<TLineType> source, TControlType type,
                       std::span<const std::int64_t> values) = 0;
    virtual void SetChangeCallback(std::function<void(TMixerMessage)> callback) = 0;
    // Where the monitor control sends the input: a sink of the sound server by name (empty: the
    // server's default). A card monitors on its own output and ignores it.
    virtual void SetMonitorOutput(const std::string& output) { (void)output; }
};

// Identifiers of the mixer devices of the system: the sound server's default source first when a
// server answers, then every ALSA card ("alsa:hw:N").
std::vector<std::string> MixerDeviceIds();
// The product name of a mixer device (at most 31 characters).
std::string MixerDeviceName(const std::string& id);
std::unique_ptr<IMixerDevice> OpenMixerDevice(const std::string& id, std::string& error);
std::unique_ptr<IMixerDevice> OpenPulseMixer(const std::string& source, std::string& error);
std::unique_ptr<IMixerDevice> OpenAlsaMixer(const std::string& card, std::string& error);

} // namespace tornel::platform::capture
