"""kavrinpack as its users run it: the options, the input checks, and an
output file that is complete or absent."""
import os
import stat
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from capture_maker import frame_bytes, plane_sizes, run, y4m  # noqa: E402

KAVRINPACK, DUMP = sys.argv[1], sys.argv[2]


class KavrinpackTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return self.path(name)

    def dump(self, capture):
        result = run([DUMP, capture])
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = result.stdout.decode().splitlines()
        return lines[0], [int(line.split()[0]) for line in lines[1:-1]], lines[-1]

    def assert_fails(self, args, message, stdin=b"", lines=1):
        result = run([KAVRINPACK, *args], stdin)
        self.assertEqual(result.returncode, 1, result.stderr)
        err = result.stderr.decode()
        self.assertIn(message, err)
        self.assertEqual(err.count("\n"), lines, err)
        return result

    def assert_no_output_left(self):
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("out")], [])

    def test_default_times_follow_the_frame_rate(self):
        src = self.write("in.y4m", y4m(6, 4, 4, "F30000:1001"))
        result = run([KAVRINPACK, src, self.path("out.kavrin")])
        self.assertEqual(result.returncode, 0, result.stderr)
        header, times, end = self.dump(self.path("out.kavrin"))
        self.assertEqual(header, "size 6x4 cursor 0 fps 0 scale 1")
        self.assertEqual(times, [i * 1000000 * 1001 // 30000 for i in range(4)])
        self.assertEqual(end, "end 257")

    def test_options_reach_the_header_and_times_are_kept_as_given(self):
        src = self.write("in.y4m", y4m(6, 4, 4))
        times = self.write("t", "500\n500\n100\n18446744073709551615\n")
        for storage in ([], ["-u"]):
            out = self.path("out-%d.kavrin" % len(storage))
            result = run([KAVRINPACK, "-t", times, "-c", "-H", "30", "-s", "-2", *storage, src, out])
            self.assertEqual(result.returncode, 0, result.stderr)
            header, got, end = self.dump(out)
            self.assertEqual(header, "size 6x4 cursor 1 fps 30 scale -2")
            self.assertEqual(got, [500, 500, 100, 2**64 - 1])
            self.assertEqual(end, "end 257")
        # -u stores each 36-byte picture as it is: header, 4 records, end.
        self.assertEqual(os.path.getsize(self.path("out-1.kavrin")), 40 + 4 * (32 + 36) + 32)
        self.assertLessEqual(os.path.getsize(self.path("out-0.kavrin")),
                             os.path.getsize(self.path("out-1.kavrin")))

    def test_odd_sizes_keep_the_top_left_chroma_rows_bottom_first(self):
        # 5x3: the input's chroma planes are 3x2; the capture keeps 2x1 of
        # each. Rows are stored bottom row first.
        src = self.write("in.y4m", y4m(5, 3, 1))
        result = run([KAVRINPACK, "-u", src, "-"])
        self.assertEqual(result.returncode, 0, result.stderr)
        luma, chroma = plane_sizes(5, 3)
        frame = frame_bytes(5, 3, 0)
        u, v = frame[luma:luma + chroma], frame[luma + chroma:]
        rows = b"".join(reversed([frame[r * 5:(r + 1) * 5] for r in range(3)]))
        expected = rows + u[:2] + b"\0" + v[:2]  # Y, U at 15, V at 15 + 15/4
        picture = result.stdout[40 + 32:-32]
        self.assertEqual(picture, expected)

    def test_standard_input_and_output(self):
        result = run([KAVRINPACK, "-", "-"], y4m(8, 8, 3))
        self.assertEqual(result.returncode, 0, result.stderr)
        capture = self.write("piped.kavrin", result.stdout)
        self.assertEqual(self.dump(capture)[1], [0, 40000, 80000])

    def test_times_file_must_match_the_frames(self):
        src = self.write("in.y4m", y4m(4, 2, 3))
        out = self.path("out.kavrin")
        for content, message in (("0\n1\n", "more frames"), ("0\n1\n2\n3\n", "more times"),
                                 ("0\nx\n2\n", "not a time"), ("0\n-1\n2\n", "not a time"),
                                 ("0\n\n2\n", "not a time"),
                                 ("0\n1\n99999999999999999999\n", "not a time")):
            times = self.write("t", content)
            self.assert_fails(["-t", times, src, out], message)
            self.assert_no_output_left()
        self.assert_fails(["-t", self.path("missing"), src, out], "cannot open")

    def test_input_that_is_not_four_two_zero_is_refused(self):
        out = self.path("out.kavrin")
        cases = ((y4m(4, 2, 1, "F25:1 C444"), "C444"),
                 (b"P6\n4 2\n255\n" + bytes(24), "not a YUV4MPEG2"),
                 (b"", "empty"),
                 (y4m(4, 2, 2)[:-3], "ends inside a frame"),
                 (y4m(4, 2, 1) + b"JUNK\n", "expected a FRAME"),
                 (y4m(4, 2, 1, "Ip"), "no frame rate"))
        for data, message in cases:
            src = self.write("in.y4m", data)
            self.assert_fails([src, out], message)
            self.assert_no_output_left()

    def test_usage_and_option_errors(self):
        self.assert_fails([], "usage: kavrinpack")
        self.assert_fails(["a"], "usage: kavrinpack")
        self.assert_fails(["a", "b", "c"], "usage: kavrinpack")
        # getopt's own diagnostic, then the usage line
        self.assert_fails(["-x", "a", "b"], "invalid option -- 'x'\nusage: kavrinpack", lines=2)
        self.assert_fails(["-H", "ten", "a", "b"], "-H needs a 32-bit integer")
        self.assert_fails(["-s", "4294967296", "a", "b"], "-s needs a 32-bit integer")
        self.assert_fails([self.path("missing.y4m"), self.path("out")], "cannot open")
        src = self.write("in.y4m", y4m(4, 2, 1))
        self.assert_fails([src, self.path("no/such/dir/out")], "cannot create")

    def test_a_closed_pipe_is_an_error(self):
        import subprocess
        src = self.write("in.y4m", y4m(64, 64, 50))
        proc = subprocess.Popen([KAVRINPACK, "-u", src, "-"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        proc.stdout.read(10)
        proc.stdout.close()
        err = proc.stderr.read().decode()
        proc.stderr.close()
        self.assertEqual(proc.wait(timeout=30), 1)
        self.assertIn("Broken pipe", err)

    def test_an_existing_output_is_replaced_only_on_success(self):
        out = self.write("out.kavrin", "old")
        bad = self.write("bad.y4m", y4m(4, 2, 2)[:-1])
        self.assert_fails([bad, out], "ends inside a frame")
        with open(out) as f:
            self.assertEqual(f.read(), "old")
        good = self.write("good.y4m", y4m(4, 2, 2))
        self.assertEqual(run([KAVRINPACK, good, out]).returncode, 0)
        self.assertEqual(self.dump(out)[1], [0, 40000])
        self.assertEqual(oct(os.stat(out).st_mode & 0o777), oct(0o666 & ~current_umask()))

    def test_what_is_not_a_regular_file_is_written_in_place(self):
        good = self.write("good.y4m", y4m(4, 2, 2))
        expected = run([KAVRINPACK, good, "-"]).stdout
        # A symbolic link is followed: the file it names is replaced.
        target = self.write("target.kavrin", "old")
        link = self.path("link.kavrin")
        os.symlink(target, link)
        self.assertEqual(run([KAVRINPACK, good, link]).returncode, 0)
        self.assertTrue(os.path.islink(link))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), expected)
        # A device stays the device it was.
        null = self.path("null")
        os.symlink(os.devnull, null)
        self.assertEqual(run([KAVRINPACK, good, null]).returncode, 0)
        self.assertTrue(os.path.islink(null))
        self.assertTrue(stat.S_ISCHR(os.stat(os.devnull).st_mode))
        # A FIFO's reader gets the capture, and the FIFO stays.
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(open(fifo, "rb").read()))
        reader.start()
        result = run([KAVRINPACK, good, fifo])
        reader.join(timeout=30)
        self.assertEqual((result.returncode, received), (0, [expected]))
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if "partial" in n), [])


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
