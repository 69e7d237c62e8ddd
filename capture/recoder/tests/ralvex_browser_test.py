"""ralvex -c vp9 output as people share it: served over HTTP from
127.0.0.1 and played to its end by a real browser (headless Chromium),
which reports the duration and the frames it decoded."""
import http.server
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

RALVEX, KAVRINPACK, HELPERS = sys.argv[1:4]
sys.path.insert(0, HELPERS)
from capture_maker import pack, run  # noqa: E402

PAGE = b"""<!doctype html>
<video id="v" src="video.webm" muted autoplay playsinline></video>
<script>
const v = document.getElementById("v");
const report = (what) => fetch("/report", {method: "POST", body: JSON.stringify(what)});
v.playbackRate = 4;
v.addEventListener("ended", () => report({ended: true, duration: v.duration, time: v.currentTime,
                                          decoded: v.webkitDecodedFrameCount}));
v.addEventListener("error", () => report({error: v.error.code}));
</script>
"""


class Site(http.server.ThreadingHTTPServer):
    """The page and the video, and the page's one report."""

    def __init__(self, directory):
        self.report = {}
        self.reported = threading.Event()
        site = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=directory, **kwargs)

            def do_POST(self):
                site.report.update(json.loads(self.rfile.read(int(self.headers["Content-Length"]))))
                self.send_response(204)
                self.end_headers()
                site.reported.set()

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)


class BrowserTest(unittest.TestCase):
    def test_a_browser_plays_the_video_to_its_end(self):
        with tempfile.TemporaryDirectory() as directory:
            # Captured at irregular times and recoded at 50 frames/s: repeats,
            # over several runs, ending on a still screen.
            times = [i * 60000 + (i % 4) * 7000 for i in range(80)] + [6000000]
            capture = pack(KAVRINPACK, directory, "c", 160, 120, times)
            video = os.path.join(directory, "video.webm")
            result = run([RALVEX, "-r", "50", "-c", "vp9", "-i", capture, "-o", video])
            self.assertEqual(result.returncode, 0, result.stderr)
            # A frame for each tick, as the uncompressed output has.
            ticks = run([RALVEX, "-r", "50", "-i", capture, "-o", "-"]).stdout.count(b"FRAME\n")
            frames = run(["ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames",
                          "-of", "csv=p=0", video])
            written = int(frames.stdout)
            self.assertEqual(written, ticks)
            self.assertGreater(written, 3 * 64)
            with open(os.path.join(directory, "index.html"), "wb") as f:
                f.write(PAGE)
            site = Site(directory)
            threading.Thread(target=site.serve_forever, daemon=True).start()
            browser = subprocess.Popen(
                ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + os.path.join(directory, "p"),
                 "http://127.0.0.1:%d/index.html" % site.server_address[1]],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                # A guard against a hang only: playing takes a few seconds.
                self.assertTrue(site.reported.wait(180), "no report from the page")
            finally:
                os.killpg(browser.pid, signal.SIGKILL)
                browser.wait()
                site.shutdown()
            report = site.report
            self.assertTrue(report.get("ended"), report)
            self.assertAlmostEqual(report["duration"], written / 50, delta=0.002)
            self.assertAlmostEqual(report["time"], report["duration"], delta=0.002)
            self.assertEqual(report["decoded"], written)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
