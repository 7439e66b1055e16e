#pragma once
// Driving the real `tornel` program in a test: a shell command's output, a text file, and the
// program started with the test's environment plus extra variables, its standard error to a
// file, waited for or killed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestFolders.h"

extern char** environ;

namespace tornel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A shell command's standard output (its exit status in status).
inline std::string Shell(const std::string& command, int* status = nullptr)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        const int code = ::pclose(pipe);
        if (status) *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The program, started with the test's environment plus extra variables; its standard error
// goes to a file.
class TProgram
{
public:
    TProgram(const std::vector<std::string>& env, const fs::path& errors)
    {
        std::vector<std::string> environment = env;
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        std::string program = TORNEL_PROGRAM; // the build's `tornel`, given to each test program
        std::vector<char*> argv{program.data(), nullptr}, envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TProgram()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // The exit code once the program ended within timeout; -1 when it did not end (it is then
    // killed), -2 when it died of a signal.
    int Wait(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            if (std::chrono::steady_clock::now() > end) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                m_pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }
    bool Running() { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// The first channel of a WAV file (16-bit PCM or 32-bit float) as -1..1, and its rate; the
// chunks are walked, so a file still being written reads up to what is there.
inline std::vector<float> ReadLeft(const fs::path& wav, int* rate = nullptr)
{
    const std::vector<unsigned char> bytes = ReadFile(wav);
    auto u16 = [&](std::size_t at) { return std::uint32_t(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::vector<float> left;
    std::uint32_t format = 1, channels = 2, bits = 16;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id(bytes.begin() + at, bytes.begin() + at + 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt " && at + 24 <= bytes.size()) {
            format = u16(at + 8);
            channels = std::max<std::uint32_t>(1, u16(at + 10));
            if (rate) *rate = static_cast<int>(u32(at + 12));
            bits = u16(at + 22);
            if (format == 0xFFFE && at + 34 <= bytes.size()) format = u16(at + 32);
        }
        if (id == "data") {
            const std::size_t frame = channels * (bits / 8);
            for (std::size_t i = at + 8; i + frame <= bytes.size(); i += frame) {
                if (format == 3) {
                    float v;
                    std::memcpy(&v, &bytes[i], 4);
                    left.push_back(v);
                } else {
                    left.push_back(static_cast<std::int16_t>(u16(i)) / 32768.0f);
                }
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return left;
}

} // namespace tornel::test
