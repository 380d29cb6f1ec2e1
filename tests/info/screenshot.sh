#!/bin/sh
# Shows the info dialog of the built program on a private X server with a window
# manager and saves a screenshot, for looking at it by eye.
#   tests/info/screenshot.sh <build dir> [output.png] [display number]
set -eu
build=$(realpath "${1:?build directory}")
out=${2:-/tmp/info.png}
disp=:${3:-57}
work=$(mktemp -d)
: >"$work/fahrzeuge.dat"
# The program's journal goes to a state folder of this run's own.
XDG_STATE_HOME=$work/state
export XDG_STATE_HOME

Xvfb "$disp" -screen 0 1024x768x24 -dpi 96 >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $app $wm $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
app=; wm=
sleep 1
export DISPLAY="$disp"
openbox >"$work/openbox.log" 2>&1 &
wm=$!
sleep 1
(cd "$work" && exec "$build/funkprotokoll") >"$work/app.log" 2>&1 &
app=$!
sleep 2

main=$(timeout 20 xdotool search --sync --onlyvisible --name "Varnok - Funkprotokoll 1.0" | head -1)
x=$(xwininfo -id "$main" | awk '/Absolute upper-left X/ {print $4}')
y=$(xwininfo -id "$main" | awk '/Absolute upper-left Y/ {print $4}')
# The menu "?" stands second in the menu bar, "Info" is its only item.
xdotool mousemove $((x + 52)) $((y + 9)) click 1
sleep 0.5
xdotool mousemove $((x + 83)) $((y + 29)) click 1
timeout 20 xdotool search --sync --onlyvisible --name "^Info$" >/dev/null
sleep 0.5
import -window root "$out"
echo "$out"
