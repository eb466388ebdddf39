#pragma once
// DPI awareness by the index of the "DPI" page's list. Qt scales for high-DPI
// screens by itself and takes its scaling settings only from the environment
// before the application object exists, so the stored index is applied at
// start-up and a new choice takes effect at the next start:
//   0 "Unaware"            Qt's own default, nothing set
//   1 "System Aware"       one whole-number scale factor per screen
//                          (QT_SCALE_FACTOR_ROUNDING_POLICY=Round)
//   2 "Per monitor"        per-screen factors rounded down above .75
//                          (QT_SCALE_FACTOR_ROUNDING_POLICY=RoundPreferFloor)
//   3 "Per monitor v2"     exact fractional factors per screen
//                          (QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough)
//   4 "GDI scaling"        no scaling by Qt: the program draws in device
//                          pixels (QT_ENABLE_HIGHDPI_SCALING=0)
// Settings the user already has in the environment are left alone.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vel::platform {

inline constexpr uint32_t kDpiChoices = 5;

// The environment settings of an index (none for 0 and for unknown indexes).
std::vector<std::pair<std::string, std::string>> dpiEnvironment(uint32_t index);

struct EnvCalls {
    std::function<const char*(const char*)> get;
    std::function<int(const char*, const char*)> set; // 0 or errno
};
EnvCalls systemEnv();

// Called by the entry point before the application object is created.
// Returns the number of settings made.
int applyDpiAwareness(uint32_t index, const EnvCalls& env = systemEnv());

// The page's selection: writes "DPI=<index>" and
// "SetProcessDpiAwarenessContext(<index>)=<result>" to the debug output.
// The result is 1 when the index is a known choice (kept for the next start)
// and 0 otherwise, as the Windows call reports success.
int selectDpiAwareness(int index);

} // namespace vel::platform
