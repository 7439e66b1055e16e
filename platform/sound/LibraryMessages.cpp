#include "platform/sound/LibraryMessages.h"

#include <alsa/asoundlib.h>
#if TORNEL_HAVE_JACK
#include <jack/jack.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tornel::platform::sound {

namespace {

void DropAlsa(const char*, int, const char*, int, const char*, ...) {}
#if TORNEL_HAVE_JACK
void DropJack(const char*) {}
#endif

// The one capture of the process: the terminal's descriptor kept aside, the memory file that
// stands in for it, and how many scopes are open.
std::mutex g_lock;
int g_depth = 0;
int g_saved = -1;
int g_capture = -1;

} // namespace

void QuietSoundLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&DropAlsa);
#if TORNEL_HAVE_JACK
        jack_set_error_function(&DropJack);
        jack_set_info_function(&DropJack);
#endif
        // Probing JACK must not start a JACK server.
        setenv("JACK_NO_START_SERVER", "1", 0);
    });
}

TLibraryMessages::TLibraryMessages()
{
    QuietSoundLibraries();
    std::lock_guard lock(g_lock);
    if (g_depth++ > 0) return;
    std::fflush(stderr);
    const int capture = memfd_create("tornel-library-messages", MFD_CLOEXEC);
    const int saved = capture >= 0 ? dup(STDERR_FILENO) : -1;
    if (capture < 0 || saved < 0 || dup2(capture, STDERR_FILENO) < 0) {
        // Nothing to capture into: the messages go where they always went.
        if (capture >= 0) close(capture);
        if (saved >= 0) close(saved);
        return;
    }
    g_capture = capture;
    g_saved = saved;
}

TLibraryMessages::~TLibraryMessages()
{
    std::lock_guard lock(g_lock);
    if (--g_depth > 0 || g_capture < 0) return;
    std::fflush(stderr);
    dup2(g_saved, STDERR_FILENO);
    close(g_saved);
    close(g_capture);
    g_saved = g_capture = -1;
}

std::string TLibraryMessages::Text() const
{
    std::fflush(stderr);
    std::lock_guard lock(g_lock);
    std::string text;
    if (g_capture < 0) return text;
    char chunk[4096];
    off_t at = 0;
    for (ssize_t n; (n = pread(g_capture, chunk, sizeof chunk, at)) > 0; at += n) text.append(chunk, std::size_t(n));
    return text;
}

std::string TLibraryMessages::LastLine() const
{
    std::string text = Text();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    const auto start = text.find_last_of('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

} // namespace tornel::platform::sound
