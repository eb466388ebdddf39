/*
 * Opens a path, takes its size from the descriptor and reads that many bytes, noting in the result
 * how far it got; callers check that before using the bytes.
 */
#include "firmware/user_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/safe_open.h"

namespace vel {

UserFile readUserFile(const std::string& path, std::size_t maxBytes) {
    UserFile f;
    bool wrongKind = false;
    const int fd = platform::openUserFile(path, f.why, wrongKind);
    if (fd < 0) {
        f.result = wrongKind ? UserFile::kWrongKind : UserFile::kCannotOpen;
        return f;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    f.handle = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        f.why = std::strerror(errno);
        f.result = UserFile::kCannotOpen;
        return f;
    }
    f.size = static_cast<std::size_t>(st.st_size);
    if (f.size > maxBytes) {
        f.result = UserFile::kTooLarge;
        return f;
    }
    f.bytes.resize(f.size);
    std::size_t got = 0;
    // One read may deliver less than asked, so each pass continues at got; an interrupted call is
    // repeated, end of file or an error ends the loop.
    while (got < f.size) {
        const ssize_t n = ::read(fd, f.bytes.data() + got, f.size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // A file that shrank after fstat ends here, cut to the bytes that arrived.
    if (got != f.size) {
        f.bytes.resize(got);
        f.result = UserFile::kShortRead;
        return f;
    }
    f.result = UserFile::kOk;
    return f;
}

std::string notAFileText(const std::string& why) {
    return "It " + why + ", not a file.";
}

} // namespace vel
