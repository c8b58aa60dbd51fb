#!/usr/bin/env bash
# Soak of one keno-server on loopback: 10,000 open listener streams and 10,000 idle keep-alive
# connections while wrk posts set_result at 64 connections.
#   bench/server_soak/run-soak.sh [sqlite|postgres] [streams] [idle] [seconds]
# Prints wrk's figures without and with the open connections, the delay from a jackpot write to
# its event at every stream, /healthz latency under the load, and the server's memory per open
# stream and per idle connection. Needs a build (KENO_BUILD_DIR, default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
store=${1:-sqlite}
# 10,000 of each by default, fewer when the open-file hard limit cannot hold them.
fit=$(( ($(ulimit -Hn) - 1200) / 2 ))
[ "$fit" -gt 10000 ] && fit=10000
streams=${2:-$fit}
idle=${3:-$fit}
seconds=${4:-20}
build=${KENO_BUILD_DIR:-$root/build}
bin=$build/apps/keno-server/keno-server
wrkdir=$root/bench/server
token=73519
players=2000

# 20,000 connections and their server ends live in this process tree: raise the open-file limit
# here, for the benchmark only (as far as the hard limit allows).
need=$((streams + idle + 1000))
ulimit -n "$need" 2>/dev/null || ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" -lt "$need" ]; then
  echo "open-file limit $(ulimit -n) is below the $need this soak needs; ask for fewer connections" >&2
  exit 1
fi

. "$wrkdir/lib.sh"
cleanup() {
  [ -n "${soak:-}" ] && kill "$soak" 2>/dev/null || true
  bench_cleanup
}
trap cleanup EXIT
bench_store "$store"

export KENO_SERVER_REGISTER_UNLINKED_IDS=true
args=(--db "$db" --token "$token" --access-log "" --icons-dir "$work" --pool-size "${KENO_POOL:-16}"
      --max-connections 30000 --max-listeners-per-address 30000 --idle-timeout-ms 3600000)
# Two tournaments: the loaded run reports into the second, so its reports are new results too.
"$bin" tournament create "${args[@]}" --title "Bench Cup" --duration 86400 --turns 100000 >/dev/null
"$bin" tournament create "${args[@]}" --title "Soak Cup" --duration 86400 --turns 100000 >/dev/null
bench_serve "${args[@]}"
tournament=$("$bin" tournament list --db "$db" | awk '$NF=="Cup" && $(NF-1)=="Bench" {print $1}' | tail -n 1)
second=$("$bin" tournament list --db "$db" | awk '$NF=="Cup" && $(NF-1)=="Soak" {print $1}' | tail -n 1)
python3 "$wrkdir/prepare.py" "$port" "$players" "$tournament" "$token"
python3 "$wrkdir/prepare.py" "$port" "$players" "$second" "$token"
export KENO_BENCH_DIR=$wrkdir KENO_TOKEN=$token KENO_PLAYERS=$players KENO_TOURNAMENT=$tournament KENO_THREADS=4

echo "store=$store streams=$streams idle=$idle seconds=$seconds"
printf 'unloaded  set_result '
wrk -t4 -c64 -d"${seconds}s" --latency -s "$wrkdir/set_result.lua" "http://127.0.0.1:$port" | sed -n '/^requests/,$p'

mkfifo "$work/cmd"
python3 "$here/soak.py" "$port" "$streams" "$idle" "$server" <"$work/cmd" >"$work/soak" &
soak=$!
exec 3>"$work/cmd"
until grep -q '"ready"' "$work/soak" 2>/dev/null; do
  kill -0 "$soak" 2>/dev/null || { echo "soak client failed"; exit 1; }
  sleep 0.2
done
cat "$work/soak"
printf 'loaded    set_result '
KENO_TOURNAMENT=$second wrk -t4 -c64 -d"${seconds}s" --latency -s "$wrkdir/set_result.lua" "http://127.0.0.1:$port" | sed -n '/^requests/,$p' &
wrkpid=$!
sleep 2
echo fanout >&3
echo healthz >&3
wait "$wrkpid"
until [ "$(grep -c '"phase"' "$work/soak")" -ge 3 ]; do sleep 0.2; done
tail -n 2 "$work/soak"
echo quit >&3
