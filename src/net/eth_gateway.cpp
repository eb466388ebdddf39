/*
 * Polls one gateway on a worker thread, hands its lines to a sink and a view, and searches the
 * network for the gateway when no address is set. secProc is the periodic part: it starts
 * searches, replaces a poll thread that has ended and passes on the current options. poll collects
 * what the workers have left: finished polls, connection failures, the search result and the
 * answer of a single read. The workers are given neither the sink nor the view, so both are called
 * on the caller's thread. stop ends all the workers, and the destructor relies on it.
 */
#include "net/eth_gateway.h"

#include <algorithm>
#include <chrono>

#include "base/debug.h"
#include "base/options.h"
#include "base/text.h"
#include "net/ipv4_address.h"
#include "platform/ipv4_interfaces.h"

namespace vel {
namespace {

bool isLineEnd(char c) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed, and so from
    // ending a line.
    return static_cast<unsigned char>(c) < 0x20;
}

uint16_t gatewayPort() {
    const Number p = options().xmlPort;
    // Port 0 tells the callers that no usable port is set.
    return p >= 1 && p <= 65535 ? static_cast<uint16_t>(p) : 0;
}

std::string trimmed(const char* text) {
    std::string_view v(text);
    while (!v.empty() && v.front() == ' ')
        v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    return std::string(v);
}

} // namespace

TEthTcpGateway::TEthTcpGateway(LineSink lines) : TEthTcpGateway(std::move(lines), Config{}) {}

TEthTcpGateway::TEthTcpGateway(LineSink lines, Config config)
    : lines_(std::move(lines)), config_(config),
      hostLister_([] { return ownNetworkHosts(platform::ipv4Interfaces()); }) {}

TEthTcpGateway::~TEthTcpGateway() {
    stop();
}

std::string TEthTcpGateway::pollHost(std::string_view setting, std::string* why) {
    const auto a = parseIpv4(setting);
    std::string reason;
    if (!a)
        reason = "not an IPv4 address";
    else if ((*a >> 24) == 0)
        reason = "not a host address";
    else if (*a == 0xFFFFFFFFu)
        reason = "broadcast address";
    else if (isMulticastIpv4(*a))
        reason = "multicast address";
    if (why)
        *why = reason;
    return reason.empty() ? ipv4Text(*a) : std::string();
}

int64_t TEthTcpGateway::steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool TEthTcpGateway::addressSet() const {
    return !trimmed(options().xmlIp4).empty();
}

void TEthTcpGateway::updateTarget() {
    std::string why;
    const std::string host = pollHost(options().xmlIp4, &why);
    const uint16_t port = gatewayPort();
    if (port == 0 && why.empty())
        why = "port " + std::to_string(options().xmlPort) + " is not a TCP port";
    const bool enabled = options().xmlEnable != 0;
    if (thread_)
        thread_->setTarget(port == 0 ? std::string() : host, port, enabled);
    // A set address that cannot be polled is said once, where the gateway's
    // connection figures would be.
    const std::string refusal = enabled && addressSet() && !why.empty()
                                    ? strf("Gateway address \"%s\" refused: %s",
                                           trimmed(options().xmlIp4).c_str(), why.c_str())
                                    : std::string();
    // secProc comes through here on every call, so only a change is shown. An emptied refusal is
    // remembered too, so the same fault is reported again if it returns.
    if (refusal != shownRefusal_) {
        shownRefusal_ = refusal;
        if (view_ && !refusal.empty())
            view_->connectionText(refusal);
    }
}

void TEthTcpGateway::secProc(int64_t nowMs, bool serialOpen, bool ipInputActive) {
    serialOpen_ = serialOpen;
    ipInputActive_ = ipInputActive;
    // The first call starts the clock, so the first search waits out backoffMs_ as well.
    if (lastSearchStartMs_ < 0)
        lastSearchStartMs_ = nowMs;
    const Options& o = options();

    const bool silent = lastDataMs_ < 0 || nowMs - lastDataMs_ > kSilentBeforeSearchMs;
    if (silent && o.xmlEnable && o.xmlAuto && !addressSet() && !serialOpen && !ipInputActive &&
        nowMs - lastSearchStartMs_ >= backoffMs_ && !searching()) {
        // Each search started here doubles the wait before the next, up to the cap; a found
        // gateway or a call to setEnable or setAuto resets it.
        if (startSearch(nowMs))
            backoffMs_ = std::min(backoffMs_ * 2, kLongestSearchBackoffMs);
    }

    if (o.xmlEnable && (!thread_ || thread_->finished())) {
        thread_.reset(); // joins the one that ended
        thread_ = std::make_unique<EthGatewayThread>(handover_, config_.poll);
        // The target is set before the thread starts, so it is there from the first poll.
        updateTarget();
        thread_->start();
    } else {
        updateTarget();
    }

    if (captionAddress_ && !isFresh(nowMs)) {
        captionAddress_ = false;
        if (view_)
            view_->setCaption(kCaption);
    }
}

void TEthTcpGateway::captionShowsAddress() {
    if (captionAddress_)
        return;
    captionAddress_ = true;
    const std::string caption = strf("%s %s", kCaption, options().xmlIp4);
    if (view_) {
        view_->setCaption(caption);
        view_->zigbeeLine(caption);
    }
}

void TEthTcpGateway::poll(int64_t nowMs) {
    takePolls(nowMs);
    if (thread_ && view_) {
        const std::string failure = thread_->lastFailure();
        if (failure != shownFailure_) {
            shownFailure_ = failure;
            if (!failure.empty())
                view_->connectionText(failure);
        }
    }
    if (search_ && !searchReported_)
        searchDone(nowMs);
    takeRead();
}

void TEthTcpGateway::takePolls(int64_t nowMs) {
    GatewayTake t = handover_.take();
    if (t.polls == 0)
        return;
    // Lines end at any control character; the last piece is a line too.
    const std::string_view text = t.zigbee;
    // The text AB, CR, LF, CD gives three pieces: AB ending at 2, an empty one at 3, and CD from 4
    // to the end at 6, where the loop breaks.
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = from;
        while (end < text.size() && !isLineEnd(text[end]))
            ++end;
        // An overlong line is cut at kMaxLine and its rest is skipped, since the next piece starts
        // after end. The piece points into t, so it is valid only within this call.
        const std::string_view piece = text.substr(from, std::min(end - from, kMaxLine));
        if (piece.size() >= kMinLine) {
            captionShowsAddress();
            lastDataMs_ = nowMs;
            if (view_)
                view_->zigbeeLine(timeStamp() + std::string(piece));
            ++linesHanded_;
            if (lines_)
                lines_(piece);
        }
        if (end >= text.size())
            break;
        from = end + 1;
    }
    if (view_)
        view_->connectionText(t.connection);
    // A poll without usable lines still counts as a sign of life: it holds off the search and
    // keeps the caption.
    captionShowsAddress();
    lastDataMs_ = nowMs;
    if (t.server.size() >= kMinLine && view_)
        view_->serverLine(timeStamp() + t.server);
}

bool TEthTcpGateway::startSearch(int64_t nowMs) {
    if (searching())
        return false;
    search_.reset(); // the last search has ended: join its workers
    if (view_) {
        view_->clearFind();
        view_->findLine(timeStamp() + "Search started");
        view_->findLine("Search Started " + timeStamp());
    }
    lastSearchStartMs_ = nowMs;
    const uint16_t port = gatewayPort();
    std::vector<uint32_t> hosts =
        port != 0 && hostLister_ ? hostLister_() : std::vector<uint32_t>{};
    if (hosts.empty()) {
        if (view_)
            view_->findLine(port == 0 ? "No search: the gateway port is not set"
                                      : "No search: this machine is on no network");
        // With nothing to search the attempt still counts, so secProc lengthens its wait instead
        // of trying on every call.
        searchReported_ = true;
        return true;
    }
    search_ = std::make_unique<EthGatewayFind>(std::move(hosts), port, config_.find);
    searchReported_ = false;
    return true;
}

void TEthTcpGateway::searchDone(int64_t nowMs) {
    // Asked before running(), so that an address found by the last worker is not reported as a
    // failure.
    if (auto found = search_->takeFound()) {
        searchReported_ = true;
        lastSearchDurationMs_ = nowMs - lastSearchStartMs_;
        backoffMs_ = kFirstSearchBackoffMs;
        if (view_) {
            view_->findLine("Gateway found at " + *found);
            view_->findLine(strf("Time %lldms.", static_cast<long long>(lastSearchDurationMs_)));
        }
        // Once stored, the address also ends automatic searching, as secProc searches only while
        // none is set.
        if (*found != trimmed(options().xmlIp4)) {
            copyText(options().xmlIp4, found->c_str());
            updateTarget();
            if (view_)
                view_->showSettings();
        }
        return;
    }
    if (!search_->running()) {
        searchReported_ = true;
        if (view_)
            view_->findLine(strf("No gateway found (%zu addresses asked)", search_->asked()));
    }
}

bool TEthTcpGateway::read() {
    {
        // One read at a time; the worker clears reading_ as its last step, so the join below
        // hardly waits.
        const std::lock_guard<std::mutex> lock(readMutex_);
        if (reading_)
            return false;
        reading_ = true;
    }
    if (readThread_.joinable())
        readThread_.join();
    // Read here and captured by value, because the options may change while the request runs.
    const std::string host = pollHost(options().xmlIp4);
    const uint16_t port = gatewayPort();
    const HttpLimits limits = config_.read;
    readThread_ = std::thread([this, host, port, limits] {
        std::string body;
        if (!host.empty() && port != 0) {
            HttpAnswer a = httpGet(host, port, EthGatewayThread::kPagePath, limits, &readStop_);
            if (a.ok())
                body = std::move(a.body);
        }
        const std::lock_guard<std::mutex> lock(readMutex_);
        readAnswer_ = std::move(body);
        reading_ = false;
    });
    return true;
}

void TEthTcpGateway::takeRead() {
    std::optional<std::string> answer;
    {
        const std::lock_guard<std::mutex> lock(readMutex_);
        // The answer is taken under the lock and shown after it, so the view does not hold up the
        // worker.
        answer.swap(readAnswer_);
    }
    // Failures are silent: an empty answer shows nothing.
    if (answer && !answer->empty() && view_)
        view_->zigbeeLine(*answer);
}

void TEthTcpGateway::stop() {
    // The workers are all asked to stop before any is joined, so their shutdown times overlap
    // instead of adding up.
    readStop_ = true;
    if (thread_)
        thread_->requestStop();
    if (search_)
        search_->requestStop();
    thread_.reset();
    search_.reset();
    searchReported_ = true;
    if (readThread_.joinable())
        readThread_.join();
    // Cleared only after the join, so that the read in progress sees it and later reads can run.
    readStop_ = false;
}

bool TEthTcpGateway::isFresh(int64_t nowMs) const {
    return options().xmlEnable != 0 && lastDataMs_ >= 0 && nowMs - lastDataMs_ < kFreshMs;
}

void TEthTcpGateway::setEnable(bool on) {
    options().xmlEnable = on ? 1 : 0;
    backoffMs_ = kFirstSearchBackoffMs;
    updateTarget();
}

void TEthTcpGateway::setAuto(bool on) {
    options().xmlAuto = on ? 1 : 0;
    backoffMs_ = kFirstSearchBackoffMs;
}

void TEthTcpGateway::setAddress(std::string_view text) {
    const std::string value(text);
    if (value == options().xmlIp4)
        return;
    copyText(options().xmlIp4, value.c_str());
    updateTarget();
}

void TEthTcpGateway::applyOptions() {
    updateTarget();
    if (view_)
        view_->showSettings();
}

} // namespace vel
