#pragma once
// Sharing a serial device with other programs the way serial programs on Linux
// agree to: a UUCP lock file "LCK..<name>" in the lock folder holding the
// owner's process id in ASCII. A lock of a live process is honoured; one left
// by a process that has ended is removed. Besides, a device that another
// process has open at all (as found through /proc) can be recognised, so an
// automatic scan never writes to a port it does not own.
#include <string>
#include <sys/types.h>

namespace vel::platform {

inline constexpr const char* kDefaultLockFolder = "/run/lock";
inline constexpr const char* kDefaultProcRoot = "/proc";

// "LCK..ttyUSB0" for /dev/ttyUSB0; a device below a subfolder of /dev has its
// slashes turned into "_" ("LCK..pts_3"). Links are followed first, so every
// name of one device gives one lock name.
std::string uucpLockName(const std::string& devicePath);

class UucpLock {
  public:
    explicit UucpLock(std::string lockFolder = kDefaultLockFolder)
        : folder_(std::move(lockFolder)) {}
    ~UucpLock();
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes the lock of devicePath: 0, or EBUSY when a live process holds it
    // (holder() names it). A lock folder this process may not write is no
    // reason to refuse the port: 0 then too, with nothing held.
    int acquire(const std::string& devicePath);
    // Removes the lock file when this object made it.
    void release();

    pid_t holder() const { return holder_; }
    const std::string& folder() const { return folder_; }
    void setFolder(std::string folder) { folder_ = std::move(folder); }

  private:
    std::string folder_;
    std::string held_; // the lock file made, "" when none
    pid_t holder_ = 0;
};

// The live process other than this one whose UUCP lock in lockFolder claims
// devicePath; 0 when none. Reads only: a stale lock is left where it is.
pid_t uucpLockHolder(const std::string& devicePath, const std::string& lockFolder);

// The command name of a process (<procRoot>/<pid>/comm); "" when unknown.
std::string processName(pid_t pid, const std::string& procRoot = kDefaultProcRoot);

// A process other than this one holding devicePath open, found through the
// descriptor links under procRoot/<pid>/fd; 0 when none can be seen.
pid_t deviceOpenedElsewhere(const std::string& devicePath,
                            const std::string& procRoot = kDefaultProcRoot);

} // namespace vel::platform
