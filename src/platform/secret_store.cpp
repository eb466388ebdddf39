/*
 * Seals secrets into printable text and opens them again, reading the key afresh from disk on each
 * call. seal creates the key file on first use and then reads it back through readKey, the same
 * path open takes, so owner and mode are checked before a key is used. open creates none, since a
 * fresh key could not authenticate an older value. Both clear error_ first and leave a reason
 * there when they return nullopt; the helpers fill that same string by reference.
 */
#include "platform/secret_store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace vel::platform {
namespace {

constexpr int kB64 = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

// The key lives only as long as one seal or open, and is wiped afterwards.
struct Key {
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // sodium_memzero is a wipe the optimiser may not drop, as it could a memset on memory about to
    // die. With copying deleted, no second buffer escapes it.
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

// Owns one descriptor and closes it on each way out. A negative value means none, so the result of
// a failed open can be wrapped first and tested afterwards.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor cannot close the same number again after it may have
    // been given to another file.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

std::string reason(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Missing folders on the way to the key are made private to the user.
bool makePrivateFolders(const std::string& folder) {
    // Makes each prefix in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 passes over a
    // leading slash. Folders that already exist keep the mode they have.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/')
            continue;
        const std::string part = folder.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // mkdir also reports EEXIST when a plain file has the name, so the end result is checked to be
    // a folder.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One read may return less than was asked for, so it loops. End of file before n bytes counts as
// failure, so a key is not used half filled.
bool readAll(int fd, unsigned char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, out + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool writeAll(int fd, const unsigned char* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// A key file is used only when it is this user's own regular file that
// nobody else can read or change.
bool readKey(const std::string& path, Key& key, std::string& error) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        error = reason("cannot open key file", path);
        return false;
    }
    // fstat asks about the open descriptor, not the name, so the file checked is the file read
    // even if the name is replaced in between.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(sizeof key.bytes)) {
        error = "key file " + path + " is not a key";
        return false;
    }
    // The mask covers all group and other bits: 0600 and 0400 pass, while 0640 leaves 040 and is
    // refused.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        error = "key file " + path + " is open to other users";
        return false;
    }
    if (!readAll(fd.get(), key.bytes, sizeof key.bytes)) {
        error = reason("cannot read key file", path);
        return false;
    }
    return true;
}

// Writes a new random key beside the final name and links it into place, so
// two processes starting at once end up sharing whichever key came first.
bool createKey(const std::string& path, std::string& error) {
    const std::string folder = parentOf(path);
    if (!makePrivateFolders(folder)) {
        error = reason("cannot create key folder", folder);
        return false;
    }
    std::string tmp = path + ".newXXXXXX";
    Fd fd(::mkstemp(tmp.data())); // mkstemp creates the file 0600
    if (fd.get() < 0) {
        error = reason("cannot create key file", path);
        return false;
    }
    Key key;
    randombytes_buf(key.bytes, sizeof key.bytes);
    // The bytes reach the disk before the file gets its final name, so that name does not lead to
    // a partly written key.
    const bool written = ::fchmod(fd.get(), 0600) == 0 &&
                         writeAll(fd.get(), key.bytes, sizeof key.bytes) && ::fsync(fd.get()) == 0;
    // Closed by hand because close can report a write error too, which the destructor would
    // ignore.
    const bool closed = ::close(fd.release()) == 0;
    bool linked = false;
    // link fails when the name is taken, where rename would replace the other process's key.
    // EEXIST is therefore success: seal goes on to read the key that is there.
    if (written && closed)
        linked = ::link(tmp.c_str(), path.c_str()) == 0 || errno == EEXIST;
    if (!linked)
        error = reason("cannot write key file", path);
    ::unlink(tmp.c_str());
    return linked;
}

bool sodiumReady(std::string& error) {
    if (sodium_init() < 0) {
        error = "libsodium could not be initialised";
        return false;
    }
    return true;
}

} // namespace

SecretStore::SecretStore(std::string keyPath)
    : keyPath_(keyPath.empty() ? defaultKeyPath() : std::move(keyPath)) {}

std::string SecretStore::defaultKeyPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored, as the key's place would then depend on the working
    // folder.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : ".";
        }
        base = joinPath(home, ".config");
    }
    return joinPath(joinPath(base, "vel"), "secret.key");
}

bool SecretStore::isSealed(std::string_view text) {
    return text.starts_with(kMarker);
}

std::optional<std::string> SecretStore::seal(std::string_view plain) const {
    error_.clear();
    if (!sodiumReady(error_))
        return std::nullopt;
    Key key;
    // A key file that exists but fails readKey is not replaced: a new key would make everything
    // sealed under the old one unreadable.
    if (!fileExists(keyPath_) && !createKey(keyPath_, error_))
        return std::nullopt;
    if (!readKey(keyPath_, key, error_))
        return std::nullopt;

    // Layout is nonce, then tag and ciphertext. Five bytes of plain text need 24 + 16 + 5 = 45
    // bytes.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   plain.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key.bytes);

    // The encoded length counts a closing NUL: 45 bytes give 61 here, and the resize below cuts
    // that to the 60 characters of text.
    std::string text(sodium_base64_ENCODED_LEN(box.size(), kB64), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), kB64);
    text.resize(std::strlen(text.c_str()));
    return std::string(kMarker) + text;
}

std::optional<std::string> SecretStore::open(std::string_view sealed) const {
    error_.clear();
    if (!isSealed(sealed)) {
        error_ = "value is not sealed";
        return std::nullopt;
    }
    if (!sodiumReady(error_))
        return std::nullopt;
    const std::string_view b64 = sealed.substr(kMarker.size());
    std::vector<unsigned char> box(b64.size());
    size_t len = 0;
    const char* end = nullptr;
    // The decoder stops at the first character outside the alphabet, so end must reach the end of
    // the input or trailing junk would pass. The minimum length keeps the two subtractions below
    // from wrapping round.
    if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, &end,
                          kB64) != 0 ||
        end != b64.data() + b64.size() ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        error_ = "sealed value is damaged";
        return std::nullopt;
    }
    Key key;
    if (!readKey(keyPath_, key, error_))
        return std::nullopt;
    const size_t cipherLen = len - crypto_secretbox_NONCEBYTES;
    std::string plain(cipherLen - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   box.data() + crypto_secretbox_NONCEBYTES, cipherLen, box.data(),
                                   key.bytes) != 0) {
        sodium_memzero(plain.data(), plain.size());
        error_ = "sealed value does not match the key " + keyPath_;
        return std::nullopt;
    }
    return plain;
}

} // namespace vel::platform
