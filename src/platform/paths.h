#pragma once
// Settings written on Windows name folders such as "\VEL" or "C:\VEL\Logs".
// On Linux one rule turns any such text into a path:
//   - backslashes become "/", and a drive letter ("C:") is dropped;
//   - a path that was rooted on Windows ("\VEL") is taken below the working
//     folder (so the default log root is ./VEL beside VEL.INI);
//   - a real Linux absolute path ("/var/lib/vel") is kept;
//   - "~/..." is taken below $HOME;
//   - any other relative path is taken below the working folder.
#include <string>
#include <string_view>

namespace vel::platform {

std::string mapUserPath(std::string_view text, const std::string& workDir);

// Joins folder and name with one "/".
std::string joinPath(std::string_view folder, std::string_view name);

// Creates every folder of the path, level by level (existing ones are left
// alone), each 0755. Returns true when the whole path exists as a folder
// afterwards.
bool createFolders(const std::string& path);

// Appends text to a file, opened and closed for this one write (see
// openForAppend: no link followed, regular files only, created 0644). False
// when the file could not be written (the caller goes on), with the reason in
// `why` when given.
bool appendToFile(const std::string& path, std::string_view text, std::string* why = nullptr);

bool fileExists(const std::string& path);

// Writes a whole file through a temporary file in the same folder renamed over
// the old one, so a crash never leaves a half-written or missing file (see
// writeFileSafely). errno is set on failure.
bool writeFileAtomically(const std::string& path, std::string_view content);

// The process's working folder.
std::string workingFolder();

// The path with every link followed ("" when it leads nowhere).
std::string resolvedPath(const std::string& path);

} // namespace vel::platform
