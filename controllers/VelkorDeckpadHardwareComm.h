#pragma once
// The controller's LED word and its device. Sixteen LEDs each own one bit of the word; LEDs 6
// and 8 can also blink (a bit of their own). Changes gather in the word and reach the device at
// the next Flush, only when the word differs from the last one written. An LED switched on and
// off again between two flushes is still written lit once, so a short pulse (the beat) is seen.
// User-interface thread only.

#include <array>
#include <cstdint>
#include <memory>

#include "platform/input/DInputEvents.h"

namespace tornel::controllers {

enum TLedState : std::int32_t
{
    kLedOff = 0,
    kLedOn = 1,
    kLedBlink = 2
};

class TVelkorDeckpadHardwareComm
{
public:
    static constexpr std::int32_t kLedCount = 16;
    // Bits 24 and 2 are control bits the device wants set.
    static constexpr std::uint32_t kInitialWord = 0x1000004;
    // All LEDs off, written when the controller goes.
    static constexpr std::uint32_t kAllOffWord = 0x1000000;
    static constexpr std::uint32_t kControlBit = 1u << 2;

    explicit TVelkorDeckpadHardwareComm(std::unique_ptr<platform::input::TDInputEvents> device);
    // Writes kAllOffWord and closes the device.
    ~TVelkorDeckpadHardwareComm();
    TVelkorDeckpadHardwareComm(const TVelkorDeckpadHardwareComm&) = delete;
    TVelkorDeckpadHardwareComm& operator=(const TVelkorDeckpadHardwareComm&) = delete;

    // Opens the device and writes the initial word; false when there is none.
    bool Open();
    bool IsConnected() const { return m_device->IsOpen(); }

    // state: kLedOff, kLedOn or kLedBlink (an LED without a blink bit ignores kLedBlink).
    void SetLed(std::int32_t n, std::int32_t state);
    std::int32_t LedState(std::int32_t n) const;
    // Writes the word (with any pulse since the last flush) when it differs from the last written.
    void Flush();
    // The state block; false and a zero block when there is no device. A device that came back
    // gets the current word at once.
    bool ReadState(platform::input::TStateBlock& block);
    // Flips the control bit (2) and writes the word.
    void ToggleControlBit();

    std::uint32_t Word() const { return m_word; }
    // The bit of LED n (0..15).
    static std::uint32_t LedBit(std::int32_t n);

private:
    void Write(std::uint32_t word);

    std::unique_ptr<platform::input::TDInputEvents> m_device;
    std::uint32_t m_word = kInitialWord;
    std::uint32_t m_pulse = 0;
    std::uint32_t m_written = 0;
    bool m_writtenValid = false;
    std::array<std::int32_t, kLedCount> m_states{};
};

} // namespace tornel::controllers
