#pragma once
// Whole-file reads and writes for tests that check what the program wrote.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vel::test {

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace vel::test
