#!/bin/sh
# scripts/cups start and stop on a German machine: the de_DE.UTF-8 locale is
# compiled into a private folder (the machine's locales stay as they are), and
# LANG, LANGUAGE and LC_MESSAGES are German, so that CUPS's tools answer in
# German. The spooler must come up, take a job on its default queue, and be
# gone after stop.
#
#   tests/scripts/test_cups.sh REPO
set -eu

repo=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/funk-cups-test.XXXXXX")
# The spooler's filters run as the lp user and must reach the queue's files.
chmod 755 "$work"
cleanup() {
    "$repo/scripts/cups" stop "$work/spool" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

fail() {
    echo "FEHLER: $*" >&2
    exit 1
}

mkdir "$work/locale"
localedef -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8" >/dev/null 2>&1 || true
[ -d "$work/locale/de_DE.UTF-8" ] || fail "localedef konnte de_DE.UTF-8 nicht erzeugen (Paket locales)"
LOCPATH=$work/locale
LANG=de_DE.UTF-8
LANGUAGE=de_DE:de
LC_MESSAGES=de_DE.UTF-8
export LOCPATH LANG LANGUAGE LC_MESSAGES
unset LC_ALL

out=$("$repo/scripts/cups" start "$work/spool" PDF PDF2) || fail "scripts/cups start ist fehlgeschlagen"
[ "$out" = "CUPS_SERVER=$work/spool/cups.sock" ] || fail "scripts/cups start gab aus: $out"
pid=$(cat "$work/spool/cupsd.pid")
kill -0 "$pid" 2>/dev/null || fail "cupsd läuft nicht"

export CUPS_SERVER="$work/spool/cups.sock"
export CUPS_SERVERROOT="$work/spool/etc"
unset PRINTER LPDEST
echo "lpstat -r sagt: $(lpstat -r 2>&1)"
for queue in PDF PDF2; do
    lpstat -a "$queue" >/dev/null 2>&1 || fail "Warteschlange $queue nimmt keine Aufträge an"
done

# A job without a named queue goes to the default, the first queue.
printf 'Funkprotokoll\n' >"$work/job.txt"
lp -t funk-test "$work/job.txt" >/dev/null || fail "lp ist fehlgeschlagen"
i=0
until [ -s "$work/spool/out/PDF.pdf" ] && [ -z "$(lpstat -o 2>/dev/null)" ]; do
    i=$((i + 1))
    [ $i -le 300 ] || fail "der Auftrag kam nicht in $work/spool/out/PDF.pdf an"
    sleep 0.1
done
[ ! -e "$work/spool/out/PDF2.pdf" ] || fail "der Auftrag ging an PDF2, nicht an die Standard-Warteschlange"

"$repo/scripts/cups" stop "$work/spool" || fail "scripts/cups stop ist fehlgeschlagen"
# Whether PID runs; an ended process that its parent has not yet waited for
# (a zombie) does not count.
running() {
    state=$(sed -n 's/^.*) \([A-Za-z]\).*$/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}
i=0
while running "$pid"; do
    i=$((i + 1))
    [ $i -le 50 ] || fail "cupsd ($pid) läuft nach stop noch"
    sleep 0.1
done
[ ! -e "$work/spool/cupsd.pid" ] || fail "cupsd.pid ist nach stop noch da"
if lpstat -o >/dev/null 2>&1; then
    fail "nach stop antwortet noch ein Druckdienst auf $CUPS_SERVER"
fi
echo "ok"
