"""A PNG of 8-bit RGB pixels, for pictures of the screen (the end-to-end tests and the benches)."""

import struct
import zlib


def rgb_png(width, height, rows, level=6):
    """The PNG file of `height` rows of `width` RGB pixels; `rows` yields each row's 3 * width bytes."""

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    data = b"".join(b"\0" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(data, level)) + chunk(b"IEND", b""))
