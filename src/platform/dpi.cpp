/*
 * Maps a list index to Qt environment settings and applies them through EnvCalls, so that a caller
 * can supply its own get and set functions in place of the process environment.
 */
#include "platform/dpi.h"

#include <cerrno>
#include <cstdlib>

#include "base/debug.h"

namespace vel::platform {

std::vector<std::pair<std::string, std::string>> dpiEnvironment(uint32_t index) {
    constexpr const char* kRounding = "QT_SCALE_FACTOR_ROUNDING_POLICY";
    switch (index) {
    case 1:
        return {{kRounding, "Round"}};
    case 2:
        return {{kRounding, "RoundPreferFloor"}};
    case 3:
        return {{kRounding, "PassThrough"}};
    case 4:
        return {{"QT_ENABLE_HIGHDPI_SCALING", "0"}};
    default:
        return {};
    }
}

EnvCalls systemEnv() {
    EnvCalls env;
    env.get = [](const char* name) { return static_cast<const char*>(std::getenv(name)); };
    env.set = [](const char* name, const char* value) {
        return ::setenv(name, value, 0) == 0 ? 0 : errno;
    };
    return env;
}

int applyDpiAwareness(uint32_t index, const EnvCalls& env) {
    int made = 0;
    for (const auto& [name, value] : dpiEnvironment(index)) {
        const char* have = env.get(name.c_str());
        if (have && *have)
            continue;
        // A setting that could not be made is left out of the count and does not stop the rest.
        if (env.set(name.c_str(), value.c_str()) == 0)
            ++made;
    }
    return made;
}

int selectDpiAwareness(int index) {
    // Indexes 0 to 4 give 1, while -1 and 5 give 0. Nothing is stored or applied here; the index
    // is only judged and logged.
    const int result = (index >= 0 && static_cast<uint32_t>(index) < kDpiChoices) ? 1 : 0;
    VEL_DEBUG(true, "DPI=%d", index);
    VEL_DEBUG(true, "SetProcessDpiAwarenessContext(%d)=%d", index, result);
    return result;
}

} // namespace vel::platform
