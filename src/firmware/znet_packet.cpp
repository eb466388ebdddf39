/*
 * Decodes the fixed header of a ZNet payload into a ZNetPacket and gives the text forms of command
 * codes and EUIs. A parsed packet points into the caller's buffer and copies no data bytes, so its
 * data may be read only while that buffer lives.
 */
#include "firmware/znet_packet.h"

#include "base/text.h"

namespace vel {

std::optional<ZNetPacket> ZNetPacket::parse(const uint8_t* payload, int length) {
    if (!payload || length < znet::kHeaderBytes)
        return std::nullopt;
    ZNetPacket p;
    // Going from byte 7 down leaves byte 0 lowest: the bytes 01 02 followed by six zeros give
    // 0x201.
    for (int i = 7; i >= 0; --i)
        p.eui = (p.eui << 8) | payload[i];
    p.ver = payload[8];
    p.typ = payload[9];
    p.par1 = static_cast<uint16_t>(payload[10] | (payload[11] << 8));
    p.par2 = static_cast<uint16_t>(payload[12] | (payload[13] << 8));
    p.cm1 = payload[14];
    p.cm2 = payload[15];
    p.status = payload[16];
    p.sz = payload[17];
    // A header may claim more data than the frame carries: trust the frame.
    const int available = length - znet::kHeaderBytes;
    // A 30-byte payload leaves 12 bytes after the header, so a claimed 20 becomes 12 here while sz
    // keeps the 20. byte() and word() check against dataLength, which keeps their reads inside the
    // buffer.
    p.dataLength = p.sz < available ? p.sz : available;
    p.data = payload + znet::kHeaderBytes;
    return p;
}

// The whole byte is compared, so a code still carrying kUnicastBit, such as 0x9B for 27, gets the
// default text.
std::string znetCommandName(uint8_t code) {
    switch (code) {
    case 3:
        return "USB_BOOTLOAD_DATA_ACK";
    case 4:
        return "USB_OTA_BL_TX_OK";
    case 5:
        return "USB_OTA_BL_TX_ERROR";
    case 6:
        return "PAN_CLOCK";
    case 7:
        return "PAN_RESET";
    // This code gives an empty text, unlike an unlisted one, which gets the default text.
    case 8:
        return "";
    case 21:
        return "OTA_ACK";
    case 22:
        return "OTA_DEBUG";
    case 23:
        return "OTA_KEY";
    case 24:
        return "OTA_BAUD";
    case 26:
        return "EM250_APP_KEEP_ALIVE";
    case 27:
        return "EM250_PING";
    case 28:
        return "EM250_EMBER_BOOTLOADER";
    case 29:
        return "EM250_CONSOLE_IO";
    case 30:
        return "EM250_LINK_KEY";
    case 31:
        return "EM250_BAUD_RATE";
    case 32:
        return "EM250_REPORT_INTERVAL";
    case 33:
        return "EM250_FIRMWARE_VER";
    case 34:
        return "PAN_ADVERTISE";
    case 35:
        return "VEL_HEARTBEAT";
    case 49:
        return "ZNET_PROTOCOL_USB_EBL_TURBO";
    case 51:
        return "PIC24_BOOTLOAD_STOP";
    case 52:
        return "PIC24_BOOTLOAD_IDLE";
    case 53:
        return "PIC24_BOOTLOAD_START";
    case 54:
        return "PIC24_BOOTLOAD_DATA";
    case 55:
        return "PIC24_BOOTLOAD_DONE_OK";
    case 56:
        return "PIC24_BOOTLOAD_SPEED_ACK";
    case 57:
        return "PIC24_BOOTLOAD_WRITE_ACK";
    case 58:
        return "PIC24_ERASE_FLASH";
    case 59:
        return "PIC24_BOOTLOAD_VERIFY";
    case 61:
        return "PIC24_TEXT_INFO";
    case 62:
        return "PIC24_ERASE_STATE_ERROR";
    case 63:
        return "PIC24_APP_BOOT_OK";
    case 64:
        return "PIC24_WRITE64_ACK";
    case 66:
        return "PIC24_CONFIG_SET";
    case 67:
        return "PIC24_CONSOLE_IO";
    default:
        return "Case Error get_EM250_Packet_Ascii";
    }
}

std::string euiHex(uint64_t eui) {
    // The cast makes the argument fit %llX on platforms where uint64_t is a plain unsigned long.
    return strf("%llX", static_cast<unsigned long long>(eui));
}
std::string euiHexLower(uint64_t eui) {
    return strf("%llx", static_cast<unsigned long long>(eui));
}

} // namespace vel
