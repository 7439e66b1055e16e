#pragma once
// The real controller: axes and buttons from the kernel's input events of the device whose name
// matches (without regard to case), mapped into the state block by the controller mapping; the
// LED word written as an output report to the HID device whose product string matches.

#include <memory>
#include <string>
#include <vector>

#include "platform/input/ControllerDevice.h"
#include "platform/input/ControllerMapping.h"

struct libevdev;
struct hid_device_;

namespace tornel::platform::input {

class TEvdevHidDevice final : public IControllerDevice
{
public:
    TEvdevHidDevice(std::string name, TControllerMapping mapping, std::string mappingSource);
    ~TEvdevHidDevice() override;

    TOpenResult Open(std::string& message) override;
    bool IsOpen() const override { return m_input != nullptr; }
    bool GetState(TStateBlock& block) override;
    bool WriteWord(std::uint32_t word) override;
    void Close() override;

private:
    TOpenResult OpenInput(std::string& message);
    TOpenResult OpenHid(std::string& message);
    void Fill(TStateBlock& block);

    std::string m_name;
    TControllerMapping m_mapping;
    std::string m_mappingSource;
    int m_fd = -1;
    libevdev* m_input = nullptr;
    hid_device_* m_hid = nullptr;
    std::size_t m_reportBytes = 0;
    std::vector<std::int32_t> m_relative; // accumulated relative axes, by mapping entry
};

// Compares ASCII letters without regard to case; every other byte must be equal.
bool SameDeviceName(const std::string& a, const std::string& b);

} // namespace tornel::platform::input
