/*
 * Runs XModem uploads on a worker thread, with the state in shared_ as the hand-over between it
 * and the callers. start() stores the path, zeroes the counters and sets Start; step() picks that
 * up while the window is shown, and transfer() claims the line, runs the upload and releases the
 * line. An outcome of Error or SentOk stays in the state until takeResult() or xmStop() puts it
 * back to Idle.
 */
#include "firmware/xmodem_thread.h"

#include <cstdio>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/text.h"
#include "platform/paths.h"

namespace vel {

XModemThread::XModemThread(XModemLine& line, XModemTime& time, XModemTimeouts timeouts)
    : line_(line), time_(time), timeouts_(timeouts) {}

// The transfer is told to stop before the thread is, and both happen here because step() uses
// members that are gone by the time the base destructor runs.
XModemThread::~XModemThread() {
    xmStop();
    stopThread();
}

int XModemThread::start(const std::string& path) {
    const XModemState s = shared_.get();
    // A stopped transfer still winding down on the worker counts as active:
    // a new request now would meet its last state changes.
    if (xmodemActive(s) || busy_.load()) {
        const int n = static_cast<int>(s);
        if (windowShown_)
            line(strf("Error state=%d start or send ", n));
        line(strf("Start error: state=%d%s", n, xmodemStateName(n)));
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        path_ = path;
    }
    shared_.blockNum = 0;
    shared_.blocks = 0;
    shared_.sentSinceLook = 0;
    shared_.begun = false;
    // Set after the path and the counters: the worker may act as soon as it sees Start.
    shared_.set(XModemState::Start);
    if (windowShown_)
        line("Start OK");
    xmodemLog("Start XModem " + timeStamp() + std::string(kLogEol));
    wake();
    return 0;
}

void XModemThread::xmStop() {
    VEL_DEBUG(shared_.debug.load(), "xmStop() called %d", __LINE__);
    if (shared_.move(XModemState::Start, XModemState::Error) ||
        shared_.move(XModemState::Sending, XModemState::Error))
        return;
    // Nothing running: a result not yet taken is dropped.
    const XModemState s = shared_.get();
    if (s == XModemState::Error || s == XModemState::SentOk)
        shared_.move(s, XModemState::Idle);
}

std::optional<XModemState> XModemThread::takeResult() {
    if (busy_.load())
        return std::nullopt; // the worker may still change it
    for (XModemState s : {XModemState::Error, XModemState::SentOk})
        if (shared_.move(s, XModemState::Idle))
            return s;
    return std::nullopt;
}

std::string XModemThread::displayName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return displayName_;
}

void XModemThread::deleteLog() {
    const std::string folder = logFolder({"Log", "EM250"});
    if (!folder.empty())
        std::remove(platform::joinPath(folder, kXModemLog).c_str());
}

void XModemThread::step() {
    if (windowShown_ && shared_.get() == XModemState::Start) {
        std::string path;
        {
            // Copied so that the lock is not held for the whole transfer, which would block
            // displayName() and start().
            std::lock_guard<std::mutex> lock(mutex_);
            path = path_;
        }
        // Raised before the state can leave Start and lowered after the last move below, so
        // start() and takeResult() hold off while the worker may still change the state.
        busy_ = true;
        transfer(path);
        // Nothing was sent (the file could not be read): back to Idle, no
        // report. Error and SentOk wait for the window.
        shared_.move(XModemState::Start, XModemState::Idle);
        busy_ = false;
    }
    const bool waiting = shared_.get() == XModemState::Start;
    pause(std::chrono::milliseconds(waiting ? kStepMs : kIdleStepMs));
}

void XModemThread::transfer(const std::string& path) {
    // A refused line ends the request as Error, so the failure reaches takeResult() like that of a
    // broken-off upload.
    if (!line_.acquire()) {
        line("The serial port is not available for the transfer.");
        shared_.move(XModemState::Start, XModemState::Error);
        return;
    }
    XModemTransfer t(shared_, line_, time_, timeouts_);
    t.setMemo([this](const std::string& text) {
        if (windowShown_)
            line(text);
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto slash = path.find_last_of('/');
        displayName_ = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    t.run(path);
    line_.release();
}

} // namespace vel
