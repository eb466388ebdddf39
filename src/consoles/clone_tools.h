#pragma once
// The radio console's page for reading a remote radio's flash back (the
// clone target): single reads by word address or block number, the whole
// flash downloaded into "EM250-DOW.BIN", and local listings of EBL and flash
// image files.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "consoles/flash_download.h"
#include "consoles/remote_command_sender.h"
#include "firmware/ebl_file.h"

namespace vel {

class CloneTools {
  public:
    static constexpr uint8_t kFlashRead = 44;
    static constexpr uint8_t kReadWords = 0;
    static constexpr uint8_t kReadBlock = 1;
    static constexpr uint8_t kPrintHeader = 2;
    static constexpr uint8_t kEblDebug = 14;

    using Line = std::function<void(std::string_view)>;

    CloneTools(RemoteCommandSender& sender, Line line);

    void setTarget(uint64_t eui);
    uint64_t target() const { return target_; }

    // "Read": the address field (hexadecimal word address, or a decimal
    // block number in block mode) and the size field (decimal).
    void read(std::string_view address, std::string_view size, bool blockMode);
    // "Step": in block mode the next block (its number is returned for the
    // address field); otherwise a read at the step address. "" when the
    // address field is to stay as it is.
    std::string step(std::string_view address, std::string_view stepAddress, std::string_view size,
                     bool blockMode);
    void download() { download_.request(FlashDownload::kDefaultStartWord); }
    void printHeader();
    void bootloadNew();
    void cloneStop();
    // The radio's EBL debug boxes: code 1 to 6 and the box's state.
    void eblDebugSwitch(int code, bool on);

    // Local listings.
    void readEblFile(const std::string& path);
    void calcEblBlocks();
    void readFlashFile(const std::string& path);
    void printFlashMem();

    // Flash read replies (cm1 44) from the clone target.
    void flashReply(const ZNetPacket& p, uint64_t nowMs);
    void tick(uint64_t nowMs) { download_.tick(nowMs); }

    const FlashDownload& flashDownload() const { return download_; }

  private:
    void say(const std::string& text) const;

    RemoteCommandSender& sender_;
    Line line_;
    uint64_t target_ = 0;
    FlashDownload download_;
    EBL_FileBlock ebl_;
    std::vector<uint8_t> flashFile_;
    std::string flashPath_;
};

} // namespace vel
