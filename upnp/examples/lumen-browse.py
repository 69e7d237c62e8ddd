#!/usr/bin/python3
"""lumen-browse in Python: lists media backends as they appear on and leave
the local network, one line each, until interrupted.

It reaches liblumenupnp through GObject introspection (PyGObject and the
LumenUPnP and Lumen typelibs). Where the library is installed outside the
system's directories, point GI_TYPELIB_PATH at its girepository-1.0
directory and LD_LIBRARY_PATH at its library directory.
"""
import signal
import sys

import gi

gi.require_version("GLib", "2.0")
gi.require_version("Lumen", "0")
gi.require_version("LumenUPnP", "0")
from gi.repository import GLib, LumenUPnP  # noqa: E402


def describe(what, info):
    def text(value):
        return "(none)" if value is None else value

    # The properties, read as GObject properties; the getters
    # (info.get_host() and so on) give the same values.
    return "%s host=%s username=%s name=%s port=%d" % (
        what, text(info.props.host), text(info.props.username),
        text(info.props.name), info.props.port)


def main():
    loop = GLib.MainLoop()
    upnp = LumenUPnP.UPnP.get_instance()
    upnp.connect("device-found", lambda _upnp, info: print(describe("found", info), flush=True))
    upnp.connect("device-lost", lambda _upnp, info: print(describe("lost", info), flush=True))
    upnp.search()
    for signum in (signal.SIGINT, signal.SIGTERM):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signum, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
