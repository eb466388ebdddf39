#pragma once
// Test stand-ins for a radio on a serial line: a pseudo-terminal whose master
// side plays the radio, a scratch folder, and a fake sysfs/dev tree whose
// device nodes are links to pseudo-terminals (or to /dev/null when the test
// only lists ports).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "base/debug.h"
#include "support/capture_sink.h"
#include "support/files.h"

namespace vel::test {

class Pty {
  public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        slave_ = ::ptsname(master_);
    }
    ~Pty() { unplug(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& slave() const { return slave_; }
    int master() const { return master_; }

    // The radio goes away: the port's side sees a hang-up.
    void unplug() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    void send(std::string_view bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the port wrote: waits up to timeout for n bytes.
    std::string receive(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
                continue;
            char buf[256];
            const ssize_t got = ::read(master_, buf, sizeof buf);
            if (got > 0)
                out.append(buf, static_cast<size_t>(got));
        }
        return out;
    }

  private:
    int master_ = -1;
    std::string slave_;
};

// Reads from any byte source until n bytes came or the time is up.
template <class Port>
std::string readFor(Port& port, size_t n,
                    std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        uint8_t buf[64];
        const int got = port.read(buf, sizeof buf);
        if (got > 0)
            out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(got));
        else
            ::usleep(1000);
    }
    return out;
}

class TempDir {
  public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "velserial-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  private:
    std::string path_;
};

// <root>/sys/class/tty/<name>/device/driver -> <root>/sys/bus/usb-serial/drivers/<driver>
// <root>/dev/<name> -> the node given (a pseudo-terminal's slave, /dev/null ...)
class FakeSysfs {
  public:
    explicit FakeSysfs(const std::string& root) : sys_(root + "/sys"), dev_(root + "/dev") {
        std::filesystem::create_directories(sys_ + "/class/tty");
        std::filesystem::create_directories(dev_);
    }
    const std::string& sys() const { return sys_; }
    const std::string& dev() const { return dev_; }

    void add(const std::string& name, const std::string& driver, const std::string& node,
             const char* type = nullptr) {
        namespace fs = std::filesystem;
        const std::string tty = sys_ + "/class/tty/" + name;
        fs::create_directories(tty + "/device");
        if (!driver.empty()) {
            const std::string target = sys_ + "/bus/usb-serial/drivers/" + driver;
            fs::create_directories(target);
            fs::create_symlink(target, tty + "/device/driver");
        }
        if (type)
            writeFile(tty + "/type", type);
        if (!node.empty())
            fs::create_symlink(node, dev_ + "/" + name);
    }
    struct UsbIds {
        std::string vendor, product, serial, manufacturer, productName;
    };
    // A USB bridge: the tty's sysfs device is an interface of a USB device
    // that carries the ids a udev rule matches on.
    void addUsb(const std::string& name, const std::string& driver, const std::string& node,
                const UsbIds& ids) {
        namespace fs = std::filesystem;
        const std::string usb = sys_ + "/devices/usb1/1-" + std::to_string(++usbDevices_);
        const std::string iface = usb + "/1-" + std::to_string(usbDevices_) + ":1.0";
        fs::create_directories(iface);
        const std::pair<const char*, const std::string*> attrs[] = {
            {"idVendor", &ids.vendor},
            {"idProduct", &ids.product},
            {"serial", &ids.serial},
            {"manufacturer", &ids.manufacturer},
            {"product", &ids.productName}};
        for (const auto& [file, value] : attrs)
            if (!value->empty())
                writeFile(usb + "/" + file, (*value + "\n").c_str());
        add(name, driver, node);
        const std::string tty = sys_ + "/class/tty/" + name;
        fs::rename(tty + "/device/driver", iface + "/driver");
        fs::remove_all(tty + "/device");
        fs::create_symlink(iface, tty + "/device");
    }
    // A /dev/serial/by-id link to the device node of `name`.
    void addById(const std::string& link, const std::string& name) {
        std::filesystem::create_directories(dev_ + "/serial/by-id");
        std::filesystem::create_symlink("../../" + name, dev_ + "/serial/by-id/" + link);
    }

    // Unplugging: sysfs entry and device node disappear.
    void remove(const std::string& name) {
        std::filesystem::remove_all(sys_ + "/class/tty/" + name);
        std::filesystem::remove(dev_ + "/" + name);
    }

  private:
    static void writeFile(const std::string& path, const char* text) {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    std::string sys_;
    std::string dev_;
    int usbDevices_ = 0;
};

} // namespace vel::test
