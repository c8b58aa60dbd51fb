#!/usr/bin/env python3
"""Soak of one keno-server: many open listener streams and idle keep-alive connections.

  soak.py PORT STREAMS IDLE PHASE

Opens STREAMS live listeners of jackpot/amount (8 per guest account) and IDLE keep-alive
connections that have sent one request each, then prints one JSON line per PHASE step:
  "ready"   once everything is open (with the server's resident memory before and after),
  "fanout"  the delay from one jackpot write to its event at every stream (p50, p99, max),
  "healthz" the latency of /healthz while everything is open (p50, p99, max of 200 calls).
The caller runs wrk meanwhile. Reads stdin lines "fanout", "healthz" and "quit" to go on.
The streams are read by several worker processes with plain sockets and epoll, so that reading
10,000 streams from Python does not stand for the server's delay.
"""
import asyncio
import json
import multiprocessing
import os
import sys
import time

PORT = int(sys.argv[1])
STREAMS = int(sys.argv[2])
IDLE = int(sys.argv[3])
SERVER_PID = int(sys.argv[4])
BASE = "/keno2/backend"


def rss_kb():
    with open("/proc/%d/status" % SERVER_PID) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


async def request(reader, writer, method, path, body=b"", headers=None):
    head = "%s %s HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n" % (method, path, len(body))
    for k, v in (headers or {}).items():
        head += "%s: %s\r\n" % (k, v)
    writer.write(head.encode() + b"\r\n" + body)
    await writer.drain()
    status_line = await reader.readline()
    length = 0
    while True:
        line = await reader.readline()
        if line in (b"\r\n", b""):
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    data = await reader.readexactly(length) if length else b""
    return int(status_line.split()[1]), data


async def guest():
    r, w = await asyncio.open_connection("127.0.0.1", PORT)
    status, data = await request(r, w, "POST", BASE + "/auth/anonymous", b"{}",
                                 {"Content-Type": "application/json"})
    w.close()
    assert status == 200, data
    return json.loads(data)["idToken"]


WORKERS = 8


def worker(tokens, count, conn, ready):
    """Opens `count` streams and reads them with plain non-blocking sockets and epoll: the time
    an event arrives is taken when its bytes are read, and little else is done per read, so
    that the client's own work stays small against the server's delay."""
    import ctypes
    import re
    import select
    import signal
    import socket

    # Ends with the soak client however that ends: the script kills the client when it is done.
    ctypes.CDLL("libc.so.6").prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    version_re = re.compile(rb'"version":(\d+)')
    ep = select.epoll()
    socks, seen, tails = {}, {}, {}
    for i in range(count):
        s = socket.create_connection(("127.0.0.1", PORT))
        s.sendall(("GET %s/listen/jackpot HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n\r\n"
                   % (BASE, tokens[i % len(tokens)])).encode())
        s.setblocking(False)
        socks[s.fileno()] = s
        seen[s.fileno()] = {}
        tails[s.fileno()] = b""
        ep.register(s.fileno(), select.EPOLLIN)
    ep.register(conn.fileno(), select.EPOLLIN)
    opened = 0
    while True:
        for fd, _ in ep.poll():
            if fd == conn.fileno():
                cmd = conn.recv()
                if cmd is None:
                    return
                conn.send([seen[f].get(cmd) for f in socks])
                continue
            try:
                data = socks[fd].recv(65536)
            except BlockingIOError:
                continue
            now = time.monotonic()
            if not data:
                ep.unregister(fd)
                continue
            # An event's version may be split across reads: keep a short tail.
            text = tails[fd] + data
            tails[fd] = text[-32:]
            for m in version_re.finditer(text):
                v = int(m.group(1))
                if v not in seen[fd]:
                    seen[fd][v] = now
                    if len(seen[fd]) == 1:
                        opened += 1
                        if opened == count:
                            ready.set()


async def main():
    loop = asyncio.get_running_loop()
    rss_before = rss_kb()
    tokens = []
    want = sum(max(1, ((STREAMS // WORKERS + 1) + 7) // 8) for _ in range(WORKERS))
    for i in range(0, want, 50):
        tokens += await asyncio.gather(*[guest() for _ in range(min(50, want - i))])
    # Eight streams per guest, each worker with whole guests.
    per = [STREAMS // WORKERS + (1 if w < STREAMS % WORKERS else 0) for w in range(WORKERS)]
    pipes, procs, first = [], [], 0
    for w in range(WORKERS):
        guests = max(1, (per[w] + 7) // 8)
        mine, theirs = multiprocessing.Pipe()
        ready = multiprocessing.Event()
        p = multiprocessing.Process(target=worker, args=(tokens[first:first + guests], per[w], theirs, ready))
        p.start()
        first += guests
        pipes.append(mine)
        procs.append((p, ready))
    for p, ready in procs:
        await loop.run_in_executor(None, ready.wait, 600)
    rss_streams = rss_kb()
    idle = []
    for i in range(IDLE):
        r, w = await asyncio.open_connection("127.0.0.1", PORT)
        await request(r, w, "GET", "/healthz")
        idle.append((r, w))
    rss_all = rss_kb()
    print(json.dumps({"phase": "ready", "streams": STREAMS, "idle": IDLE, "rss_kb_before": rss_before,
                      "rss_kb_streams": rss_streams, "rss_kb_all": rss_all,
                      "bytes_per_stream": (rss_streams - rss_before) * 1024 // max(1, STREAMS),
                      "bytes_per_idle": (rss_all - rss_streams) * 1024 // max(1, IDLE)}), flush=True)

    r, w = await asyncio.open_connection("127.0.0.1", PORT)
    token = tokens[0]
    stdin = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin), sys.stdin)
    while True:
        cmd = (await stdin.readline()).decode().strip()
        if cmd in ("", "quit"):
            break
        if cmd == "fanout":
            delays, after_answer, writes = [], [], []
            for _ in range(5):
                status, data = await request(r, w, "GET", BASE + "/db/jackpot/amount", b"",
                                             {"Authorization": "Bearer " + token})
                node = json.loads(data)
                start = time.monotonic()
                status, data = await request(r, w, "PUT", BASE + "/db/jackpot/amount",
                                             json.dumps(1000000 if node["value"] > 1e12 else node["value"] + 1000).encode(),
                                             {"Authorization": "Bearer " + token, "If-Match": str(node["version"]),
                                              "Content-Type": "application/json"})
                answered = time.monotonic()
                writes.append((answered - start) * 1000)
                version = json.loads(data).get("version")
                await asyncio.sleep(1.1)  # every stream has it by then; also one feed a second per player
                for c in pipes:
                    c.send(version)
                for c in pipes:
                    arrivals = await loop.run_in_executor(None, c.recv)
                    delays += [(t - start) * 1000 for t in arrivals if t is not None]
                    after_answer += [max(0.0, t - answered) * 1000 for t in arrivals if t is not None]
            delays.sort()
            after_answer.sort()
            # From the write's start (its own time under the load included), and from its answer
            # (the change committed): the second is the fan-out itself.
            print(json.dumps({"phase": "fanout", "events": len(delays), "expected": 5 * STREAMS,
                              "p50_ms": round(delays[len(delays) // 2], 2),
                              "p99_ms": round(delays[int(len(delays) * 0.99)], 2),
                              "max_ms": round(delays[-1], 2),
                              "write_ms": [round(w, 2) for w in writes],
                              "after_answer_p50_ms": round(after_answer[len(after_answer) // 2], 2),
                              "after_answer_p99_ms": round(after_answer[int(len(after_answer) * 0.99)], 2)}),
                  flush=True)
        if cmd == "healthz":
            times = []
            for _ in range(200):
                hr, hw = await asyncio.open_connection("127.0.0.1", PORT)
                start = time.monotonic()
                await request(hr, hw, "GET", "/healthz")
                times.append((time.monotonic() - start) * 1000)
                hw.close()
                await asyncio.sleep(0.01)
            times.sort()
            print(json.dumps({"phase": "healthz", "p50_ms": round(times[100], 2), "p99_ms": round(times[198], 2),
                              "max_ms": round(times[-1], 2)}), flush=True)
    for c in pipes:
        c.send(None)
    for p, _ in procs:
        p.join(10)


asyncio.run(main())
