# shellcheck shell=sh
# Shell helpers for a private X display: Xvfb with its own cookie, a window manager
# with settings of our own, waiting for a window and for its frame to settle, and
# ending all of it again. Sourced by scripts/run, scripts/screenshot, scripts/package,
# scripts/bench and the X tests (POSIX sh; needs what scripts/setup installs: xvfb,
# xauth, x11-utils, openbox, icewm, xdotool, util-linux).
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
# It runs with settings of our own, never the user's or the system's: openbox's
# system settings slide a window back from its taskbar place on restore, and a
# click aimed at it meanwhile lands where the window has not arrived yet.
# Waits until it has announced itself on the root window.
funk_x_start_wm() {
  dir=$1
  wm=${FUNK_X_WM:-openbox}
  command -v "$wm" >/dev/null 2>&1 || return 0
  case $wm in
  icewm)
    # Its settings in a folder of this display's own, never the user's. IceWM
    # has no animations to turn off; what is not set here is its default.
    mkdir -p "$dir/icewm"
    : >"$dir/icewm/preferences"
    ICEWM_PRIVCFG="$dir/icewm" ${FUNK_X_DETACH:+setsid} icewm >"$dir/icewm.log" 2>&1 &
    ;;
  *)
    funk_x_openbox_rc >"$dir/openbox-rc.xml"
    ${FUNK_X_DETACH:+setsid} openbox --sm-disable --config-file "$dir/openbox-rc.xml" \
      >"$dir/openbox.log" 2>&1 &
    ;;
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

# openbox's settings for our displays: the look of Debian's own (theme, title
# bar, fonts), one desktop, no animation, and the keys and mouse a person at
# the VNC viewer of scripts/run needs (Alt+F4 closes, Alt+Tab switches; the
# frame moves, resizes, minimizes, maximizes and closes).
funk_x_openbox_rc() {
  cat <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>10</strength><screen_edge_strength>20</screen_edge_strength></resistance>
  <focus>
    <focusNew>yes</focusNew><followMouse>no</followMouse><focusLast>yes</focusLast>
    <underMouse>no</underMouse><raiseOnFocus>no</raiseOnFocus>
  </focus>
  <placement><policy>Smart</policy><center>yes</center><monitor>Primary</monitor></placement>
  <theme>
    <name>Clearlooks</name>
    <titleLayout>NLIMC</titleLayout>
    <keepBorder>yes</keepBorder>
    <animateIconify>no</animateIconify>
    <font place="ActiveWindow"><name>sans</name><size>8</size><weight>bold</weight></font>
    <font place="InactiveWindow"><name>sans</name><size>8</size><weight>bold</weight></font>
  </theme>
  <desktops><number>1</number><popupTime>0</popupTime></desktops>
  <resize><drawContents>yes</drawContents></resize>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard>
    <chainQuitKey>C-g</chainQuitKey>
    <keybind key="A-F4"><action name="Close"/></keybind>
    <keybind key="A-Tab"><action name="NextWindow"/></keybind>
    <keybind key="A-S-Tab"><action name="PreviousWindow"/></keybind>
  </keyboard>
  <mouse>
    <dragThreshold>1</dragThreshold>
    <doubleClickTime>500</doubleClickTime>
    <context name="Client Titlebar Top Right Bottom Left TLCorner TRCorner BRCorner BLCorner Icon Iconify Maximize Close">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
      <mousebind button="Left" action="DoubleClick"><action name="ToggleMaximize"/></mousebind>
    </context>
    <context name="Frame">
      <mousebind button="A-Left" action="Drag"><action name="Move"/></mousebind>
    </context>
    <context name="Top"><mousebind button="Left" action="Drag"><action name="Resize"><edge>top</edge></action></mousebind></context>
    <context name="Left"><mousebind button="Left" action="Drag"><action name="Resize"><edge>left</edge></action></mousebind></context>
    <context name="Right"><mousebind button="Left" action="Drag"><action name="Resize"><edge>right</edge></action></mousebind></context>
    <context name="Bottom"><mousebind button="Left" action="Drag"><action name="Resize"><edge>bottom</edge></action></mousebind></context>
    <context name="TLCorner TRCorner BRCorner BLCorner"><mousebind button="Left" action="Drag"><action name="Resize"/></mousebind></context>
    <context name="Iconify"><mousebind button="Left" action="Click"><action name="Iconify"/></mousebind></context>
    <context name="Maximize"><mousebind button="Left" action="Click"><action name="ToggleMaximize"/></mousebind></context>
    <context name="Close"><mousebind button="Left" action="Click"><action name="Close"/></mousebind></context>
  </mouse>
</openbox_config>
EOF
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

# funk_x_settle ID [SECONDS]
# Waits until window ID is viewable and its frame has settled, and prints the
# place and size of its inside then: "x y width height" on the screen. A window
# that is viewable may still be on its way (a window manager sliding it back
# after a restore draws its title bar alone meanwhile): settled is a frame drawn
# around the whole window, with the same place and size at two looks a tenth of
# a second apart. Returns 1 when it has not settled within SECONDS (default 5).
funk_x_settle() {
  _fs_id=$1
  _fs_limit=$((${2:-5} * 10))
  _fs_last=""
  _fs_i=0
  while [ $_fs_i -le "$_fs_limit" ]; do
    _fs_now=$(funk_x_look "$_fs_id") || _fs_now=""
    if [ -n "$_fs_now" ] && [ "$_fs_now" = "$_fs_last" ]; then
      echo "${_fs_now% *}"
      return 0
    fi
    _fs_last=$_fs_now
    sleep 0.1
    _fs_i=$((_fs_i + 1))
  done
  return 1
}

# funk_x_look ID: "x y width height frame" of a viewable window ID, where frame
# is the place and size of the top-level window holding it (its frame, or the
# window itself without a window manager); fails while ID is not viewable or the
# frame does not yet enclose the whole window.
funk_x_look() {
  _fl_info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  case $_fl_info in *IsViewable*) ;; *) return 1 ;; esac
  _fl_win=$(printf '%s\n' "$_fl_info" | funk_x_geometry) || return 1
  _fl_top=$1
  while :; do
    _fl_parent=$(xwininfo -tree -id "$_fl_top" 2>/dev/null | sed -n 's/^ *Parent window id: *//p')
    [ -n "$_fl_parent" ] || return 1
    case $_fl_parent in *"(the root window)"*) break ;; esac
    _fl_top=${_fl_parent%% *}
  done
  _fl_frame=$(xwininfo -id "$_fl_top" 2>/dev/null | funk_x_geometry) || return 1
  # shellcheck disable=SC2086
  set -- $_fl_win $_fl_frame
  [ $((${5} <= ${1} && ${6} <= ${2} && ${1} + ${3} <= ${5} + ${7} && ${2} + ${4} <= ${6} + ${8})) -eq 1 ] ||
    return 1
  echo "$_fl_win $5,$6,$7,$8"
}

# xwininfo's report on standard input as "x y width height" on the screen.
funk_x_geometry() {
  awk -F: '/Absolute upper-left X/ {x = $2 + 0; n++} /Absolute upper-left Y/ {y = $2 + 0; n++}
    /^ *Width/ {w = $2 + 0; n++} /^ *Height/ {h = $2 + 0; n++}
    END {if (n != 4) exit 1; print x, y, w, h}'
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
