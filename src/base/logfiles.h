#pragma once
// Where log files live: folders below the log root (option LogRootFolder,
// mapped to a Linux path), created on demand; each write opens the file for
// appending and closes it again (once per poll step for the lines of a step:
// base/log_batch.h).
#include <initializer_list>
#include <string>
#include <string_view>

namespace vel {

// The folder that VEL.INI, Inverters.ini and a relative log root live in
// (the working folder at start; tests point it at a scratch folder).
const std::string& workFolder();
void setWorkFolder(std::string folder);

// LogRootFolder as a Linux path.
std::string logRoot();

// The folder LogRoot/<parts...>, created when missing; "" when it cannot be.
std::string logFolder(std::initializer_list<std::string_view> parts);

// Appends text to LogRoot/<parts...>/<name>; false when that failed.
bool appendLog(std::initializer_list<std::string_view> parts, std::string_view name,
               std::string_view text);

// The line end written into log files.
inline constexpr std::string_view kLogEol = "\r\n";

} // namespace vel
