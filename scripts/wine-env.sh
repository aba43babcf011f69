# Sourced by every script that runs Windows programs under Wine: one environment, one
# prefix per checkout, and the session helpers.
#
#   WINEPREFIX        build/wineprefix of the checkout unless the caller set one; a 64-bit
#                     prefix, so it runs the i686 module and the 64-bit check build alike
#   WINE32, WINE64    the loaders of 32-bit and 64-bit programs
#   WINE_HELPER       the loader for Wine's own tools (winepath, reg, cmd): the 64-bit one
#                     where it exists, since it starts at native speed
#   wine_prefix_ready makes the prefix once (a second call returns at once)
#   wine_session_begin / wine_session_end
#                     a wineserver kept alive between the programs of a run, ended with it
#
# Hosts whose kernel runs 32-bit programs only through user-mode emulation (see
# scripts/bootstrap.sh) need one more setting. 32-bit Wine reserves every address above
# 2 GiB at start, so that Windows code never sees one, by halving a failed reservation down
# to 64 KiB pieces; the emulator cannot reserve at a chosen address above its own guest
# space, so each of some 66,000 attempts fails after a walk over its page table: about
# 60 s of CPU for every 32-bit process. A guest space that ends 16 MiB above the 2 GiB line
# (QEMU_RESERVED_VA; room for the emulator's 8 MiB stack there, clear of the page that
# Windows programs find at 0x7FFE0000) leaves that loop almost nothing to walk, and a
# silent run of the module takes about 3.5 s. Natively the variable means nothing.
_wine_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$_wine_root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or HTML engine installer prompts in a new prefix; no menu entries on the host.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0x81000000}
WINE32=${WINE32:-/usr/lib/wine/wine}
WINE64=${WINE64:-/usr/lib/wine/wine64}
if [ -x "$WINE64" ]; then WINE_HELPER=$WINE64; else WINE_HELPER=$WINE32; fi

# wine_runs_i686: true when 32-bit Windows programs can run here (natively or emulated).
wine_runs_i686() { "$WINE32" --version >/dev/null 2>&1; }

# wine_prefix_ready: the prefix exists and is set up; made with the 64-bit loader, which
# runs natively (its 32-bit half still starts a few emulated programs).
wine_prefix_ready() {
  [ -f "$WINEPREFIX/system.reg" ] && [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  echo "wine: making the prefix $WINEPREFIX" >&2
  "$WINE_HELPER" wineboot -i >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  [ -f "$WINEPREFIX/system.reg" ]
}

# wine_session_begin: a wineserver that stays up between the programs of this run (each
# program otherwise starts the server and Wine's own services again).
# The first program of a session also starts Wine's services and desktop process, which
# stay as long as the server does and keep the output files they were given: one started
# here, with none, so that no test's output pipe stays open behind it (ctest would wait for
# its end).
wine_session_begin() {
  wine_prefix_ready || return 1
  wineserver -p >/dev/null 2>&1 || true
  "$WINE_HELPER" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
}
wine_session_end() { wineserver -k >/dev/null 2>&1 || true; }
