#!/usr/bin/env python3
"""Backends that misbehave over HTTP, one listening port for each way:

  silent   accepts, reads the request and never answers, except under
           /healthy/, where it answers a document at once: the healthy
           backends of a server whose others hang
  trickle  answers a 20000-byte document at 200 bytes a second
  headers  sends header lines without end
  close    closes the connection without an answer

With --resolver, it also holds UDP port 53 on 127.0.0.1 and never answers
there: a name server that has gone quiet.

They listen on 192.0.2.1, the host's address on the test network (the
library never fetches from loopback). Prints "ready silent=PORT
trickle=PORT headers=PORT close=PORT", then "request NAME" as each request
is read, and serves until its standard input ends. Runs only inside the
test's namespace."""
import socket
import sys
import threading
import time


said_lock = threading.Lock()


def said_request(name):
    # One whole line at a time: print() writes the line and its end apart.
    with said_lock:
        sys.stdout.write("request %s\n" % name)
        sys.stdout.flush()


def silent(conn):
    request = conn.recv(4096)
    said_request("silent")
    if b" /healthy/" in request.split(b"\r\n", 1)[0]:
        body = b"<C><Host>healthy</Host></C>"
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
        return
    while conn.recv(4096):
        pass


def trickle(conn):
    conn.recv(4096)
    said_request("trickle")
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 20000\r\n\r\n<C><Host>slow</Host>")
    while True:
        conn.sendall(b" ")
        time.sleep(0.005)


def headers(conn):
    conn.recv(4096)
    conn.sendall(b"HTTP/1.1 200 OK\r\n")
    line = b"X-Filler: " + b"x" * 1000 + b"\r\n"
    while True:
        conn.sendall(line * 64)


def close(conn):
    conn.recv(4096)


def serve(listener, behaviour):
    while True:
        conn, _ = listener.accept()

        def run(conn=conn):
            try:
                behaviour(conn)
            except OSError:
                pass  # the library gave up: as it should
            finally:
                conn.close()

        threading.Thread(target=run, daemon=True).start()


def main():
    ports = []
    for name, behaviour in (("silent", silent), ("trickle", trickle), ("headers", headers), ("close", close)):
        listener = socket.socket()
        listener.bind(("192.0.2.1", 0))
        listener.listen(256)
        ports.append("%s=%d" % (name, listener.getsockname()[1]))
        threading.Thread(target=serve, args=(listener, behaviour), daemon=True).start()
    if "--resolver" in sys.argv[1:]:
        quiet = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        quiet.bind(("127.0.0.1", 53))
    print("ready " + " ".join(ports), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    sys.exit(main())
