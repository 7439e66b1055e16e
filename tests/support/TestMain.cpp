// The main of every test program: each process gets its own empty user folders (settings,
// data, cache, temporary files) and its own copy of the build tree's machine store, so tests
// never touch the developer's files and may register and unregister freely.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tests/support/TestFolders.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    tornel::test::TTestFolders folders;
    return RUN_ALL_TESTS();
}
