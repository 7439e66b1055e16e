/*
 * Finds the controller by name in two places: an evdev node for axes and buttons, and a hidraw
 * interface for the LED word. Open needs both, but IsOpen reflects only the evdev handle. GetState
 * drains pending kernel events and accumulates the relative ones, then Fill maps libevdev's
 * tracked values into the state block. WriteWord only leaves the latest word for a writer thread
 * started by OpenHid, which packs it into an output report. Close stops that thread before
 * releasing the HID handle and the event node.
 */
#include "platform/input/EvdevHidDevice.h"

#include <fcntl.h>
#include <hidapi.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/input/HidReportDescriptor.h"

namespace tornel::platform::input {
namespace {

unsigned char Lower(unsigned char c)
{
    // Only ASCII letters are folded; bytes from 128 up are left as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

bool HidInit()
{
    static std::once_flag once;
    static bool ok = false;
    // hid_init runs once per process; its result, success or failure, is kept and never retried.
    std::call_once(once, [] { ok = hid_init() == 0; });
    return ok;
}

} // namespace

bool SameDeviceName(const std::string& a, const std::string& b)
{
    // Lengths must match first, so "pad" and "pad " differ.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(static_cast<unsigned char>(x)) == Lower(static_cast<unsigned char>(y));
           });
}

TEvdevHidDevice::TEvdevHidDevice(std::string name, TControllerMapping mapping, std::string mappingSource)
    : m_name(std::move(name)), m_mapping(std::move(mapping)), m_mappingSource(std::move(mappingSource))
{
    // One counter per mapping entry, absolute axes included, so indices line up with
    // m_mapping.axes.
    m_relative.assign(m_mapping.axes.size(), 0);
}

TEvdevHidDevice::~TEvdevHidDevice()
{
    Close();
}

TOpenResult TEvdevHidDevice::Open(std::string& message)
{
    // Closing first releases whatever an earlier open held. A HID failure closes the evdev side
    // too, so IsOpen stays false unless both halves opened.
    Close();
    TOpenResult r = OpenInput(message);
    if (r != TOpenResult::Opened) return r;
    r = OpenHid(message);
    if (r != TOpenResult::Opened) Close();
    return r;
}

TOpenResult TEvdevHidDevice::OpenInput(std::string& message)
{
    message.clear();
    std::error_code error;
    std::vector<std::filesystem::path> nodes;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/input", error))
        if (entry.path().filename().string().starts_with("event")) nodes.push_back(entry.path());
    // Sorting fixes the order of trial by path text, so event10 is tried before event2.
    std::sort(nodes.begin(), nodes.end());
    for (const auto& node : nodes) {
        const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        libevdev* dev = nullptr;
        if (libevdev_new_from_fd(fd, &dev) != 0) {
            ::close(fd);
            continue;
        }
        const char* name = libevdev_get_name(dev);
        if (!name || !SameDeviceName(name, m_name)) {
            libevdev_free(dev);
            ::close(fd);
            continue;
        }
        // The layout must have every axis and button the mapping reads.
        std::size_t axes = 0, buttons = 0;
        for (const auto& a : m_mapping.axes)
            axes += libevdev_has_event_code(dev, a.type, a.code) ? 1 : 0;
        for (const auto& b : m_mapping.buttons)
            buttons += libevdev_has_event_code(dev, EV_KEY, b.code) ? 1 : 0;
        if (axes < m_mapping.axes.size() || buttons < m_mapping.buttons.size()) {
            // Only the last refusal stays in message. It comes back as Refused only when no later
            // node fits; no node of that name at all gives Absent.
            message = "Controller \"" + std::string(name) + "\" (" + node.string() + ") refused: it has " +
                      std::to_string(axes) + " of the " + std::to_string(m_mapping.axes.size()) +
                      " axes and " + std::to_string(buttons) + " of the " +
                      std::to_string(m_mapping.buttons.size()) + " buttons of " + m_mappingSource;
            libevdev_free(dev);
            ::close(fd);
            continue; // a device may show several nodes of one name: another may fit
        }
        m_fd = fd;
        m_input = dev;
        // Relative wheels restart from the axis minimum after each open.
        std::fill(m_relative.begin(), m_relative.end(), 0);
        return TOpenResult::Opened;
    }
    return message.empty() ? TOpenResult::Absent : TOpenResult::Refused;
}

TOpenResult TEvdevHidDevice::OpenHid(std::string& message)
{
    if (!HidInit()) {
        message = "Controller \"" + m_name + "\": the HID library did not start";
        return TOpenResult::Refused;
    }
    // Vendor and product 0 list every HID device; matching is by product string alone.
    hid_device_info* list = hid_enumerate(0, 0);
    std::string path;
    std::size_t reportBytes = 0;
    bool found = false;
    for (hid_device_info* d = list; d; d = d->next) {
        if (!d->path || !SameDeviceName(Narrow(d->product_string), m_name)) continue;
        found = true;
        // /dev/hidrawN -> its report descriptor in sysfs.
        const std::string node = std::filesystem::path(d->path).filename().string();
        // A missing or unreadable descriptor yields an empty vector. Its caps fail the test below,
        // and the next interface is tried.
        std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
        const std::vector<std::uint8_t> descriptor{std::istreambuf_iterator<char>(in),
                                                   std::istreambuf_iterator<char>()};
        const TOutputCaps caps = ParseOutputCaps(descriptor);
        // Four bytes are needed because the writer packs the 32-bit word into the first four bytes
        // of the report.
        if (caps.ledUsages && caps.reportBytes >= 4) {
            // The path is copied into a string so it outlives hid_free_enumeration below.
            path = d->path;
            reportBytes = caps.reportBytes;
            break;
        }
    }
    hid_free_enumeration(list);
    if (path.empty()) {
        // found tells a name with no usable LED report apart from no interface of that name at
        // all.
        message =
            found ? "Controller \"" + m_name +
                        "\" refused: its HID interface has no LED output report of 4 bytes or more"
                  : "Controller \"" + m_name +
                        "\" refused: no HID interface of that name (check the permissions of /dev/hidraw*)";
        return TOpenResult::Refused;
    }
    m_hid = hid_open_path(path.c_str());
    if (!m_hid) {
        message = "Controller \"" + m_name + "\" refused: cannot open " + path + " for reading and writing";
        return TOpenResult::Refused;
    }
    hid_set_nonblocking(m_hid, 1);
    // Set before StartWriter because the writer thread sizes its report buffer from m_reportBytes.
    m_reportBytes = reportBytes;
    StartWriter();
    return TOpenResult::Opened;
}

bool TEvdevHidDevice::GetState(TStateBlock& block)
{
    if (!m_input) return false;
    input_event ev{};
    unsigned int flags = LIBEVDEV_READ_FLAG_NORMAL;
    // A tick takes what has arrived, but never more than this: a flooding device cannot hold it.
    constexpr int kMaxEventsPerRead = 4096;
    for (int taken = 0; taken < kMaxEventsPerRead; ++taken) {
        const int rc = libevdev_next_event(m_input, flags, &ev);
        if (rc == -EAGAIN) {
            // -EAGAIN while resyncing means the sync events are used up, so reading goes back to
            // normal for what came after.
            if (flags == LIBEVDEV_READ_FLAG_SYNC) {
                flags = LIBEVDEV_READ_FLAG_NORMAL;
                continue;
            }
            break;
        }
        if (rc < 0) { // -ENODEV: unplugged
            Close();
            return false;
        }
        // A SYNC status means the kernel dropped events. The sync flag makes libevdev replay the
        // missing changes, which also updates the values Fill reads.
        if (rc == LIBEVDEV_READ_STATUS_SYNC) flags = LIBEVDEV_READ_FLAG_SYNC;
        // Only relative events are handled here; absolute and key values are read afterwards from
        // libevdev's own tracked state.
        if (ev.type == EV_REL)
            for (std::size_t i = 0; i < m_mapping.axes.size(); ++i)
                if (m_mapping.axes[i].type == EV_REL && m_mapping.axes[i].code == ev.code)
                    m_relative[i] += ev.value;
    }
    Fill(block);
    return true;
}

void TEvdevHidDevice::Fill(TStateBlock& block)
{
    for (std::size_t i = 0; i < m_mapping.axes.size(); ++i) {
        const TMappedAxis& a = m_mapping.axes[i];
        const std::int64_t span = static_cast<std::int64_t>(a.max) - a.min;
        std::int64_t v = a.min;
        if (a.type == EV_REL) {
            // A relative wheel wraps around the axis range like an absolute one would.
            const std::int64_t steps = span + 1;
            // The double modulo keeps the result non-negative. For -128..127, steps is 256; a
            // count of -130 gives (-130 + 256) % 256 = 126, so v = -2.
            v = a.min + ((m_relative[i] % steps) + steps) % steps;
        } else if (const input_absinfo* info = libevdev_get_abs_info(m_input, a.code)) {
            const std::int64_t range = static_cast<std::int64_t>(info->maximum) - info->minimum;
            // Scales the device range onto the mapped one with rounding: device 0..1023 at 512
            // onto 0..255 gives round(512*255/1023) = 128. A zero range leaves the minimum.
            if (range > 0)
                v = a.min + std::llround(static_cast<double>(info->value - info->minimum) *
                                         static_cast<double>(span) / static_cast<double>(range));
            // Clamping covers device values outside the device's own reported range.
            v = std::clamp<std::int64_t>(v, a.min, a.max);
        }
        SetAxisValue(block, a.slot, static_cast<std::int32_t>(v));
    }
    for (const auto& b : m_mapping.buttons)
        SetButton(block, b.slot, libevdev_get_event_value(m_input, EV_KEY, b.code) != 0);
}

bool TEvdevHidDevice::WriteWord(std::uint32_t word)
{
    if (!m_hid || m_reportBytes < 4) return false;
    {
        std::lock_guard lock(m_writeLock);
        m_pendingWord = word; // a word not yet written gives way to the newer one
    }
    m_writeWake.notify_one();
    // The answer is the last write's: after a failure the caller offers the word again.
    return !m_writeFailed.exchange(false);
}

void TEvdevHidDevice::StartWriter()
{
    m_writeFailed = false;
    m_stopWriter = false;
    // A word left from an earlier session is dropped so it is not written to the newly opened
    // device.
    m_pendingWord.reset();
    m_writer = std::thread([this] { WriterLoop(); });
}

// Writer thread: writes the latest word; at stop, the word still waiting goes out first.
void TEvdevHidDevice::WriterLoop()
{
    std::vector<unsigned char> report(m_reportBytes, 0);
    for (;;) {
        std::uint32_t word = 0;
        {
            std::unique_lock lock(m_writeLock);
            // Wakes for a word or for stop. At stop with a word waiting, that word is still
            // written, and the next pass returns.
            m_writeWake.wait(lock, [this] { return m_stopWriter || m_pendingWord; });
            if (!m_pendingWord) return;
            word = *m_pendingWord;
            m_pendingWord.reset();
        }
        // Big-endian into bytes 0..3, so 0x11223344 becomes 11 22 33 44; the rest of the report
        // stays zero.
        for (int i = 0; i < 4; ++i)
            report[static_cast<std::size_t>(i)] = static_cast<unsigned char>(word >> (24 - 8 * i));
        // A short or failed write sets the flag that the next WriteWord reports.
        if (hid_write(m_hid, report.data(), report.size()) != static_cast<int>(report.size()))
            m_writeFailed = true;
    }
}

void TEvdevHidDevice::StopWriter()
{
    if (!m_writer.joinable()) return;
    {
        std::lock_guard lock(m_writeLock);
        // Setting the flag under the lock keeps the writer from missing the wake between its check
        // and its wait.
        m_stopWriter = true;
    }
    m_writeWake.notify_one();
    m_writer.join();
}

void TEvdevHidDevice::Close()
{
    // The writer is joined before hid_close so it cannot still be using the handle. Each field is
    // reset afterwards, so Close may run again, as the destructor does.
    StopWriter();
    if (m_hid) hid_close(m_hid);
    m_hid = nullptr;
    m_reportBytes = 0;
    if (m_input) libevdev_free(m_input);
    m_input = nullptr;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

} // namespace tornel::platform::input
