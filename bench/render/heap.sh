#!/bin/sh
# Where the heap of `keno` goes on the game screen: a heaptrack profile of a --screenshot run of a
# returning player's game screen (software renderer, no display needed) and its summary: the
# peak heap and the places that hold most of it at that peak.
#   bench/render/heap.sh [path/to/keno] [seconds of game time]
set -eu
KENO=${1:-build/apps/keno/keno}
AFTER=${2:-5}
command -v heaptrack >/dev/null || { echo "heaptrack is not installed (scripts/setup installs it)" >&2; exit 1; }
DATA=$(mktemp -d /tmp/keno-heap.XXXXXX)
trap 'rm -rf "$DATA"' EXIT
printf '{"format":1,"values":{"IsSpeedTutorialShowed":{"int":1},"SavedNumbers":{"text":"7,19,23,34,42,55,61,78"}}}\n' \
  > "$DATA/prefs.json"
SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy \
  heaptrack -o "$DATA/keno.heaptrack" "$KENO" --data-dir "$DATA" --offline --scene GamePlay \
    --after "$AFTER" --screenshot "$DATA/shot.png" >/dev/null 2>&1
heaptrack_print -f "$DATA"/keno.heaptrack.* -a 0 -T 0 -l 0 -n 6 -s 0 2>/dev/null |
  grep -E "peak memory consumed|^  in |peak heap memory|peak RSS|total runtime"
