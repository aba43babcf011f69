#!/bin/bash
# The release path of a package author: a program made with vuk a --sfx and its script
# options, signed with a throw-away certificate (openssl, osslsigncode), the signature
# verified, then the signed program run under Wine and read by vuk l/t/x: the same tree,
# exit code 0. The signature is appended to the file (the certificate table), behind the
# archive: the module and vuk must still find the archive in front of it. The same for
# the first volume of a set of volumes.
# usage: signing_e2e.sh MODULE VUK WORKDIR   (under xvfb-run -a; E2E_CASES="2" runs one)
source "$(dirname "$0")/e2e_common.sh" "$@"
command -v osslsigncode >/dev/null || { echo "SKIP: osslsigncode missing"; exit 77; }
command -v openssl >/dev/null || { echo "SKIP: openssl missing"; exit 77; }

keys=$work/cases/keys
mkdir -p "$keys"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=vuk test signer" \
  -keyout "$keys/key.pem" -out "$keys/cert.pem" >/dev/null 2>&1 ||
  { fail "openssl could not make the certificate"; e2e_finish; }

# sign_and_verify IN OUT: signs IN into OUT and verifies OUT against the certificate.
sign_and_verify() {
  osslsigncode sign -certs "$keys/cert.pem" -key "$keys/key.pem" -n "vuk test" \
    -in "$1" -out "$2" >/dev/null 2>&1 || { fail "osslsigncode sign $1"; return 1; }
  osslsigncode verify -CAfile "$keys/cert.pem" "$2" >"$2.verify" 2>&1 ||
    { fail "osslsigncode verify $2: $(tail -3 "$2.verify")"; return 1; }
}
# read_back PROGRAM: vuk l, t and x of the signed program give the tree.
read_back() {
  local out=$work/cases/$(basename "$1").x
  "$vuk" l "$1" >/dev/null && "$vuk" t -q "$1" >/dev/null && "$vuk" x -q "$1" -o "$out" >/dev/null &&
    same_tree "$out"
}

# 1. One program: packed with script options, signed, verified, run and read back.
if want 1; then
  d=$work/cases/single
  mkdir -p "$d"
  "$vuk" a -q --sfx "$d/unsigned.exe" --module "$module" --title "Signed setup" --silent=1 \
    --path '.\out' "$tree/" || fail "vuk a --sfx"
  if sign_and_verify "$d/unsigned.exe" "$d/setup.exe"; then
    [ "$(stat -c %s "$d/setup.exe")" -gt "$(stat -c %s "$d/unsigned.exe")" ] ||
      fail "the signed program is no larger than the unsigned one"
    run_sfx single
    if [ "$rc" = 0 ] && same_tree "$d/run/out"; then pass "signed program runs (Silent=1, Path)"
    else fail "signed program under Wine (rc $rc)"; fi
    if read_back "$d/setup.exe"; then pass "vuk l/t/x of the signed program"
    else fail "vuk l/t/x of the signed program"; fi
  fi
fi

# 2. The first volume of a set as a signed program; the other volumes beside it.
if want 2; then
  d=$work/cases/volumes
  mkdir -p "$d"
  "$vuk" a -q -m0 -v 40k "$d/arc.vuk" "$tree/" || fail "vuk a -v"
  # The program takes the first volume's name (the set's next name follows from it).
  "$vuk" sfx --module "$module" --silent=1 "$d/arc.part1.vuk" "$d/arc.part1.exe" ||
    fail "vuk sfx of the first volume"
  mv "$d/arc.part1.exe" "$d/unsigned.exe"
  if sign_and_verify "$d/unsigned.exe" "$d/arc.part1.exe"; then
    rm "$d/arc.part1.vuk" "$d/unsigned.exe"
    ls "$d"/arc.part2.vuk >/dev/null || fail "no second volume"
    mkdir -p "$d/run"
    (cd "$d/run" && timeout 300 "$loader" ../arc.part1.exe -s >/dev/null 2>&1)
    rc=$?
    if [ "$rc" = 0 ] && same_tree "$d/run"; then pass "signed first volume runs through the set"
    else fail "signed first volume under Wine (rc $rc)"; fi
    if read_back "$d/arc.part1.exe"; then pass "vuk l/t/x of the signed first volume"
    else fail "vuk l/t/x of the signed first volume"; fi
  fi
fi

e2e_finish
