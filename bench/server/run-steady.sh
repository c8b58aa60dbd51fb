#!/usr/bin/env bash
# Result reports without a pause, and how the server holds up over time: a fresh server, 2,000
# entrants, wrk set_result at 64 connections for the whole run, and every 5 s the results
# answered in those 5 s, with what the store looks like then (PostgreSQL: live and dead rows of
# `entries`, autovacuum and autoanalyze passes, the rank index's pages; SQLite: the log's size).
#   bench/server/run-steady.sh [sqlite|postgres] [seconds, default 120]
# PostgreSQL keeps its default durability. KENO_PG_VACUUM=often applies the autovacuum settings
# docs/deploy.md gives for a busy tournament before the load starts (`ALTER SYSTEM`: on the server
# of a KENO_BENCH_PG database, the naptime stays set). KENO_BUILD_DIR names the
# build, KENO_BENCH_PG a database to use (otherwise scripts/run-postgres starts one).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
store=${1:-sqlite}
seconds=${2:-120}
build=${KENO_BUILD_DIR:-$root/build}
bin=$build/apps/keno-server/keno-server
players=2000
token=73519

export KENO_PG_DURABLE=1
. "$here/lib.sh"
trap bench_cleanup EXIT
bench_store "$store"

pg() {
  local pgbin
  pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$pgbin/psql" "$db" -qAtX "$@"
  else
    "$pgbin/psql" "$db" -qAtX "$@"
  fi
}

export KENO_SERVER_REGISTER_UNLINKED_IDS=true
printf '\x89PNG\r\n\x1a\n' >"$work/bench.png"
args=(--db "$db" --token "$token" --access-log "" --icons-dir "$work" --threads 128 --pool-size "${KENO_POOL:-16}")
"$bin" tournament create "${args[@]}" --title "Steady Cup" --duration 86400 --turns 100000 --image bench.png >/dev/null
if [ "$store" = postgres ] && [ "${KENO_PG_VACUUM:-}" = often ]; then
  pg -c "ALTER SYSTEM SET autovacuum_naptime = '5s'" -c "SELECT pg_reload_conf()" >/dev/null
  pg -c "ALTER TABLE entries SET (autovacuum_vacuum_scale_factor = 0, autovacuum_vacuum_threshold = 2000, autovacuum_vacuum_cost_delay = 0)"
fi
bench_serve "${args[@]}"
tournament=$("$bin" tournament list --db "$db" | awk '$NF=="Cup" && $(NF-1)=="Steady" {print $1}' | tail -n 1)
python3 "$here/prepare.py" "$port" "$players" "$tournament" "$token"

answered() {
  curl -fsS "http://127.0.0.1:$port/metrics" |
    awk -F'} ' '/^keno_requests_total\{endpoint="set_result"/ {s += $2} END {print s + 0}'
}
state() {
  if [ "$store" = postgres ]; then
    pg -F ' ' -c "SELECT n_live_tup, n_dead_tup, autovacuum_count, autoanalyze_count,
      pg_relation_size('entries_rank') / 8192 FROM pg_stat_user_tables WHERE relname = 'entries'"
  else
    echo "$(($(stat -c %s "$db-wal" 2>/dev/null || echo 0) / 1048576))"
  fi
}

export KENO_BENCH_DIR=$here KENO_TOKEN=$token KENO_PLAYERS=$players KENO_TOURNAMENT=$tournament KENO_THREADS=4
echo "store=$store seconds=$seconds players=$players vacuum=${KENO_PG_VACUUM:-default}"
if [ "$store" = postgres ]; then
  echo "s results/s live dead autovacuums autoanalyzes rank-index-pages"
else
  echo "s results/s log-MB"
fi
wrk -t4 -c64 -d"${seconds}s" --latency -s "$here/set_result.lua" "http://127.0.0.1:$port" >"$work/wrk" &
load=$!
before=$(answered)
t=0
while kill -0 "$load" 2>/dev/null; do
  sleep 5
  kill -0 "$load" 2>/dev/null || break
  t=$((t + 5))
  now=$(answered)
  echo "$t $(((now - before) / 5)) $(state)"
  before=$now
done
wait "$load"
sed -n '/^requests/,$p' "$work/wrk"
