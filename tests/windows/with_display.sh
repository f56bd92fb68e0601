#!/usr/bin/env bash
# Runs a Windows program under Wine with a private X server: Xvfb on a free display (found with
# -displayfd), started for this one run and stopped after it, so Wine's windows and OpenGL have
# a screen without any desktop session. Usage: with_display.sh program.exe [arguments...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with_display: Xvfb is not installed (scripts/set-up installs it)" >&2
  exit 2
fi
fifo_dir=$(mktemp -d "${TMPDIR:-/tmp}/skarnvel-xvfb.XXXXXX")
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 2400x1600x24 -nolisten tcp -noreset 3>"$fifo_dir/display" 2>/dev/null &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$fifo_dir"
}
trap cleanup EXIT
number=""
read -r -t 30 number <"$fifo_dir/display" || true
if [ -z "$number" ]; then
  echo "with_display: Xvfb did not start" >&2
  exit 2
fi
export DISPLAY=":$number"
status=0
"$here/../../scripts/wine-run" "$@" || status=$?
# Wine's helper processes (the desktop, services) hold a connection to this display until the
# prefix's server ends a few seconds after the program: wait for that before the display goes.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/skarnvel-wine-$(id -u)}" timeout 30 "$wineserver" -w 2>/dev/null || true
exit "$status"
