#pragma once
// How much of the machine other programs took while a real-time test ran: the processor time
// the whole machine used (/proc/stat) less what this test's own processes used (this process,
// its threads that keep the processors awake included, and every process started below it).
// A build, a fuzzer or a load generator beside the suite shows here; the test's own decks and
// sound server do not.
//
// A test whose verdict depends on the machine keeping time asks Busy() when that verdict fails:
// on a busy machine it skips with Summary() ("skipped: the machine could not keep time ...")
// rather than blame the program; on a quiet one the failure stands.

#include <cstdint>
#include <map>
#include <string>

namespace tornel::test {

class TMachineLoad
{
public:
    // Starts measuring.
    TMachineLoad();
    // Ends the window (the test's processes must still be running).
    void Stop();

    // Processors' worth of time other programs used, on average over the window (0 to the
    // number of processors).
    double OtherProcessors() const { return m_other; }
    // True when other programs took more than a quarter of the machine.
    bool Busy() const;
    std::string Summary() const;

private:
    static std::uint64_t MachineTicks();
    // Ticks used so far by each process of this test's tree.
    static std::map<int, std::uint64_t> OwnTicks();

    std::uint64_t m_machineStart = 0;
    std::map<int, std::uint64_t> m_ownStart;
    double m_startSeconds = 0;
    double m_other = 0;
    double m_seconds = 0;
    unsigned m_cpus = 1;
};

} // namespace tornel::test
