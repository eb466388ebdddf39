/*
 * Runs one blocking libcurl request per call and sorts its outcome into an HttpResult. Each call
 * has its own handle and its own Transfer, which the two callbacks fill in while
 * curl_easy_perform() runs. The callbacks can only end a transfer by their return value, so they
 * note the reason in the Transfer, and httpGet() reads it afterwards.
 */
#include "net/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace vel {
namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// State shared between httpGet() and the callbacks. It lives on the caller's stack, which is
// enough because the callbacks run only inside the blocking perform call.
struct Transfer {
    std::string body;
    std::size_t maxBody = 0;
    bool tooLarge = false;
    const std::atomic<bool>* stop = nullptr;
    bool stopped = false;
};

// Called for each piece of the body. The size is checked before appending, so body never exceeds
// maxBody: with 60000 bytes held and a cap of 65536, a piece of 6000 is refused whole.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > t->maxBody) {
        t->tooLarge = true;
        return 0; // anything but n ends the transfer
    }
    t->body.append(data, n);
    return n;
}

// libcurl calls this regularly even while no data moves, so a stop request is noticed during a
// silent wait too. A non-zero return aborts the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->stop && t->stop->load(std::memory_order_relaxed)) {
        t->stopped = true;
        return 1;
    }
    return 0;
}

// Requests may start on several threads at once; call_once makes the others wait until the global
// set-up is finished.
void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

HttpAnswer httpGet(const std::string& host, uint16_t port, const std::string& path,
                   const HttpLimits& limits, const std::atomic<bool>* stop) {
    initOnce();
    HttpAnswer answer;
    const std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl)
        return answer;
    CURL* c = curl.get();
    const std::string url = "http://" + host + ":" + std::to_string(port) + path;
    Transfer t;
    t.maxBody = limits.maxBody;
    t.stop = stop;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Worker threads: no signals for time-outs, no shared connection cache.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    // The asterisk matches every host, so proxy settings in the environment are not used.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    // A peer that goes quiet for the read time-out: under 1 byte/s for that long.
    const long quietSecs = std::max<long>(1, static_cast<long>((limits.read.count() + 999) / 1000));
    // The time is in whole seconds, so the read time-out is rounded up: 1000 ms gives 1 and 1500
    // ms gives 2. At least 1 is used because 0 would turn the check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, quietSecs);
    // Refuses a body whose announced length is over the cap before it is read; onBody() covers
    // answers that announce no length.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBody));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    // The flags come before the general curl codes: a transfer ended by a callback also returns an
    // error code, and would otherwise be reported as Failed.
    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        answer.result = HttpResult::TooLarge;
    else if (t.stopped)
        answer.result = HttpResult::Stopped;
    else if (rc == CURLE_OPERATION_TIMEDOUT)
        answer.result = HttpResult::TimedOut;
    else if (rc != CURLE_OK)
        answer.result = HttpResult::Failed;
    else if (answer.status != 200)
        answer.result = HttpResult::HttpError;
    else {
        answer.result = HttpResult::Ok;
        // The body is handed over only here; after an HTTP error the caller gets the status and an
        // empty body.
        answer.body = std::move(t.body);
    }
    return answer;
}

const char* httpResultText(HttpResult r) {
    switch (r) {
    case HttpResult::Ok:
        return "ok";
    case HttpResult::Failed:
        return "no connection";
    case HttpResult::HttpError:
        return "HTTP error";
    case HttpResult::TooLarge:
        return "answer too large";
    case HttpResult::TimedOut:
        return "timed out";
    case HttpResult::Stopped:
        return "stopped";
    }
    return "";
}

} // namespace vel
