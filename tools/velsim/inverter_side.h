#pragma once
// The inverters' side of the commands VEL sends: VID reads and writes in
// "WS=" command lines (answered with 'R' and 'W' replies), and ZNet command
// frames to an inverter's radio and its PIC24 resident bootloader: start,
// erase (refused outside the bootloader), 64-byte data blocks acknowledged by
// block number (plus the turbo acknowledgements), verify against the image
// checksum, the boot-OK reports until VEL answers them, stop, idle
// keep-alives, pings, console text and remote-call replies. Each inverter
// keeps the flash image it received; the last verified one can be written
// to a file.
//
// Faults on request make the bootloader drop or spoil its answers so that
// VEL's retries, filters and time-outs can be tested.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_stream.h"
#include "wire.h"

namespace velsim {

class ByteSink;

struct Pic24Faults {
    std::set<uint32_t> dropAck;  // write acknowledgements of these blocks are lost (once each)
    bool dropLastAck = false;    // the last block's acknowledgement is lost once
    bool staleAcks = false;      // every acknowledgement is followed by the previous one again
    uint32_t bogusBidAt = 0;     // this block is answered once with a block number never sent
    bool silent = false;         // data blocks are never answered
    bool verifyMismatch = false; // the verify finds a different checksum and says nothing
    bool otherSerial = false;    // every answer carries another serial number
    // The verify goes unanswered, yet the new firmware reports running.
    bool unconfirmedBoot = false;
};

// Faults of the radios' own (EBL) bootloader.
struct EblFaults {
    std::set<uint32_t> lostAcks;      // blocks taken, acknowledgement lost (once each)
    std::set<uint32_t> duplicateAcks; // blocks acknowledged twice
    std::set<uint32_t> foreignAcks;   // a radio that is not the target acknowledges these first
    std::set<uint32_t> refuse;        // blocks refused with a NAK (once each)
    bool noEot = false;               // the end of the transfer is never reported
    bool alwaysFail = false;          // every block is refused
    bool earlyEot = false;            // an end of the transfer right after block 1
};

// Faults of a radio reading its flash back.
struct FlashFaults {
    std::set<uint32_t> lose;  // stream frames of these 64-byte blocks are lost (once each)
    uint32_t loseEvery = 0;   // every Nth stream frame is lost (once)
    bool loseEnd = false;     // the frame that ends the stream is lost
    uint32_t loseAnswers = 0; // the first N answers to asks for a block are lost
    bool deaf = false;        // asks for a block are never answered
};

struct InverterSideOptions {
    Pic24Faults faults;
    EblFaults eblFaults;
    FlashFaults flashFaults;
    std::string flashPath;    // a radio's whole flash, written when it starts streaming it
    bool radioVids = false;   // radios answer radio variable reads (VID 7, 257, ...)
    std::string eblImagePath; // written at each end of a radio transfer
    std::string imagePath;    // written at each verify: the received blocks 1..total
    double latency = 0.002;   // seconds between a command and its answer
    double keepAlive = 5.0;   // seconds between idle keep-alives in the bootloader
    double bootOkRepeat = 1.0;
    int bootOkTimes = 10;
    // Parses "--pic24-fault NAME[=K]"; false for an unknown name.
    bool addFault(const std::string& spec);
    // Parses "--ebl-fault NAME[=K]"; false for an unknown name.
    bool addEblFault(const std::string& spec);
    // Parses "--radio-fault NAME[=K]"; false for an unknown name.
    bool addRadioFault(const std::string& spec);
};

class InverterSide {
  public:
    static constexpr uint32_t kMaxBlocks = 1920;
    static constexpr int kBlockBytes = 64;

    explicit InverterSide(InverterSideOptions options);

    // Bytes VEL wrote to the radio.
    void feed(const uint8_t* bytes, size_t n, double now);
    // Puts every answer due by now on the line.
    void advance(double now, ByteSink& out);
    // When the next answer is due (a large value when none is).
    double nextTime() const;

    // What the bootloader of serial holds (empty when it never got a block).
    std::vector<uint8_t> image(uint32_t serial) const;
    // The EBL image the radio with this EUI received (its whole blocks).
    std::vector<uint8_t> eblImage(uint64_t eui) const;
    // The radio's flash (empty for a radio never spoken to).
    std::vector<uint8_t> radioFlash(uint64_t eui) const;
    // The commands the radio received, one text each ("44,100,5120,0").
    std::vector<std::string> radioCommands(uint64_t eui) const;
    static constexpr size_t kFlashBytes = 131072;
    uint64_t framesReceived() const { return framesReceived_; }
    uint64_t linesReceived() const { return linesReceived_; }

  private:
    struct Pic24 {
        bool inBootloader = false;
        uint32_t total = 0;
        std::vector<uint8_t> flash; // blocks 1..kMaxBlocks, 64 bytes each
        double bootloaderSince = 0;
        double nextKeepAlive = 0;
        int bootOkLeft = 0;
        double nextBootOk = 0;
        bool lastAckDropped = false;
        std::set<uint32_t> dropped;
        bool bogusSent = false;
        uint32_t lastAcked = 0;
        std::map<uint8_t, std::string> vids;
    };
    struct Due {
        double t;
        Bytes bytes;
    };

    void onByte(uint8_t b, double now);
    void onFrame(const Bytes& payload, double now);
    void onLine(const std::string& line, double now);
    void handleCommand(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                       const uint8_t* data, int n, double now);
    void handleData(Pic24& p, uint64_t eui, uint8_t cm2, uint16_t bid, uint16_t total,
                    const uint8_t* data, int n, double now);
    void handleVerify(Pic24& p, uint64_t eui, uint32_t checksum, double now);
    void schedule(double t, Bytes bytes);
    void reply(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
               const Bytes& data, double now, uint8_t status = 200);
    void replyWs(uint32_t serial, uint32_t umac, uint8_t cmd, uint8_t vid, const std::string& value,
                 double now);
    Pic24& inverter(uint32_t serial);
    std::string vidValue(Pic24& p, uint8_t vid, uint32_t serial) const;
    void writeImage(uint32_t serial) const;

    // The radio's own bootloader (EBL images): codes 14 to 20.
    struct EblRadio {
        uint32_t count = 0;
        bool turbo = false;
        std::vector<uint8_t> image; // blocks 1..count, 64 bytes each
        std::set<uint32_t> got;
    };
    bool handleEbl(uint64_t eui, uint8_t cmd, uint8_t cm2, uint16_t par1, uint16_t par2,
                   const uint8_t* data, int n, double now);
    void eblBlock(EblRadio& r, uint64_t eui, uint16_t bid, const uint8_t* data, int n, double now);
    std::map<uint64_t, EblRadio> eblRadios_;

    // The radio's application: its settings, the remote commands that read
    // and set them, radio variable reads, and its flash read back.
    struct Radio {
        std::vector<uint8_t> flash; // kFlashBytes
        std::string key = "VELSIM-NET-KEY-0";
        uint8_t baud = 0;
        uint8_t routerMode = 0;
        uint16_t telemInterval = 10;
        uint8_t rfPower = 0;
        uint8_t unicast = 0;
        uint16_t wdt = 0;
        uint8_t reportInterval = 60; // seconds, as written
        uint8_t major = 1;
        uint8_t minor = 15;
        double bootedAt = 0;
        uint32_t streamed = 0;                    // stream frames sent, for the lose-every fault
        double flashFreeAt = 0;                   // when the last flash frame queued goes out
        std::map<uint32_t, uint32_t> answersLost; // per block
        std::vector<std::string> received;        // every command, as text
    };
    Radio& radio(uint64_t eui, double now);
    bool handleRadio(uint64_t eui, uint8_t cmd, uint8_t cm2, uint16_t par1, uint16_t par2,
                     const uint8_t* data, int n, double now);
    // Class 'r' reads and class 'c' radio commands in "WS=" lines.
    bool handleRadioLine(uint32_t serial, uint32_t umac, uint8_t cls, uint16_t code,
                         const uint8_t* data, int n, double now);
    void radioVidReply(uint32_t serial, uint32_t umac, uint16_t vid, int size, uint8_t b16,
                       uint8_t b17, double now);
    void streamFlash(Radio& r, uint64_t eui, uint16_t fromWord, double now);
    void flashFrame(Radio& r, uint64_t eui, uint8_t cm2, uint16_t word, double at);
    void consoleText(uint64_t eui, const std::string& text, double now);
    std::map<uint64_t, Radio> radios_;

    InverterSideOptions o_;
    std::map<uint32_t, Pic24> inverters_;
    std::deque<Due> due_;

    // Receive state for VEL's bytes: text lines, and ZNet command frames
    // (0x06, payload and checksum with 0x04 before 0x04 and 0x05, 0x05).
    HostStream host_;
    uint64_t framesReceived_ = 0;
    uint64_t linesReceived_ = 0;
};

} // namespace velsim
