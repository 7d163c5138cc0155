#!/usr/bin/env python3
"""Writes test_sound.wav, the speaker test's sound of zarn-system-detect:
PCM mono 8000 Hz 16-bit, a "LIST" chunk before the "data" chunk, 178192 data
bytes of a 1000 Hz tone at half scale that fades in and out over 20 ms."""
import math
import os
import struct

RATE = 8000
HZ = 1000
DATA_BYTES = 178192
FADE = RATE // 50


def main():
    n = DATA_BYTES // 2
    samples = []
    for i in range(n):
        gain = min(1.0, i / FADE, (n - 1 - i) / FADE)
        samples.append(int(16384 * gain * math.sin(2 * math.pi * HZ * i / RATE)))
    data = struct.pack("<%dh" % n, *samples)
    info = b"INFO" + b"ISFT" + struct.pack("<I", 6) + b"zarn\0\0"
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"LIST" + struct.pack("<I", len(info)) + info +
            b"data" + struct.pack("<I", len(data)) + data)
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_sound.wav")
    with open(out, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


if __name__ == "__main__":
    main()
