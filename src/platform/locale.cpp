/*
 * Maps the first non-empty of three environment variables to a language id, with 0 for other
 * languages.
 */
#include "platform/locale.h"

#include <cstdlib>
#include <string_view>

namespace vel::platform {

int userLanguageId() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v)
            continue;
        const std::string_view s(v);
        if (s.rfind("en_US", 0) == 0)
            return 1033;
        if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0)
            return 1033; // the untranslated default reads as US English
        // The first one set decides alone: LC_ALL=de_DE.UTF-8 gives 0 even with LANG=en_US.UTF-8.
        return 0;
    }
    return 1033;
}

} // namespace vel::platform
