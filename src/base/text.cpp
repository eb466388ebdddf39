/*
 * Formats printf-style text into a std::string, by way of a small stack buffer and a second pass
 * for longer results, and copies C strings into fixed buffers.
 */
#include "base/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vel {

std::string strf(const char* fmt, ...) {
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    // The first vsnprintf uses up ap, so a second pass needs its own copy, which has to be ended
    // on each way out.
    va_copy(copy, ap);
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string out;
    if (n < 0) {
        va_end(copy);
        return out;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else {
        out.resize(static_cast<std::size_t>(n));
        // The extra byte is the string's own terminator, which vsnprintf overwrites with another
        // '\0'.
        std::vsnprintf(out.data(), out.size() + 1, fmt, copy);
    }
    va_end(copy);
    return out;
}

void copyText(char* dst, std::size_t n, const char* src) {
    if (n == 0)
        return;
    // A null src counts as empty text, so dst still ends up terminated.
    std::size_t len = src ? std::strlen(src) : 0;
    if (len > n - 1)
        len = n - 1;
    if (len)
        std::memcpy(dst, src, len);
    dst[len] = '\0';
}

} // namespace vel
