#pragma once
// tornel-headless run as a user runs it, fed its script line by line through a pipe, so a test
// can act on the world (unload a sink, start a recorder) between statements.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tornel::test {

class THeadlessSession
{
public:
    THeadlessSession(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);
    ~THeadlessSession();
    THeadlessSession(const THeadlessSession&) = delete;
    THeadlessSession& operator=(const THeadlessSession&) = delete;

    bool Started() const { return m_pid > 0; }
    // Hands script lines to the driver (a newline is added to each).
    void Send(const std::string& lines);
    // Waits until the standard output holds text (true) or timeoutMs passed.
    bool AwaitOutput(const std::string& text, int timeoutMs);
    // Ends the script and waits for the exit status (-1 when killed after timeoutMs).
    int Finish(int timeoutMs = 20000);
    std::string Out() const;
    std::string Err() const;

private:
    pid_t m_pid = -1;
    int m_input = -1;
    std::filesystem::path m_folder;
};

// "NAME = value" as printed by the driver: the value after the last such line, or empty.
std::string PrintedValue(const std::string& output, const std::string& name);

} // namespace tornel::test
