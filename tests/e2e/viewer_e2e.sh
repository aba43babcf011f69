#!/bin/bash
# End-to-end tests of the comment viewer under Wine: the HTML of Text commands and of a
# License, and a plain Text, shown in the browser control or, where the system has no
# browser engine (this Wine prefix has none), as plain text in the dialog's own control.
# usage: viewer_e2e.sh MODULE VUK WORKDIR   (under xvfb-run -a; E2E_CASES="1 3" runs a few)
# Screenshots of every dialog are kept in WORKDIR/shots.
source "$(dirname "$0")/e2e_common.sh" "$@"

# The text is on screen as plain text at once and the browser's document replaces it when
# it comes, so a missing engine delays no dialog: each must appear well within the 10 s
# the browser is given (the limit leaves room for a slow start of Wine).
ShowLimit=8
# shown TITLE SHOT: next_dialog TITLE (the window's id in $w) and a screenshot named after
# the case; fails when the window took longer than ShowLimit seconds to appear.
shown() {
  local start=$SECONDS
  next_dialog "$1" || return 1
  shot "$2"
  if [ $((SECONDS - start)) -gt "$ShowLimit" ]; then
    fail "'$1' took $((SECONDS - start)) s to appear"
  fi
  return 0
}

# text_visible WINDOW SHOT: the upper part of the dialog's text area in the screenshot holds
# text (dark pixels), so no empty window covers it.
text_visible() {
  command -v convert >/dev/null || return 0
  local X Y WIDTH HEIGHT SCREEN WINDOW dark
  eval "$(xdotool getwindowgeometry --shell "$1")"
  dark=$(convert "$work/shots/$2.png" \
    -crop "$((WIDTH * 65 / 100))x$((HEIGHT * 30 / 100))+$((X + WIDTH / 4))+$((Y + HEIGHT * 6 / 100))" \
    -colorspace gray -threshold 50% -format '%[fx:1-mean]' info: 2>/dev/null)
  awk -v d="${dark:-0}" 'BEGIN { exit !(d > 0.003) }' || { fail "$2: no text to be seen"; return 1; }
}

# 1. Text with HTML (two Text commands join with a line break) in the start dialog.
if want 1; then
  make_sfx html $'Title=Viewer demo\r\nText\r\n{\r\n<h3>Welcome to the demo</h3></p>This installs <b>Demo 1.0</b> on your computer.</p>Press <i>Install</i> to go on,\r\n}\r\nText=or <u>Cancel</u> to stop.</p>Entities such as &copy; are dropped.\r\n'
  start_sfx html
  if shown "Viewer demo" html-text; then
    text_visible "$w" html-text
    press "$w" Return
    finish_sfx
    if [ "$rc" = 0 ] && same_tree "$work/cases/html/run"; then pass "HTML text shown, install"; else fail "HTML text, install (rc $rc)"; fi
  fi
fi

# 2. A plain Text (no closing tag) reads as a browser would show it: an empty line gives a
# line break, a single line end and a run of blanks one blank.
if want 2; then
  make_sfx plain $'Title=Plain demo\r\nText\r\n{\r\nFirst line of a plain text.\r\nSecond line, after one line end.\r\n\r\nAfter an empty line:   three blanks before this.\r\n<this is not a tag\r\n}\r\n'
  start_sfx plain
  if shown "Plain demo" plain-text; then
    text_visible "$w" plain-text
    press "$w" Escape
    finish_sfx
    if [ "$rc" = 255 ]; then pass "plain text shown, cancel"; else fail "plain text, cancel (rc $rc)"; fi
  fi
fi

# 3. A License with HTML and its own <html> tag, then the HTML text: accept, install.
# 4. The license declined: nothing extracted, exit code 255.
if want 3 || want 4; then
  make_sfx license $'Title=Viewer demo\r\nText=<b>Thank you</b> for accepting the license.\r\nLicense=Demo license agreement\r\n{\r\n  <HTML><body><h4>End-user license</h4></p><p>You may <b>use</b> and <b>copy</b> this demo freely.</p><p>It comes <i>without any warranty</i>.</p></body></html>\r\n}\r\n'
fi
if want 3; then
  start_sfx license
  if shown "Demo license agreement" html-license; then
    text_visible "$w" html-license
    press "$w" Return
    if shown "Viewer demo" text-after-license; then
      text_visible "$w" text-after-license
      press "$w" Return
      finish_sfx
      if [ "$rc" = 0 ] && same_tree "$work/cases/license/run"; then pass "HTML license accepted, install"; else fail "HTML license accepted (rc $rc)"; fi
    fi
  fi
fi
if want 4; then
  rm -rf "$work/cases/license/run"
  start_sfx license
  if shown "Demo license agreement" declined-license; then
    text_visible "$w" declined-license
    press "$w" Escape
    finish_sfx
    if [ "$rc" = 255 ] && [ -z "$(ls -A "$work/cases/license/run")" ]; then pass "HTML license declined"; else fail "HTML license declined (rc $rc)"; fi
  fi
fi

e2e_finish
