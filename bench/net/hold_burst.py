#!/usr/bin/env python3
"""A fresh GET /healthz's latency while a burst of long requests is held.

Each round opens LONG connections to HOST:PORT, sends "GET /hold" on all
of them at once (the server holds each for seconds), and then times a
fresh connection's GET /healthz, from its connect to the end of its
answer: at once after the burst, and again after a pause, while the long
ones are all held. It then waits for the long answers. Prints one line a
round and a summary: "burst ms: median M max X" and "held ms: median M max X".

Usage: hold_burst.py HOST:PORT LONG ROUNDS [PAUSE_MS]
"""
import resource
import socket
import statistics
import sys
import time


def healthz_ms(host, port):
    start = time.perf_counter()
    s = socket.create_connection((host, port))
    s.sendall(("GET /healthz HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % host).encode())
    got = b""
    while not got.endswith(b"ok"):
        part = s.recv(4096)
        if not part:
            break
        got += part
    s.close()
    if not got.endswith(b"ok"):
        raise SystemExit("no answer to /healthz")
    return (time.perf_counter() - start) * 1000


def main():
    host, port = sys.argv[1].rsplit(":", 1)
    port = int(port)
    long_count = int(sys.argv[2])
    rounds = int(sys.argv[3])
    pause = (int(sys.argv[4]) if len(sys.argv) > 4 else 500) / 1000
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < long_count + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, long_count + 64), hard))
    req = ("GET /hold HTTP/1.1\r\nHost: %s\r\n\r\n" % host).encode()
    burst, held = [], []
    for r in range(rounds):
        conns = [socket.create_connection((host, port)) for _ in range(long_count)]
        time.sleep(0.2)  # the connections wait in the server, none sent yet
        for s in conns:
            s.sendall(req)
        b = healthz_ms(host, port)
        time.sleep(pause)
        h = healthz_ms(host, port)
        burst.append(b)
        held.append(h)
        answered = 0
        for s in conns:
            s.settimeout(60)
            got = b""
            try:
                while not got.endswith(b"held"):
                    part = s.recv(4096)
                    if not part:
                        break
                    got += part
            except socket.timeout:
                pass
            answered += got.endswith(b"held")
            s.close()
        print("round %d: after the burst %.1f ms, while held %.1f ms, long answered %d/%d"
              % (r + 1, b, h, answered, long_count), flush=True)
    print("burst ms: median %.1f max %.1f" % (statistics.median(burst), max(burst)))
    print("held ms: median %.1f max %.1f" % (statistics.median(held), max(held)))


if __name__ == "__main__":
    main()
