#pragma once
// One plain HTTP GET with hard limits: a connect time-out, a time-out for
// the whole request, a cap on the body, and a stop flag that ends a request
// early when its owner closes. The gateway pages are small; anything larger
// or slower is treated as no answer rather than held in memory or waited for.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vel {

struct HttpLimits {
    std::chrono::milliseconds connect{1000};
    std::chrono::milliseconds read{1000}; // longest silence once connected
    std::chrono::milliseconds total{2000};
    std::size_t maxBody = 64 * 1024;
};

enum class HttpResult { Ok, Failed, HttpError, TooLarge, TimedOut, Stopped };

struct HttpAnswer {
    HttpResult result = HttpResult::Failed;
    long status = 0; // the HTTP status when one came
    std::string body;
    bool ok() const { return result == HttpResult::Ok; }
};

// GET http://<host>:<port><path>. Only a 200 answer counts as Ok; no
// redirect is followed and no other protocol is spoken. Any thread.
HttpAnswer httpGet(const std::string& host, uint16_t port, const std::string& path,
                   const HttpLimits& limits, const std::atomic<bool>* stop = nullptr);

const char* httpResultText(HttpResult r);

} // namespace vel
