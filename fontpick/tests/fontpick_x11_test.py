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

    def move(self, x, y):
        # A synced move waits for the pointer to arrive, and where it is
        # already it would wait for an event that never comes: skip those.
        where = dict(line.split("=") for line in self.xdotool("getmouselocation", "--shell").split())
        if (int(where["X"]), int(where["Y"])) != (x, y):
            self.xdotool("mousemove", "--sync", str(x), str(y))

    def click(self, button):
        self.move(*self.centre(button))
        self.xdotool("click", "1")

    def press_move_release(self, pressed, released_at):
        self.move(*self.centre(pressed))
        self.xdotool("mousedown", "1")
        self.move(*released_at)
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

    def chosen(self, *args):
        dialog = self.open(*args)
        dialog.click("ok")
        status, out, err = dialog.finish()
        self.assertEqual(status, 0, err)
        return out.decode(), err.decode()

    def test_presets_without_a_size_and_x_font_names(self):
        default_size = self.chosen()[0].split()[-1]
        # A family, and a family with its style, at the default size.
        self.assertEqual(self.chosen("Monospace"), ("Monospace %s\n" % default_size, ""))
        self.assertEqual(self.chosen("DejaVu Serif Bold"), ("DejaVu Serif Bold %s\n" % default_size, ""))
        # X core font names, aliases and XLFDs, become the nearest Pango
        # description: the family and style the server resolves them to, the
        # same height in whole points; the weight and slant a pattern asks
        # for are kept (oblique as the italic face of the generic family).
        fixed = self.chosen("fixed")
        self.assertRegex(fixed[0], r"^Monospace \d+\n$")
        self.assertEqual(self.chosen("-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1"), fixed)
        nine_by_fifteen = self.chosen("9x15")[0]
        self.assertRegex(nine_by_fifteen, r"^Monospace \d+\n$")
        self.assertGreater(int(nine_by_fifteen.split()[-1]), int(fixed[0].split()[-1]))
        self.assertEqual(self.chosen("-misc-fixed-bold-r-normal--15-*-75-75-c-*-iso8859-1")[0],
                         nine_by_fifteen.replace("Monospace", "Monospace Bold"))
        self.assertRegex(self.chosen("-*-fixed-medium-o-*--13-*-*-*-c-*-iso8859-1")[0], r"^Monospace Italic \d+\n$")
        # An X name the server does not know: the default, and one line.
        name = "-nobody-nosuch-medium-r-normal--13-120-75-75-c-70-iso8859-1"
        self.assertEqual(self.chosen(name), (self.chosen()[0], "fontpick: X font name not found: %s\n" % name))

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
