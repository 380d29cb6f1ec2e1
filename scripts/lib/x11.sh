# shellcheck shell=sh
# Shell helpers for a private X display: Xvfb with its own cookie, a window manager,
# waiting for a window, and ending all of it again. Sourced by scripts/run,
# scripts/screenshot and scripts/package (POSIX sh; needs what scripts/setup
# installs: xvfb, xauth, x11-utils, openbox, xdotool, util-linux).
#
# After funk_x_start, these are set:
#   FUNK_X_DISPLAY   e.g. ":12"
#   FUNK_X_AUTH      the Xauthority file holding the display's cookie
#   FUNK_X_PIDS      the processes to end in funk_x_stop (Xvfb last)
# and DISPLAY/XAUTHORITY are exported for everything started afterwards.
#
# A caller that sets FUNK_X_DETACH=yes before funk_x_start gets Xvfb and openbox
# in sessions of their own (setsid): the terminal's Ctrl+C and hangup then reach
# the caller alone, which ends them in its own order. Such a caller must end
# them on every way out (funk_x_stop in traps on EXIT, INT, TERM and HUP).

FUNK_X_PIDS=""
FUNK_X_XVFB_PID=""
FUNK_X_DETACH=${FUNK_X_DETACH:-}

# funk_x_start DIR [wm]
# Starts Xvfb on the first free display number from 10 on, listening on its
# local socket only (-nolisten tcp), with a fresh cookie in DIR/Xauthority.
# With "wm", a window manager is started too and waited for (see funk_x_start_wm).
funk_x_start() {
  dir=$1
  want_wm=${2:-}
  # The X servers' socket folder, when we are the first to make it, goes again at
  # funk_x_stop: a test run leaves /tmp as it found it.
  if [ -e /tmp/.X11-unix ]; then FUNK_X_SOCKDIR_OURS=""; else FUNK_X_SOCKDIR_OURS=yes; fi
  FUNK_X_AUTH="$dir/Xauthority"
  : >"$FUNK_X_AUTH"
  chmod 600 "$FUNK_X_AUTH"
  n=10
  while [ $n -lt 100 ]; do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
      n=$((n + 1))
      continue
    fi
    # The cookie goes to xauth on its standard input: on a command line any
    # local user could read it and reach the display past the VNC password.
    cookie=$(mcookie)
    printf 'remove :%s\nadd :%s . %s\n' "$n" "$n" "$cookie" | xauth -q -f "$FUNK_X_AUTH" source - 2>/dev/null
    cookie=""
    # -noreset: otherwise the server resets when its last client leaves (the
    # xdpyinfo below), and a client that connects meanwhile is turned away.
    ${FUNK_X_DETACH:+setsid} Xvfb ":$n" -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset \
      -auth "$FUNK_X_AUTH" >"$dir/Xvfb.log" 2>&1 &
    FUNK_X_XVFB_PID=$!
    # Another server may have taken the number between the check and the
    # start; then Xvfb ends at once and the next number is tried.
    i=0
    while [ $i -lt 100 ]; do
      if ! kill -0 "$FUNK_X_XVFB_PID" 2>/dev/null; then
        break
      fi
      if DISPLAY=":$n" XAUTHORITY="$FUNK_X_AUTH" xdpyinfo >/dev/null 2>&1; then
        FUNK_X_DISPLAY=":$n"
        DISPLAY=$FUNK_X_DISPLAY
        XAUTHORITY=$FUNK_X_AUTH
        export DISPLAY XAUTHORITY
        # A session of ours has no Wayland compositor behind it.
        unset WAYLAND_DISPLAY
        if [ "$want_wm" = wm ]; then
          funk_x_start_wm "$dir"
        fi
        return 0
      fi
      sleep 0.1
      i=$((i + 1))
    done
    kill "$FUNK_X_XVFB_PID" 2>/dev/null || true
    wait "$FUNK_X_XVFB_PID" 2>/dev/null || true
    FUNK_X_XVFB_PID=""
    n=$((n + 1))
  done
  echo "Kein freier X-Bildschirm für Xvfb gefunden (siehe $dir/Xvfb.log)." >&2
  return 1
}

# A window manager (openbox, or the one FUNK_X_WM names: openbox or icewm), so
# that windows get a frame, are placed as on a desktop and can be activated.
# Waits until it has announced itself on the root window.
funk_x_start_wm() {
  dir=$1
  wm=${FUNK_X_WM:-openbox}
  command -v "$wm" >/dev/null 2>&1 || return 0
  case $wm in
  icewm)
    # Its settings in a folder of this display's own, never the user's.
    mkdir -p "$dir/icewm"
    ICEWM_PRIVCFG="$dir/icewm" ${FUNK_X_DETACH:+setsid} icewm >"$dir/icewm.log" 2>&1 &
    ;;
  *) ${FUNK_X_DETACH:+setsid} openbox --sm-disable >"$dir/openbox.log" 2>&1 & ;;
  esac
  FUNK_X_PIDS="$FUNK_X_PIDS $!"
  i=0
  while [ $i -lt 50 ]; do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  echo "Hinweis: $wm hat sich nicht gemeldet; es geht ohne Fenstermanager weiter." >&2
}

# funk_x_wait_window NAME PID SECONDS
# Waits until a window titled exactly NAME is mapped, while process PID lives.
# Prints the window id; returns 1 on timeout, 2 when PID has ended.
funk_x_wait_window() {
  name=$1
  pid=$2
  limit=$(($3 * 10))
  i=0
  while [ $i -lt "$limit" ]; do
    id=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 2
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# funk_x_stop: ends what funk_x_start and the callers started (callers add
# their own processes to FUNK_X_PIDS), the X server last.
funk_x_stop() {
  for p in $FUNK_X_PIDS; do
    kill "$p" 2>/dev/null || true
  done
  for p in $FUNK_X_PIDS; do
    wait "$p" 2>/dev/null || true
  done
  FUNK_X_PIDS=""
  if [ -n "$FUNK_X_XVFB_PID" ]; then
    kill "$FUNK_X_XVFB_PID" 2>/dev/null || true
    wait "$FUNK_X_XVFB_PID" 2>/dev/null || true
    FUNK_X_XVFB_PID=""
  fi
  # Only while empty: another server's socket keeps it.
  if [ -n "${FUNK_X_SOCKDIR_OURS:-}" ]; then
    rmdir /tmp/.X11-unix 2>/dev/null || true
    FUNK_X_SOCKDIR_OURS=""
  fi
}

# funk_build ROOT DIR [cmake options...]: configure and build with Ninja.
# Configuring again is cheap when nothing changed, and it picks up new options.
funk_build() {
  root=$1
  bdir=$2
  shift 2
  cmake -S "$root" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" || {
    echo "Konfigurieren mit CMake in $bdir ist fehlgeschlagen." >&2
    return 1
  }
  cmake --build "$bdir" -j "$(nproc)" || {
    echo "Bauen in $bdir ist fehlgeschlagen." >&2
    return 1
  }
}
