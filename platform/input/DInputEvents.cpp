/*
 * Wraps one controller device in a retry policy, and GetState is the call that drives
 * reconnection. The device is either handed in or picked from the environment and the controller
 * mapping. Open records the time of each attempt. GetState reopens a closed device only after
 * kRetryMs, and a failed read stamps the time again. Log drops a message equal to the previous
 * one, and a successful open clears that memory so the same failure is reported again later.
 */
#include "platform/input/DInputEvents.h"

#include <cstdio>
#include <cstdlib>

#include "platform/input/ControllerMapping.h"
#include "platform/input/EvdevHidDevice.h"
#include "platform/input/SimulatedController.h"

namespace tornel::platform::input {
namespace {

// A device that never opens: the mapping could not be read.
class TRefusedDevice final : public IControllerDevice
{
public:
    explicit TRefusedDevice(std::string why) : m_why(std::move(why)) {}
    TOpenResult Open(std::string& message) override
    {
        // Every Open hands back the same reason, which Log then reports only once because it
        // repeats.
        message = m_why;
        return TOpenResult::Refused;
    }
    bool IsOpen() const override { return false; }
    bool GetState(TStateBlock&) override { return false; }
    bool WriteWord(std::uint32_t) override { return false; }
    void Close() override {}

private:
    std::string m_why;
};

std::unique_ptr<IControllerDevice> ChooseDevice(const std::string& name, const TDInputEvents::TClock& clock)
{
    const char* choice = std::getenv("TORNEL_CONTROLLER");
    const std::string c = choice ? choice : "";
    // The bare prefix "sim:" with no path falls through to the refusal below, as any other
    // non-empty value does.
    if (c.starts_with("sim:") && c.size() > 4)
        return std::make_unique<TSimulatedController>(c.substr(4), name, clock);
    if (!c.empty())
        return std::make_unique<TRefusedDevice>("TORNEL_CONTROLLER is sim:PATH, not \"" + c + "\"");
    // Without the variable, the mapping for this name is loaded. A mapping error does not leave
    // the constructor; it becomes a device whose every Open is refused with that error.
    try {
        std::string source;
        TControllerMapping mapping = LoadControllerMapping(name, source);
        return std::make_unique<TEvdevHidDevice>(name, std::move(mapping), source);
    } catch (const EMappingError& e) {
        return std::make_unique<TRefusedDevice>("Controller \"" + name + "\": " + e.what());
    }
}

} // namespace

TDInputEvents::TDInputEvents(const std::string& deviceName, TClock clock, TLog log)
    : TDInputEvents(ChooseDevice(deviceName, clock), clock, std::move(log))
{}

TDInputEvents::TDInputEvents(std::unique_ptr<IControllerDevice> device, TClock clock, TLog log)
    : m_device(std::move(device)), m_clock(std::move(clock)), m_log(std::move(log))
{}

TDInputEvents::~TDInputEvents()
{
    Close();
}

void TDInputEvents::Log(const std::string& text)
{
    if (text.empty() || text == m_lastMessage) return;
    m_lastMessage = text;
    if (m_log)
        m_log(text);
    else
        std::fprintf(stderr, "tornel: %s\n", text.c_str());
}

bool TDInputEvents::Open()
{
    m_attempted = true;
    // With no clock every time reads as 0, so now - m_lastAttempt stays 0 and, after the first
    // attempt, GetState never tries again.
    m_lastAttempt = m_clock ? m_clock() : 0;
    std::string message;
    const TOpenResult r = m_device->Open(message);
    if (r == TOpenResult::Opened) {
        m_lastMessage.clear();
        m_wasOpen = true;
        return true;
    }
    Log(message);
    return false;
}

bool TDInputEvents::IsOpen() const
{
    return m_device->IsOpen();
}

bool TDInputEvents::GetState(TStateBlock& block)
{
    if (!m_device->IsOpen()) {
        const std::uint32_t now = m_clock ? m_clock() : 0;
        // Unsigned subtraction survives the clock wrapping: m_lastAttempt 4294967000 and now 200
        // give 496, still inside the 1000 ms wait.
        if (m_attempted && now - m_lastAttempt < kRetryMs) {
            block.fill(0);
            return false;
        }
        // m_wasOpen is read before Open sets it, so the first successful open is not reported as
        // the controller coming back.
        const bool had = m_wasOpen;
        if (!Open()) {
            block.fill(0);
            return false;
        }
        if (had) Log("Controller is back");
        m_reopened = true;
    }
    if (!m_device->GetState(block)) {
        Log("Controller was unplugged");
        m_lastAttempt = m_clock ? m_clock() : 0;
        block.fill(0);
        return false;
    }
    return true;
}

bool TDInputEvents::WriteWord(std::uint32_t word)
{
    // Writes are dropped while the device is closed; no reopen is tried here, only GetState does
    // that.
    return m_device->IsOpen() && m_device->WriteWord(word);
}

void TDInputEvents::Close()
{
    m_device->Close();
}

bool TDInputEvents::TakeReopened()
{
    // Reading clears the flag, so each reopen is seen by one caller only.
    const bool r = m_reopened;
    m_reopened = false;
    return r;
}

} // namespace tornel::platform::input
