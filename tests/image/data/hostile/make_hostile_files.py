#!/usr/bin/env python3
"""Writes the small files that claim huge images, which the image tests decode with bounded memory.

Each file is a few hundred bytes: a header naming a huge size and a little data, so that a decoder
which allocates from the header rather than from what the file holds shows itself. Run from anywhere;
the files land beside this script. The JPEG starts as an 8 x 8 picture from cjpeg (libjpeg-turbo-progs)
whose frame header is then made to claim 65500 x 65500.
"""
import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    assert len(data) < 1024, name
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png():
    # 8-bit RGB, 100000 x 100000; the data holds two rows of zeros.
    ihdr = struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0)
    idat = zlib.compress(bytes(2 * (1 + 3 * 100000)), 9)[:300]
    write("png_100000x100000.png", b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) +
          png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))


def bmp():
    data = bytes(64)
    info = struct.pack("<IiiHHIIiiII", 40, 65535, 65535, 1, 24, 0, 0, 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    write("bmp_65535x65535.bmp", header + info + data)


def tga():
    # Uncompressed true colour, 24 bits, top-down.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 65535, 65535, 24, 0x20)
    write("tga_65535x65535.tga", header + bytes(64))


def tiff(name, entries, data=b""):
    """Little-endian classic TIFF: the data at offset 8, the directory after it. Entries are
    (tag, type, count, value) with LONG values or SHORT values in the entry itself."""
    ifd_offset = 8 + len(data) + (len(data) & 1)
    body = b"II*\x00" + struct.pack("<I", ifd_offset) + data + bytes(len(data) & 1)
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in sorted(entries):
        packed = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
        ifd += struct.pack("<HHI", tag, kind, count) + packed
    write(name, body + ifd + struct.pack("<I", 0))


SHORT, LONG = 3, 4


def tiffs():
    side = 1000000
    common = [(256, LONG, 1, side), (257, LONG, 1, side), (258, SHORT, 1, 8), (259, SHORT, 1, 1),
              (262, SHORT, 1, 1), (277, SHORT, 1, 1)]
    data = bytes(256)
    # One strip of the whole image, holding 256 bytes.
    tiff("tiff_1e6x1e6_one_strip.tif", common + [(273, LONG, 1, 8), (278, LONG, 1, side), (279, LONG, 1, len(data))],
         data)
    # A strip per row claimed, but both strip tables point past the end of the file.
    tiff("tiff_1e6x1e6_strip_table_cut.tif",
         common + [(273, LONG, side, 1 << 20), (278, LONG, 1, 1), (279, LONG, side, 1 << 21)], data)
    # No strips at all.
    tiff("tiff_1e6x1e6_no_strips.tif", common, data)
    # RGB in three planes, one strip each: a plane's strip alone would claim a terabyte. The strip
    # tables sit at the start of the data, the 256 bytes of every plane after them.
    tables = struct.pack("<3I", 32, 32, 32) + struct.pack("<3I", len(data), len(data), len(data))
    planar = [(256, LONG, 1, side), (257, LONG, 1, side), (258, SHORT, 1, 8), (259, SHORT, 1, 1),
              (262, SHORT, 1, 2), (277, SHORT, 1, 3), (284, SHORT, 1, 2), (278, LONG, 1, side),
              (273, LONG, 3, 8), (279, LONG, 3, 20)]
    tiff("tiff_1e6x1e6_planar.tif", planar, tables + data)
    # RGB in 524288 x 524288 tiles, four of them, each claiming a gigabyte of the 256 bytes there are;
    # a row of tiles would take terabytes. The tile tables sit at the start of the data.
    tile = 1 << 19
    tables = struct.pack("<4I", 40, 40, 40, 40) + struct.pack("<4I", *([1 << 30] * 4))
    tiled = [(256, LONG, 1, side), (257, LONG, 1, side), (258, SHORT, 1, 8), (259, SHORT, 1, 1),
             (262, SHORT, 1, 2), (277, SHORT, 1, 3), (322, LONG, 1, tile), (323, LONG, 1, tile),
             (324, LONG, 4, 8), (325, LONG, 4, 24)]
    tiff("tiff_1e6x1e6_tiled.tif", tiled, tables + data)
    # YCbCr goes through libtiff's whole-image reader, whose raster of 50000 x 50000 pixels would take
    # 10 GB; the one uncompressed strip holds 256 bytes.
    ycbcr = [(256, LONG, 1, 50000), (257, LONG, 1, 50000), (258, SHORT, 1, 8), (259, SHORT, 1, 1),
             (262, SHORT, 1, 6), (277, SHORT, 1, 3), (278, LONG, 1, 50000), (273, LONG, 1, 8),
             (279, LONG, 1, len(data))]
    tiff("tiff_ycbcr_50000x50000.tif", ycbcr, data)


def jpeg():
    ppm = b"P6\n8 8\n255\n" + bytes(range(192))
    small = subprocess.run(["cjpeg", "-baseline"], input=ppm, stdout=subprocess.PIPE, check=True).stdout
    sof = small.index(b"\xff\xc0")
    # Frame header: marker, length, precision, then height and width.
    patched = small[:sof + 5] + struct.pack(">HH", 65500, 65500) + small[sof + 9:]
    write("jpeg_65500x65500.jpg", patched)


def psd():
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, 30000, 30000, 8, 3)
    # Empty colour-mode data, image resources and layers; raw composite data that stops at once.
    write("psd_30000x30000.psd", header + struct.pack(">III", 0, 0, 0) + struct.pack(">H", 0) + bytes(64))


def gif():
    screen = b"GIF89a" + struct.pack("<HHBBB", 10, 10, 0x80, 0, 0) + bytes(6)
    frame = b"," + struct.pack("<HHHHB", 0, 0, 65535, 65535, 0)
    # LZW with 2-bit codes: a clear code, a few pixels, the end code.
    data = b"\x02\x04\x84\x8f\x09\x00"
    write("gif_frame_65535x65535_on_10x10.gif", screen + frame + data + b";")


if __name__ == "__main__":
    png()
    bmp()
    tga()
    tiffs()
    jpeg()
    psd()
    gif()
