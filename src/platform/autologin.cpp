/*
 * Turns automatic log-in on or off by changing the configuration of the display manager it finds.
 * writeUser calls detect, checks the name, then either writes or removes a separate drop-in file
 * (LightDM, SDDM) or passes the whole daemon.conf through gdmDaemonConf and replaces it. Files are
 * reached below root_, while the result carries the path without that prefix. The file helpers
 * hand back errno values, which notes later turns into text for a person.
 */
#include "platform/autologin.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace vel::platform {
namespace {

constexpr std::string_view kLightDmFolder = "/etc/lightdm/lightdm.conf.d";
constexpr std::string_view kSddmFolder = "/etc/sddm.conf.d";
constexpr std::string_view kDropInName = "50-vel-autologin.conf";
constexpr std::string_view kGdmConf = "/etc/gdm3/daemon.conf";

bool isDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p that reports the errno of the first level it could not make.
int makeFolders(const std::string& path) {
    // Tries each prefix that ends before a slash, then the whole path: "/etc/gdm3" gives "/etc"
    // and "/etc/gdm3". Starting at 1 keeps a leading slash from yielding an empty name.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/')
            continue;
        const std::string part = path.substr(0, i);
        // EEXIST also comes back when a plain file has the name, so the isDir check at the end is
        // what proves a folder is there.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
    }
    return isDir(path) ? 0 : ENOTDIR;
}

int readWholeFile(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return errno;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
    // Whatever was read before an error stays in out.
    const int err = std::ferror(f) ? EIO : 0;
    std::fclose(f);
    return err;
}

// Writes through a private temporary file renamed over the target, so the
// display manager never reads half a file. Returns 0 or errno.
int replaceFile(const std::string& path, std::string_view content) {
    // The temporary file sits beside the target because rename cannot cross file systems.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return errno;
    int err = 0;
    std::size_t done = 0;
    // write may take only part of the data, so done advances by what was accepted; an interrupted
    // call is simply repeated.
    while (err == 0 && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno != EINTR)
            err = errno;
        else if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    // mkstemp creates the file readable by its owner only; the mode is widened before the rename
    // so that the target appears with its final permissions.
    if (err == 0 && ::fchmod(fd, 0644) != 0)
        err = errno;
    // The data is flushed before the rename, so that a crash cannot leave the target's name on
    // content that never reached the disk.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0)
        ::unlink(tmp.c_str());
    return err;
}

// A file that is already absent counts as removed, so switching off twice succeeds both times.
int removeFile(const std::string& path) {
    return (::unlink(path.c_str()) == 0 || errno == ENOENT) ? 0 : errno;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

AutoLogin::AutoLogin(std::string root) : root_(std::move(root)) {}

std::string AutoLogin::under(std::string_view systemPath) const {
    return joinPath(root_, systemPath);
}

DisplayManager AutoLogin::detect() const {
    std::string chosen;
    // A substring is enough here: "/usr/sbin/gdm3" matches "gdm". If the file cannot be read or
    // names some other manager, the folder checks below decide.
    if (readWholeFile(under("/etc/X11/default-display-manager"), chosen) == 0) {
        if (chosen.find("lightdm") != std::string::npos)
            return DisplayManager::LightDM;
        if (chosen.find("gdm") != std::string::npos)
            return DisplayManager::GDM;
        if (chosen.find("sddm") != std::string::npos)
            return DisplayManager::SDDM;
    }
    if (isDir(under("/etc/lightdm")))
        return DisplayManager::LightDM;
    if (isDir(under("/etc/gdm3")))
        return DisplayManager::GDM;
    if (isDir(under(kSddmFolder)) || fileExists(under("/etc/sddm.conf")))
        return DisplayManager::SDDM;
    return DisplayManager::None;
}

bool AutoLogin::validUserName(std::string_view name) {
    // An empty name skips the loop and passes, which writeUser relies on to switch log-in off.
    // "a-1" passes, while "1a", "-a" and "Anna" fail. Newlines, "=" and "[" are refused too, so
    // the name can be put into the configuration text unescaped.
    if (name.size() > 32)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || c == '_';
        const bool other = (c >= '0' && c <= '9') || c == '-';
        if (!letter && !(other && i > 0))
            return false;
    }
    return true;
}

AutoLogin::Result AutoLogin::writeUser(const std::string& user) const {
    Result r;
    r.manager = detect();
    // Checked before any path is set: notes recognises a bad name by EINVAL together with an empty
    // path.
    if (!validUserName(user)) {
        r.open = r.write = EINVAL;
        return r;
    }
    const bool off = user.empty();
    switch (r.manager) {
    case DisplayManager::None:
        r.open = r.write = ENOENT;
        return r;
    case DisplayManager::LightDM:
    case DisplayManager::SDDM: {
        const bool light = r.manager == DisplayManager::LightDM;
        const std::string_view folder = light ? kLightDmFolder : kSddmFolder;
        r.path = joinPath(folder, kDropInName);
        const std::string file = joinPath(under(folder), kDropInName);
        // Removal comes before makeFolders, so switching off creates no folders.
        if (off) {
            r.write = removeFile(file);
            return r;
        }
        r.open = makeFolders(under(folder));
        if (r.open != 0) {
            r.write = r.open;
            return r;
        }
        const std::string text =
            light ? "[Seat:*]\nautologin-user=" + user + "\n" : "[Autologin]\nUser=" + user + "\n";
        r.write = replaceFile(file, text);
        return r;
    }
    case DisplayManager::GDM: {
        r.path = std::string(kGdmConf);
        const std::string file = under(kGdmConf);
        std::string text;
        r.open = readWholeFile(file, text);
        // A missing daemon.conf is no error: once its folder exists, text stays empty and
        // gdmDaemonConf builds a new [daemon] section. Any other read error stops here, so a file
        // that could not be read is not overwritten.
        if (r.open == ENOENT)
            r.open = makeFolders(under("/etc/gdm3"));
        if (r.open != 0) {
            r.write = r.open;
            return r;
        }
        r.write = replaceFile(file, gdmDaemonConf(text, user));
        return r;
    }
    }
    return r;
}

std::string gdmDaemonConf(std::string_view text, std::string_view user) {
    std::string ours =
        user.empty() ? std::string("AutomaticLoginEnable=false\n")
                     : "AutomaticLoginEnable=true\nAutomaticLogin=" + std::string(user) + "\n";
    // Copies the text line by line, puts our keys right after the first [daemon] header and drops
    // old ones. For user amy, "[daemon]", "AutomaticLogin=bob", "X=1" becomes "[daemon]",
    // "AutomaticLoginEnable=true", "AutomaticLogin=amy", "X=1".
    std::string out;
    bool inDaemon = false, placed = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        const std::string_view t = trim(line.substr(0, line.find('\n')));
        if (!t.empty() && t.front() == '[') {
            inDaemon = t == "[daemon]";
            out.append(line);
            // A header on an unterminated last line needs a newline, or our keys would be joined
            // to it.
            if (out.back() != '\n')
                out += '\n';
            // A repeated [daemon] section gets no second copy of our keys, but its old ones are
            // still dropped.
            if (inDaemon && !placed) {
                out += ours;
                placed = true;
            }
            continue;
        }
        if (inDaemon) {
            // The key must match exactly, so a commented-out "#AutomaticLogin=bob" is kept.
            const std::string_view key = trim(t.substr(0, t.find('=')));
            if (t.find('=') != std::string_view::npos &&
                (key == "AutomaticLoginEnable" || key == "AutomaticLogin"))
                continue; // replaced by ours
        }
        out.append(line);
    }
    if (!placed) {
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        out += "[daemon]\n" + ours;
    }
    return out;
}

std::vector<std::string> AutoLogin::notes(const Result& r) {
    std::vector<std::string> lines;
    if (!r.path.empty())
        lines.push_back("file=" + r.path);
    // The open error goes first because writeUser copies it into write when it stops early.
    const int err = r.open != 0 ? r.open : r.write;
    if (err == EACCES || err == EPERM || err == EROFS)
        lines.emplace_back("needs root: run VEL as root to change automatic log-in");
    else if (err == EINVAL && r.path.empty())
        lines.emplace_back("invalid user name: use lower-case letters, digits, '_' or '-'");
    else if (r.manager == DisplayManager::None)
        lines.emplace_back("no display manager found (LightDM, GDM or SDDM)");
    else if (err != 0)
        lines.emplace_back(std::string("error: ") + std::strerror(err));
    return lines;
}

} // namespace vel::platform
