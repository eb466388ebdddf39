#pragma once
// The bodies of the local HTTP endpoint, built from one snapshot: pure
// functions of their input, so every figure can be checked without a server.
#include <cstdint>
#include <string>

#include "net/http_status.h"

namespace vel {

inline constexpr const char* kJsonType = "application/json";
// The Prometheus text exposition format, version 0.0.4.
inline constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";

// GET /api/status
std::string statusJson(const HttpSnapshot& s, int64_t nowUnix);
// GET /api/inverters
std::string invertersJson(const HttpSnapshot& s);
// GET /metrics
std::string metricsText(const HttpSnapshot& s, int64_t nowUnix);

// A JSON string literal of `text`, quotes included. Text that is not valid
// UTF-8 (a name typed in another code page) is taken as Latin-1, so the
// document stays valid whatever the settings files hold.
std::string jsonText(const std::string& text);
// A number as JSON and Prometheus read it: no locale's decimal comma, no
// exponent for ordinary values, NaN and infinities as 0.
std::string plainNumber(double v, int decimals);

} // namespace vel
