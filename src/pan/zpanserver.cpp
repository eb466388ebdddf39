#include "pan/zpanserver.h"

namespace vel {

ZPanServer::ZPanServer(RadioPort& port) : port_(port) {}

RxCounters ZPanServer::rxCounters() const {
    RxCounters c = counters_;
    c.serial = framer_.counters();
    return c;
}

} // namespace vel
