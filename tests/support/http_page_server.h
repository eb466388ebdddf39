#pragma once
// A real HTTP server on a loopback address for the gateway client tests and
// velsim checks: it serves whatever the test sets for "/ajax.xml" and can
// hold an answer back until the test lets it go.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vel::test {

class HttpPageServer {
  public:
    explicit HttpPageServer(const std::string& address = "127.0.0.1") {
        server_.Get("/ajax.xml", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++requests_;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !holding_; });
            res.status = status_;
            res.set_content(page_, "text/xml");
            if (next_) {
                page_ = *next_;
                status_ = 200;
                next_.reset();
            }
        });
        port_ = server_.bind_to_any_port(address);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server whose accept loop runs.
        while (port_ > 0 && !server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HttpPageServer() {
        release();
        server_.stop();
        thread_.join();
    }
    HttpPageServer(const HttpPageServer&) = delete;
    HttpPageServer& operator=(const HttpPageServer&) = delete;

    int port() const { return port_; }
    bool bound() const { return port_ > 0; }
    void setPage(std::string page, int status = 200) {
        const std::lock_guard<std::mutex> lock(mutex_);
        page_ = std::move(page);
        status_ = status;
    }
    // The page for the next request only, then `after` for every later one.
    void setPageOnce(std::string page, std::string after) {
        const std::lock_guard<std::mutex> lock(mutex_);
        page_ = std::move(page);
        status_ = 200;
        next_ = std::move(after);
    }
    // Answers wait until release() (or ten seconds).
    void hold() {
        const std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    int requests() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string page_;
    std::optional<std::string> next_;
    int status_ = 200;
    bool holding_ = false;
    int requests_ = 0;
};

// Waits, checking every few milliseconds, until pred() holds or the
// deadline passes; returns pred().
template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace vel::test
