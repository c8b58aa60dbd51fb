#!/usr/bin/env bash
# Runs the wrk benchmarks against a fresh keno-server on loopback.
#   bench/server/run-wrk.sh [sqlite|postgres] [seconds]
# Needs a build (KENO_BUILD_DIR, default build/) and, for postgres, KENO_BENCH_PG or a local
# PostgreSQL that scripts/run-postgres can start. KENO_SCRIPTS picks endpoints, KENO_POOL the
# database connections (16), KENO_WORKERS the request threads (128), KENO_PG_DURABLE=1 keeps
# PostgreSQL's default durability (fsync off otherwise).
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

. "$here/lib.sh"
trap bench_cleanup EXIT
bench_store "$store"

# The bench players are plain ids without a backend account, as an old deployment has them.
export KENO_SERVER_REGISTER_UNLINKED_IDS=true
printf '\x89PNG\r\n\x1a\n' >"$work/bench.png"
args=(--db "$db" --token "$token" --access-log "" --icons-dir "$work" --threads "${KENO_WORKERS:-128}" --pool-size "${KENO_POOL:-16}")
"$bin" tournament create "${args[@]}" --title "Bench Cup" --duration 86400 --turns 100000 --image bench.png >/dev/null
bench_serve "${args[@]}"
tournament=$("$bin" tournament list --db "$db" | awk '$NF=="Cup" && $(NF-1)=="Bench" {print $1}' | tail -n 1)

python3 "$here/prepare.py" "$port" "$players" "$tournament" "$token"

export KENO_BENCH_DIR=$here KENO_TOKEN=$token KENO_PLAYERS=$players KENO_TOURNAMENT=$tournament KENO_THREADS=$threads
echo "store=$store connections=$connections threads=$threads players=$players seconds=$seconds"
for script in ${KENO_SCRIPTS:-set_result get_tournaments tournament_leaderboard register_user update_user \
  user_tournament_history enter_tournament user_reward tournament_icon}; do
  printf '%-24s ' "$script"
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -s "$here/$script.lua" "http://127.0.0.1:$port" | sed -n '/^requests/,$p'
done
