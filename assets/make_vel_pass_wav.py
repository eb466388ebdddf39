#!/usr/bin/env python3
"""Writes VEL-pass.wav: a 0.3 s two-tone chime (E6 then A6, each fading out),
played when the first inverter of a site is heard. Mono, 16-bit, 22,050 Hz.
Run from this folder: python3 make_vel_pass_wav.py"""
import math
import struct
import wave

RATE = 22050
NOTES = [(1318.5, 0.12), (1760.0, 0.18)]  # frequency in Hz, length in seconds
VOLUME = 0.45


def note(freq, seconds):
    n = int(RATE * seconds)
    attack = int(RATE * 0.004)  # a few ms of rise, so the note does not click
    for i in range(n):
        t = i / RATE
        env = min(1.0, i / attack) * math.exp(-t * 9.0)
        # A little of the octave above gives the tone a bell-like colour.
        s = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
        yield int(32767 * VOLUME * env * s / 1.25)


def main():
    frames = b"".join(struct.pack("<h", s) for f, d in NOTES for s in note(f, d))
    with wave.open("VEL-pass.wav", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


if __name__ == "__main__":
    main()
