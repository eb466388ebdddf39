#pragma once
// The Ethernet gateway's XML page: the root element `response` with the
// radio lines it heard (`zigbeeData`), what its server link said
// (`serverData`) and eight connection figures, each as element text.
#include <string>
#include <string_view>

namespace vel {

struct GatewayPage {
    std::string zigbee; // radio lines, separated by line ends
    std::string server;
    // One line per status element present, in the page's fixed order: its
    // label dotted out to 50 characters, two blanks, the text, a line end.
    std::string status;
};

// The page, or false when the text is not well-formed XML or has no
// top-level `response` element. Entities other than XML's own five and
// character references are left as they are and no external DTD is ever
// read, so a page cannot make the reader grow or reach out.
bool parseGatewayPage(std::string_view xml, GatewayPage& page);

} // namespace vel
