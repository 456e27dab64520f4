#!/usr/bin/env python3
"""Holds idle keep-alive connections to a server, as a browser's would be.

Opens COUNT connections to HOST:PORT, sends one "GET /healthz" on each and
reads its answer, then keeps them all open until standard input ends. The
server closes a connection that sends no next request within its header
limit (5 s, as Go's server with that limit alone), so each is used again
every REFRESH seconds (default 2), as a browser's would be.
Prints "held N" (N the connections that were answered) once they are all
made, and at the end "still open N" (those the server had not closed).

Usage: [REFRESH=2] hold_idle.py HOST:PORT COUNT
"""
import os
import resource
import select
import socket
import sys


def answered(s):
    got = b""
    while not got.endswith(b"ok"):
        part = s.recv(4096)
        if not part:
            return False
        got += part
    return True


def main():
    host, port = sys.argv[1].rsplit(":", 1)
    count = int(sys.argv[2])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < count + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 64), hard))
    req = ("GET /healthz HTTP/1.1\r\nHost: %s\r\n\r\n" % host).encode()
    conns = []
    refresh = float(os.environ.get("REFRESH", "2"))
    for _ in range(count):
        s = socket.create_connection((host, int(port)))
        s.sendall(req)
        if answered(s):
            conns.append(s)
        else:
            s.close()
    print("held %d" % len(conns), flush=True)
    lost = set()
    while True:
        ready, _, _ = select.select([sys.stdin], [], [], refresh)
        if ready and not sys.stdin.buffer.read1(4096):
            break
        # Each in use again, one request and its answer.
        for s in conns:
            if s in lost:
                continue
            try:
                s.sendall(req)
                if not answered(s):
                    lost.add(s)
            except OSError:
                lost.add(s)
    # A connection the server closed reads as ready (end of stream).
    poller = select.poll()
    for s in conns:
        poller.register(s, select.POLLIN)
    closed = {fd for fd, _ in poller.poll(0)} | {s.fileno() for s in lost}
    print("still open %d" % (len(conns) - len(closed)), flush=True)


if __name__ == "__main__":
    main()
