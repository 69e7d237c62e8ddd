"""The manual pages: they render without a warning, carry the sections a
reader looks for, name the suite's version, and document every option the
programs accept and every function the library exports."""
import os
import re
import subprocess
import sys
import unittest

SOURCE, BIN, VERSION = sys.argv[1:4]
del sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))

PAGES = {
    "ralvex.1": "capture/recoder/ralvex.1",
    "streaminfo.1": "capture/info/streaminfo.1",
    "kavrinpack.1": "platform/kavrin/tools/kavrinpack.1",
    "pixbake.1": "pixbake/pixbake.1",
    "fontpick.1": "fontpick/fontpick.1",
    "liblumenupnp.3": "upnp/liblumenupnp.3",
    "liblumen.3": "platform/lumen/liblumen.3",
    "libkavrin.3": "platform/kavrin/libkavrin.3",
}


def render(page):
    result = subprocess.run(["groff", "-man", "-ww", "-Tutf8", "-P", "-cbou", os.path.join(SOURCE, page)],
                            capture_output=True, text=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    return result.stdout, result.stderr


def section(text, name):
    match = re.search(r"^%s\n(.*?)(?=^\S|\Z)" % re.escape(name), text, re.S | re.M)
    return match.group(1) if match else ""


def option_letters(usage):
    return sorted(set(re.findall(r"(?<![\w-])-(\w)\b", usage)))


class ManualPages(unittest.TestCase):
    def test_every_page_renders_cleanly_with_its_sections(self):
        for name, page in PAGES.items():
            with self.subTest(page=name):
                text, warnings = render(page)
                self.assertEqual(warnings, "")
                headings = re.findall(r"^([A-Z][A-Z ]+)$", text, re.M)
                required = ["NAME", "SYNOPSIS", "DESCRIPTION"]
                required += ["EXIT STATUS"] if name.endswith(".1") else ["RETURN VALUE"]
                for heading in required:
                    self.assertIn(heading, headings)
                self.assertTrue({"EXAMPLE", "EXAMPLES"} & set(headings), "no example")
                with open(os.path.join(SOURCE, page)) as f:
                    title = f.readline()
                self.assertIn('"vennic suite %s"' % VERSION, title)

    def test_pages_document_every_option(self):
        ralvex_usage = subprocess.run([os.path.join(BIN, "ralvex"), "-h"], capture_output=True,
                                      text=True).stdout
        kavrinpack_usage = subprocess.run([os.path.join(BIN, "kavrinpack")], capture_output=True,
                                          text=True).stderr
        for page, usage in (("ralvex.1", ralvex_usage), ("kavrinpack.1", kavrinpack_usage)):
            with self.subTest(page=page):
                letters = option_letters(usage)
                self.assertGreaterEqual(len(letters), 5, usage)
                options = section(render(PAGES[page])[0], "OPTIONS")
                documented = sorted(set(re.findall(r"^ {7}-(\w)\b", options, re.M)))
                self.assertEqual(documented, letters)

    def test_library_page_covers_every_export(self):
        text = render(PAGES["liblumenupnp.3"])[0]
        synopsis = section(text, "SYNOPSIS")
        with open(os.path.join(HERE, "exported-symbols", "liblumenupnp.txt")) as f:
            functions = [line.split()[1].split("@")[0] for line in f if line.startswith("T ")]
        self.assertEqual(len(functions), 6)
        for function in functions:
            self.assertIn(function + " (", synopsis)
        for signal in ("device-found", "device-lost"):
            self.assertIn('"%s"' % signal, text)

    def test_readme_links_every_page(self):
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        for page in PAGES.values():
            self.assertTrue("(%s)" % page in readme, "README does not link " + page)


if __name__ == "__main__":
    unittest.main(verbosity=2)
