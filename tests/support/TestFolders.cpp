/*
 * Builds a throwaway folder tree for each test process under TMPDIR, or /tmp when TMPDIR is unset
 * or empty. It points the XDG folders, TMPDIR and the machine store variable into that tree, and
 * removes the tree on destruction unless TORNEL_KEEP_TEST_FILES is set. The constructor records
 * the root in a file-local global, so the static Root() and MakeTempFolder can work without the
 * object. MakeTempFolder therefore needs a TTestFolders to exist first; otherwise it creates
 * folders relative to an empty path. The file helpers write whole byte or text contents with
 * truncation and read them back whole.
 */
#include "tests/support/TestFolders.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/registry/Folders.h"

namespace tornel::test {

namespace {
// Set by the constructor and left unchanged by the destructor, so Root() still returns the path
// after the tree is removed.
std::filesystem::path g_root;
// Atomic, so each MakeTempFolder call gets its own number even across threads; two calls named "a"
// give "a-1" and then "a-2".
std::atomic<int> g_counter{0};
} // namespace

TTestFolders::TTestFolders()
{
    const char* base = std::getenv("TMPDIR");
    // Read before the constructor replaces TMPDIR with the tree's own tmp folder below.
    std::filesystem::path parent = base && *base ? base : "/tmp";
    // Carries the pid so concurrent test processes get separate trees; remove_all clears whatever
    // an earlier process with the same pid left behind.
    m_root = parent / ("tornel-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root / "config");
    std::filesystem::create_directories(m_root / "data");
    std::filesystem::create_directories(m_root / "cache");
    std::filesystem::create_directories(m_root / "tmp");
    g_root = m_root;

    // The machine store is a copy of the build tree's, where the build registered the plug-ins.
    const std::filesystem::path machine = BuildTree() / "machine.reg";
    const std::filesystem::path copy = m_root / "machine.reg";
    std::error_code ec;
    // The copy is made only when the build tree has a store. A failed copy is absorbed into ec,
    // and the store variable then names a file that does not exist.
    if (std::filesystem::exists(machine)) std::filesystem::copy_file(machine, copy, ec);

    ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
    ::setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
    ::setenv("TORNEL_MACHINE_STORE", copy.c_str(), 1);
    ::unsetenv("TORNEL_USER_STORE");
    ::unsetenv("TORNEL_INSTALL_DIR");
}

TTestFolders::~TTestFolders()
{
    std::error_code ec;
    // Removal errors go into ec, so the destructor never throws.
    if (!std::getenv("TORNEL_KEEP_TEST_FILES")) std::filesystem::remove_all(m_root, ec);
}

const std::filesystem::path& TTestFolders::Root() { return g_root; }

std::filesystem::path MakeTempFolder(const std::string& name)
{
    // All work folders sit under root/work and are created with their parents.
    const std::filesystem::path folder = g_root / "work" / (name + "-" + std::to_string(++g_counter));
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path BuildTree() { return std::filesystem::path(platform::InstallFolder()); }

void WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open and a short write both throw.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteTextFile(const std::filesystem::path& path, const std::string& text)
{
    WriteFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

std::vector<unsigned char> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty stream, so the result is empty rather than an
    // error.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::filesystem::path& path)
{
    const std::vector<unsigned char> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace tornel::test
