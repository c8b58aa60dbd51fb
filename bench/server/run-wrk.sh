#!/usr/bin/env bash
# Runs the wrk benchmarks against a fresh keno-server on loopback.
#   bench/server/run-wrk.sh [sqlite|postgres] [seconds]
# Needs a build (KENO_BUILD_DIR, default build/) and, for postgres, KENO_BENCH_PG or a local
# PostgreSQL that scripts/run-postgres can start.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
store=${1:-sqlite}
seconds=${2:-10}
build=${KENO_BUILD_DIR:-$root/build}
bin=$build/apps/keno-server/keno-server
connections=64
threads=${KENO_THREADS:-4}
players=${KENO_PLAYERS:-2000}
token=73519

work=$(mktemp -d /tmp/keno-wrk.XXXXXX)
pgdir=""
cleanup() {
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  [ -n "$pgdir" ] && "$root/scripts/run-postgres" stop "$pgdir"
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$store" = postgres ]; then
  if [ -z "${KENO_BENCH_PG:-}" ]; then
    out=$("$root/scripts/run-postgres" start)
    pgdir=${out%% *}
    KENO_BENCH_PG=${out#* }
  fi
  db=$KENO_BENCH_PG
else
  db=$work/keno.db
fi

# The bench players are plain ids without a backend account, as an old deployment has them.
export KENO_SERVER_REGISTER_UNLINKED_IDS=true
printf '\x89PNG\r\n\x1a\n' >"$work/bench.png"
args=(--db "$db" --token "$token" --access-log "" --icons-dir "$work" --threads 128 --pool-size "${KENO_POOL:-16}")
"$bin" tournament create "${args[@]}" --title "Bench Cup" --duration 86400 --turns 100000 --image bench.png >/dev/null
"$bin" serve "${args[@]}" --port 0 >"$work/out" 2>"$work/err" &
server=$!
for _ in $(seq 1 200); do grep -q '^listening' "$work/out" 2>/dev/null && break; sleep 0.05; done
port=$(awk '/^listening/ {print $2}' "$work/out")
[ -n "$port" ] || { cat "$work/err"; exit 1; }
tournament=$("$bin" tournament list --db "$db" | awk '$NF=="Cup" && $(NF-1)=="Bench" {print $1}' | tail -n 1)

python3 "$here/prepare.py" "$port" "$players" "$tournament" "$token"

export KENO_BENCH_DIR=$here KENO_TOKEN=$token KENO_PLAYERS=$players KENO_TOURNAMENT=$tournament KENO_THREADS=$threads
echo "store=$store connections=$connections threads=$threads players=$players seconds=$seconds"
for script in ${KENO_SCRIPTS:-set_result get_tournaments tournament_leaderboard register_user update_user \
  user_tournament_history enter_tournament user_reward tournament_icon}; do
  printf '%-24s ' "$script"
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -s "$here/$script.lua" "http://127.0.0.1:$port" | sed -n '/^requests/,$p'
done
