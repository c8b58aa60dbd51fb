# Shared by the keno-server benchmark scripts (sourced, not run): a throwaway work folder, the
# store to measure and one keno-server on a free loopback port. The sourcing script sets `root`
# and `bin` first; `bench_cleanup` is for its EXIT trap.

work=$(mktemp -d /tmp/keno-bench.XXXXXX)
pgdir=""
server=""

bench_cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  [ -n "$pgdir" ] && "$root/scripts/run-postgres" stop "$pgdir"
  rm -rf "$work"
}

# bench_store sqlite|postgres: sets `db`, a fresh SQLite file in the work folder or the
# PostgreSQL of KENO_BENCH_PG, else a throwaway one from scripts/run-postgres (with
# KENO_PG_DURABLE as the caller left it).
bench_store() {
  if [ "$1" = postgres ]; then
    if [ -z "${KENO_BENCH_PG:-}" ]; then
      local out
      out=$("$root/scripts/run-postgres" start)
      pgdir=${out%% *}
      KENO_BENCH_PG=${out#* }
    fi
    db=$KENO_BENCH_PG
  else
    db=$work/keno.db
  fi
}

# bench_serve ARGS...: starts `keno-server serve ARGS --port 0`; sets `server` (its pid) and `port`.
bench_serve() {
  "$bin" serve "$@" --port 0 >"$work/out" 2>"$work/err" &
  server=$!
  for _ in $(seq 1 200); do grep -q '^listening' "$work/out" 2>/dev/null && break; sleep 0.05; done
  port=$(awk '/^listening/ {print $2}' "$work/out")
  [ -n "$port" ] || { cat "$work/err" >&2; exit 1; }
}
