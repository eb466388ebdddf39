/*
 * Wraps a pthread so that it can have a small stack and a name. start passes the body on the heap
 * to trampoline, which owns it from then on and frees it when the body returns. started_ marks a
 * handle that still has to be joined, not a body that is still running, so start and move
 * assignment join first.
 */
#include "net/engine_thread.h"

#include <cstring>
#include <utility>

namespace vel {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Instrumented code needs far more stack than the engine's own frames.
constexpr std::size_t kStackSize = 512 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t kStackSize = 512 * 1024;
#else
constexpr std::size_t kStackSize = 64 * 1024;
#endif
#else
// Buffers live in the connection objects, not on the stack.
constexpr std::size_t kStackSize = 64 * 1024;
#endif

struct Start {
    std::function<void()> body;
    char name[16];
};

void* trampoline(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    pthread_setname_np(pthread_self(), start->name);
    start->body();
    return nullptr;
}

} // namespace

EngineThread& EngineThread::operator=(EngineThread&& other) noexcept {
    if (this != &other) {
        join();
        thread_ = other.thread_;
        // Only one object may join a handle, so the source gives up its claim.
        started_ = std::exchange(other.started_, false);
    }
    return *this;
}

bool EngineThread::start(const char* name, std::function<void()> body) {
    join();
    auto start = std::make_unique<Start>();
    start->body = std::move(body);
    // Linux allows 15 characters and the terminator; a longer name would be refused, so it is cut.
    std::strncpy(start->name, name, sizeof start->name - 1);
    start->name[sizeof start->name - 1] = '\0';
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackSize);
    int rc = pthread_create(&thread_, &attr, trampoline, start.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) // the small stack may not hold the thread's static TLS
        rc = pthread_create(&thread_, nullptr, trampoline, start.get());
    if (rc != 0)
        return false;
    // The new thread deletes the object; until a create succeeds it stays owned here.
    start.release();
    started_ = true;
    return true;
}

void EngineThread::join() {
    if (!started_)
        return;
    started_ = false;
    // A thread cannot wait for its own end, so it is detached and its resources are released when
    // it finishes.
    if (pthread_equal(thread_, pthread_self())) {
        pthread_detach(thread_);
        return;
    }
    pthread_join(thread_, nullptr);
}

bool EngineThread::isCurrent() const {
    return started_ && pthread_equal(thread_, pthread_self());
}

} // namespace vel
