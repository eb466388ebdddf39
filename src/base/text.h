#pragma once
// printf-style formatting into std::string, for log and debug texts that the
// program writes with C formats.
#include <string>

namespace vel {

[[gnu::format(printf, 1, 2)]] std::string strf(const char* fmt, ...);

// Copies src into a fixed buffer of n bytes, cut to n - 1 characters.
void copyText(char* dst, std::size_t n, const char* src);
template <std::size_t N> void copyText(char (&dst)[N], const char* src) {
    copyText(dst, N, src);
}

} // namespace vel
