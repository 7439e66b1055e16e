#pragma once
// A sound server of the test's own for tests that play through the program a user runs: a
// private PulseAudio, or PipeWire with its PulseAudio service, each with null sinks whose
// monitors the test records. Everything runs in a private runtime folder and is stopped by pid.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace tornel::test {

enum class TServerKind
{
    Pulse,
    PipeWire
};

const char* ServerName(TServerKind kind);

class TSoundServer
{
public:
    explicit TSoundServer(TServerKind kind);
    // A server started again where an earlier one ran (the environment it answered): the same
    // runtime folder and socket, as a restarted session server.
    TSoundServer(TServerKind kind, const std::vector<std::string>& environment);
    ~TSoundServer();
    TSoundServer(const TSoundServer&) = delete;
    TSoundServer& operator=(const TSoundServer&) = delete;

    // Empty when the server runs; else why it could not start (the test skips with it).
    const std::string& Problem() const { return m_problem; }
    // "NAME=value" entries a client of this server needs.
    const std::vector<std::string>& Environment() const { return m_env; }
    // The same as a shell prefix ("A=b C=d ").
    std::string ShellPrefix() const;

    // pactl against this server; answers its standard output, empty on failure.
    std::string Pactl(const std::string& arguments) const;
    bool PactlSucceeds(const std::string& arguments) const;
    // Loads a stereo 48 kHz null sink and answers its module index (-1 on failure).
    int LoadNullSink(const std::string& name);
    bool SetDefaultSink(const std::string& name);

    // Records the monitor of a sink as 32-bit float stereo at 48 kHz into path.
    std::unique_ptr<TChild> RecordMonitor(const std::string& sink, const std::filesystem::path& path) const;

private:
    void Start();
    bool WaitForServer();

    TServerKind m_kind;
    std::filesystem::path m_dir;
    std::vector<std::string> m_env;
    std::vector<std::unique_ptr<TChild>> m_processes;
    std::string m_problem;
};

// The interleaved float samples of a WAV file written by parecord (32-bit float); the data
// chunk's size may be stale when the recorder was stopped, so the file's end counts.
std::vector<float> ReadRecording(const std::filesystem::path& path, std::uint16_t& channels);

} // namespace tornel::test
