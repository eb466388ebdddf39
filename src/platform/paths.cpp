#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vel::platform {

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/')
        out += '/';
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    out += name;
    return out;
}

std::string mapUserPath(std::string_view text, const std::string& workDir) {
    std::string p(text);
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t'))
        p.pop_back();
    size_t start = 0;
    while (start < p.size() && p[start] == ' ')
        ++start;
    p.erase(0, start);
    bool windowsRooted = false;
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        p.erase(0, 2);
        windowsRooted = true;
    }
    if (!p.empty() && p[0] == '\\')
        windowsRooted = true;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    if (!windowsRooted && !p.empty() && p[0] == '/')
        return p;
    if (!windowsRooted && (p == "~" || p.rfind("~/", 0) == 0)) {
        const char* home = std::getenv("HOME");
        return joinPath(home ? home : workDir, p.size() > 1 ? p.substr(2) : "");
    }
    while (!p.empty() && p[0] == '/')
        p.erase(0, 1);
    if (p.empty())
        return workDir;
    return joinPath(workDir, p);
}

static bool isDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createFolders(const std::string& path) {
    if (path.empty())
        return false;
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (!isDir(part))
                ::mkdir(part.c_str(), 0777);
        }
    }
    if (!isDir(path))
        ::mkdir(path.c_str(), 0777);
    return isDir(path);
}

bool appendToFile(const std::string& path, std::string_view text) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return (std::fclose(f) == 0) && ok;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool writeFileAtomically(const std::string& path, std::string_view content) {
    std::string tmp = path + ".tmpXXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, 0644);
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::string workingFolder() {
    char buf[4096];
    if (::getcwd(buf, sizeof buf))
        return buf;
    return ".";
}

} // namespace vel::platform
