#pragma once
// Keeps what the sound libraries print on their own (ALSA's configuration complaints, JACK's
// connection attempts, PortAudio's device probing) off the terminal, so that a program prints
// only its own lines: nothing when all went well, one line of ours when something failed.
//
// Two means, meant to be used together around every call into those libraries:
// - QuietSoundLibraries() installs, once per process, ALSA's error handler and JACK's error
//   and info callbacks, which drop the messages at their source;
// - TLibraryMessages is a scope during which the process's standard error (file descriptor 2)
//   goes into a memory file instead of the terminal, for what the libraries write directly.
//   Scopes nest (one capture for the outermost); any thread may open one, and for its life
//   every thread's standard error is captured, so keep it around the library call only.
//   At its end the captured text is dropped; LastLine() gives the library's own last word for
//   the one line a caller prints when the call failed.

#include <string>

namespace tornel::platform::sound {

// Any thread; idempotent.
void QuietSoundLibraries();

class TLibraryMessages
{
public:
    TLibraryMessages();
    ~TLibraryMessages();
    TLibraryMessages(const TLibraryMessages&) = delete;
    TLibraryMessages& operator=(const TLibraryMessages&) = delete;

    // What was written to standard error since the outermost scope began.
    std::string Text() const;
    // Its last non-empty line, without the line end (empty when nothing was written).
    std::string LastLine() const;
};

} // namespace tornel::platform::sound
