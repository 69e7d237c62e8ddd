"""streaminfo as its users run it: the report byte for byte, and its two
errors with nothing on standard output."""
import os
import subprocess
import sys
import tempfile
import threading
import unittest

STREAMINFO, MAKE_HEADER, KAVRINPACK, SAMPLE = sys.argv[1:5]


def report(path, width, height, scale, hint, present):
    return ("media:             : %s\n\nvideo:\n"
            "  frame width      : %d\n  frame height     : %d\n  frame scale      : %d\n"
            "  fps hint         : %s\n\ncursor\n  present          : %s\n\n"
            % (path, width, height, scale, hint, present)).encode()


def run(*args):
    return subprocess.run([STREAMINFO, *args], capture_output=True, timeout=30)


class StreaminfoTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def capture(self, name, *fields):
        path = os.path.join(self.dir, name)
        subprocess.run([MAKE_HEADER, *map(str, fields), path], check=True)
        return path

    def assert_reports(self, path, expected):
        result = run(path)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, expected, b""))

    def test_the_report(self):
        path = self.capture("c.kavrin", 1024, 768, 1, 0, 1)
        self.assert_reports(path, report(path, 1024, 768, 1, "n/a", "likely"))
        lines = run(path).stdout.decode().splitlines()
        labelled = [line for line in lines if " : " in line]
        self.assertEqual(len(labelled), 6)
        for line in labelled:
            self.assertEqual(line.index(" : ") + 1, 19, line)  # the 20th character

    def test_hint_scale_and_cursor_flags(self):
        path = self.capture("c.kavrin", 33, 17, -1, 30, -4)
        self.assert_reports(path, report(path, 33, 17, -4, "30", "likely"))
        path = self.capture("d.kavrin", 1, 1, 0, -25, 0)
        self.assert_reports(path, report(path, 1, 1, 0, "-25", "unlikely"))
        self.assert_reports(SAMPLE, report(SAMPLE, 640, 480, 1, "25", "likely"))

    def test_argument_count(self):
        for args in ((), ("a", "b")):
            result = run(*args)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (1, b"", b"error: Invalid argument count\n"))

    def test_the_operand_is_a_path_even_with_a_dash(self):
        path = self.capture("-h", 8, 8, 0, 0, 1)
        os.chdir(self.dir)
        self.assert_reports("-h", report("-h", 8, 8, 1, "n/a", "unlikely"))
        result = run("--help")
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, b"", b"error: Could not open stream: code 4\n\n"))
        self.assertTrue(os.path.exists(path))

    def test_streams_that_do_not_open(self):
        cases = {os.path.join(self.dir, "missing"): 4}
        text = os.path.join(self.dir, "text")
        with open(text, "w") as f:
            f.write("not a capture\n")
        cases[text] = 6
        cases[self.dir] = 5  # a directory opens but does not read
        for path, code in cases.items():
            result = run(path)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (1, b"", b"error: Could not open stream: code %d\n\n" % code), path)

    def test_only_the_header_is_read(self):
        # A capture arriving through a FIFO whose writer never finishes: the
        # report still comes, because nothing past the header is read.
        with open(SAMPLE, "rb") as f:
            header = f.read(40)
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        proc = subprocess.Popen([STREAMINFO, fifo], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        writer = open(fifo, "wb")
        writer.write(header)
        writer.flush()
        out, err = proc.communicate(timeout=20)
        writer.close()
        self.assertEqual((proc.returncode, out, err), (0, report(fifo, 640, 480, 1, "25", "likely"), b""))

    def test_a_report_that_cannot_be_written_fails(self):
        with open("/dev/full", "wb") as full:
            result = subprocess.run([STREAMINFO, SAMPLE], stdout=full, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual((result.returncode, result.stderr), (1, b"error: Could not write the report\n"))
        # A pipe whose reader has gone: the same failure, not a silent death.
        reader, writer = os.pipe()
        os.close(reader)
        result = subprocess.run([STREAMINFO, SAMPLE], stdout=writer, stderr=subprocess.PIPE, timeout=30)
        os.close(writer)
        self.assertEqual((result.returncode, result.stderr), (1, b"error: Could not write the report\n"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
