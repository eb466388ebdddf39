/*
 * Turns the gateway's XML answer into three plain texts. The table fixes which status elements are
 * shown, their labels and their order, so the order in the XML does not matter. Parsing works on a
 * document local to the call, and the results are copied into the caller's page.
 */
#include "net/gateway_page.h"

#include <pugixml.hpp>

namespace vel {
namespace {

struct StatusElement {
    const char* element;
    const char* label;
};

constexpr StatusElement kStatus[] = {
    {"connectionStatus", "TCP connection Status"},
    {"connectionUptime", "TCP connection Up time"},
    {"lastConnectionUptime", "TCP last connection up time"},
    {"connectionUptimeSinceReset", "TCP connection up time since reset"},
    {"connectionDowntime", "TCP connection down time"},
    {"lastConnectionDowntime", "TCP last Connection down time"},
    {"connectionDowntimeSinceReset", "TCP connection down time since reset"},
    {"timeSinceReset", "TCP connection time since reset"},
};
constexpr std::size_t kLabelWidth = 50;

} // namespace

bool parseGatewayPage(std::string_view xml, GatewayPage& page) {
    // Cleared first, so a failed parse leaves an empty page and not the values of an earlier one.
    page = {};
    pugi::xml_document doc;
    // Default parsing minus the document type: its declarations are skipped
    // unread either way, and pugixml never loads anything from outside.
    const unsigned flags = pugi::parse_default & ~pugi::parse_doctype;
    if (!doc.load_buffer(xml.data(), xml.size(), flags, pugi::encoding_utf8))
        return false;
    const pugi::xml_node response = doc.child("response");
    if (!response)
        return false;
    // A missing element yields a null node whose text is "", so its absence is not an error.
    page.zigbee = response.child("zigbeeData").text().get();
    page.server = response.child("serverData").text().get();
    for (const StatusElement& s : kStatus) {
        const pugi::xml_node n = response.child(s.element);
        if (!n)
            continue;
        std::string line = s.label;
        // "TCP connection Status" has 21 characters and gets 29 dots. A label of 50 or more would
        // go out unpadded, and the check keeps the unsigned subtraction from wrapping.
        if (line.size() < kLabelWidth)
            line.append(kLabelWidth - line.size(), '.');
        line += "  ";
        line += n.text().get();
        line += "\n";
        page.status += line;
    }
    return true;
}

} // namespace vel
