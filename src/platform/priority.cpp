/*
 * Translates between priority indexes and nice values and applies them through a replaceable pair
 * of system calls. follow reads the current value and calls SetPriority only when it differs from
 * the wanted index. No thread id is stored, so every call acts on whichever thread makes it and
 * must come from the thread whose priority is meant.
 */
#include "platform/priority.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/debug.h"

namespace vel::platform {
namespace {
// On Linux a thread id given to PRIO_PROCESS names that one thread.
id_t callingThread() {
    return static_cast<id_t>(::syscall(SYS_gettid));
}
} // namespace

PriorityCalls systemPriorityCalls() {
    PriorityCalls calls;
    calls.setNice = [](int nice) {
        return ::setpriority(PRIO_PROCESS, callingThread(), nice) == 0 ? 0 : errno;
    };
    calls.getNice = [](int* nice) {
        errno = 0; // -1 is also a valid nice value
        const int value = ::getpriority(PRIO_PROCESS, callingThread());
        if (value == -1 && errno != 0)
            return errno;
        *nice = value;
        return 0;
    };
    return calls;
}

int niceForPriorityIndex(uint32_t index) {
    switch (index) {
    case 1:
        return -5;
    case 2:
        return -10;
    case 3:
        return -15;
    default:
        return 0;
    }
}

// The inverse of niceForPriorityIndex for 1 to 3. A nice value outside the table, such as 5,
// counts as index 0, so follow(0) leaves it as it is.
uint32_t priorityIndexForNice(int nice) {
    switch (nice) {
    case -5:
        return 1;
    case -10:
        return 2;
    case -15:
        return 3;
    default:
        return 0;
    }
}

ThreadPriority::ThreadPriority(PriorityCalls calls) : calls_(std::move(calls)) {}

// Sets without looking at the current value first. Index 7, like 0, asks for nice 0.
int ThreadPriority::SetPriority(uint32_t index) {
    const int nice = niceForPriorityIndex(index);
    VEL_DEBUG(true, "SetPriority ndx=%u i=%d", index, nice);
    const int result = calls_.setNice(nice);
    if (result != 0)
        VEL_DEBUG(true, "SetPriority refused: errno=%d %s%s", result, std::strerror(result),
                  (result == EPERM || result == EACCES) ? " (needs root or CAP_SYS_NICE)" : "");
    return result;
}

// A failed read gives 0 too, so it cannot be told from normal priority.
uint32_t ThreadPriority::currentIndex() const {
    int nice = 0;
    if (calls_.getNice(&nice) != 0)
        return 0;
    return priorityIndexForNice(nice);
}

// A wanted index of 7 maps to nice 0 and back to index 0, which matches a thread at normal
// priority.
int ThreadPriority::follow(uint32_t wanted) {
    // An index outside 0..3 means normal; compared as such, it is not set
    // again every second.
    const uint32_t index = priorityIndexForNice(niceForPriorityIndex(wanted));
    if (currentIndex() == index)
        return lastResult_ = 0;
    if (refused_ && refusedIndex_ == index)
        return lastResult_;
    lastResult_ = SetPriority(wanted);
    refused_ = lastResult_ != 0;
    refusedIndex_ = index;
    return lastResult_;
}

} // namespace vel::platform
