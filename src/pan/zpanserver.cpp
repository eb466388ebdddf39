/*
 * Ties the packet server to its surroundings: construction points its telemetry, heartbeat and
 * keep-alive links at the server itself, and setLinks points the node list back at it. Most of the
 * rest passes calls between the records, the node list, the window and the Inverters.ini manager,
 * doing nothing when the part is absent. A version request, for example, comes from the node list
 * and leaves through putWifi_EM250.
 */
#include "pan/zpanserver.h"

#include "inverter/inverter_ini.h"

namespace vel {

// The cast selects the plain-port constructor; without it this one would delegate to itself.
// managed_ stays null for a plain port, which close() then leaves open.
ZPanServer::ZPanServer(ManagedRadioPort& port) : ZPanServer(static_cast<RadioPort&>(port)) {
    managed_ = &port;
}

// scratch_ takes its index from table_, so table_ must stay declared before it in the class.
ZPanServer::ZPanServer(RadioPort& port)
    : port_(port), scratch_(InverterMac{}, table_.nextRecordIndex()) {
    links_.telemetry = this;
    links_.heartbeat = this;
    links_.keepAlive = this;
}

ZPanServer::~ZPanServer() {
    close();
}

void ZPanServer::setLinks(const ServerLinks& links) {
    server_ = links;
    if (server_.nodes)
        server_.nodes->setLinks(this);
}

void ZPanServer::close() {
    table_.clearRecords();
    shownCount_ = 0;
    if (managed_)
        managed_->close();
}

RxCounters ZPanServer::rxCounters() const {
    RxCounters c = counters_;
    c.serial = framer_.counters();
    return c;
}

void ZPanServer::requestVidRead(TInverterRecord& record, uint8_t vid) {
    readVidPending(record, vid);
}

void ZPanServer::repaintRow(int32_t listPosition) {
    if (server_.window)
        server_.window->invalidateRow(listPosition);
}

uint64_t ZPanServer::nodeListGeneration() const {
    return server_.nodes ? server_.nodes->generation() : 0;
}

void ZPanServer::setNodeLink(uint32_t serial, int linkQuality) {
    if (server_.nodes)
        server_.nodes->setNodeLink(serial, static_cast<int16_t>(linkQuality));
}

void ZPanServer::storeRecordInIni(TInverterRecord& record) {
    if (server_.iniManager)
        server_.iniManager->storeRecordInIni(record);
}

void ZPanServer::storeRecordInIni(TInverterRecord& record, int32_t today) {
    if (server_.iniManager)
        server_.iniManager->storeRecordInIni(record, today);
}

bool ZPanServer::radioConsoleBusy() const {
    return links_.radioConsole && links_.radioConsole->transferBusy();
}

void ZPanServer::requestRadioVersion(const TZigbeeETRX& node) {
    // Radio VID 7 is the radio's firmware version; the reply reaches the
    // radio console as a radio VID packet.
    constexpr uint8_t kReadRadioVid = 'r';
    constexpr uint16_t kRadioVersionVid = 7;
    putWifi_EM250(node.mac, kReadRadioVid, kRadioVersionVid, 0, nullptr, 0);
}

void ZPanServer::nodeListChanged() {
    if (server_.window)
        server_.window->nodeListChanged();
}

} // namespace vel
