#!/usr/bin/env bash
# The Windows installer under Wine, as a studio deploys it (silently) and as a user upgrades and
# removes it, in a fresh Wine prefix of its own that it ends (wineserver -k) when done:
#   1. an earlier release (a test build of the same installer, version 0.9.0, that also ships a
#      preset file the current one dropped) is installed;
#   2. with its VST3 module held by a running program (hold_module.exe, as a DAW holds it), the
#      current installer exits with status 3 and the earlier release stays whole;
#   3. the current installer goes over it: the files are exactly the staged ones, where
#      %COMMONPROGRAMFILES% and %PROGRAMDATA% say hosts look, the dropped file is gone, the
#      uninstall entry names the new version, and the installed plug-in passes installed_test.cpp
#      through the Windows CLAP and VST3 harnesses;
#   4. with the CLAP file held, the uninstaller (run as scripts run it, in place) exits with
#      status 3 and removes nothing; released, it removes everything, itself included;
#   5. an upgrade keeps the installed components (VST3 alone stays VST3 alone), the same version
#      installed again with /COMPONENTS= adds to them (the Standalone with its own CLAP copy, then
#      the CLAP component, whose file the program then plays); an unknown name is refused; an
#      upgrade with /COMPONENTS= installs exactly those;
#   6. the uninstaller run in place and an installer started the moment it ends, as a deployment
#      script runs them: the new installation stays whole (the uninstaller's own clean-up after
#      it ended must not touch it);
#   7. the uninstaller removes every installed file and the entry, and leaves a user preset in
#      %APPDATA% alone.
# A failure names the step and, for a program, its exit status.
# Usage: installer_test.sh SETUP EARLIER_SETUP INSTALLED_TESTS STAGE_DIR VERSION STANDALONE HOLDER
set -euo pipefail
if [ $# -ne 7 ]; then
  echo "usage: installer_test.sh SETUP EARLIER_SETUP INSTALLED_TESTS STAGE_DIR VERSION STANDALONE HOLDER" >&2
  exit 2
fi
setup=$1 earlier=$2 installed_tests=$3 stage=$4 version=$5 standalone=$6 holder=$7
here="$(cd "$(dirname "$0")" && pwd)"
wine_run="$here/../../scripts/wine-run"
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/skarnvel-installer-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
holder_pid=""
# What the test is doing, for the message when something stops it without one of its own.
step="starting Wine" failed="" err_cmd="" err_line=""
set -E
trap 'err_cmd=$BASH_COMMAND err_line=$LINENO' ERR
cleanup() {
  local rc=$?
  if [ "$rc" -ne 0 ] && [ -z "$failed" ]; then
    echo "installer_test: stopped with status $rc while $step${err_cmd:+ (line $err_line: $err_cmd)}" >&2
  fi
  [ -z "$holder_pid" ] || kill "$holder_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
"$wine_run" wineboot -i >/dev/null 2>&1 || true

fail() { failed=1; echo "installer_test: $* (while $step)" >&2; exit 1; }
step() { step=$*; echo "$*"; }
# Waits for every process of the prefix: the uninstaller copies itself away and runs on alone.
settle() { timeout 120 wineserver -w || fail "a Windows process did not end"; }
# Runs a program and puts its exit status into $status.
run_status() {
  status=0
  "$wine_run" "$@" || status=$?
}
# hold FILE: a running program loads FILE and keeps it (until release, at most two minutes).
hold() {
  local out="$WINEPREFIX/holder.out" i
  "$wine_run" "$holder" "$1" 120 >"$out" 2>&1 &
  holder_pid=$!
  for i in $(seq 1 300); do
    grep -q held "$out" 2>/dev/null && return 0
    kill -0 "$holder_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "hold_module did not load $1: $(cat "$out")"
}
release() {
  kill "$holder_pid" 2>/dev/null || true
  wait "$holder_pid" 2>/dev/null || true
  holder_pid=""
  settle
}
# Runs a program that must succeed, then waits for every process it started.
run() {
  run_status "$@"
  settle
  [ "$status" -eq 0 ] || fail "$(basename "$1") ${*:2} exited with status $status"
}
# A Windows folder named by an environment variable, as a Unix path in the prefix.
windows_folder() {
  local w
  w=$("$wine_run" cmd /c echo "%$1%" | tr -d '\r')
  "$wine_run" winepath -u "$w" | tr -d '\r'
}
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Grumvex Audio Skarnvel'
reg_value() { { "$wine_run" reg query "$key" /v "$1" 2>/dev/null || true; } | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }

common=$(windows_folder CommonProgramFiles)
programdata=$(windows_folder ProgramData)
appdata=$(windows_folder APPDATA)
programfiles=$(windows_folder ProgramFiles)
[ -d "$common" ] && [ -d "$programdata" ] && [ -n "$appdata" ] || fail "no Common Files / ProgramData / APPDATA in the prefix"
clap_dir="$common/CLAP"
vst3_dir="$common/VST3"
vst3_presets="$programdata/VST3 Presets/Grumvex Audio/Skarnvel"
uninstaller="$programfiles/Grumvex Audio/Skarnvel/Uninstall Skarnvel.exe"
app_dir="$programfiles/Grumvex Audio/Skarnvel"
start_menu="$programdata/Microsoft/Windows/Start Menu/Programs/Skarnvel"
# Stands for an uninstaller's clean-up of itself that is still to come.
clean_up_mark="$(windows_folder WINDIR)/Temp/Grumvex Audio Skarnvel clean-up.pending"

# The installed tree equals the staged one, file for file and byte for byte.
same_tree() {
  diff -r "$1" "$2" >/dev/null || { diff -rq "$1" "$2" >&2 || true; fail "$2 differs from the staged $1"; }
}
check_clap() {
  cmp -s "$stage/Skarnvel.clap" "$clap_dir/Skarnvel.clap" || fail "Skarnvel.clap is not the built one"
  same_tree "$stage/Skarnvel.presets" "$clap_dir/Skarnvel.presets"
}
check_vst3() {
  same_tree "$stage/Skarnvel.vst3" "$vst3_dir/Skarnvel.vst3"
  if [ -d "$stage/vstpresets" ]; then
    same_tree "$stage/vstpresets" "$vst3_presets"
  fi
}
# The installed program finds a plug-in to load (its own copy, or the CLAP component's): it gets
# as far as the state file, which comes after the plug-in and before any audio device.
standalone_loads_plugin() {
  local out
  out=$("$wine_run" "$app_dir/skarnvel-standalone.exe" --no-gui --state 'C:\no such.state' 2>&1 | tr -d '\r' || true)
  case "$out" in
    *"state file"*) ;;  # the plug-in loaded; the state file is the next step
    *) fail "the installed program did not load a plug-in: $out" ;;
  esac
  # Its process gone, so the next installer finds the program's files free (with a holder
  # running, release settles instead).
  [ -n "$holder_pid" ] || settle
}
# The program as built (stripped); its own copy of the plug-in only without the CLAP component
# (check_standalone alone), which it plays otherwise (check_standalone with_clap).
check_standalone() {
  cmp -s "$standalone" "$app_dir/skarnvel-standalone.exe" || fail "skarnvel-standalone.exe in $app_dir is not the built one"
  if [ "${1:-}" = with_clap ]; then
    [ ! -e "$app_dir/Skarnvel.clap" ] || fail "a second copy of Skarnvel.clap beside the program, with the CLAP component there"
  else
    cmp -s "$stage/Skarnvel.clap" "$app_dir/Skarnvel.clap" || fail "the Standalone's Skarnvel.clap is not the built one"
  fi
  [ -f "$start_menu/Skarnvel.lnk" ] || fail "no Start-menu entry for the Standalone"
  standalone_loads_plugin
}
no_standalone() {
  [ ! -e "$app_dir/skarnvel-standalone.exe" ] && [ ! -e "$start_menu/Skarnvel.lnk" ] ||
    fail "Standalone files stayed without the Standalone component"
}
check_entry() {
  [ "$(reg_value DisplayVersion)" = "$1" ] || fail "uninstall entry version is '$(reg_value DisplayVersion)', not $1"
  [ "$(reg_value Publisher)" = "Grumvex Audio" ] || fail "uninstall entry has no publisher"
  [ "$(reg_value DisplayName)" = "Skarnvel" ] || fail "uninstall entry has no name"
  [ -n "$(reg_value EstimatedSize)" ] || fail "uninstall entry has no size"
  [ -n "$(reg_value UninstallString)" ] || fail "uninstall entry has no uninstall command"
  [ -f "$uninstaller" ] || fail "no uninstaller at $uninstaller"
  case "$(reg_value DisplayIcon)" in
    *'\skarnvel-standalone.exe,0' | *'\Uninstall Skarnvel.exe,0') ;;
    *) fail "uninstall entry's DisplayIcon is '$(reg_value DisplayIcon)'" ;;
  esac
}

# The installed files, for comparing an installation before and after a refused change.
snapshot() { (cd "$common" && find CLAP VST3 -type f -exec md5sum {} + 2>/dev/null | sort; reg_value DisplayVersion); }
no_files() {
  for gone in "$clap_dir/Skarnvel.clap" "$clap_dir/Skarnvel.presets" "$vst3_dir/Skarnvel.vst3" \
              "$programdata/VST3 Presets/Grumvex Audio" "$programfiles/Grumvex Audio" "$start_menu"; do
    [ ! -e "$gone" ] || fail "$gone is still there after the uninstaller ran: $(ls -R "$gone" | head -5)"
  done
  if "$wine_run" reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is still registered"; fi
}
# The uninstaller as scripts run it (the entry's QuietUninstallString): in place, so its exit
# status is its own. "_?=" takes the rest of the command line as it stands, unquoted: the folder
# goes in pieces, which Wine joins with spaces.
uninstall_in_place() { run_status "$uninstaller" /S '_?=C:\Program' 'Files\Grumvex' 'Audio\Skarnvel'; }

step "installing the earlier release"
run "$earlier" /S
[ -f "$clap_dir/Skarnvel.presets/Retired.oastpreset" ] || fail "the earlier release did not install"
check_entry 0.9.0
[ "$(reg_value QuietUninstallString)" = '"C:\Program Files\Grumvex Audio\Skarnvel\Uninstall Skarnvel.exe" /S _?=C:\Program Files\Grumvex Audio\Skarnvel' ] ||
  fail "QuietUninstallString is '$(reg_value QuietUninstallString)'"

user_preset="$appdata/Oast/Grumvex Audio/Skarnvel/presets/Mine.oastpreset"
mkdir -p "$(dirname "$user_preset")"
printf 'a preset of my own\n' >"$user_preset"

step "installing $version over it while a host holds the VST3 module"
before=$(snapshot)
hold 'C:\Program Files\Common Files\VST3\Skarnvel.vst3\Contents\x86_64-win\Skarnvel.vst3'
run_status "$setup" /S
[ "$status" -eq 3 ] || fail "the installer gave status $status with the plug-in in use, not 3"
[ "$(snapshot)" = "$before" ] || fail "the refused upgrade changed the installed files"
check_entry 0.9.0
release

step "installing $version over it"
run "$setup" /S
check_clap
check_vst3
check_standalone with_clap
[ ! -e "$vst3_dir/Skarnvel.vst3/Contents/Resources/Presets/Retired.oastpreset" ] || fail "the earlier release's file stayed"
check_entry "$version"
SKARNVEL_INSTALLED_CLAP='C:\Program Files\Common Files\CLAP\Skarnvel.clap' \
SKARNVEL_INSTALLED_VST3='C:\Program Files\Common Files\VST3\Skarnvel.vst3' \
  run_status "$installed_tests" --gtest_brief=1
[ "$status" -eq 0 ] || fail "the installed plug-in failed installed_test.cpp (status $status)"

step "uninstalling while a host holds the CLAP file, then after it let go"
hold 'C:\Program Files\Common Files\CLAP\Skarnvel.clap'
uninstall_in_place
[ "$status" -eq 3 ] || fail "the uninstaller gave status $status with the plug-in in use, not 3"
check_clap
check_vst3
check_standalone with_clap
check_entry "$version"
release
uninstall_in_place
settle
[ "$status" -eq 0 ] || fail "the uninstaller gave status $status"
no_files
[ ! -e "$clean_up_mark" ] || fail "the uninstaller's clean-up did not finish"

step "an upgrade keeps the components installed; the same version again adds to them"
run "$earlier" /S /COMPONENTS=vst3
run "$setup" /S
check_vst3
[ ! -e "$clap_dir/Skarnvel.clap" ] && [ ! -e "$clap_dir/Skarnvel.presets" ] || fail "the upgrade added the CLAP component"
no_standalone
[ "$(reg_value CLAP)" = "0x0" ] || fail "the entry records a CLAP component that is not installed"
run "$setup" /S /COMPONENTS=standalone
check_vst3
check_standalone
[ ! -e "$clap_dir/Skarnvel.clap" ] || fail "the CLAP component came without being asked for"
[ "$(reg_value Standalone)" = "0x1" ] || fail "the entry does not record the Standalone component"
run_status "$setup" /S /COMPONENTS=clap,organ
settle
[ "$status" -eq 2 ] || fail "an unknown component name gave status $status, not 2"
check_standalone
run "$setup" /S /COMPONENTS=clap
check_clap
check_vst3
check_standalone with_clap
check_entry "$version"
step "an upgrade with /COMPONENTS= takes exactly those"
run "$earlier" /S
run "$setup" /S /COMPONENTS=clap
check_clap
[ ! -e "$vst3_dir/Skarnvel.vst3" ] || fail "the VST3 component stayed, though /COMPONENTS= named only clap"
no_standalone
check_entry "$version"

step "uninstalling in place and installing again at once"
# As a deployment script goes, straight on as the uninstaller ends: the installer waits for the
# clean-up of the uninstaller's own file and folders that is still to come, which leaves the
# new installation alone.
uninstall_in_place
[ "$status" -eq 0 ] || fail "the uninstaller gave status $status"
run "$setup" /S
check_clap
check_vst3
check_standalone with_clap
check_entry "$version"
[ ! -e "$clean_up_mark" ] || fail "the uninstaller's clean-up did not finish"

step "uninstalling"
run "$uninstaller" /S
no_files
[ "$(cat "$user_preset" 2>/dev/null)" = "a preset of my own" ] || fail "the user's preset was touched"
echo "installer_test: all checks passed"
