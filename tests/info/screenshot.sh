#!/bin/sh
# Shows the info dialog of the built program on a private X server (a free display
# with a cookie of its own) under the window manager of the tests, and saves a
# screenshot, for looking at it by eye.
#   tests/info/screenshot.sh <build dir> [output.png]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:?build directory}")
out=${2:-/tmp/info.png}
work=$(mktemp -d)
: >"$work/fahrzeuge.dat"
# The program's journal goes to a state folder of this run's own.
XDG_STATE_HOME=$work/state
export XDG_STATE_HOME

# shellcheck source=../../scripts/lib/x11.sh
. "$root/scripts/lib/x11.sh"
app=""
trap '[ -z "$app" ] || kill "$app" 2>/dev/null || true; funk_x_stop; rm -rf "$work"' EXIT
funk_x_start "$work" wm
(cd "$work" && exec "$build/funkprotokoll") >"$work/app.log" 2>&1 &
app=$!

fail() {
  echo "$*" >&2
  exit 1
}
main=$(funk_x_wait_window 'Varnok - Funkprotokoll 1\.0' "$app" 20) ||
  fail "Das Hauptfenster erscheint nicht: $(cat "$work/app.log")"
# Clicked once it has settled, not while the window manager still places it.
pos=$(funk_x_settle "$main") || fail "Das Hauptfenster kommt nicht zur Ruhe."
x=${pos%% *}
y=${pos#* }
y=${y%% *}
# The menu "?" stands second in the menu bar, "Info" is its only item.
xdotool mousemove $((x + 52)) $((y + 9)) click 1
sleep 0.5
xdotool mousemove $((x + 83)) $((y + 29)) click 1
info=$(funk_x_wait_window 'Info' "$app" 20) || fail "Der Info-Dialog erscheint nicht."
funk_x_settle "$info" >/dev/null || fail "Der Info-Dialog kommt nicht zur Ruhe."
# What the program draws after its window is in place (a first paint may come a
# little later).
sleep 0.5
import -window root "$out"
echo "$out"
