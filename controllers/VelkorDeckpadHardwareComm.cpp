/*
 * Keeps the LED word in m_word and sends it through Write, which records the last word the device
 * accepted so Flush can skip repeats. m_pulse gathers LEDs switched on since the last flush; it is
 * ORed into the next write and then cleared. ReadState notices a reopened device and rewrites the
 * word. kLedBits gives each LED's bit in the word.
 */
#include "controllers/VelkorDeckpadHardwareComm.h"

namespace tornel::controllers {
namespace {

constexpr std::array<std::int32_t, TVelkorDeckpadHardwareComm::kLedCount> kLedBits{
    17, 16, 23, 20, 15, 21, 22, 14, 8, 9, 10, 11, 12, 13, 18, 19};
// The blink bit of an LED, 0 when it cannot blink.
std::uint32_t BlinkBit(std::int32_t n)
{
    if (n == 6) return 1u << 0;
    if (n == 8) return 1u << 1;
    return 0;
}

} // namespace

std::uint32_t TVelkorDeckpadHardwareComm::LedBit(std::int32_t n)
{
    // Example: LED 0 is bit 17; an index out of range gives 0.
    return n >= 0 && n < kLedCount ? 1u << kLedBits[static_cast<std::size_t>(n)] : 0;
}

TVelkorDeckpadHardwareComm::TVelkorDeckpadHardwareComm(std::unique_ptr<platform::input::TDInputEvents> device)
    : m_device(std::move(device))
{}

TVelkorDeckpadHardwareComm::~TVelkorDeckpadHardwareComm()
{
    if (m_device->IsOpen()) m_device->WriteWord(kAllOffWord);
    m_device->Close();
}

bool TVelkorDeckpadHardwareComm::Open()
{
    if (!m_device->Open()) return false;
    // The first write carries any pending pulse; m_writtenValid is set only if the write succeeds.
    Write(m_word | m_pulse);
    return true;
}

void TVelkorDeckpadHardwareComm::SetLed(std::int32_t n, std::int32_t state)
{
    if (n < 0 || n >= kLedCount) return;
    const std::uint32_t bit = LedBit(n), blink = BlinkBit(n);
    switch (state) {
    case kLedOff:
        m_word &= ~(bit | blink);
        break;
    case kLedOn:
        m_word = (m_word | bit) & ~blink;
        m_pulse |= bit;
        break;
    case kLedBlink:
        if (!blink) return;
        // A blinking LED has its steady bit cleared and its blink bit set; kLedOff clears both.
        m_word = (m_word & ~bit) | blink;
        break;
    default:
        return;
    }
    // Only accepted changes are recorded; a rejected blink keeps the previous state.
    m_states[static_cast<std::size_t>(n)] = state;
}

std::int32_t TVelkorDeckpadHardwareComm::LedState(std::int32_t n) const
{
    return n >= 0 && n < kLedCount ? m_states[static_cast<std::size_t>(n)] : kLedOff;
}

void TVelkorDeckpadHardwareComm::Write(std::uint32_t word)
{
    // A failed write is forgotten: the next flush tries again.
    if (m_device->WriteWord(word)) {
        m_written = word;
        m_writtenValid = true;
    }
}

void TVelkorDeckpadHardwareComm::Flush()
{
    const std::uint32_t word = m_word | m_pulse;
    m_pulse = 0;
    // Example: on then off before a flush leaves the bit only in m_pulse, so the word differs and
    // goes out lit; the next flush writes it dark.
    if (m_writtenValid && word == m_written) return;
    // With the device closed nothing is written and the last written word stays.
    if (!m_device->IsOpen()) return;
    Write(word);
}

bool TVelkorDeckpadHardwareComm::ReadState(platform::input::TStateBlock& block)
{
    const bool ok = m_device->GetState(block);
    if (m_device->TakeReopened()) {
        // The device starts dark: give it the word it should show.
        m_writtenValid = false;
        // The pending pulse is not written here; it stays for the next Flush.
        Write(m_word);
    }
    return ok;
}

void TVelkorDeckpadHardwareComm::ToggleControlBit()
{
    m_word ^= kControlBit;
    Flush();
}

} // namespace tornel::controllers
