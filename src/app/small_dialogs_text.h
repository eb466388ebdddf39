#pragma once
// What the small dialogs show, without their windows: the Base64 console's
// decode lines and the style dialog's table of names.
#include <string>
#include <vector>

namespace vel {

// The console's edit takes at most this many characters of base64 text.
inline constexpr std::size_t kBase64ConsoleMaxText = 1023;

// The lines one "Decode" writes: an empty line, the date-time stamp, the
// text, "decoded size=" with the true length and, when there are bytes,
// "b64=" with each byte as [hh], then each byte as its character ([hh] below
// 32). A text over the limit is refused with a message instead.
std::vector<std::string> base64ConsoleDecode(const std::string& text);

// The style dialog's 35 names, in their order.
const std::vector<std::string>& styleNames();
// Whether a style name asks for a dark look (false for unknown names).
bool styleIsDark(const std::string& name);

} // namespace vel
