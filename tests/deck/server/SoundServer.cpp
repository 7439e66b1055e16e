/*
 * Starts a private PulseAudio or PipeWire server and drives it through pactl and parecord run via
 * the shell. The constructor builds a list of NAME=value entries that points every daemon and
 * client at a fresh temporary folder. Start then launches the daemons as TChild processes with
 * that environment and polls pactl info until the server answers; if it cannot start, the reason
 * goes into m_problem. Every later call (Pactl, PactlSucceeds, LoadNullSink, SetDefaultSink,
 * RecordMonitor) passes m_env along, directly or through ShellPrefix, so it reaches only this
 * server. The destructor stops the processes in reverse start order, and ReadRecording parses the
 * WAV file that parecord writes.
 */
#include "tests/deck/server/SoundServer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/support/TestFolders.h"

namespace tornel::test {

namespace {

using namespace std::chrono_literals;

// Asks the shell's command -v whether program can be found; only the exit status counts, since all
// output is discarded.
bool OnPath(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Reads the command's whole standard output in 4 KiB chunks until fread returns 0. A nonzero
// status from pclose clears what was read, so a failed command and an empty output both give an
// empty string.
std::string Capture(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> chunk{};
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
    if (pclose(pipe) != 0) out.clear();
    return out;
}

} // namespace

// Used both as the temporary folder's suffix and in the message when the server does not come up.
const char* ServerName(TServerKind kind) { return kind == TServerKind::Pulse ? "pulseaudio" : "pipewire"; }

TSoundServer::TSoundServer(TServerKind kind) : m_kind(kind)
{
    // m_dir becomes HOME, XDG_RUNTIME_DIR and the parent of the config, state and PulseAudio
    // runtime folders, so no daemon or client reads or writes a user's own settings.
    m_dir = MakeTempFolder(std::string("server-") + ServerName(kind));
    // Socket paths are short: keep the runtime folder near the root of the temporary tree.
    const std::string socket = (m_dir / "native").string();
    m_env = {"HOME=" + m_dir.string(), "XDG_RUNTIME_DIR=" + m_dir.string(), "XDG_CONFIG_HOME=" + (m_dir / "config").string(),
             "XDG_STATE_HOME=" + (m_dir / "state").string(), "PULSE_RUNTIME_PATH=" + (m_dir / "pulse").string(),
             "PULSE_SERVER=unix:" + socket, "PIPEWIRE_RUNTIME_DIR=" + m_dir.string(),
             // No desktop session bus: the servers must not try to reach one.
             "DBUS_SESSION_BUS_ADDRESS=disabled:", "DISPLAY="};
    Start();
}

TSoundServer::TSoundServer(TServerKind kind, const std::vector<std::string>& environment) : m_kind(kind), m_env(environment)
{
    for (const auto& e : m_env)
        if (e.starts_with("XDG_RUNTIME_DIR=")) m_dir = e.substr(16);
    Start();
}

void TSoundServer::Start()
{
    const TServerKind kind = m_kind;
    const std::string socket = (m_dir / "native").string();
    if (kind == TServerKind::Pulse) {
        if (!OnPath("pulseaudio")) {
            m_problem = "pulseaudio is not installed";
            return;
        }
        // -n skips the default configuration, so only the two -L modules load: the native socket
        // at socket with anonymous access, and a null source. --daemonize=no keeps the daemon a
        // direct child that TChild can stop, and --exit-idle-time=-1 keeps it running with no
        // clients connected.
        m_processes.push_back(std::make_unique<TChild>(
            std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                     "--disable-shm=yes", "-L",
                                     "module-native-protocol-unix socket=" + socket + " auth-anonymous=1", "-L",
                                     "module-null-source source_name=tornel_quiet"},
            m_env));
    } else {
        // Every program is checked before any is launched, so a missing one leaves no daemon half
        // started.
        for (const char* program : {"pipewire", "pipewire-pulse", "wireplumber"})
            if (!OnPath(program)) {
                m_problem = std::string(program) + " is not installed";
                return;
            }
        if (!OnPath("dbus-daemon")) {
            m_problem = "dbus-daemon is not installed";
            return;
        }
        // pipewire-pulse listens on $XDG_RUNTIME_DIR/pulse/native.
        std::erase(m_env, "PULSE_SERVER=unix:" + socket);
        // The old entry is erased before the new one is pushed, so clients see one PULSE_SERVER.
        m_env.push_back("PULSE_SERVER=unix:" + (m_dir / "pulse" / "native").string());
        // The session manager needs a session bus: a private one.
        const auto bus = m_dir / "bus";
        // The constructor's disabled: address gives way to a socket in m_dir, which the
        // dbus-daemon below listens on.
        std::erase(m_env, std::string("DBUS_SESSION_BUS_ADDRESS=disabled:"));
        m_env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus.string());
        m_processes.push_back(std::make_unique<TChild>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus.string()}, m_env));
        // Waits up to 100 × 20 ms = 2 s for the bus socket to exist before the PipeWire daemons
        // start. If it never appears, startup carries on and WaitForServer decides the outcome.
        for (int i = 0; i < 100 && !std::filesystem::exists(bus); ++i) std::this_thread::sleep_for(20ms);
        m_processes.push_back(std::make_unique<TChild>(std::vector<std::string>{"pipewire"}, m_env));
        // A fixed pause so that pipewire is running before pipewire-pulse and wireplumber connect
        // to it.
        std::this_thread::sleep_for(300ms);
        m_processes.push_back(std::make_unique<TChild>(std::vector<std::string>{"pipewire-pulse"}, m_env));
        m_processes.push_back(std::make_unique<TChild>(std::vector<std::string>{"wireplumber"}, m_env));
    }
    // Both kinds end here: the server counts as up only once pactl info succeeds.
    if (!WaitForServer()) m_problem = std::string(ServerName(kind)) + " did not come up";
}

TSoundServer::~TSoundServer()
{
    // The session manager first, the server last.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) (*it)->Stop();
}

// Each entry becomes NAME='value' followed by a space, so a shell command with this prefix runs in
// the server's environment; for example "DISPLAY=" becomes DISPLAY='' .
std::string TSoundServer::ShellPrefix() const
{
    std::string prefix;
    for (const auto& e : m_env) {
        const auto eq = e.find('=');
        prefix += e.substr(0, eq) + "='" + e.substr(eq + 1) + "' ";
    }
    return prefix;
}

// Polls up to 200 times 50 ms apart, about 10 s, and returns true on the first zero exit status.
bool TSoundServer::WaitForServer()
{
    for (int i = 0; i < 200; ++i) {
        if (std::system((ShellPrefix() + "pactl info >/dev/null 2>&1").c_str()) == 0) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Standard error is dropped, and Capture empties the result when pactl exits nonzero.
std::string TSoundServer::Pactl(const std::string& arguments) const
{
    return Capture(ShellPrefix() + "pactl " + arguments + " 2>/dev/null");
}

// pactl load-module prints the new module index. After loading, this waits up to 2 s for the sink
// name to appear in the sink list, then returns the index whether or not it appeared.
int TSoundServer::LoadNullSink(const std::string& name)
{
    const std::string out =
        Pactl("load-module module-null-sink sink_name=" + name + " rate=48000 channels=2 format=float32le");
    if (out.empty()) return -1;
    // The sink shows up in the list a moment later on some servers.
    for (int i = 0; i < 100; ++i) {
        if (Pactl("list short sinks").find(name) != std::string::npos) break;
        std::this_thread::sleep_for(20ms);
    }
    // atoi reads the leading digits, so output such as "23\n" gives 23.
    return std::atoi(out.c_str());
}

// Only the exit status is used; all output is discarded.
bool TSoundServer::PactlSucceeds(const std::string& arguments) const
{
    return std::system((ShellPrefix() + "pactl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Retries up to 100 times 50 ms apart (about 5 s) until the set succeeds and get-default-sink
// reports the name; false if that never happens in time.
bool TSoundServer::SetDefaultSink(const std::string& name)
{
    // A session manager takes a moment to know a new sink.
    for (int i = 0; i < 100; ++i) {
        if (PactlSucceeds("set-default-sink " + name) && Pactl("get-default-sink").find(name) != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Starts parecord on the sink's .monitor source in this server's environment, then waits up to 2 s
// for the file to appear, so sound played afterwards is recorded. The caller owns the recorder
// through the returned TChild.
std::unique_ptr<TChild> TSoundServer::RecordMonitor(const std::string& sink, const std::filesystem::path& path) const
{
    auto recorder = std::make_unique<TChild>(
        std::vector<std::string>{"parecord", "--device=" + sink + ".monitor", "--latency-msec=20", "--file-format=wav",
                                 "--format=float32le", "--rate=48000", "--channels=2", path.string()},
        m_env);
    for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(20ms);
    return recorder;
}

// channels is set to 0 first, so it stays 0, and the result stays empty, when no usable fmt or
// data chunk is found.
std::vector<float> ReadRecording(const std::filesystem::path& path, std::uint16_t& channels)
{
    const auto bytes = ReadFile(path);
    std::vector<float> samples;
    channels = 0;
    // The recorder rewrites its header when it stops; until then sizes may be placeholders, so
    // the chunks are found by their names and the data runs to the end of the file.
    auto find = [&](const char* id) {
        // Scans from byte 12, past the RIFF/WAVE header, within the first 4096 bytes. i + 8 keeps
        // an id and its size field inside the file; bytes.size() means not found.
        for (std::size_t i = 12; i + 8 <= bytes.size() && i < 4096; ++i)
            if (std::memcmp(&bytes[i], id, 4) == 0) return i;
        return bytes.size();
    };
    const std::size_t fmt = find("fmt ");
    const std::size_t data = find("data");
    // fmt + 12 guarantees that the two channel-count bytes at fmt + 10 exist.
    if (fmt + 12 > bytes.size() || data >= bytes.size()) return samples;
    // The channel count sits after the 4-byte id, the 4-byte size and the 2-byte format tag. It is
    // copied in host byte order, while WAV stores it little-endian.
    std::memcpy(&channels, &bytes[fmt + 10], 2);
    // Samples start 8 bytes after the data id and run to the end of the file in whole 4-byte
    // floats; a trailing partial float is dropped.
    for (std::size_t p = data + 8; p + 4 <= bytes.size(); p += 4) {
        float v;
        std::memcpy(&v, &bytes[p], 4);
        samples.push_back(v);
    }
    return samples;
}

} // namespace tornel::test
