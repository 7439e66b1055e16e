/*
 * Walks a HID report descriptor item by item, keeping global state with its push and pop stack,
 * and sums the bits of output items per report ID. The largest sum, rounded up to bytes plus one
 * byte for the report ID, becomes reportBytes. ledUsages is set when any output item falls on the
 * LED page, either through the global usage page or through a four-byte local usage.
 */
#include "platform/input/HidReportDescriptor.h"

#include <algorithm>
#include <map>

namespace tornel::platform::input {

TOutputCaps ParseOutputCaps(const std::vector<std::uint8_t>& d)
{
    struct TGlobals
    {
        std::uint32_t usagePage = 0, reportSize = 0, reportCount = 0, reportId = 0;
    };
    TGlobals g;
    std::vector<TGlobals> stack;
    std::map<std::uint32_t, std::uint64_t> outputBits; // by report ID
    bool localLedUsage = false;
    TOutputCaps caps;

    std::size_t at = 0;
    while (at < d.size()) {
        const std::uint8_t prefix = d[at];
        if (prefix == 0xFE) { // long item: size in the next byte
            if (at + 1 >= d.size()) break;
            // Skips the prefix, the size byte and the tag byte plus the data, so a size byte of 2
            // moves 5 bytes on.
            at += 3 + d[at + 1];
            continue;
        }
        // A size code of 3 means four data bytes; type and tag come from the upper bits of the
        // prefix.
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (at + 1 + size > d.size()) break;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= static_cast<std::uint32_t>(d[at + 1 + i]) << (8 * i);
        const std::uint8_t type = (prefix >> 2) & 3, tag = prefix >> 4;
        at += 1 + size;

        if (type == 1) { // global
            switch (tag) {
            case 0:
                g.usagePage = value;
                break;
            case 7:
                g.reportSize = value;
                break;
            case 8:
                g.reportId = value;
                break;
            case 9:
                g.reportCount = value;
                break;
            case 10:
                stack.push_back(g);
                break;
            case 11:
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        } else if (type == 2) { // local
            // Only a four-byte local usage carries its page in its upper 16 bits, so shorter
            // usages never count here.
            if ((tag == 0 || tag == 1 || tag == 2) && size == 4 && (value >> 16) == kLedUsagePage)
                localLedUsage = true;
        } else if (type == 0) { // main
            if (tag == 9) {     // output
                outputBits[g.reportId] += static_cast<std::uint64_t>(g.reportSize) * g.reportCount;
                if (g.usagePage == kLedUsagePage || localLedUsage) caps.ledUsages = true;
            }
            // Local state ends with every main item, not only output ones.
            localLedUsage = false;
        }
    }
    for (const auto& [id, bits] : outputBits)
        caps.reportBytes =
            std::max<std::size_t>(caps.reportBytes, 1 + static_cast<std::size_t>((bits + 7) / 8));
    return caps;
}

} // namespace tornel::platform::input
