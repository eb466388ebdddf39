#pragma once
// Opening files that other people's files may stand in for. Log names and
// settings names are fixed, but what is found under them is not: a link put
// there, a FIFO, a device, a folder. These helpers open only what they mean to
// open and never wait: each failure comes back with a reason a user can act on.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vel::platform {

// Modes of what the program creates, whatever the umask lets through
// (a umask of 000 must not make the debug log world-writable).
inline constexpr mode_t kFolderMode = 0755;
inline constexpr mode_t kFileMode = 0644;
inline constexpr mode_t kSecretFileMode = 0600;

// Settings files larger than this are refused unread: no settings file the
// program writes comes near it, and reading an endless one must not hang.
inline constexpr size_t kMaxSettingsBytes = 4u * 1024u * 1024u;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a log file for appending, creating it 0644 when missing. A link as the
// last component is refused (the folders above may be links), and so is
// anything but a regular file. -1 with `why` set on failure.
int openForAppend(const std::string& path, std::string& why);

// Opens a settings file for reading (links followed): a regular file of at
// most maxBytes. Null with `why` set and `err` an errno value: ENOENT when
// nothing is there at all (the caller then writes a fresh file), EISDIR for
// a folder, ENODEV for a FIFO, device or socket, EFBIG for a file too large.
FilePtr openSettingsFile(const std::string& path, std::string& why, int& err,
                         size_t maxBytes = kMaxSettingsBytes);

// Opens a file a user named for reading (a firmware image): links followed,
// a regular file only, and never waiting on a FIFO or device. -1 on failure,
// with `why` what the path is ("is a folder", "is a FIFO", "is a device",
// ...) and `wrongKind` set, or the system's text for a failed open.
int openUserFile(const std::string& path, std::string& why, bool& wrongKind);

// Writes a whole file so that a crash or power cut leaves the old or the new
// file, never an empty or partial one: a temporary file in the same folder,
// flushed to the disk, renamed over the old one, then the folder flushed.
// A link is written through to its target (a link to nothing is replaced by
// the file), and an existing file keeps its mode and owner. A new file is made 0644, or 0600 when
// `secret`; an existing one holding a secret loses its group and other bits. Anything but a regular
// file under the name is left alone and refused. False with `why` set.
bool writeFileSafely(const std::string& path, std::string_view content, bool secret,
                     std::string& why);

// The name pattern of the temporary files writeFileSafely leaves when it is
// killed mid-write: "<name>.tmp" and six characters.
bool isTemporaryOf(std::string_view fileName, std::string_view name);

// Removes, from `folder` only, the regular files of this user whose names
// follow the temporary pattern of one of `names`. The names removed.
std::vector<std::string> removeStaleTemporaries(const std::string& folder,
                                                const std::vector<std::string>& names);

} // namespace vel::platform
