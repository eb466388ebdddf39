#include "app/command_line.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "serial/device_arg.h"

namespace vel {
namespace {

bool takesValue(std::string_view arg) {
    return arg == "--device" || arg == "--screenshot" || arg == "--screenshot-after";
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine cl;
    cl.device = deviceFromCommandLine(argc, argv);
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (takesValue(arg) && i + 1 < argc) {
            const std::string_view value = argv[++i];
            if (arg == "--screenshot")
                cl.screenshot = std::string(value);
            else if (arg == "--screenshot-after")
                cl.screenshotAfter = std::atoi(std::string(value).c_str());
            continue;
        }
        if (arg == "--headless") {
            cl.headless = true;
            continue;
        }
        const std::string word = upper(arg);
        if (word == "DEBUG")
            cl.debugArg = true;
        // The number is read from the fifth character on, wherever "COM="
        // stands in the argument.
        if (word.find("COM=") != std::string::npos && word.size() > 4) {
            const int n = std::atoi(word.c_str() + 4);
            if (n != 0)
                cl.comPortArg = n;
        }
    }
    return cl;
}

bool displayAvailable() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace vel
