// Opening, closing, speed and byte transfer of the radio's port.
#include "serial/tcomport.h"

#include <cerrno>

#include "base/options.h"
#include "base/text.h"

namespace vel {
namespace {

std::string trimmed(const char* text) {
    std::string s(text);
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

} // namespace

// One call's use of the port. Refused while another thread has claimed it;
// the claiming thread itself passes straight through.
class TComPort::Use {
  public:
    Use(const TComPort& port, const char* what) : port_(port) {
        if (port.owner_.load() == std::this_thread::get_id()) {
            ok_ = true;
            return;
        }
        // try_lock may fail spuriously: only a claim by another thread refuses.
        while (!(locked_ = port.useMutex_.try_lock())) {
            if (port.claimedByOther()) {
                VEL_DEBUG(port.debug_, "TComPort::%s refused: the XModem upload holds the port",
                          what);
                return;
            }
            std::this_thread::yield();
        }
        ok_ = true;
    }
    ~Use() {
        if (locked_)
            port_.useMutex_.unlock();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return ok_; }

  private:
    const TComPort& port_;
    bool ok_ = false;
    bool locked_ = false;
};

void TComPort::claimExclusive() {
    useMutex_.lock();
    owner_ = std::this_thread::get_id();
}

void TComPort::releaseExclusive() {
    if (owner_.load() != std::this_thread::get_id())
        return;
    owner_ = std::thread::id();
    useMutex_.unlock();
}

bool TComPort::claimedByOther() const {
    const std::thread::id owner = owner_.load();
    return owner != std::thread::id() && owner != std::this_thread::get_id();
}

std::string TComPort::portAndNode(const std::string& name, const std::string& node) {
    if (node.empty())
        return name + " (no such port)";
    return name == node ? name : name + " (" + node + ")";
}

TComPort::TComPort(platform::SerialPortDirectory directory) : directory_(std::move(directory)) {}

TComPort::~TComPort() {
    close();
}

void TComPort::applyOptions(const Options& o) {
    debug_ = o.comPortDebug;
    fixedPort_ = static_cast<int>(o.port);
    devicePath_ = commandLineDevice_.empty() ? trimmed(o.device) : commandLineDevice_;
}

void TComPort::setNameOptions(int shortNames, int longNames) {
    shortNames_ = shortNames;
    longNames_ = longNames;
}

std::string TComPort::port_name(int port, int allowLong) const {
    if (allowLong == 0 || shortNames_ != 0)
        return strf("COM%d", port);
    if (longNames_ != 0 || port >= 10)
        return strf("\\\\.\\COM%d", port);
    return strf("COM%d", port);
}

int TComPort::open_port(int port, int baud) {
    const Use use(*this, "open_port");
    if (!use)
        return EBUSY;
    return openPath(port_name(port, 1), directory_.devicePathOf(port), port, baud);
}

int TComPort::openConfiguredDevice() {
    const auto entry = directory_.describePath(devicePath_);
    const int err = openPath(devicePath_, devicePath_, entry ? entry->com : 0, baud_);
    openedByPath_ = err == 0;
    return err;
}

int TComPort::openDevice(const std::string& node) {
    if (node.empty())
        return ENOENT;
    // Other programs that share serial ports this way are honoured before
    // the device is touched at all.
    uucp_.setFolder(directory_.lockFolder());
    if (uucp_.acquire(node) != 0) {
        VEL_DEBUG(debug_, "%s is locked by process %d", node.c_str(), int(uucp_.holder()));
        return EBUSY;
    }
    const int err = device_.open(node);
    if (err != 0)
        uucp_.release();
    return err;
}

int TComPort::openPath(const std::string& name, const std::string& node, int port, int baud) {
    close();
    VEL_DEBUG(debug_, "open %d baud%d %s", port, baud, name.c_str());
    const int err = openDevice(node);
    if (err != 0) {
        VEL_DEBUG(debug_, "ERROR: Could not open %s", name.c_str());
        noteOpenFailure(name, node, err);
        return err;
    }
    // The open stands even when the device refuses the settings; setBaud is
    // where a refusal is reported.
    device_.configure(baud);
    open_ = 1;
    path_ = name;
    currentPort_ = port;
    openedDevice_ = node;
    noteOpenSuccess(node);
    VEL_DEBUG(debug_, "TComPort::open OK");
    return 0;
}

void TComPort::noteOpenFailure(const std::string& name, const std::string& node, int err) {
    if (passProblem_.empty()) {
        passProblem_ = strf("USB %s: %s", portAndNode(name, node).c_str(),
                            platform::openErrorText(err).c_str());
        // A DEVICE that is not there: the radio is unplugged, or the setting
        // names the wrong device.
        if (err == ENOENT && !devicePath_.empty() && name == devicePath_)
            passProblem_ += " (plug the radio in, or " + whatToSet() + ")";
    }
    auto it = reportedFailures_.find(node);
    if (it != reportedFailures_.end() && it->second == err)
        return;
    reportedFailures_[node] = err;
    errorLog(strf("TComPort: cannot open %s: %s", portAndNode(name, node).c_str(),
                  platform::openErrorText(err).c_str()));
}

std::string TComPort::whatToSet() const {
    std::string text = "set DEVICE in section [USB] of VEL.INI";
    if (!listCommand_.empty())
        text += "; " + listCommand_ + " lists the serial devices";
    return text;
}

void TComPort::noteOpenSuccess(const std::string& node) {
    reportedFailures_.erase(node);
}

void TComPort::close() {
    const Use use(*this, "close");
    if (!use || open_ == 0)
        return;
    VEL_DEBUG(debug_, "TComPort::close");
    device_.close();
    uucp_.release();
    open_ = 0;
    openedDevice_.clear();
    openedByPath_ = false;
}

int TComPort::setBaud(int baud) {
    const Use use(*this, "setBaud");
    if (!use)
        return 3;
    VEL_DEBUG(debug_, "TComPort::setBaud %d  %d", baud, open_);
    if (open_ == 0) {
        VEL_DEBUG(debug_, "TComPort::setBaud  Error not open");
        return 1;
    }
    if (baud < kMinBaud)
        baud = kMinBaud;
    baud_ = baud;
    // Bytes still on their way out would otherwise go at the new rate, and a
    // command that asked the radio to change speed would arrive garbled.
    device_.drainOutput();
    purge();
    const bool ok = device_.configure(baud);
    VEL_DEBUG(debug_, "SetCommState()=%d", ok ? 1 : 0);
    if (!ok) {
        VEL_DEBUG(debug_, "SetCommState() ERROR: Could not set com port parameters");
        return 3;
    }
    purge();
    VEL_DEBUG(debug_, "Baud changed to %d", baud);
    return 0;
}

void TComPort::purge() {
    const Use use(*this, "purge");
    if (use && open_ != 0)
        device_.purgeInput();
}

int TComPort::read(uint8_t* buf, int max) {
    const Use use(*this, "read");
    return use && open_ != 0 ? device_.read(buf, max) : 0;
}

int TComPort::write(const uint8_t* buf, int count) {
    const Use use(*this, "write");
    return use && open_ != 0 ? device_.write(buf, count) : 0;
}

// Not held back by an upload's claim: the claim keeps the PAN server's
// traffic off the line, not the engineer who types at the bootloader. The
// device is opened and closed on this thread only (the claim refuses both
// meanwhile), so its descriptor stays valid during the write.
int TComPort::writeDirect(const uint8_t* buf, int count) {
    return open_ != 0 ? device_.write(buf, count) : 0;
}

int TComPort::putChar(uint8_t c) {
    oneByte_ = c;
    return write(&oneByte_, 1);
}

} // namespace vel
