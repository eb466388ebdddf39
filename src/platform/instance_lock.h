#pragma once
// One program per working folder: two instances in the same folder would
// overwrite each other's settings and logs. The lock is an exclusive advisory
// lock on a small file that holds the owner's process id, kept for the whole
// run; the kernel drops it when the process ends in any way, so a stale file
// never blocks a start.
#include <string>
#include <sys/types.h>

namespace vel::platform {

class InstanceLock {
  public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result { Taken, HeldByOther, Failed };

    // Takes the lock at path. HeldByOther: holder() names the process that
    // has it (0 when its file does not say); nothing is written then.
    // Failed: `why` says what was in the way.
    Result acquire(const std::string& path, std::string& why);
    void release();

    bool held() const { return fd_ >= 0; }
    pid_t holder() const { return holder_; }

  private:
    int fd_ = -1;
    pid_t holder_ = 0;
};

} // namespace vel::platform
