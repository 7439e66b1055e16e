#pragma once
// Mixer lines: one mixer device (the sound server's input or a card's simple mixer) and the
// controls of one source line of one destination line, as the microphone's direct mode uses
// them. Controls read the device before every read and write only when enabled.
//
// The change callback runs on a thread of the mixer device, not the caller's.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/capture/MixerDevice.h"

namespace tornel::recording {

using platform::capture::TControlType;
using platform::capture::TLineType;

class EMixer : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Multiplies and divides in 64 bits, rounding to the nearest integer (halves away from zero).
std::int64_t MulDiv(std::int64_t value, std::int64_t numerator, std::int64_t denominator);

struct TMixerLine
{
    TLineType destination = TLineType::Speakers;
    std::optional<TLineType> source;
    std::uint32_t channels = 1;
    std::uint32_t controls = 0;
};

struct TMixerControl
{
    TControlType type = TControlType::Mute;
    bool disabled = false;
    bool uniform = true;
    std::uint32_t items = 1;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::string shortName;
    std::string longName;
};

class TMixer
{
public:
    static constexpr std::uint32_t kMaxControls = 20;
    using TChangeEvent = std::function<void(TMixer& mixer, std::uint32_t message)>;

    // Collects the names of the system's mixer devices; raises "There are no available mixers".
    TMixer();
    ~TMixer();
    TMixer(const TMixer&) = delete;
    TMixer& operator=(const TMixer&) = delete;

    const std::vector<std::string>& Names() const { return m_names; }
    const std::vector<std::string>& Ids() const { return m_ids; }
    // Closes any open device, then opens device number index (of Names) or the device that id
    // names (the mixer a capture stream reports); raises "Mixer device could not be opened".
    void Open(std::int32_t index);
    void Open(const std::string& id);
    void Close();
    bool IsOpen() const { return m_device != nullptr; }
    void SetOnChange(TChangeEvent event);

    // The line and control of that type; source none: the destination line itself.
    void FindControl(TLineType destination, std::optional<TLineType> source, TControlType type, TMixerLine& line,
                     TMixerControl& control);
    platform::capture::IMixerDevice& Device();

private:
    std::vector<std::string> m_ids;
    std::vector<std::string> m_names;
    std::unique_ptr<platform::capture::IMixerDevice> m_device;
    std::shared_ptr<TChangeEvent> m_onChange;
};

class TMixerLineControl
{
public:
    virtual ~TMixerLineControl() = default;
    TMixerLineControl(const TMixerLineControl&) = delete;
    TMixerLineControl& operator=(const TMixerLineControl&) = delete;

    bool Enabled() const { return !m_control.disabled; }
    const std::string& ShortName() const { return m_control.shortName; }
    const std::string& LongName() const { return m_control.longName; }
    std::uint32_t Items() const { return m_control.items; }
    std::uint32_t Channels() const { return m_channels; }
    const TMixerLine& Line() const { return m_line; }
    const TMixerControl& Control() const { return m_control; }

protected:
    TMixerLineControl(TMixer& mixer, TControlType type, std::optional<TLineType> source, TLineType destination);
    // Reads every value from the device.
    void ReadValues();
    void WriteValues();
    std::size_t Index(std::uint32_t item, std::uint32_t channel) const;

    TMixer& m_mixer;
    TMixerLine m_line;
    TMixerControl m_control;
    std::uint32_t m_channels = 1;
    std::vector<std::int64_t> m_values; // channels x items
};

class TBooleanControl final : public TMixerLineControl
{
public:
    TBooleanControl(TMixer& mixer, TControlType type, std::optional<TLineType> source, TLineType destination);
    bool GetValue(std::uint32_t item, std::uint32_t channel);
    void SetValue(std::uint32_t item, std::uint32_t channel, bool value);
};

class TFaderControl final : public TMixerLineControl
{
public:
    TFaderControl(TMixer& mixer, TControlType type, std::optional<TLineType> source, TLineType destination);
    std::int64_t Minimum() const { return m_control.minimum; }
    std::int64_t Maximum() const { return m_control.maximum; }
    std::int64_t GetRaw(std::uint32_t item, std::uint32_t channel);
    void SetRaw(std::uint32_t item, std::uint32_t channel, std::int64_t value);
    std::int32_t GetPercent(std::uint32_t item, std::uint32_t channel);
    void SetPercent(std::uint32_t item, std::uint32_t channel, std::int32_t percent);
};

} // namespace tornel::recording
