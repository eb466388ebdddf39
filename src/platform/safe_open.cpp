/*
 * Opens and replaces files whose path may turn out to name something else. The open functions all
 * open without blocking, check the kind with fstat on the descriptor itself, so that the file
 * checked is the file used, and then make the descriptor blocking again. writeFileSafely instead
 * fills a temporary file beside the target and renames it into place; what an interrupted write
 * leaves behind is recognised by isTemporaryOf and deleted by removeStaleTemporaries.
 */
#include "platform/safe_open.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vel::platform {
namespace {

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "is a folder";
    if (S_ISFIFO(mode))
        return "is a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device";
    if (S_ISSOCK(mode))
        return "is a socket";
    return "is not a regular file";
}

// With O_NOFOLLOW, open reports a link at the end of the path as ELOOP.
std::string reason(int err) {
    if (err == ELOOP)
        return "is a symbolic link (not followed)";
    return std::strerror(err);
}

// Owns one descriptor and closes it on every early return; -1 means none.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it from then on.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Goes on after partial writes and interrupted calls; on false, errno holds the cause.
bool writeAll(int fd, std::string_view content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// "VEL.INI" gives ".", "/VEL.INI" gives "/", and "/srv/VEL.INI" gives "/srv".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename is durable only once the folder's entry is on the disk.
void syncFolder(const std::string& folder) {
    // Failure is ignored, since the new file is already in place by then.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

} // namespace

// Returns a descriptor the caller must close, or -1 with the reason in why.
int openForAppend(const std::string& path, std::string& why) {
    // Non-blocking, so a FIFO put in the log's place cannot hold the open.
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                 kFileMode));
    if (fd.get() < 0) {
        why = reason(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = kindOf(st.st_mode);
        return -1;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd.release();
}

// Links are followed here, unlike in openForAppend. wrongKind is true only when the path opened
// but is no regular file, which sets that case apart from a missing or unreadable one.
int openUserFile(const std::string& path, std::string& why, bool& wrongKind) {
    wrongKind = false;
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = kindOf(st.st_mode);
        wrongKind = true;
        return -1;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd.release();
}

// On failure the result is null, err holds an errno value and why the text. A size of exactly
// maxBytes is still accepted.
FilePtr openSettingsFile(const std::string& path, std::string& why, int& err, size_t maxBytes) {
    err = 0;
    auto fail = [&](int e, std::string text) {
        err = e;
        why = std::move(text);
        return nullptr;
    };
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(errno, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno, std::strerror(errno));
    // A folder can be opened read-only without error, so it has to be caught here.
    if (S_ISDIR(st.st_mode))
        return fail(EISDIR, std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode))
        return fail(ENODEV, kindOf(st.st_mode));
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return fail(EFBIG, "is larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MB");
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    FilePtr f(::fdopen(fd.get(), "rb"));
    if (!f)
        return fail(errno, std::strerror(errno));
    // The stream owns the descriptor now; without this it would be closed twice.
    fd.release();
    return f;
}

// The old content stays whole until the rename, so a failure before that leaves the target as it
// was.
bool writeFileSafely(const std::string& path, std::string_view content, bool secret,
                     std::string& why) {
    std::string target = path;
    struct stat st {};
    bool exists = false;
    // When lstat fails the file counts as new; a missing folder then shows up as an error from
    // mkostemp.
    if (::lstat(path.c_str(), &st) == 0) {
        char resolved[PATH_MAX];
        if (S_ISLNK(st.st_mode) && ::realpath(path.c_str(), resolved)) {
            // The file behind the link is replaced and the link stays. st still describes the
            // link, so it is read again.
            target = resolved;
            if (::stat(target.c_str(), &st) != 0) {
                why = std::strerror(errno);
                return false;
            }
        } else if (S_ISLNK(st.st_mode)) {
            // A link to nothing (or a loop): the file replaces the link
            // itself, and nothing is created wherever it pointed.
            st = {};
            // Stands in for a regular file of our own, so the kind check below passes and no
            // change of owner is tried.
            st.st_mode = S_IFREG | kFileMode;
            st.st_uid = ::geteuid();
            st.st_gid = ::getegid();
        }
        if (!S_ISREG(st.st_mode)) {
            why = kindOf(st.st_mode);
            return false;
        }
        exists = true;
    }

    // An existing file keeps its permission bits, but a secret one loses those for group and
    // others: 0644 becomes 0600.
    mode_t mode = exists ? (st.st_mode & 07777) : (secret ? kSecretFileMode : kFileMode);
    if (secret)
        mode &= ~static_cast<mode_t>(077);

    // In the target's own folder, because rename cannot cross file systems.
    std::string tmp = target + ".tmpXXXXXX";
    Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        why = std::strerror(errno);
        return false;
    }
    // Takes the error as an argument, so it is read before unlink can change errno.
    auto fail = [&](int err) {
        why = std::strerror(err);
        ::unlink(tmp.c_str());
        return false;
    };
    // mkostemp creates the file for its owner alone. fchmod, which the umask does not affect, sets
    // the wanted mode before any content is written.
    if (::fchmod(fd.get(), mode) != 0)
        return fail(errno);
    // Only root can give a file away; anyone else writes a file they own.
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) [[maybe_unused]]
        const int ignored = ::fchown(fd.get(), st.st_uid, st.st_gid);
    if (!writeAll(fd.get(), content))
        return fail(errno);
    // The content must reach the disk before the rename, or a crash could leave the new name on an
    // empty file.
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    // Released first, so that the destructor does not close the same number again.
    if (::close(fd.release()) != 0)
        return fail(errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        return fail(errno);
    syncFolder(folderOf(target));
    return true;
}

// For "VEL.INI", "VEL.INI.tmpa1B2c3" matches (7 + 4 + 6 = 17 characters) and "VEL.INI.tmp" does
// not. The length is checked first, which keeps the substr calls within range.
bool isTemporaryOf(std::string_view fileName, std::string_view name) {
    constexpr std::string_view kMark = ".tmp";
    constexpr size_t kRandom = 6; // mkstemp's XXXXXX
    if (fileName.size() != name.size() + kMark.size() + kRandom)
        return false;
    if (fileName.substr(0, name.size()) != name ||
        fileName.substr(name.size(), kMark.size()) != kMark)
        return false;
    for (const char c : fileName.substr(name.size() + kMark.size())) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum)
            return false;
    }
    return true;
}

// The names are plain file names inside folder. Age is not looked at, so this must not run while
// one of them is being written. Returns only what was really deleted.
std::vector<std::string> removeStaleTemporaries(const std::string& folder,
                                                const std::vector<std::string>& names) {
    std::vector<std::string> removed;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return removed;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view file = e->d_name;
        bool ours = false;
        for (const auto& n : names)
            ours = ours || isTemporaryOf(file, n);
        if (!ours)
            continue;
        struct stat st {};
        // The entry itself is examined, not what a link points to; anything but a regular file of
        // this user is left alone.
        if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(::dirfd(dir.get()), e->d_name, 0) == 0)
            removed.emplace_back(file);
    }
    return removed;
}

} // namespace vel::platform
