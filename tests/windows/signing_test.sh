#!/usr/bin/env bash
# The signing step with a throwaway certificate made here (openssl req -x509, packed as PKCS#12
# with a password that has a shell's special characters in it):
#   1. on copies, sign.sh signs the plug-in DLL and skarnvel-standalone.exe so that osslsigncode
#      verifies them against that certificate; a wrong password fails and leaves the file as it
#      was; without a certificate it signs nothing and says so in one line;
#   2. the build folder itself, built again as a release is made after an unsigned build: a build
#      without the certificate ships nothing signed and says so once; the next build with it, in
#      the same folder and with nothing linked again, ships everything signed (the DLL in both
#      bundles, the program, the zip's copies of them, the installer and the uninstaller it
#      packs), and the password is on none of osslsigncode's command lines; a build without the
#      certificate after it ships nothing that carries the earlier signatures.
# The builds rewrite what the folder ships (the test runs alone, RUN_SERIAL); at the end it is
# built once more with the environment the test was given, so it is left as that would build it.
# Usage: signing_test.sh SIGN BUILD_DIR CMAKE DLL VST3_MODULE EXE SETUP ZIP UNINSTALLER_COPY
set -euo pipefail
if [ $# -ne 9 ]; then
  echo "usage: signing_test.sh SIGN BUILD_DIR CMAKE DLL VST3_MODULE EXE SETUP ZIP UNINSTALLER_COPY" >&2
  exit 2
fi
sign=$1 build_dir=$2 cmake=$3 dll=$4 vst3=$5 exe=$6 setup=$7 zip=$8 uninstaller=$9
fail() { echo "signing_test: $*" >&2; exit 1; }
real_tool=$(command -v osslsigncode) || fail "osslsigncode is not installed (scripts/set-up installs it)"

# The environment the test was given, for the last build.
given=()
for var in SKARNVEL_SIGN_PKCS12 SKARNVEL_SIGN_PASSWORD SKARNVEL_SIGN_TIMESTAMP; do
  if [ -n "${!var+set}" ]; then given+=("$var=${!var}"); fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/skarnvel-signing.XXXXXX")
rebuilt=0
cleanup() {
  if [ "$rebuilt" -eq 1 ]; then
    env -u SKARNVEL_SIGN_PKCS12 -u SKARNVEL_SIGN_PASSWORD -u SKARNVEL_SIGN_TIMESTAMP "${given[@]}" \
      "$cmake" --build "$build_dir" --target installer >"$work/restore.log" 2>&1 ||
      { cat "$work/restore.log" >&2; echo "signing_test: the last build failed" >&2; }
  fi
  rm -rf "$work"
}
trap cleanup EXIT
unset SKARNVEL_SIGN_PKCS12 SKARNVEL_SIGN_TIMESTAMP

# The quotes are characters of the password.
# shellcheck disable=SC2089
SKARNVEL_SIGN_PASSWORD="throwaway 'q' \"dq\" \$HOME;* $RANDOM$RANDOM"
# shellcheck disable=SC2090
export SKARNVEL_SIGN_PASSWORD
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Grumvex Audio test signing" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
  -passout env:SKARNVEL_SIGN_PASSWORD
rm "$work/key.pem"

# osslsigncode as the build runs it: this stand-in writes down each command line, then runs the
# real tool.
mkdir -p "$work/bin"
cat >"$work/bin/osslsigncode" <<'EOF'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$SIGN_TEST_LOG"
exec "$SIGN_TEST_TOOL" "$@"
EOF
chmod +x "$work/bin/osslsigncode"
export SIGN_TEST_LOG="$work/calls.log" SIGN_TEST_TOOL="$real_tool" PATH="$work/bin:$PATH"

verified() {
  "$real_tool" verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1 &&
    grep -q "Signature verification: ok" "$work/verify.log" &&
    grep -q "CN=Grumvex Audio test signing" "$work/verify.log"
}
# No signature at all, neither the test's nor any other.
unsigned() {
  ! "$real_tool" verify -in "$1" >"$work/verify.log" 2>&1 && grep -q "No signature found" "$work/verify.log"
}

echo "without a certificate"
cp "$dll" "$work/unsigned.dll"
out=$(env -u SKARNVEL_SIGN_PASSWORD bash "$sign" --report "$work/unsigned.dll")
if [ "$(printf '%s\n' "$out" | wc -l)" -ne 1 ] || [[ $out != *"not signed"* ]]; then fail "no certificate, yet: $out"; fi
cmp -s "$dll" "$work/unsigned.dll" || fail "a binary changed without a certificate"

export SKARNVEL_SIGN_PKCS12="$work/cert.p12"
echo "with the wrong password"
cp "$dll" "$work/wrong.dll"
if SKARNVEL_SIGN_PASSWORD=wrong bash "$sign" "$work/wrong.dll" 2>"$work/wrong.log"; then fail "signed with a wrong password"; fi
cmp -s "$dll" "$work/wrong.dll" || fail "a failed signing changed the file"
for left in "$work"/wrong.dll.signing.*; do
  [ ! -e "$left" ] || fail "a failed signing left its scratch folder"
done

echo "the DLL and the program"
cp "$dll" "$work/Skarnvel.clap"
cp "$exe" "$work/skarnvel-standalone.exe"
for f in "$work/Skarnvel.clap" "$work/skarnvel-standalone.exe"; do
  bash "$sign" "$f" >/dev/null
  verified "$f" || { cat "$work/verify.log" >&2; fail "$(basename "$f") does not verify"; }
done

# The build folder, built as a release is: `installer` makes the installer and the zip from what
# the build staged.
zipped="$work/zip/$(basename "$zip" .zip)"
shipped=("$dll" "$vst3" "$exe" "$setup" "$uninstaller" "$zipped/CLAP/Skarnvel.clap"
  "$zipped/VST3/Skarnvel.vst3/Contents/x86_64-win/Skarnvel.vst3" "$zipped/Standalone/skarnvel-standalone.exe")
build() {
  rebuilt=1
  "$@" "$cmake" --build "$build_dir" --target installer >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "the build failed"; }
  rm -rf "$work/zip"
  mkdir -p "$work/zip"
  (cd "$work/zip" && "$cmake" -E tar xf "$zip")
}
without_certificate() { env -u SKARNVEL_SIGN_PKCS12 -u SKARNVEL_SIGN_PASSWORD "$@"; }
with_certificate() { "$@"; }

echo "a build without the certificate"
build without_certificate
for f in "${shipped[@]}"; do unsigned "$f" || fail "$f carries a signature after a build without a certificate"; done
[ "$(grep -c "not signed" "$work/build.log")" -eq 1 ] || fail "the build did not say once that nothing is signed"

echo "then a build with the certificate, in the same folder"
: >"$work/calls.log"
build with_certificate
for f in "${shipped[@]}"; do verified "$f" || { cat "$work/verify.log" >&2; fail "$f does not verify after a build with the certificate"; }; done
[ -s "$work/calls.log" ] || fail "the build did not run osslsigncode"
! grep -qF -- "$SKARNVEL_SIGN_PASSWORD" "$work/calls.log" || fail "the password was on osslsigncode's command line"

echo "then a build without it again"
build without_certificate
for f in "${shipped[@]}"; do unsigned "$f" || fail "$f still carries the earlier build's signature"; done
rebuilt=0
[ "${#given[@]}" -eq 0 ] || rebuilt=1
echo "signing_test: all checks passed"
