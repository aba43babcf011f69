#!/bin/bash
# The release path of a package author: a program made with vuk a --sfx and its script
# options, signed with a throw-away certificate (openssl, osslsigncode), the signature
# verified, then the signed program run under Wine and read by vuk l/t/x: the same tree,
# exit code 0. The signature is appended to the file (the certificate table), behind the
# archive: the module and vuk must still find the archive in front of it. The same for
# the first volume of a set of volumes. Signed files changed where the signature does
# not look (bytes after the table, inside it, a table outside the file) are refused by
# both with exit code 11. The module checks its own signature with the system's trust
# provider: the publisher line in its log, a byte changed inside the signed bytes refused.
# vuk a --sfx --sign-cmd runs the signer itself and checks what it made.
# usage: signing_e2e.sh MODULE VUK WORKDIR RECORDER   (under xvfb-run -a; E2E_CASES="2"
#        runs one)
source "$(dirname "$0")/e2e_common.sh" "$@"
recorder=$(readlink -f "${4:-}")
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
# log_text: the start dialog's log (its information window), one line per line; its
# thread must be handling messages (a prompt or the wait after a fatal stop).
log_text() {
  [ -f "$recorder" ] || { echo "(recorder program not built)"; return; }
  timeout 60 "$loader" "$recorder" --window-text "$Title" 103 2>/dev/null | tr '\r' '\n'
}
# refused_before_extraction DIR PROGRAM CODE LINE SHOT WHAT: runs DIR/PROGRAM in DIR/run;
# its fatal stop's dialog is read (screenshot SHOT) and closed. Passes when the exit code
# is CODE, nothing was extracted and the log holds LINE.
refused_before_extraction() {
  local dir=$1 program=$2 code=$3 line=$4 name=$5 what=$6 log
  mkdir -p "$dir/run"
  (cd "$dir/run" && exec timeout 300 "$loader" "../$program" >/dev/null 2>&1) &
  bgpid=$!
  next_dialog "$Title" || return
  log=$(log_text)
  shot "$name"
  press "$w" Return
  finish_sfx
  if [ "$rc" = "$code" ] && [ -z "$(ls -A "$dir/run")" ] && grep -qF -- "$line" <<<"$log"; then
    pass "$what (exit $rc)"
  else
    fail "$what: exit $rc, files: $(ls -A "$dir/run" | head -3), log: $(tr '\n' '|' <<<"$log")"
  fi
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

# u32_at FILE OFFSET / put_u32 FILE OFFSET VALUE: little-endian words of a file.
u32_at() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
put_u32() {
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($3 & 255)) $(($3 >> 8 & 255)) \
    $(($3 >> 16 & 255)) $(($3 >> 24 & 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

# 3. Signed programs changed outside what their signature covers: each refused (exit 11)
#    by the module before anything is extracted, and by vuk t.
if want 3; then
  d=$work/cases/tampered
  mkdir -p "$d"
  "$vuk" a -q --sfx "$d/unsigned.exe" --module "$module" --silent=1 --path '.\out' "$tree/" ||
    fail "vuk a --sfx"
  # An archive for the attacker to add: the same kind of package, another tree.
  mkdir -p "$d/evil"
  echo pwned > "$d/evil/payload.txt"
  "$vuk" a -q "$d/evil.vuk" "$d/evil/" || fail "vuk a evil"
  if sign_and_verify "$d/unsigned.exe" "$d/signed.exe"; then
    pe=$(u32_at "$d/signed.exe" 60)
    dir=$((pe + 24 + 96 + 32))  # the security directory of a PE32 program
    start=$(u32_at "$d/signed.exe" "$dir")
    size=$(u32_at "$d/signed.exe" $((dir + 4)))
    entry=$(u32_at "$d/signed.exe" "$start")
    # appended: an archive after the table
    cp "$d/signed.exe" "$d/appended.exe"
    cat "$d/evil.vuk" >> "$d/appended.exe"
    # in-table: the archive appended and the table (directory and entry length) grown to
    # hold it; the signature still verifies where the table's contents are not checked
    cp "$d/appended.exe" "$d/in-table.exe"
    grow=$(stat -c %s "$d/evil.vuk")
    put_u32 "$d/in-table.exe" $((dir + 4)) $((size + grow))
    put_u32 "$d/in-table.exe" "$start" $((entry + grow))
    # padding: eight bytes of data inside the last certificate entry
    cp "$d/signed.exe" "$d/padding.exe"
    printf 'XXXXXXXX' >> "$d/padding.exe"
    put_u32 "$d/padding.exe" $((dir + 4)) $((size + 8))
    put_u32 "$d/padding.exe" "$start" $((entry + 8))
    # outside: a table that claims bytes beyond the end of the file
    cp "$d/signed.exe" "$d/outside.exe"
    put_u32 "$d/outside.exe" $((dir + 4)) $((size + 4096))
    for t in appended in-table padding outside; do
      # The refusal is a fatal stop: the start dialog shows it and waits to be closed.
      mkdir -p "$d/run-$t"
      (cd "$d/run-$t" && exec timeout 300 "$loader" "../$t.exe" -s >/dev/null 2>&1) &
      bgpid=$!
      if next_dialog "$Title"; then
        shot "tampered-$t"
        press "$w" Return
        finish_sfx
        if [ "$rc" = 11 ] && [ -z "$(ls -A "$d/run-$t")" ]; then pass "module refuses $t (exit 11)"
        else fail "module on $t: exit $rc, $(ls -A "$d/run-$t" | head -3)"; fi
      fi
      "$vuk" t -q "$d/$t.exe" >/dev/null 2>&1
      rc=$?
      if [ "$rc" = 11 ]; then pass "vuk t refuses $t (exit 11)"; else fail "vuk t on $t: exit $rc"; fi
    done
  fi
fi

# 4. The publisher line: the signed program names its signer in the log, the unsigned one
#    says it is not signed. Install is pressed; an existing file and Overwrite=0 hold the
#    run at the replace prompt, after the line was written, with the log on screen.
if want 4; then
  d=$work/cases/publisher
  mkdir -p "$d"
  "$vuk" a -q --sfx "$d/unsigned.exe" --module "$module" --overwrite 0 "$tree/" ||
    fail "vuk a --sfx"
  if sign_and_verify "$d/unsigned.exe" "$d/signed.exe"; then
    for t in "signed:Verified publisher: vuk test signer" "unsigned:Not signed"; do
      name=${t%%:*} line=${t#*:}
      run=$d/run-$name
      mkdir -p "$run"
      printf 'old\n' > "$run/readme.txt"
      (cd "$run" && exec timeout 300 "$loader" "../$name.exe" >/dev/null 2>&1) &
      bgpid=$!
      next_dialog "$Title" || continue
      press "$w" Return
      if r=$(wait_window "Confirm file replace"); then
        log=$(log_text)
        shot "publisher-$name"
        press "$r" n
        finish_sfx
        if [ "$rc" = 0 ] && grep -qxF "$line" <<<"$log" &&
          cmp -s "$tree/sub dir/data.bin" "$run/sub dir/data.bin"; then
          pass "$name program logs '$line'"
        else
          fail "$name program (rc $rc), log: $(head -3 <<<"$log" | tr '\n' '|')"
        fi
      else
        kill "$bgpid" 2>/dev/null; wait "$bgpid" 2>/dev/null
        fail "$name program: no replace prompt"
      fi
    done
  fi
fi

# 5. A byte changed inside the signed bytes (in the middle of the archive, the packed data
#    of the tree's large file): the signature's hash no longer matches, so the module
#    refuses the file (exit 11) with the reason in its log, before anything is extracted.
#    Without the check the first file would be extracted and the run end with a CRC error.
if want 5; then
  d=$work/cases/flipped
  mkdir -p "$d/run"
  "$vuk" a -q --sfx "$d/unsigned.exe" --module "$module" --silent=1 -m0 "$tree/" ||
    fail "vuk a --sfx"
  if sign_and_verify "$d/unsigned.exe" "$d/signed.exe"; then
    pe=$(u32_at "$d/signed.exe" 60)
    start=$(u32_at "$d/signed.exe" $((pe + 24 + 96 + 32)))
    at=$(( ($(stat -c %s "$module") + start) / 2 ))
    cp "$d/signed.exe" "$d/flipped.exe"
    byte=$(od -An -tu1 -j "$at" -N1 "$d/flipped.exe" | tr -d ' ')
    printf "$(printf '\\x%02x' $((byte ^ 0xFF)))" |
      dd of="$d/flipped.exe" bs=1 seek="$at" conv=notrunc 2>/dev/null
    refused_before_extraction "$d" flipped.exe 11 \
      "The signature is not valid: changed after signing" flipped-refused \
      "changed signed bytes refused before extraction"
  fi
fi

# 6. SignedSetup: Setup runs only when it carries a valid signature of the package's own
#    signer. The Setup fixture is the recorder (a program built beside the module; it
#    writes record.txt where it runs), signed with the package's certificate, with another
#    one, or not at all. A refusal ends the run with exit 12 and the reason in the log,
#    checked before the dialog closes; vuk warns about the unsigned Setup when packing.
if want 6; then
  d=$work/cases/signed-setup
  mkdir -p "$d"
  if [ ! -f "$recorder" ]; then
    fail "SignedSetup: recorder program not built"
  else
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=another signer" \
      -keyout "$keys/other-key.pem" -out "$keys/other-cert.pem" >/dev/null 2>&1 ||
      fail "openssl: second certificate"
    osslsigncode sign -certs "$keys/cert.pem" -key "$keys/key.pem" -in "$recorder" \
      -out "$d/same.exe" >/dev/null 2>&1 || fail "osslsigncode: Setup fixture"
    osslsigncode sign -certs "$keys/other-cert.pem" -key "$keys/other-key.pem" -in "$recorder" \
      -out "$d/other.exe" >/dev/null 2>&1 || fail "osslsigncode: Setup fixture (other signer)"
    cp "$recorder" "$d/unsigned.exe"
    # kind:package signed?:expected exit:reason in the log (empty: Setup runs)
    for t in "same:yes:0:" "unsigned:yes:12:not signed" "other:yes:12:signed by another publisher" \
             "same:no:12:package not verified"; do
      IFS=: read -r kind signpkg want reason <<<"$t"
      c=$d/$kind-$signpkg
      mkdir -p "$c/tree" "$c/run"
      cp "$d/$kind.exe" "$c/tree/setup.exe"
      "$vuk" a -q --sfx "$c/unsigned.exe" --module "$module" --silent=1 --signed-setup \
        --setup setup.exe "$c/tree/" 2>"$c/warnings" || fail "vuk a --sfx --signed-setup ($kind)"
      if [ "$kind" = unsigned ]; then
        grep -q "setup.exe in the archive is not signed" "$c/warnings" ||
          fail "vuk: no warning for the unsigned Setup: $(cat "$c/warnings")"
      elif [ -s "$c/warnings" ]; then
        fail "vuk warned about a signed Setup ($kind): $(cat "$c/warnings")"
      fi
      if [ "$signpkg" = yes ]; then
        sign_and_verify "$c/unsigned.exe" "$c/pkg.exe" || continue
      else
        cp "$c/unsigned.exe" "$c/pkg.exe"
      fi
      (cd "$c/run" && exec timeout 300 "$loader" ../pkg.exe >/dev/null 2>&1) &
      bgpid=$!
      log=
      if [ "$want" != 0 ]; then
        # The refusal is a fatal stop: the dialog shows the log and waits to be closed.
        next_dialog "$Title" || continue
        log=$(log_text)
        [ "$kind" = unsigned ] && shot signed-setup-refused
        press "$w" Return
      fi
      finish_sfx
      # Setup is started, not waited for: give it time to write its record.
      for _ in $(seq 1 20); do
        [ "$want" = 0 ] && [ ! -s "$c/run/record.txt" ] && sleep 0.5
      done
      ran=no
      [ -f "$c/run/record.txt" ] && ran=yes
      if [ "$want" = 0 ] && [ "$rc" = 0 ] && [ "$ran" = yes ]; then
        pass "SignedSetup: Setup signed by the package's signer runs"
      elif [ "$want" != 0 ] && [ "$rc" = "$want" ] && [ "$ran" = no ] &&
        grep -q "setup.exe was not started: $reason\$" <<<"$log"; then
        pass "SignedSetup: $kind Setup (package signed: $signpkg) refused: $reason (exit $rc)"
      else
        fail "SignedSetup $kind/$signpkg: exit $rc, Setup ran: $ran, log: $(tr '\n' '|' <<<"$log")"
      fi
    done
    # Presetup, named by its full path (it runs before extraction), of another signer:
    # refused before anything is extracted.
    c=$d/presetup
    mkdir -p "$c/run"
    printf 'Silent=1\r\nSignedSetup=1\r\nPresetup=Z:%s\r\n' "${d//\//\\}\\other.exe" > "$c/script.txt"
    "$vuk" a -q --sfx "$c/unsigned.exe" --module "$module" -z "$c/script.txt" "$tree/" ||
      fail "vuk a --sfx -z (Presetup)"
    if sign_and_verify "$c/unsigned.exe" "$c/pkg.exe"; then
      refused_before_extraction "$c" pkg.exe 12 "other.exe was not started: signed by another publisher" \
        presetup-refused "SignedSetup: Presetup of another signer refused before extraction"
    fi
  fi
fi

# 7. vuk signs as it writes (--sign-cmd with osslsigncode): the program verifies, vuk l and
#    vuk t say it is signed with the archive inside, and it runs; a signer that fails
#    leaves neither the program nor a temporary file.
if want 7; then
  d=$work/cases/signcmd
  mkdir -p "$d"
  sign="osslsigncode sign -certs '$keys/cert.pem' -key '$keys/key.pem' -n 'vuk test' -in {in} -out {out}"
  inside='Signed: yes; the archive lies wholly inside the signed region'
  if "$vuk" a -q --sfx "$d/setup.exe" --module "$module" --silent=1 --path '.\out' \
    --sign-cmd "$sign" "$tree/" 2>"$d/sign.err"; then
    osslsigncode verify -CAfile "$keys/cert.pem" "$d/setup.exe" >"$d/verify.txt" 2>&1 ||
      fail "osslsigncode verify of vuk's signed program: $(tail -3 "$d/verify.txt")"
    if "$vuk" l "$d/setup.exe" | grep -qx "$inside" && "$vuk" t "$d/setup.exe" | grep -qx "$inside"; then
      pass "vuk l/t: signed, the archive inside the signed region"
    else fail "vuk l/t of the program signed by --sign-cmd"; fi
    run_sfx signcmd
    if [ "$rc" = 0 ] && same_tree "$d/run/out"; then pass "the program signed by --sign-cmd runs"
    else fail "the program signed by --sign-cmd under Wine (rc $rc)"; fi
  else
    fail "vuk a --sfx --sign-cmd: $(cat "$d/sign.err")"
  fi
  "$vuk" a -q "$d/arc.vuk" "$tree/" || fail "vuk a"
  rc=0
  "$vuk" sfx --module "$module" --sign-cmd "${sign/key.pem/missing.pem}" "$d/arc.vuk" \
    "$d/failed.exe" >/dev/null 2>&1 || rc=$?
  if [ "$rc" = 2 ] && [ -z "$(ls -A "$d" | grep -e failed -e '~vuk')" ]; then
    pass "a signer that fails leaves nothing (exit 2)"
  else fail "failing signer: exit $rc, $(ls -A "$d")"; fi
fi

e2e_finish
