/*
 * Finds serial ports by walking the tty class folder in sysfs and gives them COM numbers. scan
 * takes the names from ttyNames, drops those neverSerial knows, and lets probe check the rest for
 * a bound driver, a UART and a device node. ttyUSB and ttyACM names within range get a number
 * worked out from the name alone. Other ports share the numbers from kOtherFirst up in natural
 * name order, so theirs can shift when a port comes or goes, and looking one up takes a new scan.
 */
#include "platform/serial_ports.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace vel::platform {
namespace {

// The ranges adjoin: ttyUSB0 to ttyUSB39 are 1 to 40, ttyACM0 to ttyACM34 are 41 to 75, and the
// rest begin at 76. A change to one count means moving the starts after it, or two ports would
// claim the same number.
constexpr int kUsbFirst = 1;
constexpr int kUsbCount = 40;
constexpr int kAcmFirst = 41;
constexpr int kAcmCount = 35;
constexpr int kOtherFirst = 76;

// "ttyUSB12" -> prefix "ttyUSB", number 12; number -1 when the name does not
// end in a plain decimal (leading zeros make another name, not the same port).
struct SplitName {
    std::string_view prefix;
    long number = -1;
};

SplitName splitName(std::string_view name) {
    size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9')
        --i;
    SplitName s{name.substr(0, i), -1};
    const std::string_view digits = name.substr(i);
    // Six digits at most keeps the value well inside a long. "ttyUSB007" comes back with prefix
    // "ttyUSB" and number -1, so it cannot pass for ttyUSB7.
    if (digits.empty() || digits.size() > 6 || (digits.size() > 1 && digits[0] == '0'))
        return s;
    s.number = std::strtol(std::string(digits).c_str(), nullptr, 10);
    return s;
}

// Puts ttyS2 before ttyS10, which plain text order would not. The last comparison separates names
// whose numbers are both -1, such as ttyS01 and ttyS02.
bool naturalLess(const std::string& a, const std::string& b) {
    const SplitName x = splitName(a), y = splitName(b);
    if (x.prefix != y.prefix)
        return x.prefix < y.prefix;
    if (x.number != y.number)
        return x.number < y.number;
    return a < b;
}

// A file that cannot be opened gives "", the same as an empty line, so callers need no separate
// check for a missing attribute.
std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

bool isCharDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The driver's name is the last element of the driver link's target.
std::string driverOf(const std::string& sysTty) {
    const std::string link = joinPath(sysTty, "device/driver");
    char target[PATH_MAX];
    // readlink adds no closing NUL, so the text is taken by its length n. The target may be
    // relative, which does no harm as just its last element is used.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    struct stat st {};
    if (::stat(link.c_str(), &st) != 0) // a link to nowhere: no driver bound
        return {};
    return std::string(lastElement(std::string_view(target, static_cast<size_t>(n))));
}

// Gives "" for "/a" and for a name without a slash; the empty result is what ends the climb in
// usbDeviceFolder.
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The kernel's virtual consoles (tty0..tty63), its console and the
// pseudo-terminal master are in the same class folder but never have a
// device behind them: looking each up every second is most of what an idle
// program costs.
bool neverSerial(std::string_view name) {
    if (name == "tty" || name == "console" || name == "ptmx")
        return true;
    // "tty7" splits into "tty" and 7 and is skipped, while "ttyS7" has the prefix "ttyS" and goes
    // on to probe.
    const SplitName s = splitName(name);
    return s.prefix == "tty" && s.number >= 0;
}

// The USB device a tty belongs to: the nearest folder above its sysfs device
// that carries a vendor id ("" when there is none below the sysfs root).
std::string usbDeviceFolder(const std::string& sysRoot, const std::string& sysTty) {
    // Both paths are resolved because the climb compares them as text. Each round shortens dir,
    // and the length test ends the loop even when the device lies outside the root and never
    // equals top.
    const std::string top = resolvedPath(sysRoot);
    std::string dir = resolvedPath(joinPath(sysTty, "device"));
    while (!dir.empty() && dir != top && dir.size() > top.size()) {
        if (fileExists(joinPath(dir, "idVendor")))
            return dir;
        dir = parentOf(dir);
    }
    return {};
}

} // namespace

// 0 means no fixed number: ttyUSB39 gives 40, but ttyUSB40 gives 0 and is numbered among the
// others by scan.
int fixedComNumber(std::string_view ttyName) {
    const SplitName s = splitName(ttyName);
    if (s.prefix == "ttyUSB" && s.number >= 0 && s.number < kUsbCount)
        return kUsbFirst + static_cast<int>(s.number);
    if (s.prefix == "ttyACM" && s.number >= 0 && s.number < kAcmCount)
        return kAcmFirst + static_cast<int>(s.number);
    return 0;
}

// The reverse of fixedComNumber: 41 gives "ttyACM0". A number outside both ranges gives "", which
// probe answers with nullopt.
std::string fixedTtyName(int com) {
    if (com >= kUsbFirst && com < kUsbFirst + kUsbCount)
        return "ttyUSB" + std::to_string(com - kUsbFirst);
    if (com >= kAcmFirst && com < kAcmFirst + kAcmCount)
        return "ttyACM" + std::to_string(com - kAcmFirst);
    return {};
}

std::string_view bridgeWord(std::string_view driver) {
    // The three kinds of radio bridge, named by the words the scan accepts.
    // Other bridges (FTDI, CH341, ...) are generic cables that may lead to
    // other equipment: the scan leaves them alone, PORT or DEVICE opens them.
    if (driver == "pl2303")
        return "Prolific";
    if (driver == "cp210x")
        return "Silabs";
    if (driver == "cdc_acm")
        return "USBSER";
    return {};
}

// With driver cp210x, /dev/ttyUSB0 becomes "/dev/ttyUSB0 Silabs cp210x"; a driver without a bridge
// word adds just its own name.
std::string deviceText(std::string_view devicePath, std::string_view driver) {
    std::string text(devicePath);
    const std::string_view word = bridgeWord(driver);
    if (!word.empty())
        text.append(" ").append(word);
    if (!driver.empty())
        text.append(" ").append(driver);
    return text;
}

// Backslashes count as separators too. The result is a view into text, so a caller that keeps it
// must copy it, as driverOf does before its buffer goes.
std::string_view lastElement(std::string_view text) {
    const size_t sep = text.find_last_of("/\\");
    return sep == std::string_view::npos ? text : text.substr(sep + 1);
}

SerialPortDirectory::SerialPortDirectory(std::string sysRoot, std::string devRoot,
                                         std::string lockFolder, std::string procRoot)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)),
      lockFolder_(std::move(lockFolder)), procRoot_(std::move(procRoot)) {}

std::vector<std::string> SerialPortDirectory::ttyNames() const {
    std::vector<std::string> names;
    const std::string classDir = joinPath(sysRoot_, "class/tty");
    struct CloseDir {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    // A class folder that cannot be opened reads as no ports, not as an error. Names come in
    // whatever order readdir gives, so scan has to sort.
    std::unique_ptr<DIR, CloseDir> dir(::opendir(classDir.c_str()));
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir.get())) {
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    }
    return names;
}

// The com of the result is 0 for a name outside the fixed ranges, as its number depends on the
// other ports present; scan and describePath fill it in.
std::optional<SerialPortEntry> SerialPortDirectory::probe(const std::string& ttyName) const {
    if (ttyName.empty())
        return std::nullopt;
    const std::string sysTty = joinPath(joinPath(sysRoot_, "class/tty"), ttyName);
    SerialPortEntry e;
    e.driver = driverOf(sysTty);
    if (e.driver.empty())
        return std::nullopt;
    // Serial drivers register placeholder ports with no UART behind them.
    if (readFirstLine(joinPath(sysTty, "type")) == "0")
        return std::nullopt;
    e.ttyName = ttyName;
    e.devicePath = joinPath(devRoot_, ttyName);
    // An entry in sysfs is not enough: the node under devRoot_ must exist too, since its path is
    // what callers are given.
    if (!isCharDevice(e.devicePath))
        return std::nullopt;
    e.com = fixedComNumber(ttyName);
    e.text = deviceText(e.devicePath, e.driver);
    return e;
}

std::vector<SerialPortEntry> SerialPortDirectory::scan() const {
    std::vector<SerialPortEntry> fixed;
    std::vector<SerialPortEntry> others;
    for (const std::string& name : ttyNames()) {
        if (neverSerial(name))
            continue;
        auto e = probe(name);
        if (!e)
            continue;
        (e->com != 0 ? fixed : others).push_back(std::move(*e));
    }
    std::sort(others.begin(), others.end(), [](const SerialPortEntry& a, const SerialPortEntry& b) {
        return naturalLess(a.ttyName, b.ttyName);
    });
    // With ttyS0 and ttyS4 as the only others, they become 76 and 77. Once the numbers run out,
    // the remaining ports are left off the list.
    int next = kOtherFirst;
    for (auto& e : others) {
        if (next > kLastComPort)
            break;
        e.com = next++;
        fixed.push_back(std::move(e));
    }
    std::sort(fixed.begin(), fixed.end(),
              [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.com < b.com; });
    return fixed;
}

std::optional<SerialPortEntry> SerialPortDirectory::find(int com) const {
    if (com < 1 || com > kLastComPort)
        return std::nullopt;
    // A fixed number leads straight to one name, so a single probe will do; higher numbers exist
    // only as places in a full scan.
    if (com < kOtherFirst) {
        auto e = probe(fixedTtyName(com));
        if (e)
            e->com = com;
        return e;
    }
    for (auto& e : scan())
        if (e.com == com)
            return e;
    return std::nullopt;
}

std::string SerialPortDirectory::devicePathOf(int com) const {
    // The path is built from the number without looking for the device, so a fixed port that is
    // unplugged still has one. For higher numbers an absent port gives "".
    if (com >= 1 && com < kOtherFirst)
        return joinPath(devRoot_, fixedTtyName(com));
    const auto e = find(com);
    return e ? e->devicePath : std::string();
}

SerialPortIdentity SerialPortDirectory::identify(const SerialPortEntry& entry) const {
    SerialPortIdentity id;
    const std::string device = resolvedPath(entry.devicePath);
    const std::string byIdFolder = joinPath(devRoot_, "serial/by-id");
    struct CloseDir {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    if (std::unique_ptr<DIR, CloseDir> dir(::opendir(byIdFolder.c_str())); dir) {
        while (const dirent* e = ::readdir(dir.get())) {
            if (e->d_name[0] == '.')
                continue;
            const std::string link = joinPath(byIdFolder, e->d_name);
            // Links are matched by where they lead, not by name. The test for empty keeps a device
            // that did not resolve from matching a link that did not either.
            if (!device.empty() && resolvedPath(link) == device)
                id.byId.push_back(link);
        }
    }
    // Sorted because readdir promises no order, so the same links give the same list each time.
    std::sort(id.byId.begin(), id.byId.end());
    const std::string usb =
        usbDeviceFolder(sysRoot_, joinPath(joinPath(sysRoot_, "class/tty"), entry.ttyName));
    // A port with no USB device above it still returns its by-id links, with the USB fields left
    // as they were.
    if (usb.empty())
        return id;
    id.usbVendor = readFirstLine(joinPath(usb, "idVendor"));
    id.usbProduct = readFirstLine(joinPath(usb, "idProduct"));
    id.usbSerial = readFirstLine(joinPath(usb, "serial"));
    const std::string maker = readFirstLine(joinPath(usb, "manufacturer"));
    const std::string product = readFirstLine(joinPath(usb, "product"));
    // The space goes in only when both parts are there, so a lone maker or product name has none
    // before or after it.
    id.usbName = maker.empty() || product.empty() ? maker + product : maker + " " + product;
    return id;
}

std::optional<SerialPortEntry> SerialPortDirectory::describePath(const std::string& path) const {
    const std::string real = resolvedPath(path);
    if (real.empty() || !isCharDevice(real))
        return std::nullopt;
    const std::string name(lastElement(real));
    // Only a node directly in devRoot_ can match a name in the tty class folder. One deeper down,
    // such as /dev/pts/3, skips the probe and is described by its resolved path alone.
    if (parentOf(real) == resolvedPath(devRoot_)) {
        auto e = probe(name);
        if (e) {
            // The number comes from the port's place in a full scan; it stays 0 when scan ran out
            // of numbers before reaching this port.
            if (e->com == 0)
                for (const auto& listed : scan())
                    if (listed.ttyName == name)
                        e->com = listed.com;
            return e;
        }
    }
    SerialPortEntry e;
    e.ttyName = name;
    e.devicePath = real;
    e.text = real;
    return e;
}

} // namespace vel::platform
