#!/bin/bash
# Drives one whole operation of the program with real X input events (xdotool)
# on a private Xvfb under a window manager (openbox, or the one --wm names), then
# reads back what it saved (LibreOffice), printed (pdftotext from a private CUPS
# queue) and what the journal kept of it (funkprotokoll-archiv, built beside the
# program). Every window is checked for its place and for what its frame offers.
#
#   tests/e2e/e2e.sh PROGRAM REPO [--wm openbox|icewm] [--screenshot FILE]
set -euo pipefail

prog=$(readlink -f "$1")
repo=$(readlink -f "$2")
shift 2
screenshot=""
FUNK_X_WM=openbox
while [ $# -gt 0 ]; do
    case $1 in
    --wm) FUNK_X_WM=$2 ;;
    --screenshot)
        case $2 in
        /*) screenshot=$2 ;;
        *) screenshot=$PWD/$2 ;;
        esac
        ;;
    *) echo "unbekannte Option: $1" >&2; exit 2 ;;
    esac
    shift 2
done
export FUNK_X_WM

work=$(mktemp -d "${TMPDIR:-/tmp}/funk-e2e.XXXXXX")
# The program's journal goes to a state folder of this run's own, not into the home
# of the machine.
XDG_STATE_HOME=$work/state
export XDG_STATE_HOME
# The spooler's filters run as the lp user and must reach the queue's files.
chmod 755 "$work"
x_started=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$x_started" ] && funk_x_stop
    "$repo/scripts/cups" stop "$work/cups" >/dev/null 2>&1 || true
    if [ -n "${E2E_KEEP:-}" ]; then echo "Arbeitsordner: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
    echo "FEHLER: $*" >&2
    if [ -n "$x_started" ]; then
        import -window root "$work/failure.png" 2>/dev/null && cp "$work/failure.png" "${TMPDIR:-/tmp}/funk-e2e-failure.png" &&
            echo "Bildschirm beim Fehler: ${TMPDIR:-/tmp}/funk-e2e-failure.png" >&2
    fi
    exit 1
}

step() { echo "== $*"; }

# German regional settings, generated privately: the machine's locales stay as they are.
mkdir -p "$work/locale"
localedef -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8" >/dev/null 2>&1 || true
[ -d "$work/locale/de_DE.UTF-8" ] || fail "localedef konnte de_DE.UTF-8 nicht erzeugen"

# A private spooler with one PDF queue as the default.
eval "$("$repo/scripts/cups" start "$work/cups" PDF)"
export CUPS_SERVER
export CUPS_SERVERROOT="$work/cups/etc"
unset PRINTER LPDEST

# A private X server (with its own cookie, local socket only) and the window manager.
export HOME="$work/home"
mkdir -p "$HOME"
FUNK_X_PIDS=""
FUNK_X_XVFB_PID=""
# shellcheck source=../../scripts/lib/x11.sh
. "$repo/scripts/lib/x11.sh"
funk_x_start "$work" wm || fail "Xvfb startet nicht"
x_started=yes
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "$FUNK_X_WM meldet sich nicht"
echo "== Fenstermanager: $FUNK_X_WM"
# A German keyboard: "ß" and the umlauts are real keys there. On another layout
# xdotool maps a spare key for each such character, which the program may not
# have learnt yet when the key arrives.
setxkbmap -layout de

mkdir -p "$work/cwd"
printf 'RTW 1\r\nLF 16/12\r\nDLK 23/12\r\nELW 1\r\n' >"$work/cwd/fahrzeuge.dat"
cd "$work/cwd"
unset QT_QPA_PLATFORM
LANG=de_DE.UTF-8 LOCPATH="$work/locale" "$prog" >"$work/app.log" 2>&1 &
app_pid=$!

wait_gone() {
    local name=$1
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "$name" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# The frame of a window as the window manager drew it: "x y width height".
frame_of() {
    local id=$1 ext
    ext=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
    [ -n "$ext" ] || return 1
    xwininfo -id "$id" | awk -F: -v ext="$ext" '
        /Absolute upper-left X/ {x = $2} /Absolute upper-left Y/ {y = $2}
        /^ *Width/ {w = $2} /^ *Height/ {h = $2}
        END {split(ext, e, ","); print x - e[1], y - e[3], w + e[1] + e[2], h + e[3] + e[4]}'
}
# centred_check NAME ID DIVISOR: across centred, above = free height / DIVISOR (within 2 pixels).
# The window is moved once more when the window manager tells its frame, which may come a
# little after the window is there: the place counts once it has settled (up to 3 s).
placed_check() {
    local name=$1 id=$2 div=$3 fx fy fw fh tries=0
    while :; do
        read -r fx fy fw fh <<<"$(frame_of "$id")" || fail "$name: kein Rahmen bekannt"
        local free=$((1024 - fh)) left=$fx right=$((1280 - fx - fw))
        if [ $((left - right)) -le 2 ] && [ $((right - left)) -le 2 ] &&
            [ $((fy - free / div)) -le 2 ] && [ $((free / div - fy)) -le 2 ]; then
            break
        fi
        tries=$((tries + 1))
        [ $tries -lt 30 ] || break
        sleep 0.1
    done
    local left=$fx right=$((1280 - fx - fw)) above=$fy free=$((1024 - fh))
    [ $((left - right)) -le 2 ] && [ $((right - left)) -le 2 ] ||
        fail "$name: Rahmen nicht mittig ($left links, $right rechts)"
    [ $((above - free / div)) -le 2 ] && [ $((free / div - above)) -le 2 ] ||
        fail "$name: Rahmen $above über dem Rand statt $((free / div)) (frei $free)"
    echo "   $name: Rahmen $fx,$fy ${fw}x$fh"
}
# The close box alone: the window manager allows closing, but neither minimizing, nor
# maximizing, nor resizing.
close_box_only() {
    local name=$1 id=$2 actions
    actions=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
    case $actions in *_NET_WM_ACTION_CLOSE*) ;; *) fail "$name: kein Schließfeld ($actions)" ;; esac
    case $actions in *MINIMIZE* | *MAXIMIZE* | *RESIZE*) fail "$name: mehr als das Schließfeld ($actions)" ;; esac
    echo "   $name: ${actions#*= }"
}
# A modal box: the close box alone, and kept with the main window.
modal_box() {
    local name=$1 id=$2
    close_box_only "$name" "$id"
    xprop -id "$id" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$wid")\$" ||
        fail "$name: gehört nicht zum Hauptfenster ($(xprop -id "$id" WM_TRANSIENT_FOR))"
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
# A modal box minimized all the same (as a taskbar or a key of the window manager may
# do) comes back with a click into the main window, or, when the window manager took
# the main window along, when that is activated again; then it has the keys again. A
# window manager that refuses to minimize it (openbox without the action) leaves it be.
minimized_comes_back() {
    local name=$1 id=$2
    xdotool windowminimize "$id" >/dev/null 2>&1 || true
    for _ in $(seq 20); do viewable "$id" || break; sleep 0.1; done
    if viewable "$id"; then
        echo "   $name: $FUNK_X_WM minimiert es nicht"
    else
        local how
        if viewable "$wid"; then
            how="einem Klick ins Hauptfenster"
            click 270 200
        else
            how="dem Aktivieren des Hauptfensters"
            xdotool windowactivate "$wid" >/dev/null 2>&1 || true
        fi
        for _ in $(seq 30); do viewable "$id" && break; sleep 0.1; done
        viewable "$id" || fail "$name kommt nach $how nicht wieder"
        echo "   $name: minimiert, nach $how wieder da"
    fi
    for _ in $(seq 30); do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$id" ] && break
        sleep 0.1
    done
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$id" ] || fail "$name hat die Tasten nicht wieder"
    # Viewable and active, it may still be on its way back to its place.
    settled "$name" "$id"
}
# settled NAME ID: waits until the window's frame has settled; its inside is then in
# pos ("x y width height" on the screen).
settled() { pos=$(funk_x_settle "$2") || fail "$1 kommt nicht zur Ruhe"; }

step "Hauptfenster"
wid=$(funk_x_wait_window 'Varnok - Funkprotokoll 1\.0' "$app_pid" 20) ||
    fail "Hauptfenster erscheint nicht: $(cat "$work/app.log")"
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || xdotool windowfocus --sync "$wid"
settled Hauptfenster "$wid"
placed_check Hauptfenster "$wid" 2
close_box_only Hauptfenster "$wid"

# Places in the client area: the right panel starts at 544/44, its pages 4/24 inside it.
px=$((544 + 4))
py=$((44 + 24))
# at X Y: the point X/Y of the main window's client area (752 by 434, below the menu
# bar) on the screen, in ax/ay. Measured each time, once the window has settled: a
# window the window manager brings back from a minimize is still on its way while
# it is already viewable, and a click aimed at it then lands beside its target.
at() {
    local x y h
    settled Hauptfenster "$wid"
    read -r x y _ h <<<"$pos"
    ax=$((x + $1))
    ay=$((y + h - 434 + $2))
}
# No --sync: for a pointer already at the place it would wait for a motion that
# never comes. The server takes the move before the click all the same.
click() { at "$1" "$2"; xdotool mousemove "$ax" "$ay" sleep 0.05 click 1; sleep 0.15; }
# xdotool reads its text in the locale's encoding: UTF-8, whatever the caller's locale.
typetext() { LC_ALL=C.UTF-8 xdotool type --delay 20 -- "$1"; sleep 0.1; }
key() { xdotool key --delay 40 "$@"; sleep 0.15; }
step "Einsatzort und Stichwort, Alt+A"
click $((px + 4 + 8 + 88)) $((py + 0 + 16 + 10))
typetext "Hauptstraße 5"
click $((px + 4 + 8 + 88)) $((py + 56 + 16 + 10))
typetext "B3 Wohnungsbrand"
key alt+a

step "Meldungen über das Typ-Menü und Alt+E"
click $((96 + 40)) 18
typetext "ELW 1"
click $((232 + 40)) 18
typetext "Leitstelle"
click $((384 + 88)) 18
typetext "Lage unklar, erkunden"
click $((576 + 37)) 20   # the menu opens on the press
key d
key alt+e
click $((384 + 88)) 18
key ctrl+a
typetext "Vollalarm Zug 2"
click $((576 + 37)) 20
key a
key alt+e
click $((384 + 88)) 18
key ctrl+a
typetext "Feuer aus"
click $((576 + 37)) 20
key r
key alt+e

step "Einheiten zuordnen und entfernen"
key ctrl+Tab
# The station list is sorted: DLK 23/12, ELW 1, LF 16/12, RTW 1.
click $((px + 20)) $((py + 32 + 7))        # DLK 23/12
click $((px + 87 + 14)) $((py + 40 + 12))  # ->
click $((px + 20)) $((py + 32 + 7))        # ELW 1 is first now
click $((px + 87 + 14)) $((py + 40 + 12))  # ->
click $((px + 120 + 20)) $((py + 32 + 7))  # DLK 23/12 in the operation list
click $((px + 87 + 14)) $((py + 72 + 12))  # <-

step "Einheit über + einfügen"
click $((px + 87 + 14)) $((py + 104 + 12))
inbox=$(funk_x_wait_window 'Einheit einfügen' "$app_pid" 10) || fail "Eingabefenster erscheint nicht"
settled Eingabefenster "$inbox"
placed_check Eingabefenster "$inbox" 2
modal_box Eingabefenster "$inbox"
minimized_comes_back Eingabefenster "$inbox"
typetext "HLF 20"
key Return
wait_gone '^Einheit einfügen$' || fail "Eingabefenster schließt nicht"

if [ -n "$screenshot" ]; then
    # The pointer off the buttons, so that none shows its hot-track colour.
    at 270 400
    xdotool mousemove "$ax" "$ay"
    sleep 0.5
    import -frame -window "$wid" "$work/shot.png"
    # An indexed PNG keeps the file in the repository small.
    convert "$work/shot.png" -colors 256 "PNG8:$screenshot"
    echo "Bildschirmfoto: $screenshot"
fi

step "Speichern in einen Ordner, den es nicht gibt"
key ctrl+Tab
click $((px + 8 + 8 + 60)) $((py + 40 + 16 + 10))
typetext "fehlt/bericht"
click $((px + 5 + 78)) $((py + 8 + 12))
box=$(funk_x_wait_window 'Varnok Funkprotokoll' "$app_pid" 10) || fail "Fehlermeldung erscheint nicht"
settled Fehlermeldung "$box"
placed_check Fehlermeldung "$box" 2
modal_box Fehlermeldung "$box"
key Return
wait_gone '^Varnok Funkprotokoll$' || fail "Fehlermeldung schließt nicht"

step "Speichern"
click $((px + 8 + 8 + 60)) $((py + 40 + 16 + 10))
key ctrl+a
typetext "bericht"
click $((px + 5 + 78)) $((py + 8 + 12))
for _ in $(seq 50); do [ -s bericht.rtf ] && break; sleep 0.1; done
[ -s bericht.rtf ] || fail "bericht.rtf wurde nicht geschrieben"

step "Drucken"
click $((px + 5 + 78)) $((py + 96 + 12))
dlg=$(funk_x_wait_window 'Drucken' "$app_pid" 10) || fail "Druckdialog erscheint nicht"
xdotool windowactivate --sync "$dlg" >/dev/null 2>&1 || true
settled Druckdialog "$dlg"
[ -n "${E2E_DEBUG:-}" ] && import -window root /tmp/funk-e2e-print.png
placed_check Druckdialog "$dlg" 3
# The system's dialog: it may grow, and the window manager may offer more for it.
echo "   Druckdialog: $(xprop -id "$dlg" _NET_WM_ALLOWED_ACTIONS | sed 's/.*= //')"
minimized_comes_back Druckdialog "$dlg"
# Its options make it larger; it keeps its place rule.
settled Druckdialog "$dlg"
read -r dx dy _ dh <<<"$pos"
read -r _ _ pw0 ph0 <<<"$(frame_of "$dlg")"
# "&Einstellungen >>" shares its letter with "&Eigenschaften": clicked, at the left
# end of the button row along the dialog's bottom edge.
xdotool mousemove $((dx + 60)) $((dy + dh - 25)) sleep 0.05 click 1
for _ in $(seq 30); do
    read -r _ _ pw ph <<<"$(frame_of "$dlg")"
    [ "$pw.$ph" != "$pw0.$ph0" ] && break
    sleep 0.1
done
[ "$pw.$ph" != "$pw0.$ph0" ] || fail "Druckdialog: Einstellungen >> vergrößert ihn nicht"
settled "Druckdialog mit Einstellungen" "$dlg"
placed_check "Druckdialog mit Einstellungen" "$dlg" 3
# The focus stays on the options button: printed with the accelerator of "&Drucken".
key alt+d
wait_gone '^Drucken$' || fail "Druckdialog schließt nicht"
pdf="$work/cups/out/PDF.pdf"
for _ in $(seq 200); do
    if [ -s "$pdf" ] && [ -z "$(lpstat -o 2>/dev/null)" ]; then break; fi
    sleep 0.1
done
[ -s "$pdf" ] || fail "der Druckauftrag kam nicht an"

step "Info-Dialog"
key ctrl+Tab   # back to "Einsatz", where Alt+D opens the menu "Datei"
key alt+d
key Right
key i
info=$(funk_x_wait_window 'Info' "$app_pid" 10) || fail "Info-Dialog erscheint nicht"
settled Info-Dialog "$info"
placed_check Info-Dialog "$info" 2
modal_box Info-Dialog "$info"
key Return
wait_gone '^Info$' || fail "Info-Dialog schließt nicht"

step "Alt+F4"
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
key alt+F4
code=0
wait "$app_pid" || code=$?
app_pid=""
[ "$code" -eq 0 ] || fail "Programm endete mit $code"

step "Einsatzarchiv lesen"
# The run's state folder is fresh: its operation is the archive's first. Nothing was
# logged after the save, so the journal's export is the saved file, byte for byte.
archiv="$(dirname "$prog")/funkprotokoll-archiv"
"$archiv" rtf 1 "$work/archiv.rtf" || fail "funkprotokoll-archiv rtf 1 versagt"
cmp -s "$work/archiv.rtf" bericht.rtf || fail "das Einsatzarchiv hält nicht, was gespeichert wurde"

step "Frage nach einem nicht gespeicherten Einsatz"
# A run that ends without saving leaves its operation to the next, which asks.
LANG=de_DE.UTF-8 LOCPATH="$work/locale" "$prog" >"$work/app2.log" 2>&1 &
app_pid=$!
wid=$(funk_x_wait_window 'Varnok - Funkprotokoll 1\.0' "$app_pid" 20) || fail "Hauptfenster erscheint nicht"
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
click $((px + 4 + 8 + 88)) $((py + 0 + 16 + 10))
typetext "Am Markt 1"
key alt+a
sleep 1
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
LANG=de_DE.UTF-8 LOCPATH="$work/locale" "$prog" >"$work/app3.log" 2>&1 &
app_pid=$!
question=$(funk_x_wait_window 'Varnok Funkprotokoll' "$app_pid" 20) || fail "Frage erscheint nicht"
settled Frage "$question"
placed_check Frage "$question" 2
close_box_only Frage "$question"
xdotool windowactivate --sync "$question" >/dev/null 2>&1 || true
key Escape
wid=$(funk_x_wait_window 'Varnok - Funkprotokoll 1\.0' "$app_pid" 20) || fail "Hauptfenster erscheint nach der Frage nicht"
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
key alt+F4
code=0
wait "$app_pid" || code=$?
app_pid=""
[ "$code" -eq 0 ] || fail "Programm endete mit $code"

step "Gespeicherte Datei mit LibreOffice lesen"
mkdir -p "$work/lo"
HOME="$work/lo" soffice --headless --norestore "-env:UserInstallation=file://$work/lo/profile" \
    --convert-to 'txt:Text (encoded):UTF8,CRLF' --outdir "$work/lo" bericht.rtf >"$work/lo/log" 2>&1 ||
    fail "LibreOffice konnte bericht.rtf nicht lesen: $(cat "$work/lo/log")"
pdftotext -layout "$pdf" "$work/printed.txt" || fail "pdftotext versagt"

# The expected log: timestamps as patterns, blanks exactly; \n is the line break
# inside a message entry.
TS='[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}'
cat >"$work/expected" <<EXP
^   === Funkprotokoll ===\$
^\$
^Eröffnung                $TS\$
^Aktivierung              $TS\$
^\$
^Einsatzort               Hauptstraße 5\$
^Stichwort                B3 Wohnungsbrand\$
^\$
^$TS Durchsage von ELW 1 an Leitstelle : \\\\nLage unklar, erkunden\$
^$TS Alarmierung von ELW 1 an Leitstelle : \\\\nVollalarm Zug 2\$
^$TS Rückmeldung von ELW 1 an Leitstelle : \\\\nFeuer aus\$
^$TS DLK 23/12 dem Einsatz zugeordnet\$
^$TS ELW 1 dem Einsatz zugeordnet\$
^$TS DLK 23/12 aus dem Einsatz entfernt\$
EXP

# Paragraphs end in CR LF; a bare LF inside one is the message's line break.
perl -e '
    open(my $e, "<", $ARGV[1]) or die; my @want = map { chomp; $_ } <$e>;
    local $/; open(my $f, "<:raw", $ARGV[0]) or die; my $t = <$f>;
    $t =~ s/^\xEF\xBB\xBF//; $t =~ s/\r\n\z//;
    my @got = split(/\r\n/, $t, -1);
    my $ok = @got == @want;
    for my $i (0 .. $#want) {
        my $g = $got[$i] // "<fehlt>"; $g =~ s/\n/\\n/g;
        if ($g !~ /$want[$i]/) { print STDERR "Zeile ", $i + 1, ": \"$g\" passt nicht zu /$want[$i]/\n"; $ok = 0; }
    }
    print STDERR "Zeilenzahl ", scalar(@got), " statt ", scalar(@want), "\n" if @got != @want;
    exit($ok ? 0 : 1);
' "$work/lo/bericht.txt" "$work/expected" || fail "gespeicherter Bericht weicht ab"

# The printout: the same lines in the same order (blanks squeezed, as the PDF's
# text layer does not keep runs of blanks).
perl -e '
    open(my $e, "<", $ARGV[1]) or die;
    my @want;
    for (<$e>) { chomp; s/^\^//; s/\$$//; s/ +/ /g; next if $_ eq ""; push @want, split(/\\\\n/, $_); }
    local $/; open(my $f, "<", $ARGV[0]) or die; my $t = <$f>;
    my @lines = grep { /\S/ } map { s/\s+/ /g; s/^ | $//g; $_ } split(/\n/, $t);
    my $i = 0;
    for my $w (@want) {
        $w =~ s/^ | $//g;
        $i++ while $i < @lines && $lines[$i] !~ /^$w$/;
        if ($i >= @lines) { print STDERR "gedruckt fehlt: /$w/\n"; exit 1; }
        $i++;
    }
' "$work/printed.txt" "$work/expected" || fail "Ausdruck weicht ab"

echo "e2e: alles richtig"
