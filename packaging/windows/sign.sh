#!/usr/bin/env bash
# Signs a Windows binary with Authenticode (Debian's osslsigncode), in place, when the release
# has a certificate; the build calls it for the plug-in DLL and skarnvel-standalone.exe, and
# makensis for the installer and the uninstaller (!finalize, !uninstfinalize).
#
#   SKARNVEL_SIGN_PKCS12     the PKCS#12 file with the certificate and its key
#   SKARNVEL_SIGN_PASSWORD   its password: read from the environment and handed to osslsigncode
#                            on its standard input (-readpass -), never on a command line (where
#                            every user's process list shows it) nor in a file
#   SKARNVEL_SIGN_TIMESTAMP  optional: an RFC 3161 time-stamping server's URL, so the signature
#                            outlives the certificate
#
# Without SKARNVEL_SIGN_PKCS12 nothing is signed; --report then says so in one line (the
# installer's step passes it, so a build says it once).
# Usage: sign.sh [--report] FILE [COPY]   (COPY: where a copy of the signed file goes as well)
#        sign.sh --stamps DIR FILE...
#
# --stamps is the build's own step over the files it stages (cmake/windows-signing.cmake), run at
# every build: DIR keeps one stamp per file, its hash after the step and how it was signed (the
# certificate file's hash and the time-stamp server), so a file is signed once per link and per
# certificate; without a certificate, a signature an earlier build left is taken off (and said).
set -euo pipefail
if [ "${1:-}" = --stamps ]; then
  if [ $# -lt 3 ]; then
    echo "usage: sign.sh --stamps DIR FILE..." >&2
    exit 2
  fi
  stamps=$2
  shift 2
  mkdir -p "$stamps"
  how=unsigned
  if [ -n "${SKARNVEL_SIGN_PKCS12:-}" ]; then
    if [ ! -r "$SKARNVEL_SIGN_PKCS12" ]; then
      echo "sign: cannot read the certificate '$SKARNVEL_SIGN_PKCS12' (SKARNVEL_SIGN_PKCS12)" >&2
      exit 1
    fi
    how="signed $(sha256sum <"$SKARNVEL_SIGN_PKCS12" | cut -d' ' -f1) ${SKARNVEL_SIGN_TIMESTAMP:-}"
  fi
  for file in "$@"; do
    [ -f "$file" ] || { echo "sign: no file to sign at '$file'" >&2; exit 1; }
    # (The stamps are named by the file's name: the files the build stages have different ones.)
    stamp="$stamps/$(basename "$file").stamp"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(sha256sum <"$file" | cut -d' ' -f1) $how" ]; then
      continue
    fi
    if [ "$how" != unsigned ]; then
      bash "$0" "$file"
    elif ! command -v osslsigncode >/dev/null; then
      # What the stamp says is all there is to go by.
      if [ -f "$stamp" ] && [ "$(cut -d' ' -f1 "$stamp")" = "$(sha256sum <"$file" | cut -d' ' -f1)" ] &&
        [ "$(cut -d' ' -f2 "$stamp")" = signed ]; then
        echo "sign: no certificate, but osslsigncode is not installed to take an earlier build's signature off $(basename "$file")" >&2
        exit 1
      fi
    else
      scratch=$(mktemp -d "$file.unsigning.XXXXXX")
      if osslsigncode extract-signature -in "$file" -out "$scratch/signature" >/dev/null 2>&1; then
        if ! osslsigncode remove-signature -in "$file" -out "$scratch/unsigned" >/dev/null; then
          rm -rf "$scratch"
          echo "sign: could not take the signature off '$file'" >&2
          exit 1
        fi
        chmod --reference="$file" "$scratch/unsigned"
        mv -f "$scratch/unsigned" "$file"
        echo "sign: no certificate: took the signature of an earlier build off $(basename "$file")"
      fi
      rm -rf "$scratch"
    fi
    printf '%s %s\n' "$(sha256sum <"$file" | cut -d' ' -f1)" "$how" >"$stamp"
  done
  exit 0
fi

report=0
if [ "${1:-}" = --report ]; then
  report=1
  shift
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: sign.sh [--report] FILE [COPY]" >&2
  exit 2
fi
file=$1 copy=${2:-}

if [ -z "${SKARNVEL_SIGN_PKCS12:-}" ]; then
  [ "$report" -eq 0 ] || echo "sign: no certificate (SKARNVEL_SIGN_PKCS12 is not set); the Windows binaries are not signed"
  [ -z "$copy" ] || cp "$file" "$copy"
  exit 0
fi
if [ ! -r "$SKARNVEL_SIGN_PKCS12" ]; then
  echo "sign: cannot read the certificate '$SKARNVEL_SIGN_PKCS12' (SKARNVEL_SIGN_PKCS12)" >&2
  exit 1
fi
command -v osslsigncode >/dev/null || { echo "sign: osslsigncode is not installed (scripts/set-up installs it)" >&2; exit 1; }

timestamp=()
[ -z "${SKARNVEL_SIGN_TIMESTAMP:-}" ] || timestamp=(-ts "$SKARNVEL_SIGN_TIMESTAMP")
# osslsigncode writes a new file (it refuses to overwrite one): a private folder beside the file.
scratch=$(mktemp -d "$file.signing.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
signed="$scratch/$(basename "$file")"
# printf is the shell's own: the password reaches osslsigncode's standard input through a pipe
# and appears in no process's arguments.
# (A file without a password takes an empty one, which says nothing on a command line; its
# reader would fail on an empty input.)
password=(-readpass -)
[ -n "${SKARNVEL_SIGN_PASSWORD:-}" ] || password=(-pass "")
if ! printf '%s' "${SKARNVEL_SIGN_PASSWORD:-}" |
  osslsigncode sign -pkcs12 "$SKARNVEL_SIGN_PKCS12" "${password[@]}" -h sha256 -n "Skarnvel" \
    "${timestamp[@]}" -in "$file" -out "$signed" >/dev/null; then
  echo "sign: osslsigncode could not sign '$file'" >&2
  exit 1
fi
chmod --reference="$file" "$signed"
mv -f "$signed" "$file"
[ -z "$copy" ] || cp "$file" "$copy"
echo "sign: signed $(basename "$file")"
