/*
 * Wraps one system mixer device and the controls of its lines. TMixer lists the devices, opens one
 * by index or id, and forwards the device's change messages to a replaceable handler. FindControl
 * checks that a line and a control exist and copies their description. The line controls keep a
 * channels-by-items value array, refresh it from the device before each get, and write the whole
 * array after each set. The TMixer must be open before a control is built, because the constructor
 * reaches Device(), and it must outlive the control, which keeps a reference to it.
 */
#include "recording/MixerLines.h"

#include <algorithm>

namespace tornel::recording {

using namespace platform::capture;

// The product is formed in 128 bits, so value × numerator cannot overflow before the division. A
// zero denominator yields 0 instead of a fault.
std::int64_t MulDiv(std::int64_t value, std::int64_t numerator, std::int64_t denominator)
{
    if (denominator == 0) return 0;
    const __int128 product = static_cast<__int128>(value) * numerator;
    // The sign is set aside and only magnitudes are divided, so rounding is symmetric: 5/2 gives 3
    // and −5/2 gives −3.
    const bool negative = (product < 0) != (denominator < 0);
    const __int128 magnitude = product < 0 ? -product : product;
    const __int128 divisor = denominator < 0 ? -static_cast<__int128>(denominator) : denominator;
    // (2m + d) / (2d) equals floor(m/d + ½), which rounds to the nearest integer.
    const __int128 quotient = (2 * magnitude + divisor) / (2 * divisor);
    return static_cast<std::int64_t>(negative ? -quotient : quotient);
}

TMixer::TMixer()
{
    m_ids = MixerDeviceIds();
    for (const auto& id : m_ids) {
        std::string name = MixerDeviceName(id);
        // A device without a name is listed under its id, cut to 31 characters, so Names and Ids
        // stay parallel.
        m_names.push_back(name.empty() ? id.substr(0, 31) : name);
    }
    // The lists are filled before this check, but an empty system makes construction fail.
    if (m_ids.empty()) throw EMixer("There are no available mixers");
}

TMixer::~TMixer() { Close(); }

void TMixer::Open(std::int32_t index)
{
    // Closing comes first, so a bad index or a failed open leaves no device open.
    Close();
    if (index < 0 || std::size_t(index) >= m_ids.size()) throw EMixer("Mixer device could not be opened");
    Open(m_ids[std::size_t(index)]);
}

void TMixer::Open(const std::string& id)
{
    Close();
    std::string error;
    m_device = OpenMixerDevice(id, error);
    if (!m_device) throw EMixer("Mixer device could not be opened");
    // The device's thread calls through a shared copy, so a change of callback never races it.
    m_device->SetChangeCallback([this, event = m_onChange](TMixerMessage message) {
        if (event && *event) (*event)(*this, message);
    });
}

void TMixer::Close()
{
    // Joins the device's notification thread before the device goes.
    m_device.reset();
}

void TMixer::SetOnChange(TChangeEvent event)
{
    m_onChange = std::make_shared<TChangeEvent>(std::move(event));
    if (m_device)
        m_device->SetChangeCallback([this, event = m_onChange](TMixerMessage message) {
            if (event && *event) (*event)(*this, message);
        });
}

IMixerDevice& TMixer::Device()
{
    if (!m_device) throw EMixer("Mixer device could not be opened");
    return *m_device;
}

void TMixer::FindControl(TLineType destination, std::optional<TLineType> source, TControlType type, TMixerLine& line,
                         TMixerControl& control)
{
    IMixerDevice& device = Device();
    // The destination is checked on its own before the source pair, so a missing destination is
    // reported even when a source is given.
    if (!device.HasLine(destination, std::nullopt)) throw EMixer("No such mixer line");
    if (source && !device.HasLine(destination, source)) throw EMixer("No such mixer line");
    const std::vector<TControlType> controls = device.Controls(destination, source);
    if (controls.size() > kMaxControls) throw EMixer("Too much controls for one line");
    if (controls.empty()) throw EMixer("No controls informormation for that line");
    if (std::find(controls.begin(), controls.end(), type) == controls.end()) throw EMixer("Control not found");
    TControlInfo info;
    if (!device.Describe(destination, source, type, info)) throw EMixer("No controls informormation for that line");
    line.destination = destination;
    line.source = source;
    line.channels = info.channels;
    line.controls = static_cast<std::uint32_t>(controls.size());
    control.type = type;
    control.disabled = info.disabled;
    // A single-channel control counts as uniform. Items is always 1, so one value is kept per
    // channel.
    control.uniform = info.channels == 1;
    control.items = 1;
    control.minimum = info.minimum;
    control.maximum = info.maximum;
    control.shortName = info.shortName.substr(0, 16);
    control.longName = info.longName.substr(0, 64);
}

TMixerLineControl::TMixerLineControl(TMixer& mixer, TControlType type, std::optional<TLineType> source,
                                     TLineType destination)
    : m_mixer(mixer)
{
    m_mixer.FindControl(destination, source, type, m_line, m_control);
    m_channels = m_control.uniform ? 1 : m_line.channels;
    // A stereo fader keeps two values, and Index maps (item, channel) to item × channels +
    // channel.
    m_values.assign(std::size_t(m_channels) * m_control.items, 0);
    ReadValues();
}

std::size_t TMixerLineControl::Index(std::uint32_t item, std::uint32_t channel) const
{
    // Indices are checked before any device call, so a bad one throws without touching the device.
    if (item >= m_control.items) throw EMixer("Bad control item");
    if (channel >= m_channels) throw EMixer("Bad control channel");
    return std::size_t(item) * m_channels + channel;
}

void TMixerLineControl::ReadValues()
{
    if (!m_mixer.Device().Read(m_line.destination, m_line.source, m_control.type, m_values))
        throw EMixer("Cannot retrieve control value");
}

void TMixerLineControl::WriteValues()
{
    // On a disabled control the cached value changes but the device is not written. The next
    // ReadValues overwrites the cache.
    if (!Enabled()) return;
    if (!m_mixer.Device().Write(m_line.destination, m_line.source, m_control.type, m_values))
        throw EMixer("Cannot set control value");
}

TBooleanControl::TBooleanControl(TMixer& mixer, TControlType type, std::optional<TLineType> source,
                                 TLineType destination)
    : TMixerLineControl(mixer, type, source, destination)
{
}

bool TBooleanControl::GetValue(std::uint32_t item, std::uint32_t channel)
{
    const std::size_t at = Index(item, channel);
    ReadValues();
    return m_values[at] != 0;
}

void TBooleanControl::SetValue(std::uint32_t item, std::uint32_t channel, bool value)
{
    const std::size_t at = Index(item, channel);
    m_values[at] = value ? 1 : 0;
    WriteValues();
}

TFaderControl::TFaderControl(TMixer& mixer, TControlType type, std::optional<TLineType> source, TLineType destination)
    : TMixerLineControl(mixer, type, source, destination)
{
}

std::int64_t TFaderControl::GetRaw(std::uint32_t item, std::uint32_t channel)
{
    const std::size_t at = Index(item, channel);
    ReadValues();
    return m_values[at];
}

void TFaderControl::SetRaw(std::uint32_t item, std::uint32_t channel, std::int64_t value)
{
    const std::size_t at = Index(item, channel);
    // Out-of-range values are clamped to the control's bounds instead of being refused.
    m_values[at] = std::clamp(value, Minimum(), Maximum());
    WriteValues();
}

std::int32_t TFaderControl::GetPercent(std::uint32_t item, std::uint32_t channel)
{
    const std::int64_t raw = GetRaw(item, channel);
    // A control whose range is a single value reports 0 percent.
    if (Maximum() == Minimum()) return 0;
    // With a range of 0..65535 and a raw value of 32768, the result is MulDiv(32768, 100, 65535) =
    // 50.
    return static_cast<std::int32_t>(MulDiv(raw - Minimum(), 100, Maximum() - Minimum()));
}

void TFaderControl::SetPercent(std::uint32_t item, std::uint32_t channel, std::int32_t percent)
{
    // Example: 50 percent on a range of 0..65535 gives MulDiv(50, 65535, 100) = 32768. SetRaw's
    // clamp pins a percentage outside 0..100 to the nearer bound.
    SetRaw(item, channel, Minimum() + MulDiv(percent, Maximum() - Minimum(), 100));
}

} // namespace tornel::recording
