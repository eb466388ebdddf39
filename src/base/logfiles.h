#pragma once
// Where log files live: folders below the log root (option LogRootFolder,
// mapped to a Linux path), created on demand; each write opens the file for
// appending and closes it again.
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

// A log write to LogRoot/<parts...> that failed / went through, for the
// problem reporter (cause "logs:<folder>"); appendLog calls them, and so
// should writers that open log files themselves. Call noteLogFailure while
// errno still tells why `file` would not open ("" when the folder could not
// be made).
void noteLogFailure(std::initializer_list<std::string_view> parts, const std::string& file);
void noteLogWritten(std::initializer_list<std::string_view> parts);

// The line end written into log files.
inline constexpr std::string_view kLogEol = "\r\n";

} // namespace vel
