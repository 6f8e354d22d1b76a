"""An RGBA PNG from rows of pixels, for the icon scripts beside it (no imaging library needed)."""
import struct
import zlib


def rgba_png(size, rows):
    """A size x size PNG, 8 bits per channel; `rows` holds each row's filter byte then its pixels."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    out += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    out += chunk(b"IEND", b"")
    return out
