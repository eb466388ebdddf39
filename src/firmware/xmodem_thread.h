#pragma once
// The XModem worker: one thread for the program's life that carries out the
// uploads the transfer window requests. While a transfer runs the worker
// alone uses the port (the line claims it), and the PAN server asks
// isTransferActive() before touching it.
//
// Threads: start, xmStop, takeResult and the setters run on the main
// thread; the transfer runs on the worker. They share only XModemShared
// (atomics) and the request, which is locked.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "firmware/vcl_thread.h"
#include "firmware/xmodem.h"

namespace vel {

class XModemThread : public VclThread {
  public:
    static constexpr int kStepMs = 50;
    // With nothing requested the worker sleeps longer (a request or the
    // window's showing wakes it at once), so an idle program stays idle.
    static constexpr int kIdleStepMs = 1000;

    // The line and the time must outlive the thread.
    explicit XModemThread(XModemLine& line, XModemTime& time = steadyTime(),
                          XModemTimeouts timeouts = {});
    ~XModemThread() override;

    // 1 when a transfer is already active, 0 when the request was taken.
    int start(const std::string& path);
    // A transfer in Start or Sending goes to Error, any other state to Idle.
    void xmStop();
    // The final state (Error or SentOk) once, returning the state to Idle;
    // nothing while no result waits. The stop dialog and the poll both ask,
    // so a result is reported exactly once.
    std::optional<XModemState> takeResult();

    bool isTransferActive() const { return xmodemActive(shared_.get()); }
    // A worker still inside a transfer (a stopped one winds down at its next
    // byte, block or wait).
    bool busy() const { return busy_.load(); }
    XModemState state() const { return shared_.get(); }
    XModemShared& shared() { return shared_; }
    std::string displayName() const;

    // Transfers are carried out only while the window is shown.
    void setWindowShown(bool shown) {
        windowShown_ = shown;
        if (shown)
            wake();
    }
    bool windowShown() const { return windowShown_.load(); }
    void setDebug(bool on) { shared_.debug = on; }

    // Deletes "Xmodem.log".
    static void deleteLog();

  protected:
    void step() override;

  private:
    void transfer(const std::string& path);

    XModemLine& line_;
    XModemTime& time_;
    XModemTimeouts timeouts_;
    XModemShared shared_;
    std::atomic<bool> windowShown_{false};
    std::atomic<bool> busy_{false};
    mutable std::mutex mutex_; // path_, displayName_
    std::string path_;
    std::string displayName_;
};

} // namespace vel
