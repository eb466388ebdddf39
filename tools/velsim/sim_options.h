#pragma once
// Command-line options of the site simulator.
#include <cstdint>
#include <optional>
#include <string>

#include "inverter_side.h"
#include "usb_radio.h"

namespace velsim {

struct SimOptions {
    int inverters = 24;
    double interval = 5.0;     // seconds between one inverter's reports
    double heartbeat = 10.0;   // seconds between one radio's heartbeats
    double daySeconds = 600.0; // length of one compressed solar day
    double dayPhase = 0.25;    // where in the day the run starts (0 dawn, 0.5 noon)
    int znet = 2;              // inverters that report 2018 blocks in ZNet frames
    int bootloader = 0;        // inverters held in their bootloader
    double crcErrors = 0.0;    // fraction of text lines sent with a wrong CRC
    double noise = 0.0;        // fraction of lines followed by noise
    std::optional<double> unplugAfter;
    std::optional<double> replugAfter;
    uint64_t seed = 0;
    bool seedGiven = false;
    std::optional<double> duration;
    std::string logPath;
    bool logDetail = false; // --log also gives what each telemetry line carried
    std::string linkPath;
    std::string outPath;      // write the stream to this file in simulated time, no pty
    std::string replayPath;   // play this recorded stream instead of a site
    double rate = 0;          // replay: lines a second (0: as fast as taken)
    double replayWait = 30;   // replay: seconds to wait for the reader
    int backlog = 2048;       // bytes unread on the terminal before they are dropped (0: never)
    double startOnReader = 0; // > 0: the site starts once the reader wrote (wait this long)
    // Play an IP site gateway connected to VEL at "HOST:PORT" instead of a
    // USB radio; from its own source address when one is given.
    std::string gateway;
    std::string gatewayFrom;
    // The USB radio's standalone bootloader instead of a site: its faults
    // ("none" or a list), where the uploaded file goes, the 'C' interval.
    std::optional<std::string> usbBootloader;
    std::string receivedPath;
    double cInterval = 1.0;
    InverterSideOptions inverterSide; // the inverters' answers to VEL's commands
    UsbRadioOptions usbRadio;         // the USB radio's own answers
    std::string xmlGateway;           // "ADDR:PORT": publish the lines on an HTTP page, no pty
};

// Parses argv; on a bad or missing value returns nothing and sets error.
std::optional<SimOptions> parseOptions(int argc, char** argv, std::string& error);

extern const char* const kUsage;

} // namespace velsim
