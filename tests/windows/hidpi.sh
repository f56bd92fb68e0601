#!/usr/bin/env bash
# Runs a Windows test program as on a 150 % display: in a fresh Wine prefix of its own whose DPI
# is 144, on its own Xvfb (with_display.sh), ended with wineserver -k afterwards.
# Usage: hidpi.sh program.exe [arguments...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/skarnvel-hidpi-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
"$here/../../scripts/wine-run" wineboot -i >/dev/null 2>&1 || true
"$here/../../scripts/wine-run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
# The DPI is read when the prefix's processes start: they all end first.
timeout 60 wineserver -w
bash "$here/with_display.sh" "$@"
