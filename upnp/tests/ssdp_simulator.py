#!/usr/bin/env python3
"""Simulates many media backends on the test network: SSDP NOTIFY messages
sent to the multicast group, and their connection-information documents
served over HTTP. Runs only inside netns-run.sh's namespace.

  cycle mode: each backend comes (alive) and goes (byebye) CYCLES times at
              random moments; a byebye waits until the backend's document
              has been fetched since its alive, however slow the host is.
  alive mode: each backend advertises alive every INTERVAL ms for SECONDS.
  once mode:  each backend advertises alive once, all at the same moment;
              silent backends first, the others 200 ms later.

With --silent N, N more backends advertise the same way, each at a server
of its own that takes the connection and never answers; with
--shared-silent, at the server of the others, which then never answers
them.

Prints "ready PORT" once serving, then "done SENT FIRST LAST" when the
scenario is over: the notices sent, and the monotonic times in
microseconds of the first and the last notice of a backend that answers."""
import argparse
import heapq
import random
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SERVICE = "urn:tamsel-vennic-org:service:Backend:1"
GROUP = ("239.255.255.250", 1900)


class Documents(BaseHTTPRequestHandler):
    hang_silent = False
    served = {}  # backend -> documents served
    served_changed = threading.Condition()

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        if self.hang_silent and parts[0].startswith("silent"):
            time.sleep(3600)  # the connection is held and never answered
            return
        if len(parts) != 3 or parts[1:] != ["Tamsel", "GetConnectionInfo"]:
            self.send_error(404)
            return
        body = ("<?xml version=\"1.0\"?><ConnectionInfo><Host>%s.example</Host>"
                "<UserName>user-%s</UserName><Password>pw</Password><Name>%s</Name>"
                "</ConnectionInfo>" % (parts[0], parts[0], parts[0])).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        with Documents.served_changed:
            Documents.served[parts[0]] = Documents.served.get(parts[0], 0) + 1
            Documents.served_changed.notify_all()

    def log_message(self, *args):
        pass


def notice(kind, backend, address, port, silent_ports):
    lines = ["NOTIFY * HTTP/1.1", "HOST: 239.255.255.250:1900"]
    if kind == "alive":
        lines += ["CACHE-CONTROL: max-age=1800",
                  "LOCATION: http://%s:%d/%s/desc.xml" % (address, silent_ports.get(backend, port), backend)]
    lines += ["NT: " + SERVICE, "NTS: ssdp:" + kind, "SERVER: Linux/6 UPnP/1.0 simulator/1",
              "USN: uuid:%s::%s" % (backend, SERVICE)]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def schedule(args, rng):
    """(time, kind, backend) events in time order."""
    events = []
    # Every tenth identifier holds "urn", where the SDK splits a USN.
    names = [("churn%03d" if i % 10 == 0 else "sim%03d") % i for i in range(args.backends)]
    names += ["silent%03d" % i for i in range(args.silent)]
    for name in names:
        if args.mode == "cycle":
            t = rng.uniform(0, 0.5)
            for _ in range(args.cycles):
                events.append((t, "alive", name))
                t += rng.uniform(0.25, 0.6)
                events.append((t, "byebye", name))
                t += rng.uniform(0.05, 0.3)
        elif args.mode == "once":
            t = 0 if name.startswith("silent") else 0.2
            events.append((t, "alive", name))
        else:
            t = rng.uniform(0, args.interval / 1000)
            while t < args.seconds:
                events.append((t, "alive", name))
                t += args.interval / 1000
    heapq.heapify(events)
    return events


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=("cycle", "alive", "once"), default="cycle")
    parser.add_argument("--backends", type=int, default=50)
    parser.add_argument("--cycles", type=int, default=3)
    parser.add_argument("--interval", type=int, default=100, help="ms between alive notices")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--address", default="192.0.2.1")
    parser.add_argument("--silent", type=int, default=0, help="backends that never answer")
    parser.add_argument("--shared-silent", action="store_true", help="silent backends at the shared server")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    Documents.hang_silent = args.shared_silent
    server = ThreadingHTTPServer((args.address, 0), Documents)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]

    # Listening without accepting: the kernel completes each connection and
    # the request waits in it for an answer that never comes.
    silent_ports, listeners = {}, []
    for i in range(0 if args.shared_silent else args.silent):
        listener = socket.socket()
        listener.bind((args.address, 0))
        listener.listen(64)
        listeners.append(listener)
        silent_ports["silent%03d" % i] = listener.getsockname()[1]

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.address))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
    sock.bind((args.address, 0))

    events = schedule(args, random.Random(args.seed))
    print("ready %d" % port, flush=True)
    start, sent, answered, alives = time.monotonic(), 0, [], {}
    while events:
        when, kind, backend = heapq.heappop(events)
        delay = start + when - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        if kind == "alive":
            alives[backend] = alives.get(backend, 0) + 1
        elif args.mode == "cycle":
            with Documents.served_changed:
                Documents.served_changed.wait_for(lambda: Documents.served.get(backend, 0) >= alives[backend], 15)
        sock.sendto(notice(kind, backend, args.address, port, silent_ports), GROUP)
        sent += 1
        if not backend.startswith("silent"):
            answered.append(int(time.monotonic() * 1e6))
    time.sleep(0.5)  # let the last downloads finish
    print("done %d %d %d" % (sent, answered[0], answered[-1]), flush=True)
    server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
