/*
 * Scans the arguments from left to right, each path found replacing the one before.
 */
#include "serial/device_arg.h"

#include <string_view>

namespace vel {

std::string deviceFromCommandLine(int argc, const char* const* argv) {
    constexpr std::string_view kOption = "--device";
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == kOption) {
            // The increment consumes the path, so it is not examined as an option; a trailing
            // "--device" keeps the earlier path.
            if (i + 1 < argc)
                path = argv[++i];
        } else if (arg.size() > kOption.size() && arg.substr(0, kOption.size()) == kOption &&
                   arg[kOption.size()] == '=') {
            path = arg.substr(kOption.size() + 1);
        }
    }
    return path;
}

} // namespace vel
