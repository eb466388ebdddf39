#pragma once
// What the radio engineering console's logic talks to: the commands it sends
// (through the PAN server and the radio's port), the window it shows its
// texts in, and the few things the program around it does for it (the
// XModem upload window, the inverter console). Tests hand in fakes.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/debug.h"
#include "firmware/znet_packet.h"

namespace vel {

// The console's memos: the five pages' memos and the automatic updater's.
enum class RadioMemo {
    UsbBoot = 0, // "USB Bootloader"
    UsbSet = 1,  // "USB Settings"
    OtaBoot = 2, // "OTA EM250 Bootloader"
    InvSet = 3,  // "OTA EM250 Settings"
    Clone = 4,   // "OTA Clone Tools"
    EblRun = 5,  // the updater's small memo
};

// The commands of the console. Every call returns the PAN server's TxResult
// (0 sent) or the port's answer.
class RadioCommandSender : public ZNetSender {
  public:
    // A radio command in a "WS=" packet (class 'c', the code, one data byte 0).
    virtual int em250Command(uint64_t eui, uint16_t code) = 0;
    // A radio packet with the caller's class byte, value and data.
    virtual int em250Packet(uint64_t eui, uint8_t cls, uint16_t code, uint8_t value,
                            const uint8_t* data, int length) = 0;
    virtual int readInverterVid(uint64_t eui, uint8_t vid) = 0;
    // An "AT=" command line; the text carries no line end of its own.
    virtual int atCommand(std::string_view text) = 0;
    // "BB" and CR: the radio's inverter-firmware bootloader mode.
    virtual int bootloaderSwitch() = 0;
    // Bytes straight to the port, past the line framing (0 when closed).
    virtual int writeRaw(const uint8_t* bytes, int length) = 0;
    virtual bool portOpen() const = 0;
    virtual int portBaud() const = 0;
    // Waits for what is still on its way out, then changes the speed; 0 done.
    virtual int setPortBaud(int baud) = 0;
    // The PAN server's coordinator boot handling (its flag clear).
    virtual void coordinatorBooted() = 0;
    // The PAN server's coordinator MAC (0 unknown).
    virtual uint64_t coordinatorEui() const = 0;
};

// The window as the logic sees it. Controls are named by their objectName.
class ZNetConsoleView {
  public:
    virtual ~ZNetConsoleView() = default;
    virtual void memoLine(RadioMemo memo, std::string_view text) = 0;
    virtual void clearMemo(RadioMemo /*memo*/) {}
    virtual bool visible() const { return false; }
    virtual void show() {}
    virtual void hide() {}
    // Brings a page to the front: 0 "USB Bootloader" ... 4 "OTA Clone Tools".
    virtual void showPage(int /*index*/) {}
    virtual void setText(std::string_view /*control*/, std::string_view /*text*/) {}
    virtual void setComboIndex(std::string_view /*control*/, int /*index*/) {}
    virtual void setChecked(std::string_view /*control*/, bool /*on*/) {}
    virtual void setShown(std::string_view /*control*/, bool /*shown*/) {}
    // A progress bar's position (0..100).
    virtual void setProgress(std::string_view /*control*/, int /*value*/) {}
    // Colour as 0xRRGGBB.
    virtual void setColour(std::string_view /*control*/, uint32_t /*rgb*/) {}
    virtual bool hasFocus(std::string_view /*control*/) const { return false; }
    virtual void playClick() {}
    virtual void beep(int /*hz*/, int /*ms*/) {}
};

// A view that shows nothing (headless, or before the window exists).
class SilentRadioConsoleView : public ZNetConsoleView {
  public:
    void memoLine(RadioMemo, std::string_view) override {}
};

// What the program around the console does for it.
class ZNetConsoleHost {
  public:
    virtual ~ZNetConsoleHost() = default;
    // Starts the XModem upload of path to the USB radio's bootloader, its
    // texts into memo; 0 when it started.
    virtual int startXModem(const std::string& /*path*/, LineSink& /*memo*/) { return 1; }
    virtual void hideXModemWindow() {}
    // "P24 Console": the inverter console in place of this one.
    virtual void showInverterConsole() {}
    // The inverter console's target serial (it sends its own telemetry focus).
    virtual uint32_t inverterConsoleSerial() const { return 0; }
    // The configuration dialog's copy of the USB radio's clock line.
    virtual void usbRadioText(std::string_view /*text*/) {}
};

} // namespace vel
