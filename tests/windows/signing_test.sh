#!/usr/bin/env bash
# The signing step with a throwaway certificate made here (openssl req -x509, packed as PKCS#12
# with a password): sign.sh signs the plug-in DLL and skarnvel-standalone.exe so that
# osslsigncode verifies them against that certificate; a wrong password fails and leaves the file
# as it was; without a certificate it signs nothing and says so in one line; and the installer,
# built again with the certificate in the environment, is signed, as is its uninstaller (the copy
# makensis's !uninstfinalize step leaves beside it).
# Usage: signing_test.sh SIGN DLL EXE UNINSTALLER_COPY SETUP INSTALLER_COMMAND...
set -euo pipefail
if [ $# -lt 6 ]; then
  echo "usage: signing_test.sh SIGN DLL EXE UNINSTALLER_COPY SETUP INSTALLER_COMMAND..." >&2
  exit 2
fi
sign=$1 dll=$2 exe=$3 uninstaller=$4 setup=$5
shift 5
fail() { echo "signing_test: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/skarnvel-signing.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset SKARNVEL_SIGN_PKCS12 SKARNVEL_SIGN_TIMESTAMP

SKARNVEL_SIGN_PASSWORD="throwaway $RANDOM$RANDOM"
export SKARNVEL_SIGN_PASSWORD
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Grumvex Audio test signing" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
  -passout env:SKARNVEL_SIGN_PASSWORD
rm "$work/key.pem"

verified() {
  osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1 &&
    grep -q "Signature verification: ok" "$work/verify.log" &&
    grep -q "CN=Grumvex Audio test signing" "$work/verify.log"
}

echo "without a certificate"
cp "$dll" "$work/unsigned.dll"
out=$(bash "$sign" --report "$work/unsigned.dll")
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] && [[ $out == *"not signed"* ]] || fail "no certificate, yet: $out"
cmp -s "$dll" "$work/unsigned.dll" || fail "a binary changed without a certificate"
! verified "$work/unsigned.dll" || fail "the build's DLL is signed without a certificate"

export SKARNVEL_SIGN_PKCS12="$work/cert.p12"
echo "with the wrong password"
cp "$dll" "$work/wrong.dll"
if SKARNVEL_SIGN_PASSWORD=wrong bash "$sign" "$work/wrong.dll" 2>"$work/wrong.log"; then fail "signed with a wrong password"; fi
cmp -s "$dll" "$work/wrong.dll" || fail "a failed signing changed the file"
ls "$work" | grep -q signing && fail "a failed signing left its scratch folder"

echo "the DLL and the program"
cp "$dll" "$work/Skarnvel.clap"
cp "$exe" "$work/skarnvel-standalone.exe"
for f in "$work/Skarnvel.clap" "$work/skarnvel-standalone.exe"; do
  bash "$sign" "$f" >/dev/null
  verified "$f" || { cat "$work/verify.log" >&2; fail "$(basename "$f") does not verify"; }
done

echo "the installer and its uninstaller"
"$@" >"$work/installer.log" 2>&1 || { cat "$work/installer.log" >&2; fail "the signed installer was not built"; }
verified "$setup" || { cat "$work/verify.log" >&2; fail "the installer does not verify"; }
verified "$uninstaller" || { cat "$work/verify.log" >&2; fail "the uninstaller does not verify"; }
echo "signing_test: all checks passed"
