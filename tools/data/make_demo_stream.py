#!/usr/bin/env python3
"""Writes demo-stream.txt: a radio stream as the USB radio would send it.

The file is text. Lines starting with '#' are comments and blank lines are
skipped; every other line holds stream bytes, with the escapes \\r, \\n, \\\\
and \\xHH. The file's own line breaks are not part of the stream.
"""
import base64
import os
import struct

UMAC = 0x34C69A00


def crc8(text: bytes) -> int:
    crc = 0
    for c in text:
        crc ^= c
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def b64(data: bytes) -> bytes:
    return base64.urlsafe_b64encode(data)


def line(prefix: bytes, payload: bytes, suffix: bytes = b"") -> bytes:
    text = b64(payload)
    return prefix + text + b"%02X" % crc8(text) + suffix


def telemetry(serial, up, power, volt, freq, temp, life_wh, state=0x80, rssi=0x42):
    """A 39-byte telemetry packet: little-endian MAC, big-endian 16-bit fields."""
    p = bytearray(39)
    struct.pack_into("<II", p, 0, serial, UMAC)
    p[11] = rssi
    struct.pack_into(">H", p, 16, up)
    p[18] = 20           # reply size
    p[19] = ord("0")     # telemetry
    p[22] = state
    struct.pack_into(">H", p, 25, power)
    p[29] = freq
    struct.pack_into(">H", p, 30, volt)
    p[32] = temp
    struct.pack_into(">HH", p, 33, life_wh % 1000, life_wh // 1000)
    return bytes(p)


def heartbeat(serial, rssi):
    """A short heartbeat payload naming a radio of the PAN."""
    p = bytearray(12)
    struct.pack_into("<II", p, 0, serial, UMAC)
    p[8] = rssi
    p[9] = 1
    return bytes(p)


def znet_frame(payload: bytes) -> bytes:
    out = bytearray(b"\x06\x06")
    checksum = (-sum(payload)) & 0xFF
    for b in payload + bytes([checksum]):
        if b in (0x04, 0x05, 0x06):
            out.append(0x05)
        out.append(b)
    out.append(0x04)
    return bytes(out)


def znet_telemetry(serial):
    """Type-26 frame in the newer layout ("01" marker) from inverter serial."""
    head = struct.pack("<II", serial, UMAC) + bytes([1, 2, 0, 0, 0, 0, 26, 0, 0x55, 20])
    data = bytes(range(20))
    return b"01" + head + data


def escape(data: bytes) -> str:
    out = []
    for b in data:
        if b == 0x0D:
            out.append("\\r")
        elif b == 0x0A:
            out.append("\\n")
        elif b == 0x5C:
            out.append("\\\\")
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\x%02X" % b)
    return "".join(out)


def main():
    inverters = [110076862, 110076901, 110077015]
    chunks = [
        ("USB radio boot reply", b"AT=PANBOOT=EM250 1.15\r\n"),
        ("coordinator heartbeat with its own serial number",
         line(b"WZ=", heartbeat(110000042, 0), b",S=110000042") + b"\r\n"),
    ]
    for rnd in range(3):
        for i, serial in enumerate(inverters):
            chunks.append((f"telemetry of {serial}",
                           line(b"WS=", telemetry(serial, 120 + rnd, 180 + 7 * i + rnd, 240 - i,
                                                  60, 31 + i, 14666 + 3 * rnd)) + b"\r\n"))
        chunks.append(("heartbeat", line(b"WZ=", heartbeat(inverters[rnd], 0x40 + rnd),
                                         b",S=110000042") + b"\r\n"))
    bad = line(b"WS=", telemetry(110076901, 125, 199, 239, 60, 32, 14680))
    bad = bad[:10] + (b"A" if bad[10:11] != b"A" else b"B") + bad[11:]
    chunks += [
        ("a line damaged on the air: CRC error", bad + b"\r\n"),
        ("line noise and a lone frame-start byte", b"\x00\xff\x13#~\x06Q\r\n"),
        ("ZNet telemetry frame (newer layout)", znet_frame(znet_telemetry(110077015))),
        ("acknowledgement and diagnostic text", b"OK 01\r\nWD=PAN channel 15 pan id 2A5C\r\n"),
        ("telemetry after the frame", line(b"WS=", telemetry(110076862, 124, 199, 241, 60, 33,
                                                             14672)) + b"\r\n"),
    ]
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "demo-stream.txt"), "w", newline="\n") as f:
        f.write("# A recorded USB radio stream for veldecode (written by make_demo_stream.py).\n")
        f.write("# Escapes: \\r \\n \\\\ \\xHH; the file's own line breaks are not stream bytes.\n")
        for title, data in chunks:
            f.write(f"# {title}\n{escape(data)}\n")


if __name__ == "__main__":
    main()
