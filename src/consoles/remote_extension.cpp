/*
 * Connects RadioRemoteTools and the clone tools to the console, which owns the addresses and
 * options. User actions go through run or runClone and received frames through the hooks; both
 * first copy the console's state in with sync, and run also copies changes back with handBack. In
 * the other direction the class is the tools' view, passing text to the console's memos and
 * indicators to an optional display.
 */
#include "consoles/remote_extension.h"

namespace vel {

void ConsoleRemoteSender::sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1,
                                   uint16_t par2, const uint8_t* data, int length, bool unicast) {
    // The sender is fetched from the console for each frame instead of being stored here.
    console_.sender().sendZNet(eui, cm1, cm2, par1, par2, data, length, unicast);
}

void ConsoleRemoteSender::radioPacket(uint64_t eui, uint8_t cls, uint16_t code, const uint8_t* data,
                                      int length) {
    // The console's packet call has an extra value byte that the remote tools do not use, so 0 is
    // passed.
    console_.sender().em250Packet(eui, cls, code, 0, data, length);
}

void ConsoleRemoteSender::readInverterVid(uint64_t eui, uint8_t vid) {
    console_.sender().readInverterVid(eui, vid);
}

RemoteToolsExtension::RemoteToolsExtension(ZNetConsole& console, ZigbeeNodeList* nodes)
    : console_(console), sender_(console), tools_(sender_, *this, nodes),
      clone_(sender_, [this](std::string_view t) { console_.print(RadioMemo::Clone, t); }) {
    // Registered last, when the members that the hooks rely on have been built.
    console_.addExtension(*this);
}

RemoteToolsExtension::~RemoteToolsExtension() = default;

// Overwrites the tools' copies with the console's state. A change made in the tools is therefore
// lost at the next sync unless handBack has run before it.
void RemoteToolsExtension::sync() {
    tools_.addresses.target = console_.targetEui();
    tools_.addresses.router = console_.routerEui();
    tools_.addresses.routerOn = console_.routerOn();
    tools_.setMacFilter(console_.macFilter());
    tools_.setRawPrint(console_.rawPrint());
    tools_.setBeepMuted(console_.beepMute());
    // Undoes the visibility setting that inverterVidReply may have left behind.
    tools_.setEnabled(true);
    // The clone tools are told only of a real change of target, not on every sync.
    if (clone_.target() != console_.cloneEui())
        clone_.setTarget(console_.cloneEui());
}

void RemoteToolsExtension::handBack() {
    const RemoteAddresses& a = tools_.addresses;
    // Accepts only a true exchange, with each address equal to the console's other one. If target
    // and router are the same, the first test fails and nothing is swapped.
    if (a.target != console_.targetEui() && a.router == console_.targetEui() &&
        a.target == console_.routerEui()) {
        console_.swapRouter(); // "SWAP" on the router group
        console_.setRouterOn(false);
        console_.view().setChecked("ebl_router_on", false);
    }
    // The flags are compared first so that the console and its checkbox are touched only after a
    // change.
    if (tools_.macFilter() != console_.macFilter()) {
        console_.setMacFilter(tools_.macFilter());
        console_.view().setChecked("mac_filter_checkbox", tools_.macFilter());
    }
    if (tools_.rawPrint() != console_.rawPrint()) {
        console_.setRawPrint(tools_.rawPrint());
        console_.view().setChecked("debug_print_checkbox", tools_.rawPrint());
    }
    if (tools_.beepMuted() != console_.beepMute()) {
        console_.setBeepMute(tools_.beepMuted());
        console_.view().setChecked("geo_mute_checkbox", tools_.beepMuted());
    }
}

void RemoteToolsExtension::run(const std::function<void(RadioRemoteTools&)>& action) {
    // The order matters: the action needs current addresses, and handBack compares its results
    // with the console's state.
    sync();
    action(tools_);
    handBack();
}

void RemoteToolsExtension::runClone(const std::function<void(CloneTools&)>& action) {
    // No handBack follows, because it looks only at tools_ and the action is given clone_.
    sync();
    action(clone_);
}

// ---- Hooks -------------------------------------------------------------------------

bool RemoteToolsExtension::routerFrame(const ZNetPacket& p) {
    if (p.cm1 != znet::kKeepAlive)
        return false;
    // keepAlive compares the sender's EUI with the router address, so the addresses must be fresh
    // to choose the router branch.
    sync();
    tools_.keepAlive(p);
    console_.setRouterText(tools_.routerText());
    return true;
}

bool RemoteToolsExtension::anyFrame(const ZNetPacket& p) {
    // The clone target's read-back comes whatever the MAC filter says: it
    // is the radio the page asked.
    if (p.cm1 != kFlashRead || p.eui != console_.cloneEui() || p.eui == 0)
        return false;
    sync();
    clone_.flashReply(p, console_.nowMs());
    return true;
}

bool RemoteToolsExtension::targetFrame(const ZNetPacket& p) {
    // Frame codes not listed below return false, but the state has been synced by then.
    sync();
    switch (p.cm1) {
    case znet::kKeepAlive:
        tools_.keepAlive(p);
        return true;
    case znet::kPing:
        tools_.pingReply(p);
        return true;
    case kFlashRead:
        clone_.flashReply(p, console_.nowMs());
        return true;
    default:
        return false;
    }
}

void RemoteToolsExtension::em250VidPacket(const uint8_t* payload, int length) {
    sync();
    tools_.vidPacket(payload, length);
}

void RemoteToolsExtension::inverterVidReply(uint32_t serial, uint8_t vid, std::string_view value) {
    sync();
    // Must come after sync, which turns the tools on. While the console is hidden the reply is
    // dropped, yet a pending PIC24 query still counts down.
    tools_.setEnabled(console_.view().visible());
    tools_.inverterVidReply(serial, vid, value);
}

void RemoteToolsExtension::secondTick() {
    // Needs no sync, since the tools' tick works only on their own counters and the view.
    tools_.secondTick();
    clone_.tick(console_.nowMs());
}

bool RemoteToolsExtension::busy() const {
    // Only a flash download counts as busy; a pending PIC24 query does not.
    return clone_.flashDownload().state() != FlashDownload::State::Idle;
}

// ---- Texts and indicators -------------------------------------------------------------

void RemoteToolsExtension::line(RemoteMemo memo, std::string_view text) {
    if (memo == RemoteMemo::Settings)
        console_.print(RadioMemo::InvSet, text);
    else
        console_.say(text);
}

void RemoteToolsExtension::rssi(bool visible, int value) {
    // The display may be absent, in which case the indicator update is dropped and not kept for
    // later. The other display methods below do the same.
    if (display_)
        display_->rssi(visible, value);
}

void RemoteToolsExtension::beep(int hz, int ms) {
    // Sound goes through the console's view, so it works without a display.
    console_.view().beep(hz, ms);
}

void RemoteToolsExtension::em250FirmwareText(std::string_view text) {
    if (display_)
        display_->em250FirmwareText(text);
}

void RemoteToolsExtension::p24FirmwareText(std::string_view text) {
    if (display_)
        display_->p24FirmwareText(text);
}

void RemoteToolsExtension::reportInterval(std::string_view edit, std::string_view caption) {
    if (display_)
        display_->reportInterval(edit, caption);
}

void RemoteToolsExtension::dashboard(std::string_view text) {
    if (display_)
        display_->dashboard(text);
}

void RemoteToolsExtension::routerCaption(std::string_view text) {
    if (display_)
        display_->routerCaption(text);
}

void RemoteToolsExtension::geoMuteCaption(std::string_view text) {
    if (display_)
        display_->geoMuteCaption(text);
}

} // namespace vel
