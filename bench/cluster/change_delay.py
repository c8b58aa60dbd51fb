#!/usr/bin/env python3
"""Delay from a database write on one keno-server instance to its event at listeners of another.

  bench/cluster/change_delay.py PORT_A PORT_B [writes] [listeners]

Both instances must share one PostgreSQL database and take one player's writes this fast
(start them with --max-writes-per-second 1000). A guest signs in on A, LISTENERS streams of
its own node are opened on B, then WRITES values are written on A one after another; for each,
the time from sending the write to each listener's receipt of the event is recorded. Prints
p50, p99 and the largest delay in milliseconds, and fails when an event is missing.
"""
import http.client
import json
import socket
import sys
import threading
import time

port_a, port_b = int(sys.argv[1]), int(sys.argv[2])
writes = int(sys.argv[3]) if len(sys.argv) > 3 else 200
listeners = int(sys.argv[4]) if len(sys.argv) > 4 else 20

c = http.client.HTTPConnection("127.0.0.1", port_a)
c.request("POST", "/keno2/backend/auth/anonymous", "{}", {"Content-Type": "application/json"})
session = json.loads(c.getresponse().read())
token, user = session["idToken"], session["userId"]
path = "users/%s/bench" % user

sent = {}
received = [dict() for _ in range(listeners)]
ready = threading.Barrier(listeners + 1)


def listen(i):
    s = socket.create_connection(("127.0.0.1", port_b))
    s.sendall(("GET /keno2/backend/listen/%s HTTP/1.1\r\nHost: b\r\nAuthorization: Bearer %s\r\n\r\n"
               % (path, token)).encode())
    buf = b""
    first = True
    s.settimeout(30)
    while len(received[i]) < writes:
        chunk = s.recv(65536)
        if not chunk:
            break
        now = time.monotonic()
        if first and not buf and not chunk.startswith(b"HTTP/1.1 200"):
            print("listener %d refused: %s" % (i, chunk.split(b"\r\n", 1)[0].decode()), file=sys.stderr)
            ready.abort()
            return
        buf += chunk
        while b"\n\n" in buf:
            event, buf = buf.split(b"\n\n", 1)
            for line in event.split(b"\n"):
                if b"data: {" in line:
                    data = json.loads(line[line.index(b"{"):])
                    if first:
                        first = False
                        ready.wait()
                    elif isinstance(data.get("value"), int):
                        received[i].setdefault(data["value"], now)
    s.close()


threads = [threading.Thread(target=listen, args=(i,), daemon=True) for i in range(listeners)]
for t in threads:
    t.start()
try:
    ready.wait()
except threading.BrokenBarrierError:
    sys.exit("a listener was refused (at most max-listeners-per-player streams of one player)")
w = http.client.HTTPConnection("127.0.0.1", port_a)
for k in range(1, writes + 1):
    sent[k] = time.monotonic()
    w.request("PUT", "/keno2/backend/db/" + path, str(k), {"Authorization": "Bearer " + token})
    reply = w.getresponse()
    body = reply.read()
    if reply.status != 200:
        # One player writing this fast needs instances started with a higher
        # --max-writes-per-second (30 by default).
        sys.exit("write %d refused: HTTP %d %s" % (k, reply.status, body.decode(errors="replace")))
    time.sleep(0.005)  # one write per game at most; keeps events from being coalesced
for t in threads:
    t.join(timeout=30)

delays = sorted((r[k] - sent[k]) * 1000 for r in received for k in r if k in sent)
missing = writes * listeners - len(delays)
if not delays:
    sys.exit("no event arrived")
print("cross-instance change delay: %d events, missing %d, p50 %.2f ms, p99 %.2f ms, max %.2f ms"
      % (len(delays), missing, delays[len(delays) // 2], delays[int(len(delays) * 0.99)], delays[-1]))
sys.exit(1 if missing else 0)
