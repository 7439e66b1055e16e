// The scope that keeps the sound libraries' own messages off the terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/sound/LibraryMessages.h"
#include "tests/support/TestFolders.h"

using tornel::platform::sound::TLibraryMessages;

TEST(LibraryMessages, WhatLibrariesWriteInTheScopeIsCapturedAndTheTerminalComesBack)
{
    // The "terminal": standard error sent to a file for the length of the test.
    const auto path = tornel::test::MakeTempFolder("stderr") / "terminal.txt";
    std::fflush(stderr);
    const int terminal = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(terminal, 0);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(terminal, STDERR_FILENO);
    ::close(terminal);

    std::fprintf(stderr, "ours before\n");
    std::string text, last;
    {
        TLibraryMessages outer;
        std::fprintf(stderr, "ALSA lib pcm.c: Unknown PCM cards.pcm.front\n"); // through stdio
        {
            TLibraryMessages inner; // nested: the same capture
            const char raw[] = "Cannot connect to server socket\n";
            ASSERT_EQ(::write(STDERR_FILENO, raw, sizeof raw - 1), ssize_t(sizeof raw - 1)); // straight to the descriptor
        }
        std::fprintf(stderr, "jack server is not running\n\n");
        text = outer.Text();
        last = outer.LastLine();
    }
    std::fprintf(stderr, "ours after\n");
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    EXPECT_EQ(text, "ALSA lib pcm.c: Unknown PCM cards.pcm.front\nCannot connect to server socket\njack server is not running\n\n");
    EXPECT_EQ(last, "jack server is not running");
    std::ifstream in(path);
    std::stringstream seen;
    seen << in.rdbuf();
    EXPECT_EQ(seen.str(), "ours before\nours after\n") << "only our own lines reached the terminal";
}
