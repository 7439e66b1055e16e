/*
 * Measures how many processors' worth of time other programs used between construction and Stop,
 * using Linux /proc counters. The constructor takes three snapshots: the machine's busy ticks, the
 * tick count of each process in this test's tree, and a steady clock. Stop takes the same readings
 * again. It subtracts the tree's growth from the machine's growth, then divides by clock ticks per
 * second and by the elapsed seconds. Busy and Summary only read what Stop stored, so they mean
 * something only after it has run.
 */
#include "tests/support/MachineLoad.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace tornel::test {
namespace {

double NowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct TProcess
{
    int parent = 0;
    std::uint64_t ticks = 0; // user + system
};

// Every process of the machine: its parent and the ticks it used.
std::map<int, TProcess> Processes()
{
    std::map<int, TProcess> all;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Only the all-digit entries of /proc name processes.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream stat(it->path() / "stat");
        std::string line;
        // A process that ended after the directory listing leaves nothing to read and is skipped.
        if (!std::getline(stat, line)) continue;
        // The command name may hold spaces and parentheses: the fields follow its last ')'.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        // Skipping ") " starts the words at the state field, so f[1] is the parent pid and f[11]
        // and f[12] are the user and system ticks.
        std::istringstream fields(line.substr(close + 2));
        std::vector<std::string> f;
        for (std::string word; fields >> word && f.size() < 13;) f.push_back(word);
        // A line with fewer than 13 words after the name is skipped.
        if (f.size() < 13) continue;
        TProcess process;
        process.parent = std::atoi(f[1].c_str());
        process.ticks = std::strtoull(f[11].c_str(), nullptr, 10) + std::strtoull(f[12].c_str(), nullptr, 10);
        all[std::atoi(name.c_str())] = process;
    }
    return all;
}

} // namespace

TMachineLoad::TMachineLoad()
    : m_machineStart(MachineTicks()), m_ownStart(OwnTicks()), m_startSeconds(NowSeconds()),
      m_cpus(std::max(1u, std::thread::hardware_concurrency()))
{
}

std::uint64_t TMachineLoad::MachineTicks()
{
    // The first line of /proc/stat: every processor's time, in ticks, by kind.
    std::ifstream stat("/proc/stat");
    std::string cpu;
    // The counts run from boot and are summed over all processors; idle and iowait are read only
    // to get past them, so the sum is working time alone.
    std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    return user + nice + system + irq + softirq + steal;
}

std::map<int, std::uint64_t> TMachineLoad::OwnTicks()
{
    const std::map<int, TProcess> all = Processes();
    std::set<int> own{static_cast<int>(::getpid())};
    // Descendants, however deep: a pass adds the children of what is known until none is new.
    for (bool grew = true; grew;) {
        // A pass may add a child only after its parent is known, and the map is visited in pid
        // order, so a child whose pid is below its parent's waits one more pass.
        grew = false;
        for (const auto& [pid, process] : all)
            if (!own.count(pid) && own.count(process.parent)) grew = own.insert(pid).second || grew;
    }
    std::map<int, std::uint64_t> ticks;
    for (int pid : own)
        if (auto it = all.find(pid); it != all.end()) ticks[pid] = it->second.ticks;
    return ticks;
}

void TMachineLoad::Stop()
{
    const std::uint64_t machine = MachineTicks() - m_machineStart;
    std::uint64_t own = 0;
    for (const auto& [pid, ticks] : OwnTicks()) {
        const auto before = m_ownStart.find(pid);
        // A process that is new since the start counts all of its ticks; the min makes a pid whose
        // count is now below its start figure add zero instead of wrapping around.
        own += ticks - (before == m_ownStart.end() ? 0 : std::min(before->second, ticks));
    }
    // The 1 ms floor keeps the division below finite.
    m_seconds = std::max(NowSeconds() - m_startSeconds, 1e-3);
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    // Example: 800 machine ticks, 200 of them our own, 100 ticks per second over 3 s, gives (600 /
    // 100) / 3 = 2 processors; the two readings are taken separately, so the result is clamped at
    // zero.
    m_other = std::max(0.0, (static_cast<double>(machine) - static_cast<double>(own)) / hz / m_seconds);
}

// With 8 processors, the bar is 2.0 processors' worth of other work.
bool TMachineLoad::Busy() const { return m_other > 0.25 * m_cpus; }

std::string TMachineLoad::Summary() const
{
    char text[160];
    std::snprintf(text, sizeof text, "other programs used %.2f of %u processors over %.0f s", m_other, m_cpus, m_seconds);
    return text;
}

} // namespace tornel::test
