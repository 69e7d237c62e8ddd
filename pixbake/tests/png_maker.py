"""Writes small PNG files for the tests, with the standard library only."""
import struct
import zlib


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def _png(width, height, color_type, bit_depth, rows, extra=b""):
    header = struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, 0)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + extra
            + _chunk(b"IDAT", zlib.compress(raw)) + _chunk(b"IEND", b""))


def palette_png(path, indices, palette, transparent=None, alphas=None):
    """indices: rows of palette indices; palette: (r, g, b) entries;
    transparent: the one fully transparent index, or None; alphas: the
    tRNS values of the first entries instead."""
    extra = _chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if transparent is not None:
        alphas = [255 if i != transparent else 0 for i in range(transparent + 1)]
    if alphas is not None:
        extra += _chunk(b"tRNS", bytes(alphas))
    rows = [bytes(row) for row in indices]
    with open(path, "wb") as f:
        f.write(_png(len(indices[0]), len(indices), 3, 8, rows, extra))


def rgba_png(path, pixels):
    """pixels: rows of (r, g, b, a)."""
    rows = [b"".join(bytes(p) for p in row) for row in pixels]
    with open(path, "wb") as f:
        f.write(_png(len(pixels[0]), len(pixels), 6, 8, rows))


def keyed_16bit_png(path, samples, key):
    """samples: rows of pixels, each a tuple of 16-bit samples (one for
    grey, three for RGB); key: the tRNS colour key in the same form."""
    channels = len(key)
    rows = [b"".join(struct.pack(">%dH" % channels, *p) for p in row) for row in samples]
    with open(path, "wb") as f:
        f.write(_png(len(samples[0]), len(samples), 2 if channels == 3 else 0, 16, rows,
                     _chunk(b"tRNS", struct.pack(">%dH" % channels, *key))))
