#!/usr/bin/env python3
"""Holds idle keep-alive connections to a server, as a browser's would be.

Opens COUNT connections to HOST:PORT, sends one "GET /healthz" on each and
reads its answer, then keeps them all open until standard input ends. The
server closes a connection that sends no next request within its header
limit (5 s, as Go's server with that limit alone), so each is used again
once REFRESH seconds (default 2) have passed since its last use, as a
browser's would be: while they are being made too, and a few at a time (a
request sent on each of AT_ONCE due ones, then their answers read), so
that a round of 10,000 takes well under the limit on a busy machine, while
the server sees no more requests at once than a browser would send.
Prints "held N" (N the connections that were answered) once they are all
made, and at the end "still open N" (those the server had not closed).

Usage: [REFRESH=2] hold_idle.py HOST:PORT COUNT
"""
import collections
import os
import resource
import select
import socket
import sys
import time

# Connections made in one go, and requests sent at once.
BATCH = 256
AT_ONCE = 16


def answered(s):
    got = b""
    while not got.endswith(b"ok"):
        part = s.recv(4096)
        if not part:
            return False
        got += part
    return True


def use(conns, req):
    """One request on each of `conns`, AT_ONCE at a time; the ones that failed."""
    failed = []
    for i in range(0, len(conns), AT_ONCE):
        failed += use_at_once(conns[i:i + AT_ONCE], req)
    return failed


def use_at_once(conns, req):
    failed = []
    sent = []
    for s in conns:
        try:
            s.sendall(req)
            sent.append(s)
        except OSError:
            failed.append(s)
    for s in sent:
        try:
            if not answered(s):
                failed.append(s)
        except OSError:
            failed.append(s)
    return failed


def main():
    host, port = sys.argv[1].rsplit(":", 1)
    count = int(sys.argv[2])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < count + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 64), hard))
    req = ("GET /healthz HTTP/1.1\r\nHost: %s\r\n\r\n" % host).encode()
    refresh = float(os.environ.get("REFRESH", "2"))
    # The connections by their last use, the longest unused first.
    by_use = collections.deque()
    lost = set()

    def use_due():
        now = time.monotonic()
        due = []
        while by_use and now - by_use[0][0] >= refresh:
            due.append(by_use.popleft()[1])
        if not due:
            return
        failed = set(use(due, req))
        lost.update(failed)
        now = time.monotonic()
        by_use.extend((now, s) for s in due if s not in failed)

    made = 0
    while made < count:
        batch = []
        for _ in range(min(BATCH, count - made)):
            try:
                batch.append(socket.create_connection((host, int(port))))
            except OSError:
                pass
        made += BATCH
        failed = set(use(batch, req))
        for s in failed:
            s.close()
        now = time.monotonic()
        by_use.extend((now, s) for s in batch if s not in failed)
        use_due()
    conns = [s for _, s in by_use]
    print("held %d" % len(conns), flush=True)
    while True:
        wait = refresh - (time.monotonic() - by_use[0][0]) if by_use else refresh
        ready, _, _ = select.select([sys.stdin], [], [], max(wait, 0))
        if ready and not sys.stdin.buffer.read1(4096):
            break
        use_due()
    # A connection the server closed reads as ready (end of stream).
    poller = select.poll()
    for s in conns:
        poller.register(s, select.POLLIN)
    closed = {fd for fd, _ in poller.poll(0)} | {s.fileno() for s in lost}
    print("still open %d" % (len(conns) - len(closed)), flush=True)


if __name__ == "__main__":
    main()
