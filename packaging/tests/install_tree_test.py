"""The suite as `cmake --install` leaves it in a DESTDIR: what is installed
where, the libraries' sonames and exports, and programs, consumers and
introspection data working from the installed tree alone.

Where a mount namespace can be made, everything that runs from the installed
tree runs with the source and build trees hidden under empty mounts, so a
path into either would fail.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

parser = argparse.ArgumentParser()
for name in ("build", "source", "bindir", "libdir", "includedir", "datadir", "mandir",
             "docdir"):
    parser.add_argument("--" + name, required=True)
parser.add_argument("--introspection", choices=("ON", "OFF"), required=True)
ARGS, rest = parser.parse_known_args()
sys.argv[1:] = rest

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"  # the one PyGObject is installed for
PROGRAMS = ("fontpick", "kavrinpack", "pixbake", "ralvex", "streaminfo")
LIBRARIES = ("libkavrin", "liblumen", "liblumenupnp")


def hiding_command():
    """The prefix that runs a command with the trees hidden, or None."""
    for unshare in (["unshare", "-m"], ["unshare", "-rm"]):
        if subprocess.run(unshare + ["true"], capture_output=True).returncode == 0:
            # The build tree first: it may lie inside the source tree.
            script = 'mount -t tmpfs none "$1" && mount -t tmpfs none "$2" && shift 2 && exec "$@"'
            return unshare + ["bash", "-c", script, "hide", ARGS.build, ARGS.source]
    return None


HIDE = hiding_command()


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="suite-install-")
        cls.stage = os.path.join(cls.tmp, "stage")
        env = dict(os.environ, DESTDIR=cls.stage)
        subprocess.run(["cmake", "--install", ARGS.build], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        cls.bin = cls.stage + ARGS.bindir
        cls.lib = cls.stage + ARGS.libdir
        cls.include = cls.stage + ARGS.includedir
        cls.man = cls.stage + ARGS.mandir
        # Inputs the programs need, copied out of the trees that get hidden.
        for sample in ("desktop.kavrin", "splash.png"):
            shutil.copy(os.path.join(ARGS.source, "samples", sample), cls.tmp)
        for consumer in os.listdir(os.path.join(HERE, "consumers")):
            shutil.copy(os.path.join(HERE, "consumers", consumer), cls.tmp)
        if HIDE is None:
            print("no mount namespace here: the build tree stays visible", file=sys.stderr)
        # Installed for the system's own library directory (the Debian
        # build), the programs carry no search path and rely on the loader's
        # cache, which a DESTDIR is not in: stand in for it.
        ralvex = subprocess.run(["readelf", "-d", os.path.join(cls.bin, "ralvex")], capture_output=True,
                                text=True, check=True).stdout
        cls.loader_env = {} if "RUNPATH" in ralvex or "RPATH" in ralvex else {"LD_LIBRARY_PATH": cls.lib}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def run_installed(self, *command, extra_env=None):
        """Runs a command as a user of the installed tree would: no search
        path of ours in the environment but those given."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("LD_LIBRARY_PATH", "PKG_CONFIG_PATH", "GI_TYPELIB_PATH", "DISPLAY")}
        env.update(self.loader_env)
        env.update(extra_env or {})
        return subprocess.run((HIDE or []) + list(command), capture_output=True, env=env,
                              cwd=self.tmp, timeout=120)

    def elf_files(self):
        for directory, _, files in os.walk(self.stage):
            for name in files:
                path = os.path.join(directory, name)
                if os.path.islink(path):
                    continue
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        yield path

    def dynamic(self, path):
        return subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                              check=True).stdout

    def test_layout(self):
        self.assertEqual(sorted(os.listdir(self.bin)), list(PROGRAMS))
        for library in LIBRARIES:
            # The development link, the soname link, the versioned file.
            self.assertEqual(os.readlink(os.path.join(self.lib, library + ".so")), library + ".so.0")
            self.assertEqual(os.readlink(os.path.join(self.lib, library + ".so.0")),
                             library + ".so.0.2.0")
            self.assertFalse(os.path.islink(os.path.join(self.lib, library + ".so.0.2.0")))
        self.assertFalse([f for f in os.listdir(self.lib) if f.endswith(".a")], "static libraries installed")
        for header in ("kavrin.h", "kavrin/stream_writer.hpp", "lumen.h", "lumen-upnp.h", "glimra-theme.h"):
            self.assertTrue(os.path.isfile(os.path.join(self.include, header)), header)
        for pc in ("kavrin", "lumen", "lumenupnp"):
            self.assertTrue(os.path.isfile(os.path.join(self.lib, "pkgconfig", pc + ".pc")), pc)
        for program in PROGRAMS:
            self.assertTrue(os.path.isfile(os.path.join(self.man, "man1", program + ".1.gz")), program)
        self.assertTrue(os.path.isfile(os.path.join(self.man, "man3", "liblumenupnp.3.gz")))
        examples = self.stage + ARGS.docdir + "/examples"
        self.assertEqual(sorted(os.listdir(examples)), ["lumen-browse.c", "lumen-browse.py"])
        self.assertTrue(os.access(os.path.join(examples, "lumen-browse.py"), os.X_OK))

    def test_function_manuals_lead_to_the_library_page(self):
        page = os.path.join(self.man, "man3", "lumen_upnp_search.3.gz")
        rendered = subprocess.run(["man", "--local-file", page], capture_output=True, text=True,
                                  env=dict(os.environ, MANPATH=self.man, MANWIDTH="80"))
        self.assertEqual(rendered.returncode, 0, rendered.stderr)
        self.assertIn("lumen_upnp_get_devices", rendered.stdout)

    def test_sonames(self):
        for library in LIBRARIES:
            text = self.dynamic(os.path.join(self.lib, library + ".so.0"))
            self.assertIn("Library soname: [%s.so.0]" % library, text)

    def test_exports_are_the_interface_alone(self):
        for library in LIBRARIES:
            listing = subprocess.run(["nm", "-D", "--defined-only", "-C",
                                      os.path.join(self.lib, library + ".so.0")],
                                     capture_output=True, text=True, check=True).stdout
            exported = sorted(line.split(" ", 1)[1] for line in listing.splitlines())
            with open(os.path.join(HERE, "exported-symbols", library + ".txt")) as f:
                expected = sorted(line.rstrip("\n") for line in f if line.strip())
            self.assertEqual(exported, expected, library)

    def test_no_build_tree_in_search_paths(self):
        elf = list(self.elf_files())
        self.assertEqual(len(elf), len(PROGRAMS) + len(LIBRARIES))
        for path in elf:
            paths = re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library r\w*path: \[(.*)\]", self.dynamic(path))
            # Nothing, or the relative way from bin/ (and lib/) to lib/.
            relative = "$ORIGIN/" + os.path.relpath(ARGS.libdir, ARGS.bindir)
            self.assertIn(paths, ([], [relative]), path)
        for name in os.listdir(os.path.join(self.lib, "pkgconfig")):
            with open(os.path.join(self.lib, "pkgconfig", name)) as f:
                text = f.read()
            self.assertNotIn(ARGS.build, text, name)
            self.assertNotIn(ARGS.source, text, name)

    def test_programs_run_from_the_installed_tree(self):
        def program(name):
            return os.path.join(self.bin, name)

        usage = self.run_installed(program("ralvex"), "-h")
        self.assertEqual(usage.returncode, 0, usage.stderr)
        self.assertTrue(usage.stdout.startswith(b"kavrin recode, version "))
        recoded = self.run_installed(program("ralvex"), "-r", "10", "-i", "desktop.kavrin", "-o", "out.y4m")
        self.assertEqual(recoded.returncode, 0, recoded.stderr)
        with open(os.path.join(self.tmp, "out.y4m"), "rb") as f:
            self.assertEqual(f.readline(), b"YUV4MPEG2 W640 H480 F10:1 Ip\n")
        theora = self.run_installed(program("ralvex"), "-c", "theora", "-i", "desktop.kavrin", "-o", "-")
        self.assertEqual(theora.returncode, 0, theora.stderr)
        self.assertTrue(theora.stdout.startswith(b"OggS"))

        self.assertEqual(self.run_installed(program("streaminfo")).stderr, b"error: Invalid argument count\n")
        info = self.run_installed(program("streaminfo"), "desktop.kavrin")
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertIn(b"  frame width      : 640\n", info.stdout)

        self.assertEqual(self.run_installed(program("pixbake")).stdout,
                         b"usage: pixbake graphic.png > graphic.c\n")
        source = self.run_installed(program("pixbake"), "splash.png")
        self.assertEqual(source.returncode, 0)
        self.assertTrue(source.stdout.startswith(b"/* Generated by pixbake. */\n"))
        # It compiles against the theme header installed with the program.
        c_file = os.path.join(self.tmp, "splash.c")
        with open(c_file, "wb") as f:
            f.write(source.stdout)
        compiled = subprocess.run(["cc", "-std=c99", "-Wall", "-Werror", "-I", self.include,
                                   "-c", c_file, "-o", os.path.join(self.tmp, "splash.o")], capture_output=True)
        self.assertEqual(compiled.returncode, 0, compiled.stderr.decode())

        packer = self.run_installed(program("kavrinpack"))
        self.assertEqual((packer.returncode, packer.stderr),
                         (1, b"usage: kavrinpack [-t TIMES] [-c] [-H FPS] [-s SCALE] [-u] INPUT OUTPUT\n"))

        # With no display the toolkit says so: the program and all of its
        # libraries were loaded.
        chooser = self.run_installed(program("fontpick"))
        self.assertNotEqual(chooser.returncode, 0)
        self.assertIn(b"cannot open display", chooser.stderr)

    def build_consumer(self, source, package, compiler):
        pkgconfig = {"PKG_CONFIG_PATH": os.path.join(self.lib, "pkgconfig")}
        env = dict(os.environ, **pkgconfig)
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", package], env=env,
                               capture_output=True, text=True, check=True).stdout.split()
        libdir = subprocess.run(["pkg-config", "--variable=libdir", package], env=env,
                                capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(os.path.realpath(libdir), os.path.realpath(self.lib))
        binary = os.path.splitext(source)[0]
        built = self.run_installed(compiler, "-Wall", "-Wextra", "-Werror", "-o", binary, source,
                                   *flags, "-Wl,-rpath," + libdir, extra_env=pkgconfig)
        self.assertEqual(built.returncode, 0, built.stderr.decode())
        return os.path.join(self.tmp, binary)

    def test_consumers_build_against_the_installed_pkgconfig_files(self):
        kavrin = self.build_consumer("kavrin_consumer.cpp", "kavrin", "c++")
        result = self.run_installed(kavrin, os.path.join(self.tmp, "consumer.kavrin"))
        self.assertEqual((result.returncode, result.stderr), (0, b""))

        lumen = self.build_consumer("lumen_consumer.c", "lumen", "cc")
        result = self.run_installed(lumen)
        self.assertEqual((result.returncode, result.stderr), (0, b""))

        upnp = self.build_consumer("lumenupnp_consumer.c", "lumenupnp", "cc")
        result = self.run_installed(upnp)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        # Starting discovery only inside a private network namespace.
        netns = os.path.join(ARGS.source, "upnp", "tools", "netns-run.sh")
        result = subprocess.run([netns, upnp, "--network"], capture_output=True, timeout=120)
        if result.returncode == 77:
            print("no network namespace here: discovery not started", file=sys.stderr)
            return
        self.assertEqual((result.returncode, result.stderr), (0, b""))

    @unittest.skipUnless(ARGS.introspection == "ON", "built without introspection")
    def test_introspection_data_loads(self):
        typelibs = os.path.join(self.lib, "girepository-1.0")
        self.assertEqual(sorted(os.listdir(typelibs)), ["Lumen-0.typelib", "LumenUPnP-0.typelib"])
        gir = os.path.join(self.stage + ARGS.datadir, "gir-1.0")
        self.assertEqual(sorted(os.listdir(gir)), ["Lumen-0.gir", "LumenUPnP-0.gir"])
        script = """
import gi
gi.require_version("Lumen", "0")
gi.require_version("LumenUPnP", "0")
from gi.repository import GObject, Lumen, LumenUPnP
info = Lumen.BackendInfo.new_full("192.0.2.7", "ann", None, "Den", 6543)
print(info.props.host, info.get_username(), info.props.password, info.props.name, info.props.port)
# Signals are registered with the class, made here without an instance,
# which would start the network.
GObject.type_class_ref(LumenUPnP.UPnP.__gtype__)
for name in ("device-found", "device-lost"):
    query = GObject.signal_query(name, LumenUPnP.UPnP)
    print(name, [t.name for t in query.param_types])
print(LumenUPnP.UPNP_BACKEND_SERVICE_TYPE)
"""
        result = self.run_installed(SYSTEM_PYTHON, "-c", script,
                                    extra_env={"GI_TYPELIB_PATH": typelibs, "LD_LIBRARY_PATH": self.lib})
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(result.stdout.decode().splitlines(), [
            "192.0.2.7 ann None Den 6543",
            "device-found ['LumenBackendInfo']",
            "device-lost ['LumenBackendInfo']",
            "urn:tamsel-vennic-org:service:Backend:1",
        ])

    @unittest.skipUnless(ARGS.introspection == "ON", "built without introspection")
    def test_installed_python_example_finds_a_backend(self):
        tests = os.path.join(ARGS.source, "upnp", "tests")
        tools = os.path.join(ARGS.source, "upnp", "tools")
        example = os.path.join(self.stage + ARGS.docdir, "examples", "lumen-browse.py")
        result = subprocess.run([os.path.join(tools, "netns-run.sh"), os.path.join(tests, "python_example_test.sh"),
                                 example, os.path.join(self.lib, "girepository-1.0"), "--", self.lib,
                                 os.path.join(ARGS.build, "bin", "test-backend-device"),
                                 os.path.join(tools, "netns-peer.sh")],
                                capture_output=True, text=True, timeout=120)
        if result.returncode == 77:
            self.skipTest("no network namespace here")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
