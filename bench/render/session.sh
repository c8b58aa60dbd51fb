#!/bin/sh
# Resident memory over a long auto-mode session on the game screen: the window's own loop in
# real time (software renderer; a real window under Xvfb when there is no display), speed 5, the
# win pop-up shown. Prints a sample every 10 s, then the lowest (between win pop-ups) and the
# highest reading of the third and of the last minute, their growth, and the highest of all.
#   bench/render/session.sh [seconds, default 600] [path/to/render_bench]
set -eu
SECONDS_=${1:-600}
BENCH=${2:-build/bench/render/render_bench}
export SDL_RENDER_DRIVER=${SDL_RENDER_DRIVER:-software}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
if [ -z "${DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "no display and no xvfb-run" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1200x2000x24" sh "$0" "$SECONDS_" "$BENCH"
fi
KENO_SESSION_SECONDS=$SECONDS_ exec "$BENCH" --benchmark_filter=BM_AutoModeSession
