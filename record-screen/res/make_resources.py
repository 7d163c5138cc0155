#!/usr/bin/env python3
"""Makes the screen recorder's own pictures and sounds (run from anywhere;
writes beside this script). Plain colours and shapes, so the files stay small
and a decoded video frame can be told apart by its colours:

  background.png     1200x600  default background: light grey-blue with a darker band at the top
  title_canvas.png   1200x600  canvas of the title animations: dark teal
  intro_strip.png    460x3900  26 slices of 460x150: an orange bar that grows, transparent around it
  outro_strip.png    460x3900  the same in violet, shrinking
  placeholder_*.png  the program's other pictures (not in the video)
  title_sound.pcm    541364 bytes, 44.1 kHz stereo s16le: a 441 Hz tone at amplitude 3 (near silence)
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a); rows are built from runs to stay fast."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw.extend(pixel_row(pixel, y, width))
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


def pixel_row(pixel, y, width):
    row = bytearray()
    for x in range(width):
        row.extend(pixel(x, y))
    return row


def background(x, y):
    if y < 40:
        return (40, 60, 110, 255)
    return (200, 210, 225, 255)


def canvas(x, y):
    return (10, 90, 100, 255)


def strip(colour, grow):
    def pixel(x, y):
        j = y // 150          # slice from the top; slice 25 is shown first
        k = 25 - j            # frame number that shows this slice
        fraction = (k + 1) / 26 if grow else (26 - k) / 26
        inner_y = y % 150
        bar = int(20 + 420 * fraction)
        if 55 <= inner_y < 95 and 20 <= x < bar:
            return colour + (255,)
        if (inner_y in (50, 99) and 15 <= x < 445) or (x in (15, 444) and 50 <= inner_y < 100):
            return (255, 255, 255, 255)
        return (0, 0, 0, 0)    # transparent: premultiplied and straight alpha agree
    return pixel


def flat(colour):
    return lambda x, y: colour + (255,)


def write_pcm(name, size):
    frames = size // 4
    period = [int(round(3 * __import__("math").sin(2 * 3.141592653589793 * i / 100))) for i in range(100)]
    data = bytearray()
    for i in range(frames):
        s = period[i % 100]
        data += struct.pack("<hh", s, s)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


if __name__ == "__main__":
    write_png("background.png", 1200, 600, background)
    write_png("title_canvas.png", 1200, 600, canvas)
    write_png("intro_strip.png", 460, 3900, strip((240, 140, 20), True))
    write_png("outro_strip.png", 460, 3900, strip((150, 70, 200), False))
    write_png("placeholder_320x240.png", 320, 240, flat((128, 128, 128)))
    write_png("placeholder_767x600.png", 767, 600, flat((96, 96, 96)))
    write_pcm("title_sound.pcm", 541364)
