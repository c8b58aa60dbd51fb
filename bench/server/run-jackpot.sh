#!/usr/bin/env bash
# Jackpot feeds through the server-side increment: wrk at 32 connections against a fresh
# keno-server, then a check that the amount grew by exactly the number of answered feeds.
#   bench/server/run-jackpot.sh [sqlite|postgres] [seconds]
# PostgreSQL runs with its default durability (fsync and synchronous_commit on) unless
# KENO_BENCH_PG names another database.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
store=${1:-sqlite}
seconds=${2:-10}
build=${KENO_BUILD_DIR:-$root/build}
bin=$build/apps/keno-server/keno-server
connections=${KENO_CONNECTIONS:-32}

. "$here/lib.sh"
trap bench_cleanup EXIT
KENO_PG_DURABLE=1 bench_store "$store"

# One session feeds from every connection: the per-player feed limit is lifted for the measurement.
bench_serve --db "$db" --access-log "" --icons-dir "$work" --pool-size "${KENO_POOL:-16}" \
  --jackpot-feeds-per-second 100000

read -r session before < <(python3 - "$port" <<'PY'
import http.client, json, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]))
c.request("POST", "/keno2/backend/auth/anonymous", "{}", {"Content-Type": "application/json"})
token = json.loads(c.getresponse().read())["idToken"]
c.request("GET", "/keno2/backend/db/jackpot/amount", headers={"Authorization": "Bearer " + token})
print(token, json.loads(c.getresponse().read())["value"])
PY
)

echo "store=$store connections=$connections seconds=$seconds"
line=$(KENO_SESSION=$session wrk -t4 -c"$connections" -d"${seconds}s" --latency -s "$here/jackpot.lua" \
  "http://127.0.0.1:$port" | tail -n 1)
echo "jackpot increment        $line"
python3 - "$port" "$session" "$before" "$line" <<'PY'
import http.client, json, re, sys
port, token, before, line = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), sys.argv[4]
m = re.search(r"requests (\d+), not successful (\d+)", line)
ok = int(m.group(1)) - int(m.group(2))
c = http.client.HTTPConnection("127.0.0.1", port)
c.request("GET", "/keno2/backend/db/jackpot/amount", headers={"Authorization": "Bearer " + token})
after = json.loads(c.getresponse().read())["value"]
# wrk may stop with a few feeds on their way: they landed but were not counted as answered.
print("answered feeds %d, amount grew by %d%s" % (ok, after - before, "" if after - before >= ok else "  LOST FEEDS"))
sys.exit(0 if after - before >= ok else 1)
PY
