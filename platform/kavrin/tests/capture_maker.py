"""Makes YUV4MPEG2 inputs and capture streams for the command-line tests."""
import os
import subprocess


def plane_sizes(w, h):
    """Plane sizes of a 4:2:0 YUV4MPEG2 frame: chroma is rounded up."""
    return w * h, ((w + 1) // 2) * ((h + 1) // 2)


def frame_bytes(w, h, seed):
    luma, chroma = plane_sizes(w, h)
    return bytes((i * 7 + seed * 13 + (i >> 5)) & 0xFF for i in range(luma + 2 * chroma))


def y4m(w, h, count, header_tags="F25:1 Ip C420jpeg"):
    data = b"YUV4MPEG2 W%d H%d %s\n" % (w, h, header_tags.encode())
    for i in range(count):
        data += b"FRAME\n" + frame_bytes(w, h, i)
    return data


def run(args, stdin=b""):
    return subprocess.run(args, input=stdin, capture_output=True, timeout=60)


def pack(kavrinpack, directory, name, w, h, times, extra=()):
    """Writes a capture of len(times) frames with those capture times."""
    src = os.path.join(directory, name + ".y4m")
    times_path = os.path.join(directory, name + ".times")
    out = os.path.join(directory, name + ".kavrin")
    with open(src, "wb") as f:
        f.write(y4m(w, h, len(times)))
    with open(times_path, "w") as f:
        f.write("".join("%d\n" % t for t in times))
    result = run([kavrinpack, "-t", times_path, *extra, src, out])
    if result.returncode != 0:
        raise RuntimeError(result.stderr.decode())
    return out
