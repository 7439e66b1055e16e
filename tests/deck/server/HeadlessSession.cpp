/*
 * Starts tornel-headless as a child whose standard input is the read end of a pipe and whose
 * standard output and error go to files in a fresh temporary folder, keeping the pipe's write end
 * for Send. Out and AwaitOutput reread the whole output file each time, and AwaitOutput polls it
 * every 20 ms. Finish closes the pipe so the script reaches its end, then waits for the exit,
 * killing the child when the time runs out. The destructor kills and reaps a child that is still
 * running.
 */
#include "tests/deck/server/HeadlessSession.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/TestFolders.h"

extern char** environ;

namespace tornel::test {

namespace {

std::string Text(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

THeadlessSession::THeadlessSession(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    m_folder = MakeTempFolder("session");
    std::vector<std::string> args{(BuildTree() / "bin" / "tornel-headless").string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    args.push_back("-");
    std::vector<std::string> env = environment;
    // The caller's variables come first, ahead of everything this process inherited.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeEnds[2];
    // Close-on-exec keeps both ends out of the child except the copy made onto descriptor 0.
    // Without it, the child would hold the write end itself and never see the end of its input. On
    // failure m_pid stays -1, so Started is false and Send does nothing.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    const std::string out = (m_folder / "out.txt").string(), err = (m_folder / "err.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent keeps only the write end.
    close(pipeEnds[0]);
    m_input = pipeEnds[1];
}

THeadlessSession::~THeadlessSession()
{
    if (m_input >= 0) close(m_input);
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void THeadlessSession::Send(const std::string& lines)
{
    if (m_input < 0) return;
    std::string text = lines;
    // An empty string still sends one newline.
    if (text.empty() || text.back() != '\n') text += '\n';
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(m_input, p, left);
        // A failed write drops the rest of the text without a word.
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

bool THeadlessSession::AwaitOutput(const std::string& text, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (Out().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int THeadlessSession::Finish(int timeoutMs)
{
    // Closing the write end is what ends the child's script.
    if (m_input >= 0) close(m_input);
    m_input = -1;
    if (m_pid <= 0) return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // Only a normal exit gives its code; death by a signal gives -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return -1;
}

std::string THeadlessSession::Out() const { return Text(m_folder / "out.txt"); }
std::string THeadlessSession::Err() const { return Text(m_folder / "err.txt"); }

std::string PrintedValue(const std::string& output, const std::string& name)
{
    const std::string key = name + " = ";
    // rfind takes the last line printed under the name, so a value printed twice reports the newer
    // one.
    const std::size_t at = output.rfind(key);
    if (at == std::string::npos) return {};
    const std::size_t end = output.find('\n', at);
    // When no newline follows, the value runs to the end of the output.
    return output.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

} // namespace tornel::test
