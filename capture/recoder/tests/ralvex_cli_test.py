"""ralvex as its users run it: every message with its exit status, the
options' order of effect, pipes, and output that fails to be written."""
import os
import subprocess
import sys
import tempfile
import unittest

RALVEX, KAVRINPACK, HELPERS, CODEC_FAULT, CLOSE_FAULT = sys.argv[1:6]
sys.path.insert(0, HELPERS)
from capture_maker import frame_bytes, pack, run  # noqa: E402

USAGE = (b"kavrin recode, version 0.2.0-dev\n\t-r:  frames per second\n"
         b"\t-i:  input filename (or - for stdin)\n"
         b"\t-c:  specify output codec to use (y4m, theora, vp9)\n"
         b"\t-o:  output filename (or - for stdout)\n\t-h:  print help text\n")


def die_text(message):
    return b"ERROR: " + message + b"\nI die...\n"


def y4m_frames(data):
    """The frames of a YUV4MPEG2 stream, as raw plane bytes."""
    header, _, rest = data.partition(b"\n")
    tags = dict((t[:1], t[1:]) for t in header.split()[1:])
    w, h = int(tags[b"W"]), int(tags[b"H"])
    size = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    frames = []
    while rest:
        assert rest.startswith(b"FRAME\n"), rest[:10]
        frames.append(rest[6:6 + size])
        rest = rest[6 + size:]
    return header, frames


def ogg_pages(data):
    """(flags, lacing values, end offset) of each page of an Ogg stream."""
    pos = 0
    while pos < len(data):
        assert data[pos:pos + 4] == b"OggS", pos
        flags, nsegs = data[pos + 5], data[pos + 26]
        lacing = data[pos + 27:pos + 27 + nsegs]
        pos += 27 + nsegs + sum(lacing)
        yield flags, lacing, pos


def ogg_packets(data):
    """(packet count, flags of the pages) of an Ogg stream."""
    pages = list(ogg_pages(data))
    return sum(sum(1 for v in lacing if v < 255) for _, lacing, _ in pages), [f for f, _, _ in pages]


def upright(w, h, seed):
    """What ralvex writes for kavrinpack's frame: the input's picture, of
    which the capture keeps the top-left (w/2) x (h/2) of each chroma plane;
    an odd size repeats its last chroma column and row (grey when the
    capture has no chroma)."""
    src = frame_bytes(w, h, seed)
    luma, cw_in, ch_in = w * h, (w + 1) // 2, (h + 1) // 2
    planes = [[src[r * w:(r + 1) * w] for r in range(h)]]
    for p in range(2):
        base = luma + p * cw_in * ch_in
        kept = [src[base + r * cw_in:base + r * cw_in + w // 2] for r in range(h // 2)]
        if not kept or not kept[0]:
            planes.append([b"\x80" * cw_in] * ch_in)
            continue
        rows = [row + row[-1:] * (cw_in - len(row)) for row in kept]
        planes.append(rows + rows[-1:] * (ch_in - len(rows)))
    return b"".join(b"".join(rows) for rows in planes)


class RalvexTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.capture = pack(KAVRINPACK, self.dir, "c", 6, 4, [0, 30000, 100000])

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def ralvex(self, *args, stdin=b""):
        return run([RALVEX, *args], stdin)

    def assert_dies(self, args, message):
        result = self.ralvex(*args)
        self.assertEqual((result.returncode, result.stderr, result.stdout), (1, die_text(message), b""))

    def test_usage(self):
        result = self.ralvex("-h")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, USAGE, b""))
        # Options take effect in order: the output is created before -h.
        out = self.path("out.y4m")
        with open(out, "w") as f:
            f.write("old")
        result = self.ralvex("-o", out, "-h")
        self.assertEqual((result.returncode, result.stdout), (0, USAGE))
        self.assertEqual(os.path.getsize(out), 0)
        # A usage text that cannot be written is a failed write.
        with open("/dev/full", "wb") as full:
            result = subprocess.run([RALVEX, "-h"], stdout=full, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((result.returncode, result.stderr),
                         (1, die_text(b"Error writing output: No space left on device")))

    def test_option_errors_in_the_order_they_are_found(self):
        self.assert_dies(["-c", "mpeg", "-h"], b"Unsupported output codec: mpeg\n")
        self.assert_dies(["-c", "Y4M"], b"Unsupported output codec: Y4M\n")
        self.assert_dies([], b"No input file specified")
        self.assert_dies(["-o", self.path("x")], b"No input file specified")
        self.assert_dies(["-i", self.capture], b"No output file specified")
        missing = self.path("missing")
        self.assert_dies(["-i", missing, "-c", "mpeg"],
                         b"Error opening input file(%s): No such file or directory" % missing.encode())
        bad_out = self.path("no/dir/out")
        self.assert_dies(["-o", bad_out, "-i", missing],
                         b"Error opening output file(%s): No such file or directory" % bad_out.encode())

    def test_rates_outside_the_range_are_refused_by_name(self):
        for rate in ("0", "-25", "1000001", "abc", "", "25fps", "99999999999"):
            self.assert_dies(["-r", rate, "-i", self.capture, "-o", "-"],
                             b"Invalid frame rate: %s (must be a whole number from 1 to 1000000)"
                             % rate.encode())
        for rate in ("1", "1000000"):
            result = self.ralvex("-r", rate, "-i", self.capture, "-o", "-")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(result.stdout.startswith(b"YUV4MPEG2 W6 H4 F%s:1 Ip\n" % rate.encode()))

    def test_input_that_is_not_a_capture(self):
        junk = self.path("junk")
        with open(junk, "wb") as f:
            f.write(b"YUV4MPEG2 W6 H4 F25:1\n")
        self.assert_dies(["-i", junk, "-o", "-"], b"Could not create input stream (error 6)")
        self.assert_dies(["-i", "-", "-o", "-"], b"Could not create input stream (error 6)")

    def test_a_cut_capture_gives_every_frame_decoded(self):
        # Cut anywhere, down to a single frame, a capture gives what its
        # decoded frames give as a whole capture, then the decode error: in
        # both formats, over runs, with irregular capture times.
        times = [i * 40000 + (i % 3) * 13000 for i in range(70)]
        with open(pack(KAVRINPACK, self.dir, "full", 32, 16, times), "rb") as f:
            data = f.read()
        record_ends, at = [], 40
        while data[at:at + 4] == b"KFRM":
            at += 32 + int.from_bytes(data[at + 16:at + 20], "little")
            record_ends.append(at)
        cut = self.path("cut.kavrin")
        for decoded in (1, 2, 66, len(times)):
            whole = pack(KAVRINPACK, self.dir, "whole", 32, 16, times[:decoded])
            with open(cut, "wb") as f:
                f.write(data[:record_ends[decoded - 1] + 20])
            for codec in ("y4m", "theora", "vp9"):
                out, whole_out = self.path("cut." + codec), self.path("whole." + codec)
                self.assert_dies(["-c", codec, "-i", cut, "-o", out],
                                 b"KavrinStreamDecodeFrame: decode error (code 9)")
                self.assertEqual(self.ralvex("-c", codec, "-i", whole, "-o", whole_out).returncode, 0)
                with open(out, "rb") as f, open(whole_out, "rb") as w:
                    self.assertEqual(f.read(), w.read(), (decoded, codec))
        check = run(["oggz-validate", self.path("cut.theora")])
        self.assertEqual((check.returncode, check.stdout, check.stderr), (0, b"", b""))

    def test_frames_land_on_the_nearest_ticks(self):
        result = self.ralvex("-i", self.capture, "-o", "-")
        self.assertEqual(result.returncode, 0, result.stderr)
        header, frames = y4m_frames(result.stdout)
        self.assertEqual(header, b"YUV4MPEG2 W6 H4 F25:1 Ip")
        self.assertEqual(frames, [upright(6, 4, i) for i in range(3)])
        dropped = pack(KAVRINPACK, self.dir, "d", 5, 3, [0, 10000, 20000, 40000])
        _, frames = y4m_frames(self.ralvex("-i", dropped, "-o", "-").stdout)
        self.assertEqual(frames, [upright(5, 3, 0), upright(5, 3, 3)])
        tie = pack(KAVRINPACK, self.dir, "t", 5, 3, [0, 40000])
        _, frames = y4m_frames(self.ralvex("-r", "50", "-i", tie, "-o", "-").stdout)
        self.assertEqual(frames, [upright(5, 3, 0), upright(5, 3, 0), upright(5, 3, 1)])

    def test_ffmpeg_reads_the_videos_back(self):
        capture = pack(KAVRINPACK, self.dir, "o", 33, 17, [i * 40000 for i in range(4)])
        video = self.path("o.y4m")
        self.assertEqual(self.ralvex("-i", capture, "-o", video).returncode, 0)
        probe = run(["ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames",
                     "-of", "csv=p=0", video])
        self.assertEqual((probe.returncode, probe.stdout.strip(), probe.stderr), (0, b"4", b""))
        # Through kavrinpack and back, the same video.
        again = self.path("again.kavrin")
        self.assertEqual(run([KAVRINPACK, video, again]).returncode, 0)
        with open(video, "rb") as f:
            self.assertEqual(self.ralvex("-i", again, "-o", "-").stdout, f.read())
        # A recording that ends on a still screen: converted at a constant
        # rate, ffmpeg gives it its true length, a frame for each tick.
        still = pack(KAVRINPACK, self.dir, "still", 64, 48, [i * 40000 for i in range(30)] + [6000000])
        ticks = len(y4m_frames(self.ralvex("-i", still, "-o", "-").stdout)[1])
        ogg = self.path("still.ogg")
        self.assertEqual(self.ralvex("-c", "theora", "-i", still, "-o", ogg).returncode, 0)
        converted = run(["ffmpeg", "-v", "error", "-i", ogg, "-vsync", "cfr", "-f", "framemd5", "-"])
        self.assertEqual(converted.returncode, 0, converted.stderr)
        self.assertEqual(sum(1 for line in converted.stdout.splitlines() if not line.startswith(b"#")), ticks)

    def test_repeated_and_backward_times_end(self):
        odd = pack(KAVRINPACK, self.dir, "r", 4, 2, [0, 0, 40000, 40000, 20000, 80000])
        result = self.ralvex("-i", odd, "-o", "-")
        self.assertEqual(result.returncode, 0, result.stderr)
        _, frames = y4m_frames(result.stdout)
        # A frame whose time repeats takes over from the one before it (1
        # replaces 0, 3 replaces 2); one whose time goes back follows the
        # frame before it, at the next tick, and the rest keep their spacing.
        self.assertEqual(frames, [upright(4, 2, i) for i in (1, 3, 4, 5)])

    def test_short_streams(self):
        empty = pack(KAVRINPACK, self.dir, "e", 4, 2, [])
        result = self.ralvex("-i", empty, "-o", "-")
        self.assertEqual((result.returncode, result.stdout), (0, b"YUV4MPEG2 W4 H2 F25:1 Ip\n"))
        single = pack(KAVRINPACK, self.dir, "s", 4, 2, [99])
        _, frames = y4m_frames(self.ralvex("-i", single, "-o", "-").stdout)
        self.assertEqual(frames, [upright(4, 2, 0)])
        # Without frames, Theora gives a complete stream of its headers.
        ogg_path = self.path("empty.ogg")
        self.assertEqual(self.ralvex("-c", "theora", "-i", empty, "-o", ogg_path).returncode, 0)
        check = run(["oggz-validate", ogg_path])
        self.assertEqual((check.returncode, check.stdout, check.stderr), (0, b"", b""))

    def test_progress_on_a_terminal_only(self):
        capture = pack(KAVRINPACK, self.dir, "long", 64, 48, [i * 40000 for i in range(30)])
        on_tty, piped = self.path("tty.ogg"), self.path("piped.ogg")
        command = " ".join([RALVEX, "-c", "theora", "-i", capture, "-o", on_tty])
        terminal = run(["script", "-qec", command, "/dev/null"])
        self.assertEqual(terminal.returncode, 0, terminal.stdout)
        # One line rewritten in place, ended by a newline in its final state.
        self.assertTrue(terminal.stdout.startswith(b"\rframes "), terminal.stdout)
        last = terminal.stdout.split(b"\r")[-2 if terminal.stdout.endswith(b"\r\n") else -1]
        self.assertTrue(last.startswith(b"frames 30  time 0:00:01.2  "), terminal.stdout)
        self.assertIn(b"input 100%", last)
        self.assertTrue(terminal.stdout.endswith(b"\n"))
        result = self.ralvex("-c", "theora", "-i", capture, "-o", piped)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(on_tty, "rb") as a, open(piped, "rb") as b:
            self.assertEqual(a.read(), b.read())
        # An error message starts on a line of its own.
        failing = run(["script", "-qec", " ".join([RALVEX, "-i", capture, "-o", "/dev/full"]), "/dev/null"])
        self.assertNotIn(b"frames", failing.stdout.split(b"ERROR:")[0].split(b"\n")[-1])

    def test_later_options_replace_earlier_ones(self):
        result = self.ralvex("-c", "theora", "-c", "y4m", "-i", self.capture, "-o", "-")
        self.assertTrue(result.stdout.startswith(b"YUV4MPEG2 "))
        result = self.ralvex("-c", "y4m", "-c", "theora", "-i", self.capture, "-o", "-")
        self.assertTrue(result.stdout.startswith(b"OggS"))
        a, b = self.path("a"), self.path("b")
        result = self.ralvex("-o", a, "-o", b, "-i", self.capture)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.path.getsize(a), 0)
        with open(b, "rb") as f:
            self.assertTrue(f.read().startswith(b"YUV4MPEG2 W6 H4"))

    def test_the_input_is_never_its_own_output(self):
        with open(self.capture, "rb") as f:
            data = f.read()
        link = self.path("link.kavrin")
        os.link(self.capture, link)
        for args in (["-i", self.capture, "-o", self.capture], ["-o", self.capture, "-i", self.capture],
                     ["-i", link, "-o", self.capture], ["-o", self.capture, "-i", link, "-h"]):
            self.assert_dies(args, b"The output is the input file: it would be destroyed")
            with open(self.capture, "rb") as f:
                self.assertEqual(f.read(), data, args)
        # Standard output onto the input file, as a shell redirection makes it.
        with open(self.capture, "ab") as same:
            result = subprocess.run([RALVEX, "-i", self.capture, "-o", "-"], stdout=same, stderr=subprocess.PIPE)
        self.assertEqual((result.returncode, result.stderr),
                         (1, die_text(b"The output is the input file: it would be destroyed")))

    def test_unknown_options_are_reported_and_skipped(self):
        result = self.ralvex("-x", "-i", self.capture, "operand", "-o", "-", "-r")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"invalid option -- 'x'", result.stderr)
        self.assertIn(b"option requires an argument -- 'r'", result.stderr)
        self.assertEqual(len(y4m_frames(result.stdout)[1]), 3)

    def test_pipes_in_and_out(self):
        with open(self.capture, "rb") as f:
            data = f.read()
        result = self.ralvex("-i", "-", "-o", "-", stdin=data)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(y4m_frames(result.stdout)[1], [upright(6, 4, i) for i in range(3)])
        # WebM on a pipe is live: the segment's size is unknown, and a
        # reader takes each cluster as it comes.
        result = self.ralvex("-c", "vp9", "-i", "-", "-o", "-", stdin=data)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"\x18\x53\x80\x67\x01\xff\xff\xff\xff\xff\xff\xff", result.stdout[:64])
        probe = run(["ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames",
                     "-of", "csv=p=0", "-"], result.stdout)
        self.assertEqual((probe.returncode, probe.stdout.strip(), probe.stderr), (0, b"3", b""))

    def test_write_failures_are_fatal(self):
        self.assert_dies(["-i", self.capture, "-o", "/dev/full"],
                         b"Error writing output: No space left on device")
        big = pack(KAVRINPACK, self.dir, "big", 64, 64, [i * 40000 for i in range(40)])
        proc = subprocess.Popen([RALVEX, "-i", big, "-o", "-"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        proc.stdout.read(100)
        proc.stdout.close()
        err = proc.stderr.read()
        proc.stderr.close()
        self.assertEqual(proc.wait(timeout=30), 1)
        self.assertEqual(err, die_text(b"Error writing output: Broken pipe"))

    def test_a_failing_close_is_a_failed_write(self):
        out = os.path.realpath(self.path("out.y4m"))
        env = dict(os.environ, LD_PRELOAD=CLOSE_FAULT, CLOSE_FAIL_PATH=out, ASAN_OPTIONS="verify_asan_link_order=0")
        result = subprocess.run([RALVEX, "-i", self.capture, "-o", out], capture_output=True, timeout=60, env=env)
        self.assertEqual((result.returncode, result.stderr),
                         (1, die_text(b"Error writing output: Input/output error")))

    def test_theora_has_a_frame_for_each_tick_and_validates(self):
        times = [0, 31000, 45000, 130000, 135000, 300000, 300000, 310000, 420000]
        for w, h in ((320, 240), (1280, 720), (100, 75), (33, 17), (1, 1)):
            capture = pack(KAVRINPACK, self.dir, "v%dx%d" % (w, h), w, h, times)
            for rate in ("25", "7"):
                y4m = self.ralvex("-r", rate, "-i", capture, "-o", "-")
                ogg_path = self.path("out.ogg")
                ogg = self.ralvex("-r", rate, "-c", "theora", "-i", capture, "-o", ogg_path)
                self.assertEqual((ogg.returncode, ogg.stderr), (0, b""))
                with open(ogg_path, "rb") as f:
                    packets, flags = ogg_packets(f.read())
                self.assertEqual(packets - 3, len(y4m_frames(y4m.stdout)[1]), (w, h, rate))
                self.assertEqual(flags[0], 0x02)     # beginning of stream
                self.assertEqual(flags[-1] & 0x04, 0x04)  # end of stream
                check = run(["oggz-validate", ogg_path])
                self.assertEqual((check.returncode, check.stdout, check.stderr), (0, b"", b""), (w, h))

    def test_encoded_write_failures_are_fatal(self):
        for codec in ("theora", "vp9"):
            self.assert_dies(["-c", codec, "-i", self.capture, "-o", "/dev/full"],
                             b"Error writing output: No space left on device")

    def test_a_file_size_limit_leaves_a_whole_video(self):
        # With the limit's signal at its default action, as a shell leaves
        # it: a failed write like any other. The Ogg file ends on its last
        # packet, as a stream's end; YUVMPEG2 on its last whole frame.
        import resource
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (200000, 200000))
        big = pack(KAVRINPACK, self.dir, "big", 160, 120, [i * 40000 for i in range(40)])
        longer = pack(KAVRINPACK, self.dir, "longer", 160, 120, [i * 40000 for i in range(150)])
        # WebM clusters are whole runs: the limit falls in the second of three.
        whole = self.path("whole.webm")
        self.assertEqual(self.ralvex("-c", "vp9", "-i", longer, "-o", whole).returncode, 0)
        webm_limit = os.path.getsize(whole) * 7 // 10
        limit_webm = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (webm_limit, webm_limit))
        for codec in ("theora", "y4m", "vp9"):
            out = self.path("cut." + codec)
            capture = longer if codec == "vp9" else big
            result = subprocess.run([RALVEX, "-c", codec, "-i", capture, "-o", out], capture_output=True,
                                    timeout=120, preexec_fn=limit_webm if codec == "vp9" else limit)
            self.assertEqual((result.returncode, result.stderr),
                             (1, die_text(b"Error writing output: File too large")), codec)
            with open(out, "rb") as f:
                data = f.read()
            if codec == "y4m":
                _, frames = y4m_frames(data)
                self.assertEqual(frames, [upright(160, 120, i) for i in range(len(frames))])
                self.assertGreater(len(frames), 0)
                continue
            if codec == "vp9":
                # WebM ends on its last whole cluster: a whole run.
                played = run(["ffmpeg", "-v", "error", "-i", out, "-f", "framemd5", "-"])
                self.assertEqual((played.returncode, played.stderr), (0, b""))
                frames = sum(1 for line in played.stdout.splitlines() if not line.startswith(b"#"))
                self.assertEqual((frames > 0, frames % 64), (True, 0), frames)
                continue
            packets, flags = ogg_packets(data)
            self.assertEqual(flags[-1] & 0x04, 0x04)
            check = run(["oggz-validate", out])
            self.assertEqual((check.returncode, check.stdout, check.stderr), (0, b"", b""))
            played = run(["ffmpeg", "-v", "error", "-i", out, "-f", "framemd5", "-"])
            self.assertEqual((played.returncode, played.stderr), (0, b""))
            self.assertEqual(sum(1 for line in played.stdout.splitlines() if not line.startswith(b"#")), packets - 3)
            self.assertGreater(packets - 3, 1)

    @unittest.skipIf(os.environ.get("SUITE_SANITIZED"), "a memory limit defeats the sanitizer")
    def test_theora_refusing_to_start_is_reported(self):
        import resource
        huge = self.path("huge.kavrin")
        result = run([KAVRINPACK, "-", huge], b"YUV4MPEG2 W4096 H4096 F25:1\nFRAME\n" + bytes(4096 * 4096 * 3 // 2))
        self.assertEqual(result.returncode, 0, result.stderr)
        limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (200 << 20, 200 << 20))
        result = subprocess.run([RALVEX, "-c", "theora", "-i", huge, "-o", self.path("o.ogg")],
                                capture_output=True, preexec_fn=limit, timeout=60)
        # Our settings are ones libtheora takes, so its -10 can only mean memory.
        self.assertEqual((result.returncode, result.stderr),
                         (1, b"theora error(theora_encode_init): -10\nOut of memory for a 4096x4096 frame\n"))

    def test_each_failing_theora_call_is_reported(self):
        env = dict(os.environ, LD_PRELOAD=CODEC_FAULT, ASAN_OPTIONS="verify_asan_link_order=0")
        whole = self.ralvex("-c", "theora", "-i", self.capture, "-o", "-").stdout
        calls = ("theora_encode_init", "theora_encode_header", "theora_encode_comment",
                 "theora_encode_tables", "theora_encode_YUVin", "theora_encode_packetout", "theora_control")
        for call in calls:
            out = self.path("f.ogg")
            result = subprocess.run([RALVEX, "-c", "theora", "-i", self.capture, "-o", out],
                                    capture_output=True, timeout=60,
                                    env=dict(env, CODEC_FAIL=call, CODEC_FAIL_RESULT="-23"))
            self.assertEqual((result.returncode, result.stderr),
                             (1, b"theora error(%s): -23\n" % call.encode()), call)
            with open(out, "rb") as f:
                written = f.read()
            # What was written stays, whole pages of a sound run: the
            # identification page once it is out.
            self.assertTrue(whole.startswith(written), call)
            self.assertIn(len(written), [0] + [end for _, _, end in ogg_pages(whole)], call)
            if call in ("theora_encode_YUVin", "theora_encode_packetout", "theora_control"):
                self.assertGreaterEqual(ogg_packets(written)[0], 1, call)
        # A failure in a later run, on whichever worker, and on one CPU,
        # where the run that failed is still filling: what went out is whole
        # pages, in order, of what a sound run writes.
        long = pack(KAVRINPACK, self.dir, "long", 32, 16, [i * 40000 for i in range(300)])
        sound = subprocess.run([RALVEX, "-c", "theora", "-i", long, "-o", "-"],
                               capture_output=True, timeout=60, env=env)
        self.assertEqual(sound.returncode, 0, sound.stderr)  # the shim itself passes through
        one_cpu = lambda: os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
        for pin in (None, one_cpu):
            failed = subprocess.run([RALVEX, "-c", "theora", "-i", long, "-o", "-"], capture_output=True,
                                    timeout=60, preexec_fn=pin,
                                    env=dict(env, CODEC_FAIL="theora_encode_YUVin", CODEC_FAIL_AFTER="150"))
            self.assertEqual((failed.returncode, failed.stderr), (1, b"theora error(theora_encode_YUVin): -1\n"))
            self.assertTrue(sound.stdout.startswith(failed.stdout))
            self.assertIn(len(failed.stdout), [end for _, _, end in ogg_pages(sound.stdout)])
            self.assertLess(len(failed.stdout), len(sound.stdout))
        # libvpx's failures, in a run's worker, with libvpx's text; one for
        # want of memory says so.
        for call, name, result, text in (
                ("vpx_codec_enc_init_ver", b"vpx_codec_enc_init", "1", b"Unspecified internal error\n"),
                ("vpx_codec_control_", b"vpx_codec_control", "1", b"Unspecified internal error\n"),
                ("vpx_codec_encode", b"vpx_codec_encode", "2",
                 b"Memory allocation error\nOut of memory for a 32x16 frame\n")):
            failed = subprocess.run([RALVEX, "-c", "vp9", "-i", long, "-o", self.path("f.webm")],
                                    capture_output=True, timeout=60,
                                    env=dict(env, CODEC_FAIL=call, CODEC_FAIL_RESULT=result))
            self.assertEqual((failed.returncode, failed.stderr), (1, b"vpx error(%s): %s" % (name, text)))

    @unittest.skipIf(os.environ.get("SUITE_SANITIZED"), "sanitizer builds check leaks themselves")
    def test_no_leaks(self):
        for codec in ("y4m", "theora", "vp9"):
            result = run(["valgrind", "-q", "--leak-check=full", "--errors-for-leak-kinds=definite,indirect,possible",
                          "--error-exitcode=99", RALVEX, "-c", codec, "-i", self.capture, "-o", self.path("o")])
            self.assertEqual(result.returncode, 0, (codec, result.stderr))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
