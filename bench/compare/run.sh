#!/usr/bin/env bash
# One run, four services on the same data: the PHP peer (nginx, php-fpm, MariaDB), keno-server on
# SQLite, keno-server on PostgreSQL (default durability) and the three-instance cluster behind
# nginx (scripts/cluster). Each gets the same 2,000 entrants in a fresh tournament, then wrk at
# 64 connections on the five tournament endpoints, each endpoint on every service in turn;
# prints one table with req/s, p99 and the ratio to the PHP peer, and the cluster's throughput
# against one instance.
#   bench/compare/run.sh [seconds per endpoint, default 10]
# KENO_COMPARE="php sqlite postgres cluster" picks targets (the ratios need php; the cluster's
# line needs postgres). Needs a build (KENO_BUILD_DIR, default build/) and `scripts/setup --cluster`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-10}
build=${KENO_BUILD_DIR:-$root/build}
bin=$build/apps/keno-server/keno-server
wrkdir=$root/bench/server
connections=64
threads=4
players=2000
token=73519
endpoints=(register_user get_tournaments enter_tournament set_result tournament_leaderboard)
targets=(${KENO_COMPARE:-php sqlite postgres cluster})

work=$(mktemp -d /tmp/keno-compare.XXXXXX)
chmod 755 "$work"
results=$work/results
: >"$results"
servers=() pgdir="" phpdir="" cluster=""
stop_all() {
  local pid
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  servers=()
  if [ -n "$pgdir" ]; then "$root/scripts/run-postgres" stop "$pgdir"; fi
  pgdir=""
  if [ -n "$phpdir" ]; then "$root/bench/php/run" stop "$phpdir"; fi
  phpdir=""
  if [ -n "$cluster" ]; then KENO_CLUSTER_DIR=$cluster "$root/scripts/cluster" stop >/dev/null; fi
  cluster=""
}
trap 'stop_all; rm -rf "$work"' EXIT

# The bench players are plain ids without a backend account, as an old deployment has them.
# Each keno-server gets as many database connections as the PHP peer has php-fpm workers (each
# of which holds one): with durable commits, the number of transactions committing at once is
# what shares each flush of the log.
export KENO_SERVER_REGISTER_UNLINKED_IDS=true KENO_SERVER_ACCESS_LOG="" KENO_SERVER_THREADS=128 \
  KENO_SERVER_POOL_SIZE=${KENO_PHP_CHILDREN:-32} KENO_SERVER_TOKEN=$token

create_tournament() { # DB: prints the id of a new bench tournament on keno-server's store
  "$bin" tournament create --db "$1" --title "Bench Cup" --duration 86400 --turns 100000 >/dev/null
  "$bin" tournament list --db "$1" | awk '$NF=="Cup" && $(NF-1)=="Bench" {print $1}' | tail -n 1
}

start_server() { # NAME DB: one keno-server; sets port
  "$bin" serve --db "$2" --icons-dir "$work" --port 0 >"$work/$1.out" 2>"$work/$1.err" &
  servers+=($!)
  port=""
  for _ in $(seq 1 400); do
    port=$(awk '/^listening/ {print $2}' "$work/$1.out" 2>/dev/null)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { cat "$work/$1.err" >&2; exit 1; }
}

# All targets run at once (idle while another is measured), so that the figures of one
# endpoint are taken within a minute of each other, whatever else the machine does meanwhile.
declare -A ports tournaments
for target in "${targets[@]}"; do
  echo "== starting $target" >&2
  case "$target" in
    php)
      out=$("$root/bench/php/run" start)
      phpdir=${out%% *}
      ports[php]=${out#* }
      tournaments[php]=$(echo "INSERT INTO tournaments (title, start_time, end_time, turns, bet)
        VALUES ('Bench Cup', UTC_TIMESTAMP(), UTC_TIMESTAMP() + INTERVAL 1 DAY, 100000, 1000);
        SELECT LAST_INSERT_ID();" | "$root/bench/php/run" sql "$phpdir")
      ;;
    sqlite)
      mkdir -p "$work/sqlite"
      db=$work/sqlite/keno.db
      tournaments[sqlite]=$(create_tournament "$db")
      start_server sqlite "$db"
      ports[sqlite]=$port
      ;;
    postgres)
      out=$(KENO_PG_DURABLE=1 "$root/scripts/run-postgres" start)
      pgdir=${out%% *}
      db=${out#* }
      tournaments[postgres]=$(create_tournament "$db")
      start_server postgres "$db"
      ports[postgres]=$port
      ;;
    cluster)
      cluster=$work/cluster
      KENO_CLUSTER_DIR=$cluster "$root/scripts/cluster" start >&2
      tournaments[cluster]=$(create_tournament "$(cat "$cluster/db-url")")
      ports[cluster]=$(cat "$cluster/nginx/port")
      ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
  esac
  python3 "$wrkdir/prepare.py" "${ports[$target]}" "$players" "${tournaments[$target]}" "$token"
done

for e in "${endpoints[@]}"; do
  for target in "${targets[@]}"; do
    out=$(KENO_BENCH_DIR=$wrkdir KENO_TOKEN=$token KENO_PLAYERS=$players KENO_TOURNAMENT=${tournaments[$target]} \
      KENO_THREADS=$threads wrk -t$threads -c$connections -d"${seconds}s" --latency -s "$wrkdir/$e.lua" \
      "http://127.0.0.1:${ports[$target]}")
    # The scripts' summary: "requests N, not successful F, req/s R, p50 A ms, p99 B ms"
    line=$(echo "$out" | grep -m 1 '^requests ') || { echo "$out" >&2; exit 1; }
    echo "$line" | sed -E "s/requests ([0-9]+), not successful ([0-9]+), req\/s ([0-9]+), p50 ([0-9.]+) ms, p99 ([0-9.]+) ms.*/$target $e \3 \5 \2 \1/" >>"$results"
    printf '  %-8s %-24s %s\n' "$target" "$e" "$(echo "$out" | sed -n '/^requests /,$p')" >&2
  done
done
stop_all

echo
echo "wrk, $connections connections, $threads threads, ${seconds} s per endpoint, $players entrants; req/s, p99; ×PHP = req/s against the PHP peer's"
python3 - "$results" "${targets[@]}" <<'EOF'
import sys
rows = {}
for line in open(sys.argv[1]):
    t, e, rps, p99, failed, total = line.split()
    rows[(t, e)] = (int(rps), float(p99), int(failed), int(total))
targets = sys.argv[2:]
names = {"php": "PHP + MariaDB", "sqlite": "keno-server SQLite", "postgres": "keno-server PostgreSQL",
         "cluster": "3 instances + nginx, PostgreSQL"}
endpoints = ["register_user", "get_tournaments", "enter_tournament", "set_result", "tournament_leaderboard"]
print("| endpoint | " + " | ".join(names[t] for t in targets) + " |")
print("|---" * (len(targets) + 1) + "|")
for e in endpoints:
    cells = []
    base = rows.get(("php", e))
    for t in targets:
        r = rows.get((t, e))
        if r is None:
            cells.append("")
            continue
        cell = "{:,} req/s, p99 {:.1f} ms".format(r[0], r[1])
        if base and t != "php" and base[0] > 0:
            cell += ", {:.1f}×PHP".format(r[0] / base[0])
        if r[2] and e != "enter_tournament":
            cell += " ({:,} of {:,} not successful)".format(r[2], r[3])
        cells.append(cell)
    label = e + (" (refusal: already entered)" if e == "enter_tournament" else "")
    print("| " + label + " | " + " | ".join(cells) + " |")
if "cluster" in targets and "postgres" in targets:
    print()
    for e in ["set_result", "get_tournaments"]:
        one, many = rows.get(("postgres", e)), rows.get(("cluster", e))
        if one and many and one[0] > 0:
            print("cluster / one PostgreSQL instance, {}: {:,} / {:,} req/s = {:.2f}×".format(e, many[0], one[0], many[0] / one[0]))
EOF
