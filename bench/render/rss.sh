#!/bin/sh
# Resident memory of `keno` in a real window (under Xvfb when there is no display), once
# start-up has settled: on the game screen of a returning player (first-visit tutorial seen,
# saved spots on the board) and on the sign-in view the game starts with; and the peak of a
# --screenshot run of the game screen.
#   bench/render/rss.sh [path/to/keno]
set -eu
KENO=${1:-build/apps/keno/keno}
DATA=$(mktemp -d /tmp/keno-rss.XXXXXX)
trap 'rm -rf "$DATA"' EXIT
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "no display and no xvfb-run" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1600x1200x24" sh "$0" "$KENO"
fi

kb() { awk -v k="$2" '$1 == k":" { print $2 }' "/proc/$1/status"; }
prefs() {
  rm -rf "$DATA/$1"; mkdir -p "$DATA/$1"
  printf '{"format":1,"values":{"IsSpeedTutorialShowed":{"int":1},"SavedNumbers":{"text":"7,19,23,34,42,55,61,78"}}}\n' \
    > "$DATA/$1/prefs.json"
}

# Sample once a second until two readings agree (start-up done, sounds made), at most 20 s.
settle() {
  last=0; now=0; i=0
  while [ $i -lt 20 ]; do
    sleep 1
    now=$(kb "$1" VmRSS)
    [ "$now" = "$last" ] && break
    last=$now; i=$((i + 1))
  done
}

measure() {  # label, then keno's arguments
  label=$1; shift
  "$KENO" "$@" &
  PID=$!
  settle $PID
  echo "$label: VmRSS ${now} kB, VmHWM $(kb $PID VmHWM) kB"
  kill $PID; wait $PID 2>/dev/null || true
}

prefs game
measure "window, game screen" --data-dir "$DATA/game" --size 1080x1920 --scene GamePlay
prefs signin
measure "window, sign-in view" --data-dir "$DATA/signin" --size 1080x1920

prefs shot
SDL_VIDEODRIVER=dummy "$KENO" --data-dir "$DATA/shot" --offline --scene GamePlay --screenshot "$DATA/shot.png" --after 2 &
PID=$!
peak=0
while kill -0 $PID 2>/dev/null; do
  v=$(kb $PID VmHWM 2>/dev/null || echo 0); [ -n "$v" ] && peak=$v
  sleep 0.05
done
echo "--screenshot run of the game screen: peak VmHWM ${peak} kB (last sample)"
