#pragma once
// A sound server of the test's own: pulseaudio with null devices, reached through PULSE_SERVER
// (set in this process, and so in every child, while the server lives), watched with pactl.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestFolders.h"

namespace tornel::test {

// What a pactl command prints, errors included.
inline std::string Pactl(const std::string& arguments)
{
    std::string output;
    if (FILE* pipe = popen(("pactl " + arguments + " 2>&1").c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, pipe)) output += line;
        pclose(pipe);
    }
    return output;
}

class TPulseServer
{
public:
    // modules: the "-L" arguments after the native protocol, e.g.
    // "module-null-sink sink_name=out"; names: sources and sinks to wait for.
    TPulseServer(const std::vector<std::string>& modules, const std::vector<std::string>& names)
    {
        m_dir = MakeTempFolder("pulse");
        const std::string socket = (m_dir / "native").string();
        const std::vector<std::string> env = {"HOME=" + m_dir.string(), "XDG_RUNTIME_DIR=" + m_dir.string(),
                                              "PULSE_RUNTIME_PATH=" + (m_dir / "rt").string(),
                                              "PULSE_SERVER=unix:" + socket};
        std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                         "--disable-shm=yes", "-L",
                                         "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"};
        for (const auto& module : modules) {
            args.push_back("-L");
            args.push_back(module);
        }
        m_server = std::make_unique<TChild>(args, env);
        if (!m_server->Started()) return;
        using namespace std::chrono_literals;
        for (int i = 0; i < 100 && !std::filesystem::exists(socket) && m_server->Running(); ++i)
            std::this_thread::sleep_for(50ms);
        if (!std::filesystem::exists(socket)) return;
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        // The socket comes up before the server has loaded its devices.
        for (int i = 0; i < 100; ++i) {
            const std::string listed = Pactl("list short sources") + Pactl("list short sinks");
            bool all = true;
            for (const auto& name : names) all = all && listed.find(name) != std::string::npos;
            if (all) {
                m_ready = true;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    ~TPulseServer()
    {
        unsetenv("PULSE_SERVER");
        m_server.reset();
    }
    // False when pulseaudio cannot run here (the test is skipped).
    bool Ready() const { return m_ready; }

private:
    std::filesystem::path m_dir;
    std::unique_ptr<TChild> m_server;
    bool m_ready = false;
};

} // namespace tornel::test
