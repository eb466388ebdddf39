/*
 * Reads and writes the group files under the log root, whose path is worked out anew on each call.
 */
#include "app/forward_groups.h"

#include <fstream>

#include "base/logfiles.h"
#include "base/text.h"
#include "platform/paths.h"

namespace vel {

std::string forwardGroupPath(int destination) {
    return platform::joinPath(logRoot(), strf("tcpfwd%d.txt", destination));
}

std::optional<std::vector<std::string>> readForwardGroup(int destination) {
    std::ifstream in(forwardGroupPath(destination), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    // A last line without its line end still counts; a final line end does
    // not start an empty line.
    while (std::getline(in, line)) {
        // Binary mode leaves the CR of a CR LF end in the line; it is cut here, and plain LF files
        // read the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    // A read error midway discards the lines so far, so a partial list is not taken for the whole.
    if (in.bad())
        return std::nullopt;
    return lines;
}

bool writeForwardGroup(int destination, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) {
        text += l;
        text += "\r\n";
    }
    // The folder must exist before the file can be written into it.
    if (!platform::createFolders(logRoot()))
        return false;
    return platform::writeFileAtomically(forwardGroupPath(destination), text);
}

} // namespace vel
