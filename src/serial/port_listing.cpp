/*
 * Builds the text report of the serial ports, with ready-made settings lines for each.
 * listSerialPorts() scans the directory once, then asks for each port's identity and holder and
 * prints them with a DEVICE line and a udev rule. The rule and the note below it both depend on
 * plainValue(), so they agree on whether a serial number was usable.
 */
#include "serial/port_listing.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "platform/paths.h"
#include "platform/port_lock.h"

namespace vel {
namespace {

// A value udev can match as it is: a serial number with quotes, backslashes
// or blanks in it is left out of the rule rather than written half-right.
bool plainValue(const std::string& v) {
    // An empty value fails too, so a missing attribute never gets into a rule. The cast is needed
    // because isalnum is undefined for negative char values.
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '.' || c == '_' || c == '-' || c == ':' || c == '+';
    });
}

std::string holderText(const platform::SerialPortDirectory& dir, const std::string& node) {
    // The lock file is asked first, and a holder found there ends the search; only then are open
    // descriptors looked for. A pid of 0 means nobody was found.
    if (const pid_t locker = platform::uucpLockHolder(node, dir.lockFolder())) {
        const std::string name = platform::processName(locker, dir.procRoot());
        return strf("process %d%s, by its lock file", int(locker),
                    name.empty() ? "" : (" (" + name + ")").c_str());
    }
    if (const pid_t user = platform::deviceOpenedElsewhere(node, dir.procRoot())) {
        const std::string name = platform::processName(user, dir.procRoot());
        return strf("process %d%s", int(user), name.empty() ? "" : (" (" + name + ")").c_str());
    }
    return "none";
}

std::string usbText(const platform::SerialPortIdentity& id) {
    if (id.usbVendor.empty())
        return {};
    std::string text = "USB " + id.usbVendor + ":" + id.usbProduct;
    if (!id.usbName.empty())
        text += " " + id.usbName;
    if (!id.usbSerial.empty())
        text += ", serial " + id.usbSerial;
    return "  (" + text + ")";
}

} // namespace

std::string radioUdevRule(const platform::SerialPortEntry& entry,
                          const platform::SerialPortIdentity& id) {
    std::string rule = "SUBSYSTEM==\"tty\", ";
    // Each match ends in a comma and blank, so the SYMLINK part can follow directly. Vendor 067b
    // and product 2303 without a serial give two ATTRS matches, which fit any device of that
    // model.
    if (plainValue(id.usbVendor) && plainValue(id.usbProduct)) {
        rule += "ATTRS{idVendor}==\"" + id.usbVendor + "\", ATTRS{idProduct}==\"" + id.usbProduct +
                "\", ";
        if (plainValue(id.usbSerial))
            rule += "ATTRS{serial}==\"" + id.usbSerial + "\", ";
    } else {
        // Without a usable USB identity only the kernel name is left to match, so the rule follows
        // the name and not the device.
        rule += "KERNEL==\"" + entry.ttyName + "\", ";
    }
    return rule + "SYMLINK+=\"" + kRadioLinkName + "\"";
}

std::string listSerialPorts(const platform::SerialPortDirectory& directory, bool seesAllProcesses) {
    const auto ports = directory.scan();
    if (ports.empty())
        return "No serial devices found.\n";
    const std::string radioLink = platform::joinPath(directory.devRoot(), kRadioLinkName);
    // Resolved once for the whole list. It may be empty, and the check in the loop keeps an
    // unresolved link from matching a port whose path doesn't resolve either.
    const std::string radioTarget = platform::resolvedPath(radioLink);
    std::string out;
    for (const platform::SerialPortEntry& e : ports) {
        const platform::SerialPortIdentity id = directory.identify(e);
        out += strf("COM%d  %s%s\n", e.com, e.text.c_str(), usbText(id).c_str());
        for (const std::string& link : id.byId)
            out += "    by-id:   " + link + "\n";
        if (!radioTarget.empty() && radioTarget == platform::resolvedPath(e.devicePath))
            out += "    named:   " + radioLink + "\n";
        out += "    held by: " + holderText(directory, e.devicePath) + "\n";
        // A by-id link is preferred because it names the device itself, while a ttyUSB number can
        // change with the order of plugging in.
        const std::string device = id.byId.empty() ? e.devicePath : id.byId.front();
        out += "    VEL.INI: DEVICE = \"" + device + "\"\n";
        out += "    udev:    " + radioUdevRule(e, id) + "\n";
        // A serial number that radioUdevRule() left out, such as one with a blank in it, counts as
        // missing here too.
        if (!id.usbVendor.empty() && !plainValue(id.usbSerial))
            out += "             (no serial number: the rule names every device of this model)\n";
    }
    out += "\nTo make one of them the radio, put its DEVICE line in section [USB] of VEL.INI,\n"
           "or its udev line in /etc/udev/rules.d/60-vel-radio.rules, then run\n"
           "'udevadm control --reload && udevadm trigger --subsystem-match=tty' and set\n"
           "DEVICE = \"/dev/vel-radio\".\n";
    if (!seesAllProcesses)
        out += "Only root sees which processes of other users hold a device.\n";
    return out;
}

} // namespace vel
