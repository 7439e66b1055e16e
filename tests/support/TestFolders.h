#pragma once
// Temporary user folders for one test process (see TestMain.cpp), and helpers to write files.

#include <filesystem>
#include <string>
#include <vector>

namespace tornel::test {

class TTestFolders
{
public:
    TTestFolders();
    ~TTestFolders();
    static const std::filesystem::path& Root();

private:
    std::filesystem::path m_root;
};

// A fresh folder below the process's temporary root.
std::filesystem::path MakeTempFolder(const std::string& name);

// The build tree (installation folder): holds plugins/ and the registered machine store.
std::filesystem::path BuildTree();

void WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
void WriteTextFile(const std::filesystem::path& path, const std::string& text);
std::vector<unsigned char> ReadFile(const std::filesystem::path& path);
// A file's bytes as text; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& path);

} // namespace tornel::test
