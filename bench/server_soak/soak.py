#!/usr/bin/env python3
"""Soak of one keno-server: many open listener streams and idle keep-alive connections.

  soak.py PORT STREAMS IDLE PHASE

Opens STREAMS live listeners of jackpot/amount (8 per guest account) and IDLE keep-alive
connections that have sent one request each, then prints one JSON line per PHASE step:
  "ready"   once everything is open (with the server's resident memory before and after),
  "fanout"  the delay from one jackpot write to its event at every stream (p50, p99, max),
  "healthz" the latency of /healthz while everything is open (p50, p99, max of 200 calls).
The caller runs wrk meanwhile. Reads stdin lines "fanout", "healthz" and "quit" to go on.
The streams are read by several worker processes, so that reading 10,000 streams in one Python
process does not stand for the server's delay.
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


class Listener:
    def __init__(self):
        self.version = 0
        self.seen = {}  # version -> arrival time

    async def run(self, token, opened):
        r, w = await asyncio.open_connection("127.0.0.1", PORT, limit=1 << 16)
        w.write(("GET %s/listen/jackpot HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n\r\n"
                 % (BASE, token)).encode())
        await w.drain()
        first = True
        while True:
            line = await r.readline()
            if not line:
                return
            if line.startswith(b"data: "):
                v = json.loads(line[6:])["version"]
                self.seen[v] = time.monotonic()
                if first:
                    first = False
                    opened()


WORKERS = 8


def worker(tokens, count, conn, ready):
    async def run():
        loop = asyncio.get_running_loop()
        listeners = [Listener() for _ in range(count)]
        opened = 0
        done = asyncio.Event()

        def one_open():
            nonlocal opened
            opened += 1
            if opened == count:
                done.set()

        tasks = []
        for i, l in enumerate(listeners):
            tasks.append(asyncio.create_task(l.run(tokens[i % len(tokens)], one_open)))
            if i % 200 == 199:
                await asyncio.sleep(0)
        await asyncio.wait_for(done.wait(), 300)
        ready.set()
        requests = asyncio.Queue()
        loop.add_reader(conn.fileno(), lambda: requests.put_nowait(conn.recv()))
        while True:
            cmd = await requests.get()
            if cmd is None:
                break
            conn.send([l.seen.get(cmd) for l in listeners])
        for t in tasks:
            t.cancel()

    asyncio.run(run())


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
            delays = []
            for _ in range(5):
                status, data = await request(r, w, "GET", BASE + "/db/jackpot/amount", b"",
                                             {"Authorization": "Bearer " + token})
                node = json.loads(data)
                start = time.monotonic()
                status, data = await request(r, w, "PUT", BASE + "/db/jackpot/amount",
                                             json.dumps(1000000 if node["value"] > 1e12 else node["value"] + 1000).encode(),
                                             {"Authorization": "Bearer " + token, "If-Match": str(node["version"]),
                                              "Content-Type": "application/json"})
                version = json.loads(data).get("version")
                await asyncio.sleep(1.1)  # every stream has it by then; also one feed a second per player
                for c in pipes:
                    c.send(version)
                for c in pipes:
                    arrivals = await loop.run_in_executor(None, c.recv)
                    delays += [(t - start) * 1000 for t in arrivals if t is not None]
            delays.sort()
            print(json.dumps({"phase": "fanout", "events": len(delays), "expected": 5 * STREAMS,
                              "p50_ms": round(delays[len(delays) // 2], 2),
                              "p99_ms": round(delays[int(len(delays) * 0.99)], 2),
                              "max_ms": round(delays[-1], 2)}), flush=True)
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
