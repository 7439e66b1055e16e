#pragma once
// The real controller: axes and buttons from the kernel's input events of the device whose name
// matches (without regard to case), mapped into the state block by the controller mapping; the
// LED word written as an output report to the HID device whose product string matches.
// A USB write waits for the device, so the words go out on a writer thread of their own: the
// caller only leaves the latest word there and never waits for a device that hangs.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
    void StartWriter();
    void StopWriter();
    void WriterLoop();

    std::string m_name;
    TControllerMapping m_mapping;
    std::string m_mappingSource;
    int m_fd = -1;
    libevdev* m_input = nullptr;
    hid_device_* m_hid = nullptr;
    std::size_t m_reportBytes = 0;
    std::vector<std::int32_t> m_relative; // accumulated relative axes, by mapping entry

    std::thread m_writer;
    std::mutex m_writeLock;
    std::condition_variable m_writeWake;
    std::optional<std::uint32_t> m_pendingWord; // under m_writeLock
    bool m_stopWriter = false;                  // under m_writeLock
    std::atomic<bool> m_writeFailed{false};
};

// Compares ASCII letters without regard to case; every other byte must be equal.
bool SameDeviceName(const std::string& a, const std::string& b);

} // namespace tornel::platform::input
