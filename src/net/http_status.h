#pragma once
// What the local HTTP endpoint serves: the site's values and the program's
// own state (links, counters), copied on the main thread once a second and
// handed to the server's threads whole. Plain values only, so a reader on
// another thread never reaches into the table or the links.
#include <cstdint>
#include <string>
#include <vector>

#include "base/problems.h"
#include "inverter/site_snapshot.h"

namespace vel {

struct LinkStatus {
    std::string name;  // "listen", "fwd1".."fwd4", "gateway"
    std::string state; // the text the main window shows for it
    bool enabled = false;
    bool up = false; // connected (or, for the gateway, heard from lately)
    std::string address;
    uint32_t port = 0;
    uint32_t connections = 0;
};

struct CountedCause {
    std::string cause; // short, lower case: a label value
    uint64_t count = 0;
};

struct ServiceStatus {
    std::string program; // the program's word
    std::string title;   // the window caption
    std::string version;
    int64_t startedUnix = 0;

    bool radioOpen = false;
    std::string radioDevice;
    uint32_t radioBaud = 0;
    std::string radioText; // the main window's USB label

    std::vector<LinkStatus> links; // TCP listen, forward destinations, XML gateway

    uint64_t linesReceived = 0; // text lines taken for decoding, every source
    uint64_t packets = 0;       // of those, decoded and dispatched
    uint64_t crcErrors = 0;
    std::vector<CountedCause> linesDropped;  // by cause, CRC errors included
    std::vector<CountedCause> framesDropped; // binary radio frames
    std::vector<CountedCause> linesBySource; // "serial", "ip", "xml"
    uint64_t telemetryPackets = 0;
    uint64_t recordsAdded = 0;
    uint64_t recordsPurged = 0;

    // What needs a user now (the radio's first), as the status line says it.
    std::vector<Problem> problems;
};

struct HttpSnapshot {
    SiteSnapshot site;
    ServiceStatus status;
};

} // namespace vel
