#!/usr/bin/env bash
# wine-session.sh COMMAND...: runs COMMAND with the checkout's Wine environment
# (scripts/wine-env.sh), its prefix made once, and one wineserver kept up for the whole
# command and ended after it (also after a failure). Run it inside the display the
# programs should use (xvfb-run -a scripts/wine-session.sh ...): Wine's desktop process
# starts with the session and keeps the display it found. Inside a session (a test run
# under scripts/test.sh), a nested call only runs COMMAND in it.
set -uo pipefail
source "$(dirname "$0")/wine-env.sh"
[ -n "${VUK_WINE_SESSION:-}" ] && exec "$@"
export VUK_WINE_SESSION=$$
wine_session_begin || { echo "wine-session: cannot make the prefix $WINEPREFIX" >&2; exit 1; }
trap wine_session_end EXIT
"$@"
