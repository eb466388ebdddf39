#pragma once
// The Ethernet gateway client as the main thread runs it, free of any
// window: it starts and stops the poll thread, takes what the poll thread
// fetched and hands the radio lines to the PAN server, searches this
// machine's own networks for a gateway, and tells a view (the "Ethernet
// Gateway" window, when there is one) what to show. Headless VEL runs it the
// same way without a view.
//
// Settings live in the option block, section [TCP-XML]: Enable, Auto, IP-4
// and Port. Time is an input: every call that needs it takes the monotonic
// time in milliseconds.
//
// Searching: only when asked ("Search"), or automatically when Enable and
// Auto are on, no gateway address is set, neither the radio nor an IP
// gateway brings data, and no gateway data came for 10 s; automatic
// searches back off from 10 s to 10 min while they find nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/eth_gateway_find.h"
#include "net/eth_gateway_thread.h"
#include "net/gateway_handover.h"

namespace vel {

// What the window shows. Main thread only.
class EthGatewayView {
  public:
    virtual ~EthGatewayView() = default;
    virtual void setCaption(std::string_view caption) = 0;
    // One line each for "Messages from ZigBee Network", "Messages from Server"
    // and the search memo.
    virtual void zigbeeLine(std::string_view line) = 0;
    virtual void serverLine(std::string_view line) = 0;
    virtual void findLine(std::string_view line) = 0;
    virtual void clearFind() = 0;
    // "Gateway Connection Information", replaced whole.
    virtual void connectionText(std::string_view text) = 0;
    // The settings changed outside the controls (a found gateway, applied options).
    virtual void showSettings() = 0;
};

class TEthTcpGateway {
  public:
    using LineSink = std::function<void(std::string_view line)>;
    // Hosts to search; the default lists this machine's own networks.
    using HostLister = std::function<std::vector<uint32_t>()>;

    static constexpr const char* kCaption = "Ethernet Gateway";
    static constexpr int64_t kFreshMs = 30000;
    static constexpr int64_t kSilentBeforeSearchMs = 10000;
    static constexpr int64_t kFirstSearchBackoffMs = 10000;
    static constexpr int64_t kLongestSearchBackoffMs = 600000;
    static constexpr std::size_t kMinLine = 16;
    static constexpr std::size_t kMaxLine = 127;

    struct Config {
        EthGatewayThread::Config poll;
        EthGatewayFind::Config find;
        HttpLimits read; // the "Read" button's request
    };

    explicit TEthTcpGateway(LineSink lines);
    TEthTcpGateway(LineSink lines, Config config);
    // Stops and joins every thread.
    ~TEthTcpGateway();
    TEthTcpGateway(const TEthTcpGateway&) = delete;
    TEthTcpGateway& operator=(const TEthTcpGateway&) = delete;

    void setView(EthGatewayView* view) { view_ = view; }
    void setHostLister(HostLister lister) { hostLister_ = std::move(lister); }

    // Once a second: automatic search, poll thread start, caption reset.
    void secProc(int64_t nowMs, bool serialOpen, bool ipInputActive);
    // Every poll step: takes the poll thread's data, reports a found gateway
    // and the "Read" answer.
    void poll(int64_t nowMs);
    // "Search": false (nothing done) while a search runs.
    bool startSearch(int64_t nowMs);
    // "Read": one GET whose whole answer goes to the ZigBee memo, off the
    // main thread; false while the previous one runs.
    bool read();
    // Ends and joins the poll thread, the search and the read.
    void stop();

    // Enable on and gateway data within the last 30 s.
    bool isFresh(int64_t nowMs) const;
    // The window's controls changed a setting.
    void setEnable(bool on);
    void setAuto(bool on);
    void setAddress(std::string_view text);
    // The options were applied: the view shows them, the poll thread follows.
    void applyOptions();

    bool searching() const { return search_ && search_->running(); }
    bool pollThreadRunning() const { return thread_ && !thread_->finished(); }
    int64_t lastSearchMs() const { return lastSearchDurationMs_; }
    int64_t searchBackoffMs() const { return backoffMs_; }
    uint64_t linesHanded() const { return linesHanded_; }

    // The monotonic clock in milliseconds, for callers without a time of their own.
    static int64_t steadyNowMs();

    // The host the poll thread asks ("" when the address is missing or
    // refused) and why it is refused ("" when it is not).
    static std::string pollHost(std::string_view setting, std::string* why = nullptr);

  private:
    void updateTarget();
    void takePolls(int64_t nowMs);
    void captionShowsAddress();
    void searchDone(int64_t nowMs);
    void takeRead();
    bool addressSet() const;

    LineSink lines_;
    Config config_;
    EthGatewayView* view_ = nullptr;
    HostLister hostLister_;

    GatewayHandover handover_;
    std::unique_ptr<EthGatewayThread> thread_;
    std::unique_ptr<EthGatewayFind> search_;
    bool searchReported_ = true;

    int64_t lastDataMs_ = -1;
    int64_t lastSearchStartMs_ = -1; // the first second pass counts as a start
    int64_t lastSearchDurationMs_ = 0;
    int64_t backoffMs_ = kFirstSearchBackoffMs;
    bool captionAddress_ = false;
    bool serialOpen_ = false;
    bool ipInputActive_ = false;
    std::string shownFailure_;
    std::string shownRefusal_;
    uint64_t linesHanded_ = 0;

    // "Read": its thread and its answer.
    std::thread readThread_;
    std::mutex readMutex_;
    std::optional<std::string> readAnswer_;
    bool reading_ = false;
    std::atomic<bool> readStop_{false};
};

} // namespace vel
