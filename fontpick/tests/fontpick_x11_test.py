"""fontpick in a real window under Xvfb, driven as a person would with
xdotool: the pointer moved over a button and clicked, the keyboard, and a
window manager's close request."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

FONTPICK, PROBE, SEND_DELETE, BUILD_DIR = (os.path.abspath(a) for a in sys.argv[1:5])
TITLE = "QOVA font"


class Dialog:
    """A running fontpick with the on-screen places of its buttons."""

    def __init__(self, env, args=(), focus_ok=False, stdout=subprocess.PIPE):
        self.probe_file = tempfile.mktemp(prefix="fontpick-probe-")
        env = dict(env, GTK_MODULES=PROBE, FONTPICK_PROBE_FILE=self.probe_file)
        if focus_ok:
            env["FONTPICK_PROBE_FOCUS"] = "ok"
        self.env = env
        self.proc = subprocess.Popen([FONTPICK, *args], stdout=stdout, stderr=subprocess.PIPE, env=env)
        self.buttons = self._wait_for_buttons()
        self.window = str(self.buttons.pop("window")[0])
        title = self.xdotool("getwindowname", self.window).strip()
        assert title == TITLE, title

    def _wait_for_buttons(self):
        deadline = time.monotonic() + 30
        while not os.path.exists(self.probe_file):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError("the dialog did not appear: %r" % (self.proc.stderr.read() if self.proc.poll() is not None else ""))
            time.sleep(0.05)
        buttons = {}
        with open(self.probe_file) as f:
            for line in f:
                name, *numbers = line.split()
                buttons[name] = tuple(int(n) for n in numbers)
        os.unlink(self.probe_file)
        return buttons

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, check=True,
                              timeout=30).stdout.decode()

    def click(self, button):
        x, y, w, h = self.buttons[button]
        self.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        self.xdotool("click", "1")

    def press_move_release(self, pressed, released_at):
        x, y, w, h = self.buttons[pressed]
        self.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        self.xdotool("mousedown", "1")
        self.xdotool("mousemove", "--sync", *(str(v) for v in released_at))
        self.xdotool("mouseup", "1")

    def centre(self, button):
        x, y, w, h = self.buttons[button]
        return x + w // 2, y + h // 2

    def finish(self, timeout=20):
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out, err

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()


class FontpickTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # -noreset: the server would otherwise reset when its last client
        # leaves, and a dialog started just then could not open the display.
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24",
                                     "-nolisten", "tcp"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        display = cls.xvfb.stdout.readline().decode().strip()
        cls.env = dict(os.environ, DISPLAY=":" + display)
        cls.env.pop("GTK_MODULES", None)

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait()

    def open(self, *args, focus_ok=False, stdout=subprocess.PIPE):
        dialog = Dialog(self.env, args, focus_ok, stdout)
        self.addCleanup(dialog.kill)
        return dialog

    def test_ok_prints_the_preset_font(self):
        dialog = self.open("Monospace 12")
        shot = os.path.join(BUILD_DIR, "fontpick-dialog.png")
        subprocess.run(["import", "-window", "root", shot], env=self.env, check=True, timeout=30)
        self.assertGreater(os.path.getsize(shot), 1000)
        dialog.click("ok")
        self.assertEqual(dialog.finish(), (0, b"Monospace 12\n", b""))

    def test_ok_without_a_preset_prints_the_default_font(self):
        dialog = self.open()
        dialog.click("ok")
        status, out, err = dialog.finish()
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.count(b"\n"), 1)
        self.assertRegex(out.decode(), r"^\S.* \d+\n$")  # a Pango description: family and size
        self.default_font = out

    def test_a_name_that_cannot_be_written_is_a_failure(self):
        # A full disk, then a pipe whose reader has gone: OK fails, so that
        # font=$(fontpick) cannot take the loss for Cancel.
        with open("/dev/full", "wb") as full:
            dialog = self.open("Monospace 12", stdout=full)
            dialog.click("ok")
            self.assertEqual(dialog.finish()[0], 1)
        reader, writer = os.pipe()
        os.close(reader)
        dialog = self.open("Monospace 12", stdout=writer)
        os.close(writer)
        dialog.click("ok")
        self.assertEqual(dialog.finish()[0], 1)

    def test_cancel_and_closing_print_nothing(self):
        dialog = self.open("Monospace 12")
        dialog.click("cancel")
        self.assertEqual(dialog.finish(), (0, b"", b""))
        dialog = self.open("Monospace 12")
        subprocess.run([SEND_DELETE, dialog.window], env=self.env, check=True, timeout=30)
        self.assertEqual(dialog.finish(), (0, b"", b""))

    def test_the_keyboard_does_not_activate_ok(self):
        dialog = self.open("Monospace 12", focus_ok=True)
        dialog.xdotool("windowfocus", "--sync", dialog.window)
        for key in ("Return", "space", "KP_Enter"):
            dialog.xdotool("key", "--window", dialog.window, key)
            time.sleep(0.3)
            self.assertIsNone(dialog.proc.poll(), key)
        dialog.click("ok")  # still waiting for the mouse
        self.assertEqual(dialog.finish(), (0, b"Monospace 12\n", b""))

    def test_a_press_taken_off_the_button_does_nothing(self):
        dialog = self.open("Monospace 12")
        x, y, w, h = dialog.buttons["ok"]
        dialog.press_move_release("ok", (x + w // 2, y - 40))  # let go above OK
        dialog.press_move_release("cancel", dialog.centre("ok"))  # pressed on Cancel, let go over OK
        time.sleep(0.5)
        self.assertIsNone(dialog.proc.poll())
        dialog.click("ok")
        self.assertEqual(dialog.finish(), (0, b"Monospace 12\n", b""))

    def test_toolkit_options_are_consumed(self):
        reference = self.open()
        reference.click("ok")
        default = reference.finish()[1]
        dialog = self.open("--class", "Splashy", "--name", "picker")
        wm_class = subprocess.run(["xprop", "-id", dialog.window, "WM_CLASS"], env=self.env,
                                  capture_output=True, check=True).stdout.decode()
        self.assertIn('"picker", "Splashy"', wm_class)
        dialog.click("ok")
        self.assertEqual(dialog.finish(), (0, default, b""))  # no font preset
        dialog = self.open("--name", "picker", "Serif 9", "Monospace 12")
        dialog.click("ok")
        self.assertEqual(dialog.finish(), (0, b"Serif 9\n", b""))  # the first name left

    def test_without_a_display_the_toolkit_reports_it(self):
        env = dict(self.env)
        env.pop("DISPLAY")
        result = subprocess.run([FONTPICK], env=env, capture_output=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"")
        self.assertIn(b"cannot open display", result.stderr)


if __name__ == "__main__":
    for tool in ("Xvfb", "xdotool", "xprop", "import"):
        if shutil.which(tool) is None:
            sys.exit("missing %s (see scripts/packages)" % tool)
    unittest.main(argv=[sys.argv[0], "-v"])
