#pragma once
// The remote radio tools as part of the radio console. The console owns the
// addresses (target, router, clone target) and the filter and beep flags;
// the tools take them from it before every action and reply, and hand back
// what their buttons change. Frames, radio variable replies and the tick
// come through the console's extension hooks.
#include <functional>

#include "consoles/clone_tools.h"
#include "consoles/radio_remote_tools.h"
#include "consoles/znet_console.h"

namespace vel {

// The console's sender as the remote tools see it.
class ConsoleRemoteSender : public RemoteCommandSender {
  public:
    explicit ConsoleRemoteSender(ZNetConsole& console) : console_(console) {}
    void sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                  const uint8_t* data, int length, bool unicast) override;
    void radioPacket(uint64_t eui, uint8_t cls, uint16_t code, const uint8_t* data,
                     int length) override;
    void readInverterVid(uint64_t eui, uint8_t vid) override;

  private:
    ZNetConsole& console_;
};

class RemoteToolsExtension : public ZNetConsoleExtension, private RemoteToolsView {
  public:
    static constexpr uint8_t kFlashRead = 44;

    RemoteToolsExtension(ZNetConsole& console, ZigbeeNodeList* nodes = nullptr);
    ~RemoteToolsExtension() override;

    // Where the tools' indicators go (the window's pages); texts go to the
    // console's memos either way.
    void setDisplay(RemoteToolsView* display) { display_ = display; }

    // The tools with the console's addresses and flags; run(action) also
    // hands back what the action changed.
    void run(const std::function<void(RadioRemoteTools&)>& action);
    void runClone(const std::function<void(CloneTools&)>& action);
    const RadioRemoteTools& tools() const { return tools_; }
    const CloneTools& clone() const { return clone_; }

    // ZNetConsoleExtension
    bool routerFrame(const ZNetPacket& p) override;
    bool targetFrame(const ZNetPacket& p) override;
    bool anyFrame(const ZNetPacket& p) override;
    void em250VidPacket(const uint8_t* payload, int length) override;
    void inverterVidReply(uint32_t serial, uint8_t vid, std::string_view value) override;
    void secondTick() override;
    bool busy() const override;

  private:
    void sync();
    void handBack();
    // RemoteToolsView: texts to the console's memos, the rest to the display.
    void line(RemoteMemo memo, std::string_view text) override;
    void rssi(bool visible, int value) override;
    void beep(int hz, int ms) override;
    void em250FirmwareText(std::string_view text) override;
    void p24FirmwareText(std::string_view text) override;
    void reportInterval(std::string_view edit, std::string_view caption) override;
    void dashboard(std::string_view text) override;
    void routerCaption(std::string_view text) override;
    void geoMuteCaption(std::string_view text) override;

    ZNetConsole& console_;
    ConsoleRemoteSender sender_;
    RadioRemoteTools tools_;
    CloneTools clone_;
    RemoteToolsView* display_ = nullptr;
};

} // namespace vel
