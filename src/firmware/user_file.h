#pragma once
// Reading a firmware file a user named, whole: a regular file only (a folder,
// FIFO, device or socket is refused at once and never waited on, so a
// FIFO given as the image cannot hang the program), of at most a given size.
#include <cstddef>
#include <string>
#include <vector>

namespace vel {

struct UserFile {
    enum Result { kOk, kCannotOpen, kWrongKind, kTooLarge, kShortRead };

    Result result = kCannotOpen;
    // The system's text (kCannotOpen) or what the path is: "is a folder",
    // "is a FIFO", ... (kWrongKind).
    std::string why;
    std::size_t size = 0;    // the file's size
    std::vector<char> bytes; // its contents (kOk)
    int handle = -1;         // the descriptor it was read through, for debug texts
};

UserFile readUserFile(const std::string& path, std::size_t maxBytes);

// "It is a folder, not a file." and the like, for kWrongKind.
std::string notAFileText(const std::string& why);

} // namespace vel
