#pragma once
// The option block: one variable per VEL.INI key, holding its built-in default
// until VEL.INI is loaded over it. Every subsystem reads options through
// options(); tests swap the block with ScopedOptions.
#include <cstdint>

namespace vel {

using Flag = int32_t;    // INI type 1, written "On"/"Off"
using Number = uint32_t; // INI type 2

struct Options {
    // [General]
    Flag debug = 0;
    Number purgeTimer = 300;
    Number purgeTcpConnect = 1;
    Flag inverterListGrid = 0;
    Flag inverterHide = 0;
    Number dateKwh1 = 0;
    char acKwh1[32] = "";
    char logRootFolder[256] = "\\VEL";
    // Days an inverter's logs and a month's folder are kept after their
    // last line; 0 keeps everything.
    Number logKeepDays = 0;

    // [Config1] debug switches
    Flag genInfo = 0;
    Flag sourceCode = 0;
    Flag ipEvents = 0;
    Flag inPackets = 0;
    Flag tcpLisDebug = 0;
    Flag tcpEstDebug = 0;
    Flag logSerialNumber = 0;
    Flag logDelStart = 1;
    Flag logPacketError = 0;
    Flag mainFormDebug = 0;
    Flag panServerDebug = 0;
    Flag panWZDebug = 0;
    Flag listRefreshDebug = 0;
    Flag etrxPanDebug = 0;
    Flag comPortDebug = 0;
    Flag base64Debug = 0;
    Flag pic24UsbUtilDebugFlag = 0;
    Flag pic24OtaDebug = 0;
    Flag cfgCloneDebug = 0;
    Flag cfgBadMacPackets = 0;
    Flag cfgUnicastAck = 0;
    Flag cfgDebugTelemNew = 0;

    // [Config2]
    Number reportHeaderLines = 50;
    Number report1IntervalTimerSeconds = 60;
    Number celsius = 0;
    Number dateDMY = 0;
    Number localeGeo = 1;
    Number kwhReset = 0;
    Number telem2018Filter = 0;
    Number telem2018Log = 1;
    Number nid2022Mode = 0;
    Number joinTrafficShow = 0;
    Number telemIP = 0;

    // [Appearance]
    char themeStyle[128] = "Golden Graphite";
    char list1FontStyle[64] = "Arial";
    Number list1FontSize = 16;
    Number dpiAware1 = 0;

    // [USB]
    Number baud = 115200;
    Number port = 0;
    Number lpn = 0;
    Number posix = 0;
    Number autoScan = 1;
    char scan[8][128] = {"Prolific", "Silabs", "USBSER", "", "", "", "", ""};
    // Linux: a device path used as the fixed port ("" = use PORT).
    char device[256] = "";

    // [TCP-Listen]
    Number listenPort1 = 5041;

    // [TCP-Log]
    Number tcpLogFwd = 0;
    Number tcpLogConnection = 0;

    // [TCP-Fwd], destinations 1..4 at index 0..3
    struct Forward {
        char ip[128] = "0.0.0.0";
        Number port = 5041;
        Number active = 0;
        Number mode = 0;
        Number filter = 0;
    };
    Forward fwd[4] = {{}, {}, {"0.0.0.0", 5041, 1, 0, 0}, {}};
    Number fwdHexDump = 0;

    // [TCP-XML]
    char xmlIp4[128] = " ";
    Flag xmlAuto = 1;
    Flag xmlEnable = 0;
    Number xmlPort = 80; // the gateway's HTTP port

    // [AutoAdmin]
    Flag autoLogon = 0;
    char autoUser[128] = "";
    // The password in plain text; VEL.INI only ever holds it sealed.
    char autoPass[128] = "";

    // [Update]
    Flag updateAutoCheck = 1;
    Number updateAutoCheckTimer = 3600;
    Flag updateAutoDownload = 1;
    Flag updateAutoRestart = 1;
    Flag updateAutoTimerShow = 1;

    // [OS-Settings]
    Number processPriority = 3;
    // Linux: add the listening port's firewall rule at every start.
    Flag firewallAtStart = 0;

    // [Zigbee]
    char panFirmwarePath[512] = "";
    char otaFirmwarePath[512] = "";
    Flag panBootAuto = 0;
    Flag panKeySet = 0;
    Number panKeyId = 0;
    char euiPan[128] = "";
    char zigbeeEuiOta[128] = "";
    char euiRouter[128] = "";
    char euiOtaClone[128] = "";
    Number zigbeePurge = 0;
    Number usbAutoReset = 1;
    Number usbXmodemAutoStart = 1;
    Number otaXmodemAutoStart = 0;
    Number zigbeeAutoReadVersion = 1;
    char autoEBLVersion[16] = "1.15";
    Number autoEBLRSS = 50;
    Number autoEBLTryCnt = 0;
    char autoEBLEui[128] = "";
    Number cmdUnicast = 1;

    // [Pic24]
    char pic24UsbUtilDebug[512] = "";
    Number pic24AutoVerify = 0;
    Number pic24AutoStartTransfer = 1;
    Number pic24AutoErase = 1;
    Number pic24DebugStop = 0;
    Number pic24Unicast = 0;
    Number pic24LogHex2 = 0;
    Number turbo = 0;
    char pic24EuiOta[128] = "";
    char routerEui[128] = "";
    Flag routerSx = 0;
    Number pic24AutoReadVersion = 1;

    // [Telem]
    Number useRcon = 0;
    Flag p24FastTelem = 1;
    Flag wifiFastTelem = 1;

    // [Test]
    Number testFilter = 0;
    Number testSerial = 0;

    // [Base64]
    char testString1[512] = "";

    // [MQTT]: publishing the site to a broker; off until the user enables it.
    Number mqttEnable = 0;
    char mqttHost[256] = "";
    Number mqttPort = 1883;
    char mqttUser[128] = "";
    // The password in plain text; VEL.INI only ever holds it sealed.
    char mqttPassword[128] = "";
    Number mqttTls = 0;
    char mqttCaFile[512] = ""; // empty: the system's certificate authorities
    char mqttTopic[128] = "vel";
    Number mqttDiscovery = 1;
    Number mqttInterval = 10; // seconds between full republishes
    // [HTTP] the local read-only endpoint (JSON and metrics); off until set
    Flag httpEnable = 0;
    char httpAddress[64] = "127.0.0.1";
    Number httpPort = 8041;
    char httpAllow[256] = "127.0.0.0/8 ::1"; // peers served; others get 403
};

// The process-wide option block.
Options& options();

// Replaces the option block for the life of the object (tests).
class ScopedOptions {
  public:
    ScopedOptions();
    ~ScopedOptions();
    ScopedOptions(const ScopedOptions&) = delete;
    ScopedOptions& operator=(const ScopedOptions&) = delete;
    Options& get() { return opts_; }

  private:
    Options opts_;
    Options* previous_;
};

} // namespace vel
