#!/bin/bash
# The dialogs on today's screens: the module declares itself DPI-aware, so the system
# lays the dialogs out at the screen's scale instead of stretching a 96-dpi bitmap of
# them. The start and license dialogs of a program made with the script options are shown
# at 96, 144 and 192 dpi (Wine's LogPixels setting, put back afterwards) and kept as
# screenshots (dpi-<N>-start.png, dpi-<N>-license.png) for a person to look at: no
# clipped text, no blurred stretching, the side picture filling its place. Checked here:
# the dialog's window grows with the scale.
# usage: dpi_e2e.sh MODULE VUK WORKDIR   (under xvfb-run -a; E2E_CASES="2" runs one)
source "$(dirname "$0")/e2e_common.sh" "$@"

key='HKCU\Control Panel\Desktop'
machine_key='HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'
set_dpi() {
  "$WINE_HELPER" reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  "$WINE_HELPER" reg add "$machine_key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
trap 'set_dpi 96' EXIT

d=$work/cases/dpi
mkdir -p "$d"
printf '<b>Welcome</b> to the demo. This text is long enough to wrap over a few lines of the viewer, so that clipping or a blurred rendering would show.\n' > "$work/cases/text.html"
printf 'Use it kindly.\nA second line of the license.\n' > "$work/cases/license.txt"
"$vuk" a -q --sfx "$d/setup.exe" --module "$module" --title "Scaled setup" \
  --text "$work/cases/text.html" --license "$work/cases/license.txt" "$tree/" ||
  fail "vuk a --sfx"

width_of() { xdotool getwindowgeometry "$1" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p'; }
n=0
declare -A widths
for dpi in 96 144 192; do
  n=$((n + 1))
  want $n || continue
  set_dpi "$dpi"
  if open_dialog dpi "License"; then
    shot "dpi-$dpi-license"
    press "$w" Return
    if w=$(wait_window "Scaled setup"); then
      widths[$dpi]=$(width_of "$w")
      shot "dpi-$dpi-start"
      press "$w" Escape
    else
      fail "start dialog at $dpi dpi"
    fi
    finish_sfx
    pass "dialogs at $dpi dpi shown (width ${widths[$dpi]:-?} px; rc $rc)"
  fi
done
if [ -n "${widths[96]:-}" ] && [ -n "${widths[192]:-}" ]; then
  [ "${widths[192]}" -gt $((widths[96] * 3 / 2)) ] && pass "the dialog grows with the scale" ||
    fail "the dialog does not grow with the scale (${widths[96]} px at 96, ${widths[192]} px at 192)"
fi
e2e_finish
