#!/usr/bin/env python3
"""Fires N requests at once at VEL's HTTP endpoint (one thread and one
connection each, released together) and prints how they went.

  http_load.py PORT N [PATHS...]   (default paths: /metrics /api/inverters /api/status)
"""
import socket
import sys
import threading
import time


def main():
    port, n = int(sys.argv[1]), int(sys.argv[2])
    paths = sys.argv[3:] or ["/metrics", "/api/inverters", "/api/status"]
    threading.stack_size(256 * 1024)
    start = threading.Barrier(n + 1)
    results = [None] * n

    def one(i):
        path = paths[i % len(paths)]
        start.wait()
        t0 = time.monotonic()
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=60)
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: vel\r\nConnection: close\r\n\r\n".encode())
            head = s.recv(65536)
            size = len(head)
            while chunk := s.recv(1 << 20):
                size += len(chunk)
            s.close()
            ok = head.startswith(b"HTTP/1.1 200")
            results[i] = (ok, time.monotonic() - t0, size)
        except OSError as e:
            results[i] = (False, time.monotonic() - t0, str(e))

    threads = [threading.Thread(target=one, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    t0 = time.monotonic()
    start.wait()
    for t in threads:
        t.join()
    wall = time.monotonic() - t0
    ok = [r for r in results if r and r[0]]
    lat = sorted(r[1] for r in ok)
    failed = [r for r in results if not r or not r[0]]
    pct = lambda p: lat[min(len(lat) - 1, int(p * len(lat)))] * 1000 if lat else float("nan")
    print(f"requests {n}: {len(ok)} answered 200 in {wall:.2f} s; latency p50 {pct(0.5):.0f} ms, "
          f"p99 {pct(0.99):.0f} ms, max {pct(1.0):.0f} ms; {len(failed)} failed")
    if failed:
        print("first failure:", failed[0])
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
