#!/bin/sh
# Resident memory of `keno` with the game screen open in a real window (under Xvfb when
# there is no display), once start-up has settled; and the peak of a --screenshot run.
#   bench/render/rss.sh [path/to/keno]
set -eu
KENO=${1:-build/apps/keno/keno}
DATA=$(mktemp -d /tmp/keno-rss.XXXXXX)
trap 'rm -rf "$DATA"' EXIT
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

kb() { awk -v k="$2" '$1 == k":" { print $2 }' "/proc/$1/status"; }

if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "no display and no xvfb-run" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1600x1200x24" sh "$0" "$KENO"
fi

"$KENO" --data-dir "$DATA" --size 1080x1920 &
PID=$!
# Sample once a second until two readings agree (start-up done, sounds made), at most 20 s.
last=0; now=0; i=0
while [ $i -lt 20 ]; do
  sleep 1
  now=$(kb $PID VmRSS)
  [ "$now" = "$last" ] && break
  last=$now; i=$((i + 1))
done
echo "window, game screen open: VmRSS ${now} kB, VmHWM $(kb $PID VmHWM) kB"
kill $PID; wait $PID 2>/dev/null || true

SDL_VIDEODRIVER=dummy "$KENO" --data-dir "$DATA" --screenshot "$DATA/shot.png" --after 2 &
PID=$!
peak=0
while kill -0 $PID 2>/dev/null; do
  v=$(kb $PID VmHWM 2>/dev/null || echo 0); [ -n "$v" ] && peak=$v
  sleep 0.05
done
echo "--screenshot run: peak VmHWM ${peak} kB (last sample)"
