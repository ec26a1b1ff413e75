#!/usr/bin/env python3
"""Draws the two 16 x 16 status pictures of the game servers: server1.png (the first game server)
and server2.png (the second), a coloured disc with the server's digit. Run by hand; the pictures are
kept in the tree beside this script."""

import os
import struct
import zlib

SIZE = 16

# 5 x 7 digits, one string per row, "#" for a set pixel.
DIGITS = {
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
}


def picture(digit, fill, edge):
    pixels = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]
    centre = (SIZE - 1) / 2
    for y in range(SIZE):
        for x in range(SIZE):
            distance = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
            if distance <= 7.6:
                pixels[y][x] = edge + (255,) if distance > 6.5 else fill + (255,)
    for row, line in enumerate(DIGITS[digit]):
        for column, mark in enumerate(line):
            if mark == "#":
                pixels[4 + row][5 + column] = (255, 255, 255, 255)
    return pixels


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in pixels)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    pictures = {
        "server1.png": picture("1", (47, 111, 208), (28, 70, 140)),
        "server2.png": picture("2", (232, 134, 42), (168, 88, 20)),
    }
    for name, pixels in pictures.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(png(pixels))


if __name__ == "__main__":
    main()
